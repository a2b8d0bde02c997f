// The report of more records than the form fetches at once, over the real server, which sends
// the form its records in packets.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/Report.h"
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>
#include <gtest/gtest.h>

namespace {

constexpr int kRecords = 4096 + 1200;

class LargeReport : public TFormTest {
protected:
    QString Momento() const { return IsPg() ? QStringLiteral("CAST('%1' AS TIMESTAMP)") : QStringLiteral("'%1'"); }

    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        EnsureCodes(1, 1, 4, QStringLiteral("NOCTUR"), 110);
        Exec(QStringLiteral(
                 "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1)"
                 " INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
                 " VAL_SRFA, VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE, PAI_SREM, DTO_SREM, MPI_SREM, PAI_SRFA,"
                 " DTO_SRFA, MPI_SRFA)"
                 " SELECT 'ANA', %2, 'A', 1, 1, 4, CASE n % 3 WHEN 1 THEN 'A' WHEN 2 THEN 'S' ELSE 'N' END,"
                 " CASE n % 2 WHEN 0 THEN 'S' ELSE 'A' END, 'N', 5000 + n / 7.0, 110,"
                 " CASE WHEN n % 5 = 0 THEN %3 ELSE %4 END,"
                 " CASE WHEN n % 3 <> 1 THEN 169 END, CASE WHEN n % 3 <> 1 THEN 5 END,"
                 " CASE WHEN n % 3 <> 1 THEN 360 END, CASE WHEN n % 2 = 0 THEN 169 END,"
                 " CASE WHEN n % 2 = 0 THEN 5 END, CASE WHEN n % 2 = 0 THEN 360 END FROM g")
                 .arg(kRecords)
                 .arg(Momento().arg(QStringLiteral("2021-01-28 10:11:12.345")),
                      Momento().arg(QStringLiteral("2022-05-01 00:00:00.000")),
                      Momento().arg(QStringLiteral("2022-06-01 00:00:00.000"))));
    }
};

// More records than the form fetches at once: while the form holds them as stored, the report
// reads them again in parts (4,096 each) and the form keeps only the ones it had, printing the
// blocks its own walk prints. A change the form has not saved yet, or a record another clerk
// added since the form opened, prints as the form holds it.
TEST_P(LargeReport, ALargeListPrintsAsTheFormHoldsItWithoutTheFormFetchingItAll)
{
    SClientDataSet& q = *Q;
    // The form's records as it opens on them, the rest still to come.
    auto reabrir = [&] {
        q.Close();
        q.Open();
        ASSERT_TRUE(q.FetchingRecords());
    };
    // Every text of every page but the moment of printing.
    auto textos = [&] {
        QStringList out;
        DtmNmPasal->frxReporte->StreamReport([&](const TfrxPreparedPage& p) {
            for (const QString& t : p.Texts())
                if (!t.startsWith(u"Fecha: ") && !t.startsWith(u"Hora: "))
                    out << t;
        });
        return out;
    };
    auto total = [](const QStringList& t) {
        return t.value(t.indexOf(u"Número registros detalle:") + 1).toStdString();
    };

    reabrir();
    const QStringList enPartes = textos();
    EXPECT_TRUE(q.FetchingRecords()) << "the report fetched every record into the form";
    EXPECT_EQ(total(enPartes), std::to_string(kRecords));
    // The preview's progress lets the program run while the pages are laid out: the form's
    // records still to come wait until the report is done.
    reabrir();
    bool esperan = true;
    int avances = 0;
    TfrxReport& r = *DtmNmPasal->frxReporte;
    r.OnProgress = [&](int, int) {
        esperan = esperan && q.FetchingRecords();
        // As the progress window does once it shows, which a short list may not wait for.
        if (++avances % 500 == 0)
            QApplication::processEvents();
    };
    int mostradas = -1;
    WhenShownAs<TfrxPreviewForm>([&](TfrxPreviewForm& w) {
        mostradas = w.PageCount();
        w.Button(QStringLiteral("Cerrar"))->click();
    });
    F->spbPreview->ToolButton()->click();
    r.OnProgress = nullptr;
    EXPECT_EQ(avances, kRecords);
    EXPECT_TRUE(esperan) << "the form fetched its records while the report read them in parts";
    EXPECT_EQ(mostradas, kRecords / 4);  // four blocks a page, the summary below the last four
    EXPECT_EQ(FMessages.Count(), 0);

    q.FetchAll();
    const QStringList propios = textos();
    EXPECT_EQ(propios.size(), enPartes.size());
    EXPECT_TRUE(enPartes == propios) << "the parts print otherwise than the form's own records";
    EXPECT_TRUE(enPartes.contains(u"Itagüí") && enPartes.contains(u"Colombia"));

    struct TCase {
        const char* Nombre;
        std::function<void()> Antes;
        int Registros;
    };
    const std::vector<TCase> cases = {
        {"a change not saved yet",
         [&] {
             q.Edit();
             q.FieldByName(QStringLiteral("VAL_SREM"))->SetAsString(QStringLiteral("A"));
             q.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(1234.5);
             q.Post();
             ASSERT_GT(q.ChangeCount(), 0);
         },
         kRecords},
        {"a record another clerk added",
         [&] {
             Exec(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE,"
                                 " VAL_SREM, VAL_SRFA, VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE) VALUES ('LUIS', %1, 'A',"
                                 " 1, 1, 4, 'A', 'A', 'N', 1, 110, %2)")
                      .arg(Momento().arg(QStringLiteral("2021-01-28 10:11:12.345")),
                           Momento().arg(QStringLiteral("2022-07-01 00:00:00.000"))));
         },
         -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Nombre);
        reabrir();
        c.Antes();
        const QStringList t = textos();
        // The form's records are the ones printed, however many it holds by now.
        EXPECT_EQ(total(t), std::to_string(q.RecordCount()));
        if (c.Registros > 0) {
            EXPECT_EQ(q.RecordCount(), c.Registros);
        }
        q.First();
        EXPECT_TRUE(t.contains(q.FieldByName(QStringLiteral("VAL_SUBS"))->DisplayText()));
        q.CancelUpdates();
    }
}

NMPASAL_BOTH_ENGINES(LargeReport);

}  // namespace
