// Tests of the report's layout: pagination and bad templates.
#include "ReportFixture.h"
#include "platform/sysutils/SysUtils.h"
#include <QRegularExpression>
#include <optional>
#include <gtest/gtest.h>

namespace {

// Rebuilds the NAME of record i, counted from 1 and padded to three digits: 7 gives "Nombre 007".
QString Name(int i) { return QStringLiteral("Nombre %1").arg(i, 3, 10, QChar(u'0')); }

// Pages is the count expected for Rows records and a summary of SummaryHeight mm.
struct TPaginationCase {
    int Rows;
    double SummaryHeight;
    int Pages;
};

class ReportPagination : public ::testing::TestWithParam<TPaginationCase> {};

// Every page has the header, the column header and the footer; blocks go in dataset order, four to
// a page, each from its own record; the summary comes once, after the last block.
TEST_P(ReportPagination, PagesHoldHeadersBlocksInOrderAndOneSummary)
{
    const TPaginationCase c = GetParam();
    TReportFixture fx(c.Rows, c.SummaryHeight);
    fx.Report->PrepareReport(true);
    // Stops the test on a mismatch, because the loop below indexes the prepared pages up to
    // c.Pages.
    ASSERT_EQ(fx.Report->PageCount(), c.Pages);

    // Gathered over all the pages and compared after the loop, so a record lost or repeated at a
    // page break shows up as a shift.
    QStringList names, amounts, calcs, vars, counters;
    for (int p = 0; p < c.Pages; ++p) {
        const TfrxPreparedPage& page = fx.Report->PreparedPages()[size_t(p)];
        SCOPED_TRACE(p + 1);
        EXPECT_DOUBLE_EQ(page.Width, 215.9);
        EXPECT_DOUBLE_EQ(page.Height, 279.4);
        // The total is known only when the last page has been laid out, so the first page shows
        // whether it was filled in afterwards.
        EXPECT_EQ(page.TextsOf(QStringLiteral("MemPagina")),
                  QStringList{QStringLiteral("Página: %1 de %2").arg(p + 1).arg(c.Pages)});
        EXPECT_EQ(page.TextsOf(QStringLiteral("MemEmpresa")), QStringList{QStringLiteral("Empresa Uno S.A.")});
        EXPECT_EQ(page.TextsOf(QStringLiteral("MemNit")), QStringList{QStringLiteral("NIT: 800.123.456-7")});
        EXPECT_EQ(page.TextsOf(QStringLiteral("MemUsuario")), QStringList{QStringLiteral("Usuario: USR01")});
        EXPECT_EQ(page.TextsOf(QStringLiteral("MemFirma")), QStringList{QStringLiteral("Halvern")});

        int blocks = 0, rules = 0;
        // The expected top of the next block. It starts again at 45 on each page and moves 50 mm
        // for each block met, so the check relies on the items coming in layout order.
        double y = TReportFixture::HeaderBottom;
        for (const TfrxPrimitive& it : page.Items()) {
            if (it.BandName == u"PageFooter1" && it.ObjectName == u"MemUsuario") {
                EXPECT_DOUBLE_EQ(it.Rect.bottom(), 279.4 - 10);  // sits on the bottom margin
                EXPECT_DOUBLE_EQ(it.Rect.left(), 10 + 60);
            }
            if (it.BandName == u"ColumnHeader1" && it.Kind == pkLine) {
                ++rules;
                // The paper's 215.9 mm less the two 10 mm margins.
                EXPECT_DOUBLE_EQ(it.Rect.width(), 195.9);
                // Accepts the rules in either order: 35 is the margin plus the page header, 45
                // adds the column header's 10 mm. The count of 2 is checked after the loop.
                EXPECT_TRUE(it.Rect.top() == 35 || it.Rect.top() == 45) << it.Rect.top();
            }
            // This label has fixed text and stands once in the band, so it serves to count the
            // blocks whatever the record holds.
            if (it.ObjectName == u"LblNombre") {
                EXPECT_DOUBLE_EQ(it.Rect.top(), y + 1.5);
                EXPECT_DOUBLE_EQ(it.Rect.left(), 10 + 1);
                y += 50;
                ++blocks;
            }
        }
        EXPECT_EQ(rules, 2);
        // With 30 rows, page index 0 has 30 left and is cut to 4, while index 7 has 30 - 28 = 2. A
        // page that holds only the summary gets 0: 4 rows at index 1 leave 4 - 4.
        const int expectedBlocks =
            std::clamp(c.Rows - p * TReportFixture::BlocksPerPage, 0, TReportFixture::BlocksPerPage);
        EXPECT_EQ(blocks, expectedBlocks);
        names << page.TextsOf(QStringLiteral("MemNombre"));
        amounts << page.TextsOf(QStringLiteral("MemImporte"));
        calcs << page.TextsOf(QStringLiteral("MemCalc"));
        vars << page.TextsOf(QStringLiteral("MemVar"));
        counters << page.TextsOf(QStringLiteral("MemContador"));
    }
    // Guards the indexing below, which runs over c.Rows.
    ASSERT_EQ(names.size(), c.Rows);
    for (int i = 0; i < c.Rows; ++i) {
        EXPECT_EQ(names[i], Name(i + 1));
        // Amounts start at 0 and rise by 1.5, so the thirtieth record, i = 29, has 43.5.
        EXPECT_EQ(amounts[i], FormatFloat(QStringLiteral("#,##0.00"), i * 1.5));  // display text
        // The printed value is cut to ten characters: i = 0 gives "C0-con-tex" and i = 12 gives
        // "C12-con-te".
        EXPECT_EQ(calcs[i], QStringLiteral("C%1-con-texto-largo").arg(i % 100).left(10));
        EXPECT_EQ(vars[i], QStringLiteral("V-") + Name(i + 1));  // handler sees the record printed
        EXPECT_EQ(counters[i], QStringLiteral("#%1").arg(i + 1));
    }
    const QStringList totals = fx.AllTexts(QStringLiteral("MemTotal"));
    // Comparing the whole list proves that the summary printed once over all the pages; the next
    // check places it on the last one.
    EXPECT_EQ(totals, QStringList{QStringLiteral("Número registros detalle: %1").arg(c.Rows)});
    EXPECT_EQ(fx.Report->PreparedPages().back().TextsOf(QStringLiteral("MemTotal")).size(), 1);
}

// The two cases of 4 rows differ only in the summary: 20.4 mm remain above the footer, enough for
// 8 mm and too little for 25.
INSTANTIATE_TEST_SUITE_P(Rows, ReportPagination,
                         ::testing::Values(TPaginationCase{3, 8, 1},    // one page
                                           TPaginationCase{30, 8, 8},   // 7 full pages and 2 blocks
                                           TPaginationCase{4, 8, 1},    // summary fits under a full page
                                           TPaginationCase{4, 25, 2},   // summary moves to a page of its own
                                           TPaginationCase{0, 8, 1}));  // no records: headers and a zero count

TEST(Report, ValuesFromTheHandlerThenDeclaredVariablesUntouchedPrintsEmpty)
{
    TReportFixture fx(3);
    fx.Report->PrepareReport(true);
    // One text for each of the three blocks, with nothing between the literal brackets.
    EXPECT_EQ(fx.AllTexts(QStringLiteral("MemNada")), QStringList(3, QStringLiteral("<>")));
    EXPECT_EQ(fx.AllTexts(QStringLiteral("MemDeclarada")), QStringList(3, QStringLiteral("valor declarado")));
    EXPECT_TRUE(fx.Asked.contains(QStringLiteral("gStNada")));
    EXPECT_TRUE(fx.Asked.contains(QStringLiteral("gStDeclarada")));  // the handler is asked first
    EXPECT_FALSE(fx.Asked.contains(QStringLiteral("PAGE#")));        // built-ins never reach it

    // A value the handler gives wins over the declared one.
    fx.Report->OnGetValue = [](const QString& name, Variant& value) {
        // Replaces the fixture's handler, so Asked gets no more names and gStVar no value from
        // here on.
        if (name == u"gStDeclarada")
            value = Variant(int32_t(42));
    };
    fx.Report->PrepareReport(true);
    // An integer value prints as its plain digits.
    EXPECT_EQ(fx.AllTexts(QStringLiteral("MemDeclarada")), QStringList(3, QStringLiteral("42")));
}

TEST(Report, DateAndTimeUseTheProcessFormats)
{
    TReportFixture fx(1);
    // A copy of settings shared by the whole process, which the next lines change.
    TFormatSettings saved = FormatSettings();
    FormatSettings().ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    // In these formats nn stands for minutes, as mm is the month. The dots make a time printed
    // with the usual colons fail the pattern below.
    FormatSettings().LongTimeFormat = QStringLiteral("hh.nn.ss");
    // Together with the reading taken after preparing, this brackets the report's own moment
    // without needing a fixed clock.
    const TDateTime before = Now();
    fx.Report->PrepareReport(true);
    const TDateTime after = Now();
    const TDateTime at = fx.Report->PrintDateTime();
    const QStringList date = fx.AllTexts(QStringLiteral("MemFecha"));
    const QStringList time = fx.AllTexts(QStringLiteral("MemHora"));
    // Put back before the first assertion: ASSERT_EQ leaves the test when it fails, and later
    // tests would inherit the changed formats.
    FormatSettings() = saved;
    EXPECT_TRUE(before <= at && at <= after);
    ASSERT_EQ(date.size(), 1);
    // The date is compared with the report's recorded moment rather than with Now(), so a run
    // across midnight still agrees.
    EXPECT_EQ(date[0], QStringLiteral("Fecha: ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), at));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Fecha: \d{4}-\d\d-\d\d$)")).match(date[0]).hasMatch())
        << qPrintable(date[0]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Hora: \d\d\.\d\d\.\d\d$)")).match(time[0]).hasMatch())
        << qPrintable(time[0]);
}

