// What a text with bracketed expressions prints, spaced as a designer may space it.
#include "platform/db/ClientDataSet.h"
#include "platform/report/Report.h"
#include <gtest/gtest.h>

// Builds a small report over three rows, with one memo in the page header, and prepares it again
// for each text put in that memo. Page counters and a dataset field must print the same with or
// without blanks inside the brackets, while malformed brackets must throw.
TEST(ReportExpressions, BlanksInsideTheBracketsChangeNothing)
{
    TComponent owner;
    auto* data = new TClientDataSet(&owner);
    TDataPacket p({{QStringLiteral("NAME"), ftString, 20}});
    for (int i = 0; i < 3; ++i)
        p.AppendValues({Variant(QStringLiteral("Fila %1").arg(i))});
    data->LoadFromPacket(std::move(p));
    auto* rds = new TfrxDBDataset(&owner);
    // The expressions and the master band find the dataset by this name, so all three must agree.
    rds->UserName = QStringLiteral("QryPrueba");
    rds->SetDataSet(data);
    auto* report = new TfrxReport(&owner);
    report->AddDataSet(rds);
    TfrxBand* header = report->Page().AddBand(btPageHeader, QStringLiteral("PageHeader1"), 10);
    TfrxMemoView* memo = header->AddMemo(QStringLiteral("Memo"), 0, 0, 190, 10, QString());
    // With two bands to a page, three rows make two pages, hence "de 2" below.
    TfrxBand* master = report->Page().AddBand(btMasterData, QStringLiteral("MasterData1"), 100);  // two per page
    master->DataSetName = QStringLiteral("QryPrueba");

    const struct {
        const char* Text;
        const char* FirstPage;
    } cases[] = {
        {"Página [PAGE#] de [TOTALPAGES#]", "Página 1 de 2"},
        {"Página [ PAGE# ] de [  TOTALPAGES#\t]", "Página 1 de 2"},
        {"[ QryPrueba.\"NAME\" ]", "Fila 0"},
    };
    for (const auto& c : cases) {
        memo->Text = QString::fromUtf8(c.Text);
        ASSERT_TRUE(report->PrepareReport());
        // Stops the test here if there are no pages, before front() is called on the list.
        ASSERT_EQ(report->PageCount(), 2);
        EXPECT_EQ(report->PreparedPages().front().TextsOf(QStringLiteral("Memo")),
                  QStringList{QString::fromUtf8(c.FirstPage)})
            << c.Text;
    }
    // An unclosed bracket and an empty expression are reported on preparing, not when the text is
    // assigned.
    for (const char* bad : {"Página [PAGE#", "[ ]"}) {
        memo->Text = QString::fromUtf8(bad);
        EXPECT_THROW(report->PrepareReport(), EReportError) << bad;
    }
}