TEST(Report, DataSetKeepsItsPositionAndStaysOpen)
{
    TReportFixture fx(30);
    // A record in the middle, so that a dataset left at the first or last record would be noticed.
    fx.Data.Ds->SetRecNo(7);
    fx.Empresa->SetRecNo(2);  // the header shows the company record the dataset stands on
    // The counter may already have moved while the fixture was built, so only the difference is
    // checked.
    const int passes = fx.Data.Passes;
    fx.Report->PrepareReport(true);
    EXPECT_TRUE(fx.Data.Ds->Active());
    EXPECT_EQ(fx.Data.Ds->RecNo(), 7);
    EXPECT_EQ(fx.Data.Name->AsString(), Name(7));
    // A lower bound, because finding the position again may pass over more records.
    EXPECT_GE(fx.Data.Passes - passes, 30);  // every record read through the dataset
    // 30 rows make 8 pages, and each repeats the header with the company of record 2.
    EXPECT_EQ(fx.AllTexts(QStringLiteral("MemEmpresa")), QStringList(8, QStringLiteral("Empresa Dos Ltda.")));
    EXPECT_EQ(fx.Empresa->RecNo(), 2);
}

TEST(Report, PreparingWithoutClearingAppendsAndNumbersOn)
{
    TReportFixture fx(5);
    fx.Report->PrepareReport(true);
    ASSERT_EQ(fx.Report->PageCount(), 2);
    fx.Report->PrepareReport(false);
    ASSERT_EQ(fx.Report->PageCount(), 4);
    // Index 2 is the first page of the second run. The total covers both runs, 2 + 2, and not just
    // the one that made the page.
    EXPECT_EQ(fx.Report->PreparedPages()[2].TextsOf(QStringLiteral("MemPagina")),
              QStringList{QStringLiteral("Página: 3 de 4")});
    // Passing true drops the four pages first, so the count returns to 2 instead of growing to 6.
    fx.Report->PrepareReport(true);
    EXPECT_EQ(fx.Report->PageCount(), 2);
}

// Text goes into an extra memo of the master band; Message is the entire error text expected,
// compared exactly.
struct TBadTemplateCase {
    const char16_t* Text;
    const char16_t* Message;
};

class ReportBadTemplate : public ::testing::TestWithParam<TBadTemplateCase> {};

// A template that names what is not there stops with a clear message; the dataset is left as it was.
TEST_P(ReportBadTemplate, RaisesInSpanishAndLeavesTheDataSetWhereItWas)
{
    // Six records, so that record 4 exists and is neither the first nor the last.
    TReportFixture fx(6);
    fx.Report->Page()
        .FindBand(QStringLiteral("MasterData1"))
        ->AddMemo(QStringLiteral("MemMala"), 0, 40, 50, 4, QString::fromUtf16(GetParam().Text));
    fx.Data.Ds->SetRecNo(4);
    try {
        fx.Report->PrepareReport(true);
        // Reached only if preparing raises nothing; an exception of another type is not caught
        // here and fails the test as well.
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf16(GetParam().Message));
    }
    EXPECT_EQ(fx.Data.Ds->RecNo(), 4);
    // Preparing must undo its DisableControls when an error leaves it too, or controls bound to
    // the dataset would stop following it.
    EXPECT_FALSE(fx.Data.Ds->ControlsDisabled());
}

// In order: an unknown dataset, an unknown field in the master and in the header dataset, a COUNT
// over something that is not a data band, a bracket left open and a blank expression.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportBadTemplate,
    ::testing::Values(TBadTemplateCase{u"[QryOtra.\"NAME\"]", u"El conjunto de datos «QryOtra» no está en el reporte."},
                      TBadTemplateCase{u"[QryPrueba.\"NOPE\"]",
                                       u"El campo «NOPE» no está en el conjunto de datos del reporte «QryPrueba»."},
                      TBadTemplateCase{u"[QryGnEmpre.\"ID\"]",
                                       u"El campo «ID» no está en el conjunto de datos del reporte «QryGnEmpre»."},
                      TBadTemplateCase{u"Total [COUNT(MasterData9)]",
                                       u"COUNT nombra «MasterData9», que no es una banda de datos del reporte."},
                      TBadTemplateCase{u"abre [PAGE#",
                                       u"Falta el corchete de cierre en el texto del reporte «abre [PAGE#»."},
                      TBadTemplateCase{u"[ ]", u"Hay una expresión vacía en el texto del reporte «[ ]»."}));

TEST(Report, TemplateRefusesRepeatedBandsAndUnnamedDataSets)
{
    TReportFixture fx(1);
    // The fixture already has a page header, so the second is refused for its type although its
    // name is new; the next line does the same for the master band.
    EXPECT_THROW(fx.Report->Page().AddBand(btPageHeader, QStringLiteral("PageHeader2"), 10), EReportError);
    EXPECT_THROW(fx.Report->Page().AddBand(btMasterData, QStringLiteral("MasterData2"), 10), EReportError);
    EXPECT_THROW(fx.Report->Page().AddBand(btColumnHeader, QStringLiteral("masterdata1"), 10), EReportError);
    // The fixture's constructor has already declared this variable.
    EXPECT_THROW(fx.Report->Variables().Add(QStringLiteral("gStCodUsua")), EReportError);
    TfrxDBDataset unnamed;
    EXPECT_THROW(fx.Report->AddDataSet(&unnamed), EReportError);
    TfrxDBDataset twin;
    // Differs from the fixture's QryPrueba only in case, which is enough to count as the same
    // name.
    twin.UserName = QStringLiteral("qryprueba");
    EXPECT_THROW(fx.Report->AddDataSet(&twin), EReportError);

    // A master band over a report dataset that is not there.
    fx.Report->Page().FindBand(QStringLiteral("MasterData1"))->DataSetName = QStringLiteral("QryFalta");
    try {
        fx.Report->PrepareReport(true);
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "La banda «MasterData1» nombra el conjunto de datos «QryFalta», que no está en el reporte."));
    }
}

TEST(Report, ForgetsAReportDataSetThatGoesAway)
{
    TReportFixture fx(1);
    auto* extra = new TfrxDBDataset(&fx.Owner);
    extra->UserName = QStringLiteral("QryExtra");
    fx.Report->AddDataSet(extra);
    ASSERT_EQ(fx.Report->FindDataSet(QStringLiteral("QryExtra")), extra);
    // Freed ahead of its owner: a component leaves its owner's list when it is destroyed, so Owner
    // does not free it again.
    delete extra;
    EXPECT_EQ(fx.Report->FindDataSet(QStringLiteral("QryExtra")), nullptr);
    // The fixture's own two remain registered.
    EXPECT_EQ(fx.Report->DataSets().size(), 2u);
}

}  // namespace

namespace {

// Finds the first item of that object and kind, or nothing. The kind is needed because one object
// can give several items, such as a framed memo's text and its line. The result is a copy, so it
// stays valid after the pages are prepared again.
std::optional<TfrxPrimitive> Item(const TfrxPreparedPage& page, const QString& object, TfrxPrimitiveKind kind)
{
    for (const TfrxPrimitive& p : page.Items())
        if (p.ObjectName == object && p.Kind == kind)
            return p;
    return std::nullopt;
}

// Frames, lines and pictures land where the template puts them, offset by the margins and the band.
TEST(Report, ObjectsKeepTheirGeometryAndPicturesComeFromTheRecord)
{
    TReportFixture fx(2);
    TfrxBand* sum = fx.Report->Page().FindBand(QStringLiteral("ReportSummary1"));
    TfrxMemoView* framed = sum->AddMemo(QStringLiteral("MemSubrayado"), 5, 1, 30, 4, QStringLiteral("Total"));
    framed->Frame.Typ = ftBottom;
    framed->Frame.Width = 0.3;
    sum->AddLine(QStringLiteral("LinCorte"), 0, 7, 195.9, 0);
    TfrxPictureView* fixed = sum->AddPicture(QStringLiteral("PicFija"), 150, 0, 10, 5);
    // The pixels are left unset; only the size is compared later.
    fixed->Picture = QImage(20, 10, QImage::Format_RGB32);
    fx.Report->PrepareReport(true);
    const TfrxPreparedPage& page = fx.Report->PreparedPages()[0];
    // Two blocks of 50 mm under the headers put the summary at 145 mm.
    const double sumTop = TReportFixture::HeaderBottom + 2 * 50;

    const auto under = Item(page, QStringLiteral("MemSubrayado"), pkLine);
    ASSERT_TRUE(under);
    // Left is the margin plus 5, and right is 30 mm further. The line runs along the memo's bottom
    // edge, 1 + 4 mm into the band, so at 150 mm.
    EXPECT_EQ(under->Rect, QRectF(QPointF(15, sumTop + 5), QPointF(45, sumTop + 5)));
    EXPECT_DOUBLE_EQ(under->PenWidth, 0.3);
    const auto cut = Item(page, QStringLiteral("LinCorte"), pkLine);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Rect, QRectF(10, sumTop + 7, 195.9, 0));
    const auto pic = Item(page, QStringLiteral("PicFija"), pkImage);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->Image.size(), QSize(20, 10));
    const auto box = Item(page, QStringLiteral("ShpCaja"), pkRect);
    ASSERT_TRUE(box);
    // The object prints in both blocks and Item returns the first: 10 + 0.5 from the left and 45 +
    // 13 from the top.
    EXPECT_EQ(box->Rect, QRectF(10.5, TReportFixture::HeaderBottom + 13, 97, 19));

    // The company logo: the record's picture, none for a null blob or bytes that are no picture.
    EXPECT_EQ(Item(page, QStringLiteral("PicLogo"), pkImage)->Image.size(), QSize(40, 25));
    fx.Empresa->SetRecNo(2);
    fx.Report->PrepareReport(true);
    // A null blob still leaves a picture item on the page, holding a null image. These checks
    // dereference the result directly and depend on that.
    EXPECT_TRUE(Item(fx.Report->PreparedPages()[0], QStringLiteral("PicLogo"), pkImage)->Image.isNull());
    fx.Empresa->Edit();
    // The cast holds because the fixture declares BMP_REPO as a graphic field, which is a blob
    // field.
    static_cast<TBlobField*>(fx.Empresa->FieldByName(QStringLiteral("BMP_REPO")))
        ->SetAsBytes(QByteArray("no es imagen"));
    fx.Empresa->Post();
    fx.Report->PrepareReport(true);
    EXPECT_TRUE(Item(fx.Report->PreparedPages()[0], QStringLiteral("PicLogo"), pkImage)->Image.isNull());

    // A picture bound to a text field is a template error.
    auto* logo = static_cast<TfrxPictureView*>(
        fx.Report->Page().FindBand(QStringLiteral("PageHeader1"))->FindObject(QStringLiteral("PicLogo")));
    // A string field of the same dataset: the name is found, and it is the type that is refused.
    logo->DataField = QStringLiteral("NOM_EMPR");
    try {
        fx.Report->PrepareReport(true);
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El campo «NOM_EMPR» de «QryGnEmpre» no guarda una imagen."));
    }
}

// Every page prints the same logo bytes: decoded once, so the PDF holds it once.
TEST(Report, PagesShareTheDecodedPicture)
{
    TReportFixture fx(600);
    fx.Report->PrepareReport(true);
    // 600 / 4 fills 150 pages exactly, and the 8 mm summary still fits under the last four blocks.
    ASSERT_EQ(fx.Report->PageCount(), 150);
    const auto first = Item(fx.Report->PreparedPages()[0], QStringLiteral("PicLogo"), pkImage);
    const auto last = Item(fx.Report->PreparedPages()[149], QStringLiteral("PicLogo"), pkImage);
    ASSERT_TRUE(first && last);
    // Checked before the keys, because two null images would have equal keys as well.
    EXPECT_FALSE(first->Image.isNull());
    // Copies of a QImage that share their data have the same key, while two separate decodings
    // would differ even with equal pixels.
    EXPECT_EQ(first->Image.cacheKey(), last->Image.cacheKey());
}

// Preparing opens a closed master dataset; when that fails, the pages prepared before stay.
TEST(Report, AFailedPreparationKeepsThePagesBefore)
{
    TReportFixture fx(3);
    fx.Report->PrepareReport(true);
    ASSERT_EQ(fx.Report->PageCount(), 1);
    fx.Data.Ds->Close();  // loaded from a packet: it has no provider to reopen through
    // Called with true, which asks for the old pages to be cleared; the checks after it show that
    // a failure leaves them in place.
    EXPECT_THROW(fx.Report->PrepareReport(true), EDatabaseError);
    EXPECT_EQ(fx.Report->PageCount(), 1);
    // The kept page still has its three blocks, not just its place in the count.
    EXPECT_EQ(fx.Report->PreparedPages()[0].TextsOf(QStringLiteral("MemNombre")).size(), 3);
}

}  // namespace
