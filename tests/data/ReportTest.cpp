// The parameter report over the real server: what it prints for the records and the company, and
// the form's five report commands.
#include "fixtures/Modal.h"
#include "fixtures/ModuleFixture.h"
#include "platform/report/ReportPreview.h"
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <optional>

namespace {

// Seeds parameter rows, opens the module and form with Create(), prepares the report and compares
// its texts, positions, picture and PDF with expected values. Rows are inserted before Create(),
// so they already exist when the module opens. The later tests drive the form's report commands
// and read the outcome from the page count, the print options and the collected messages. The
// report holds its prepared pages between calls: PrepareReport(true) starts afresh,
// PrepareReport(false) adds to what is there. The user code and the format settings are shared by
// the whole program, so tests set them explicitly before preparing.
constexpr int kBlocksPerPage = 4;  // 259.4 mm between the margins: header 25 + columns 10 + footer 4, 50 per block

// Adds to the module fixture a site, a company picture and short ways to read the prepared pages.
// Tests name report objects by their template names, so renaming an object in the template breaks
// the lookups here.
class ParameterReport : public TModuleTest {
protected:
    // A parameter row of company 1 told apart by its payroll group, with the two residence codes
    // given (an empty optional stores NULL).
    void InsertCodes(int grun, const std::optional<QString>& srem, const std::optional<QString>& srfa, int sede = 4)
    {
        // Takes the same company, group, site and concept 110 that the row below stores, so the
        // two must change together.
        EnsureCodes(1, grun, sede, QStringLiteral("NOCTUR"), 110);
        QSqlQuery q(FSeed);
        // The amount 4500.5 and the date 2021-02-01 are fixed because other tests expect them
        // printed, for example as "$ 4.500,50" and "01/02/2021". The four placeholders are group,
        // site, employee code and family code, bound in that order.
        q.prepare(QStringLiteral(
            "INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE,"
            " VAL_SREM, VAL_SRFA, VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE)"
            " VALUES ('ANA', '2021-01-28 10:11:12.345', 'A', 1, ?, ?, ?, ?, 'N', 4500.5, 110, '2021-02-01')"));
        q.addBindValue(grun);
        q.addBindValue(sede);
        // A null variant that still carries the string type stores NULL, which is not the same as
        // binding an empty string.
        q.addBindValue(srem ? QVariant(*srem) : QVariant(QMetaType::fromType<QString>()));
        q.addBindValue(srfa ? QVariant(*srfa) : QVariant(QMetaType::fromType<QString>()));
        // Codes no rule allows any more, as older rows may hold them.
        bool ok = false;
        // The result leaves the lambda through ok and is asserted outside, because an ASSERT
        // inside would return from the lambda alone.
        AsStoredBefore([&] { ok = q.exec(); });
        ASSERT_TRUE(ok) << q.lastError().text().toStdString();
    }

    void SetUp() override
    {
        TModuleTest::SetUp();
        // A skip or failure in the base SetUp returns here normally, so it has to be asked for
        // before anything is seeded.
        if (IsSkipped() || HasFailure())
            return;
        // Site 4 is the default of InsertCodes; the preview and PDF tests look for this name in
        // the output.
        Exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 4, 'Sede Palmira')"));
        QSqlQuery q(FSeed);
        // Only company 1 gets the picture here; the header test compares its colour and its place
        // on the page.
        q.prepare(QStringLiteral("UPDATE GN_EMPRE SET BMP_REPO = ? WHERE COD_EMPR = 1"));
        q.addBindValue(GreenPng());
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // Makes a picture of one solid colour, encoded in memory. PNG is lossless, so a pixel read
    // back later can be compared exactly. At 80 × 50 it has the same proportions as the 40 × 25 mm
    // place where the logo is expected.
    static QByteArray GreenPng()
    {
        QImage img(80, 50, QImage::Format_RGB32);
        img.fill(QColor(0, 160, 0));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    }

    // The report belongs to the data module, so the tests reach for it after Create().
    TfrxReport& R() { return *D().frxReporte; }

    // Joins the texts of one object over the pages in page order, one entry for each time it
    // printed. Comparing with a one-item list therefore also proves that the object printed once,
    // and a footer object on two pages gives two entries.
    QStringList AllTexts(const QString& object)
    {
        QStringList out;
        for (const TfrxPreparedPage& p : R().PreparedPages())
            out << p.TextsOf(object);
        return out;
    }

    // Returns a copy of the first item whose object name and text both match exactly, or nothing.
    // Callers must check the result before reading its position or font.
    std::optional<TfrxPrimitive> Find(const TfrxPreparedPage& page, const QString& object, const QString& text)
    {
        for (const TfrxPrimitive& p : page.Items())
            if (p.ObjectName == object && p.Text == text)
                return p;
        return std::nullopt;
    }

    // Decides which outcome can be tested: the direct printing test is skipped when a printer
    // exists, and the setup test expects a dialog with one and an error message without.
    static bool HasPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }
};

// Each block's two residence words, keyed by the block's payroll group.
TEST_P(ParameterReport, TurnsTheResidenceCodesIntoWordsAndCountsTheRecords)
{
    // Srem and Srfa are the stored codes; Empleado and Familiar are the words expected for them,
    // an empty string meaning that the box stays blank.
    struct TCase {
        int Grun;
        std::optional<QString> Srem, Srfa;
        QString Empleado, Familiar;
    };
    // Six rows at four blocks a page give two pages, four blocks on the first and two on the
    // second.
    const std::vector<TCase> cases = {
        {1, QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("No Aplica"), QStringLiteral("Sí")},
        {2, QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("No"), QStringLiteral("No Aplica")},
        {3, QStringLiteral("S"), QStringLiteral("N"), QStringLiteral("Sí"), QStringLiteral("No")},
        {4, QStringLiteral("s"), QStringLiteral("a"), QString(), QString()},  // lower case is no code
        {5, QString(), std::nullopt, QString(), QString()},                   // empty and missing
        {6, QStringLiteral("X"), QStringLiteral("n"), QString(), QString()},
    };
    for (const TCase& c : cases)
        InsertCodes(c.Grun, c.Srem, c.Srfa);
    Create();
    // Set before preparing, since the footer text compared further down carries this code.
    gStCodiUsua = QStringLiteral("USRREP");

    ASSERT_TRUE(R().PrepareReport(true));
    ASSERT_EQ(D().QryNmPasal->RecordCount(), int(cases.size()));
    ASSERT_EQ(R().PageCount(), 2);
    const QStringList gruns = AllTexts(QStringLiteral("MemCodGrun"));
    const QStringList emp = AllTexts(QStringLiteral("MemValSrem"));
    const QStringList fam = AllTexts(QStringLiteral("MemValSrfa"));
    ASSERT_EQ(gruns.size(), int(cases.size()));
    ASSERT_EQ(emp.size(), gruns.size());
    ASSERT_EQ(fam.size(), gruns.size());
    for (int i = 0; i < gruns.size(); ++i) {
        // Blocks are matched by payroll group and not by position, so the test does not depend on
        // the order in which the dataset delivers the rows.
        const auto it = std::find_if(cases.begin(), cases.end(),
                                     [&](const TCase& c) { return QString::number(c.Grun) == gruns[i]; });
        ASSERT_NE(it, cases.end()) << gruns[i].toStdString();
        SCOPED_TRACE(it->Grun);
        EXPECT_EQ(emp[i], it->Empleado);
        EXPECT_EQ(fam[i], it->Familiar);
    }

    // Four blocks a page; the count follows the dataset, also after a record goes.
    EXPECT_EQ(R().PreparedPages()[0].TextsOf(QStringLiteral("MemCodGrun")).size(), kBlocksPerPage);
    EXPECT_EQ(AllTexts(QStringLiteral("MemTotal")), QStringList{QStringLiteral("6")});
    // The summary label is looked for on the second page, after the last block.
    EXPECT_EQ(R().PreparedPages()[1].TextsOf(QStringLiteral("LblTotal")),
              QStringList{QStringLiteral("Número registros detalle:")});
    // Leaves five records, which still need two pages (4 + 1), so the footer lists below keep two
    // entries each.
    D().QryNmPasal->Last();
    D().QryNmPasal->Delete();
    ASSERT_TRUE(R().PrepareReport(true));
    EXPECT_EQ(AllTexts(QStringLiteral("MemTotal")), QStringList{QString::number(D().QryNmPasal->RecordCount())});
    EXPECT_EQ(AllTexts(QStringLiteral("MemCodGrun")).size(), 5);

    // Footer on every page: the program the form set and the user it reads.
    EXPECT_EQ(AllTexts(QStringLiteral("MemPrograma")), QStringList(2, QStringLiteral("Teruvo: Brevalo")));
    EXPECT_EQ(AllTexts(QStringLiteral("MemUsuario")), QStringList(2, QStringLiteral("Usuario: USRREP")));
    EXPECT_EQ(AllTexts(QStringLiteral("MemFirma")), QStringList(2, QStringLiteral("Halvern")));
    EXPECT_EQ(AllTexts(QStringLiteral("MemPagina")),
              (QStringList{QStringLiteral("Página: 1"), QStringLiteral("Página: 2")}));
}

// Values that are not the handler's stay as the engine passed them.
TEST_P(ParameterReport, TheHandlerAnswersOnlyItsFourNamesAndKnownCodes)
{
    // The employee's code is a known one and the family's is its lower-case form, so a single row
    // covers both an answered and an unanswered code.
    InsertCodes(1, QStringLiteral("S"), QStringLiteral("s"));
    Create();
    gStCodiUsua = QStringLiteral("USR9");
    // The handler is called directly below, without the report walking the records, so the test
    // places the dataset on the row itself.
    D().QryNmPasal->First();
    struct TCase {
        const char16_t* Name;
        Variant Expected;  // empty: untouched
    };
    // A visible starting value tells "left untouched" from "set to empty"; with an empty start the
    // two would look alike.
    const Variant previo(QStringLiteral("previo"));
    // Besides the four names, the list tries other letter case, a leading or trailing space, two
    // other declared variables and an empty name. Names must match exactly, so each of these has
    // to leave the value as it was.
    for (const TCase& c : {
             TCase{u"gStValidaResidenciaEmpleado", Variant(QStringLiteral("Sí"))},
             TCase{u"gStValidaResidenciaFamiliar", Variant()},  // "s"
             TCase{u"gStNomProg", Variant(QStringLiteral("Brevalo"))},
             TCase{u"gStCodUsua", Variant(QStringLiteral("USR9"))},
             TCase{u"gstnomprog", Variant()},
             TCase{u"GSTCODUSUA", Variant()},
             TCase{u"gStValidaResidenciaEmpleado ", Variant()},
             TCase{u" gStCodUsua", Variant()},
             TCase{u"gStDateFormat", Variant()},
             TCase{u"gSmCodEmpr", Variant()},
             TCase{u"", Variant()},
         }) {
        SCOPED_TRACE(QString::fromUtf16(c.Name).toStdString());
        Variant v = previo;
        D().frxReporteGetValue(QString::fromUtf16(c.Name), v);
        // An untouched value must still read "previo"; otherwise it must equal the expected text.
        EXPECT_EQ(VarToStr(v), c.Expected.IsEmpty() ? QStringLiteral("previo") : VarToStr(c.Expected));
    }
    // Through the engine an untouched name prints its declared value: none.
    ASSERT_TRUE(R().PrepareReport(true));
    // One entry holding an empty text: the box is on the page but blank, which differs from an
    // empty list, where it would not have printed.
    EXPECT_EQ(AllTexts(QStringLiteral("MemValSrfa")), QStringList{QString()});
    EXPECT_EQ(AllTexts(QStringLiteral("MemValSrem")), QStringList{QStringLiteral("Sí")});
}

// Each box prints its own side's place: a family living elsewhere is not shown the employee's.
TEST_P(ParameterReport, FamilyBoxPrintsTheFamilysPlaceWhenItDiffersFromTheEmployees)
{
    Exec(QStringLiteral("INSERT INTO GN_PAISE VALUES (862, 'Venezuela')"));
    // The row with municipality 0 names the department itself and the row with 15 names a
    // municipality in it, which is why department 2 prints as "Anzoátegui" and municipality 15 as
    // "Barcelona".
    Exec(QStringLiteral("INSERT INTO GN_DIVIP VALUES (862, 2, 0, 'Anzoátegui'), (862, 2, 15, 'Barcelona')"));
    InsertCodes(1, QStringLiteral("S"), QStringLiteral("S"));
    // Country, department and municipality all differ between the sides, so a box that read the
    // other side's column would print a visibly wrong value.
    Exec(QStringLiteral("UPDATE NM_PASAL SET PAI_SREM = 169, DTO_SREM = 5, MPI_SREM = 360, PAI_SRFA = 862, "
                        "DTO_SRFA = 2, MPI_SRFA = 15 WHERE COD_GRUN = 1"));
    Create();
    ASSERT_TRUE(R().PrepareReport(true));
    // Each name is a stem: "MemPai" is checked as "MemPaiSrem" against the employee's value and as
    // "MemPaiSrfa" against the family's.
    const struct {
        const char* Objeto;
        const char16_t *Empleado, *Familia;
    } cases[] = {
        {"MemPai", u"169", u"862"}, {"MemNmbPai", u"Colombia", u"Venezuela"},
        {"MemDto", u"5", u"2"},     {"MemNmbDto", u"Antioquia", u"Anzoátegui"},
        {"MemMpi", u"360", u"15"},  {"MemNmbMpi", u"Itagüí", u"Barcelona"},
    };
    for (const auto& c : cases) {
        const QString objeto = QString::fromLatin1(c.Objeto);
        EXPECT_EQ(AllTexts(objeto + QStringLiteral("Srem")), QStringList{QString::fromUtf16(c.Empleado)}) << c.Objeto;
        EXPECT_EQ(AllTexts(objeto + QStringLiteral("Srfa")), QStringList{QString::fromUtf16(c.Familia)}) << c.Objeto;
    }
}

// The amount and the date print by the region's separators and order, the stored number the same.
TEST_P(ParameterReport, AmountAndDatePrintByTheRegion)
{
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("A"));
    Create();
    // A copy, because the settings themselves are overwritten in the loop and are shared with
    // whatever runs afterwards.
    const TFormatSettings saved = FormatSettings();
    // The first of February shows the order of day and month: 01/02/2021 in one region, 02/01/2021
    // in the other. Likewise 4500.5 shows both the thousands and the decimal separator.
    const struct {
        const char* Region;
        const char16_t *Valor, *Fecha, *Impreso;
    } cases[] = {
        {"es_CO", u"$ 4.500,50", u"01/02/2021", u"dd/MM/yyyy"},
        {"en_US", u"$ 4,500.50", u"02/01/2021", u"MM/dd/yyyy"},
    };
    for (const auto& c : cases) {
        FormatSettings() = TFormatSettings::FromLocale(QLocale(QLatin1String(c.Region)));
        // Prepared anew for each region, as the texts compared are those laid down on the prepared
        // pages.
        ASSERT_TRUE(R().PrepareReport(true));
        EXPECT_EQ(AllTexts(QStringLiteral("MemValSubs")), QStringList{QString::fromUtf16(c.Valor)}) << c.Region;
        EXPECT_EQ(AllTexts(QStringLiteral("MemFecNove")), QStringList{QString::fromUtf16(c.Fecha)}) << c.Region;
        // The expected date comes from the report's own print time and not from the clock, so a
        // run that crosses midnight still compares the same day.
        EXPECT_EQ(
            AllTexts(QStringLiteral("MemFecha")),
            QStringList{QStringLiteral("Fecha: ")
                        + DateTimeToQDateTime(R().PrintDateTime()).date().toString(QString::fromUtf16(c.Impreso))})
            << c.Region;
    }
    // Puts the shared settings back for the code that runs after this test.
    FormatSettings() = saved;
}

// Prepares the report twice with the company list on different rows and checks that the name and
// tax number follow the list each time; the picture is checked for the first company.
TEST_P(ParameterReport, PageHeaderShowsTheCompanyTheListStandsOn)
{
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("S"));
    Create();
    // The expectations below are those of company 1, so its place in the list is confirmed first.
    ASSERT_EQ(F().CdsGnEmpre->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
    ASSERT_TRUE(R().PrepareReport(true));
    const TfrxPreparedPage& p = R().PreparedPages()[0];
    EXPECT_EQ(p.TextsOf(QStringLiteral("MemNomEmpr")), QStringList{QStringLiteral("Alimentos del Valle S.A.")});
    EXPECT_EQ(p.TextsOf(QStringLiteral("MemNitEmpr")), QStringList{QStringLiteral("NIT: 890.123.456-7")});
    EXPECT_EQ(p.TextsOf(QStringLiteral("MemTitulo")),
              QStringList{QStringLiteral("NÓMINA - Parámetros de Subsidio de Alimentación")});
    // Keeps its own copy of the items, so that the iterator found next stays valid while it is
    // used.
    const auto items = p.Items();
    const auto logo =
        std::find_if(items.begin(), items.end(), [](const TfrxPrimitive& i) { return i.ObjectName == u"PicEmpresa"; });
    ASSERT_NE(logo, items.end());
    ASSERT_FALSE(logo->Image.isNull());
    EXPECT_EQ(logo->Image.pixelColor(10, 10), QColor(0, 160, 0));
    // The logo starts at the corner of the 10 mm margins and measures 40 × 25 mm.
    EXPECT_EQ(logo->Rect, QRectF(10, 10, 40, 25));

    // The list moved to the second company (no picture): the header follows it.
    ASSERT_TRUE(F().CdsGnEmpre->Locate(QStringLiteral("COD_EMPR"), Variant(int32_t(2)), 0));
    ASSERT_TRUE(R().PrepareReport(true));
    // Fetched again after preparing, since p above stands for a page of the earlier preparation.
    const TfrxPreparedPage& q = R().PreparedPages()[0];
    EXPECT_EQ(q.TextsOf(QStringLiteral("MemNomEmpr")), QStringList{QStringLiteral("Textiles Andinos Ltda.")});
    EXPECT_EQ(q.TextsOf(QStringLiteral("MemNitEmpr")), QStringList{QStringLiteral("NIT: 900.555.111-2")});
}

// Where the first block's words and the page's last lines land on the paper (mm from its corner).
TEST_P(ParameterReport, BoxesSummaryAndFooterSitWhereTheTemplatePutsThem)
{
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("S"));
    Create();
    ASSERT_TRUE(R().PrepareReport(true));
    const TfrxPreparedPage& p = R().PreparedPages()[0];
    EXPECT_DOUBLE_EQ(p.Width, 215.9);
    EXPECT_DOUBLE_EQ(p.Height, 279.4);
    // Top margin 10, page header 25 and column band 10 put the first block at 45 mm. Vertical
    // positions below build on it, and the 10 added to horizontal ones is the left margin.
    constexpr double blockTop = 10 + 25 + 10;
    const auto emp = Find(p, QStringLiteral("MemValSrem"), QStringLiteral("No Aplica"));
    const auto fam = Find(p, QStringLiteral("MemValSrfa"), QStringLiteral("Sí"));
    ASSERT_TRUE(emp && fam);
    EXPECT_DOUBLE_EQ(emp->Rect.left(), 10 + 65.5);
    EXPECT_DOUBLE_EQ(fam->Rect.left(), 10 + 163);
    // 45 + 14 = 59 mm, one millimetre below the top edge of the box that surrounds it.
    EXPECT_DOUBLE_EQ(fam->Rect.top(), blockTop + 14);
    const auto heading =
        Find(p, QStringLiteral("LblValSrfa"), QStringLiteral("¿Valida Sitio Residencia del Familliar?"));
    ASSERT_TRUE(heading.has_value());
    EXPECT_DOUBLE_EQ(heading->Rect.left(), 10 + 99);
    // Labels bold, values regular, both 11 px Arial.
    for (const auto* t : {&*emp, &*fam, &*heading}) {
        EXPECT_EQ(t->Font.Name, QStringLiteral("Arial"));
        EXPECT_EQ(t->Font.Height, 11);
    }
    EXPECT_EQ(heading->Font.Style, fsBold);
    EXPECT_EQ(fam->Font.Style, 0);
    // Both boxes: 97 × 19 mm, side by side inside the band.
    std::vector<QRectF> boxes;
    // Only rectangles of the record band count, so frames belonging to other bands cannot disturb
    // the comparison.
    for (const TfrxPrimitive& i : p.Items())
        if (i.Kind == pkRect && i.BandName == u"MasterData1")
            boxes.push_back(i.Rect);
    // The first box runs from 10.5 to 107.5 mm and the second from 108 to 205, leaving half a
    // millimetre between them and staying inside the right margin at 205.9. The order matters too:
    // the left box comes first.
    EXPECT_EQ(boxes, (std::vector<QRectF>{QRectF(10.5, blockTop + 13, 97, 19), QRectF(108, blockTop + 13, 97, 19)}));

    const auto count = Find(p, QStringLiteral("MemTotal"), QStringLiteral("1"));
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->HAlign, haRight);
    // With a single record the summary follows the first block: 45 + 50 = 95 mm, and the count
    // sits 3 mm lower, at 98.
    EXPECT_DOUBLE_EQ(count->Rect.top(), blockTop + 50 + 3);
    const auto prog = Find(p, QStringLiteral("MemPrograma"), QStringLiteral("Teruvo: Brevalo"));
    ASSERT_TRUE(prog.has_value());
    EXPECT_EQ(prog->HAlign, haRight);
    // The footer is tied to the bottom of the paper and not to the last block: 279.4 less the 10
    // mm margin and its own 4 mm gives 265.4.
    EXPECT_DOUBLE_EQ(prog->Rect.top(), 279.4 - 10 - 4);
    EXPECT_EQ(prog->Font.Height, 11);
}

// spbReporte and Imprimir1 print at once: each page prepared anew as it is printed, none kept, no dialog, and with no
// printer the engine's error reaches the user through the boundary. The option stays off afterwards.
TEST_P(ParameterReport, PrintAtOnceSwitchesTheDialogOffForGood)
{
    // With a printer present the clicks below would put real pages on paper.
    if (HasPrinter())
        GTEST_SKIP() << "hay una impresora: la prueba imprimiría";
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("S"));
    InsertCodes(2, QStringLiteral("N"), QStringLiteral("N"));
    Create();
    ASSERT_TRUE(R().PrintOptions.ShowDialog);
    // The two records fit on one page, so preparing once afresh and once more without clearing
    // leaves two pages for the command to clear.
    R().PrepareReport(true);
    R().PrepareReport(false);
    ASSERT_EQ(R().PageCount(), 2);

    F().spbReporte->ToolButton()->click();
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_EQ(FMessages.Messages()[0].Kind, mkError);
    EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("No hay una impresora disponible."));
    EXPECT_FALSE(R().PrintOptions.ShowDialog);
    EXPECT_EQ(R().PageCount(), 0) << "the earlier pages were cleared";

    // The first command left the option off; it is switched on again so that the menu's command
    // has to switch it off itself.
    R().PrintOptions.ShowDialog = true;  // the menu's command does the same
    // Puts a page back, since a count of zero afterwards would prove nothing if there were none to
    // clear.
    R().PrepareReport(false);
    F().Imprimir1->Action()->trigger();
    // Messages add up over the test, so two means one for each command.
    EXPECT_EQ(FMessages.Count(), 2);
    EXPECT_FALSE(R().PrintOptions.ShowDialog);
    EXPECT_EQ(R().PageCount(), 0);

    // Called directly, the error is not caught by the command.
    EXPECT_THROW(F().BtnReporteClick(F().spbReporte), EReportError);
    EXPECT_FALSE(R().PrintOptions.ShowDialog);
}

// spbPreview and Imprimir3 open the preview modally over freshly prepared pages.
TEST_P(ParameterReport, PreviewCommandsShowThePreparedReport)
{
    // Five records need two pages, four blocks and then one.
    for (int g = 1; g <= 5; ++g)
        InsertCodes(g, QStringLiteral("A"), QStringLiteral("S"));
    Create();
    // The first pass uses the toolbar button and the second the menu entry; both must behave the
    // same.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        R().PrepareReport(true);
        R().PrepareReport(false);  // four pages, cleared by the command
        // A count no preview can have, so the check on it fails if the window never appears.
        int shown = -1;
        bool found = false;
        // Registered before the click, because a modal window holds the click until it is closed.
        // The handler reads what it needs and then closes the window, without which the test would
        // wait there.
        WhenShownAs<TfrxPreviewForm>([&](TfrxPreviewForm& w) {
            shown = w.PageCount();
            found = w.Find(QStringLiteral("Sede Palmira"));
            w.Button(QStringLiteral("Cerrar"))->click();
        });
        if (which == 0)
            F().spbPreview->ToolButton()->click();
        else
            F().Imprimir3->Action()->trigger();
        EXPECT_EQ(FMessages.Count(), 0);
        // Two pages show that the command cleared first; adding to the four already there would
        // give six.
        EXPECT_EQ(R().PageCount(), 2);
        EXPECT_EQ(shown, 2);
        EXPECT_TRUE(found);
        EXPECT_TRUE(R().PrintOptions.ShowDialog) << "previewing leaves the print options alone";
    }
}

// PrepararPgina1 only opens the printer setup; it neither prepares nor prints.
TEST_P(ParameterReport, PrinterSetupCommandOpensTheSetupOverTheForm)
{
    Create();
    QWidget* parent = nullptr;
    if (HasPrinter())
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                parent = w->parentWidget();
                w->close();
            }
        });
    F().PrepararPgina1->Action()->trigger();
    EXPECT_EQ(R().PageCount(), 0);
    EXPECT_TRUE(R().PrintOptions.ShowDialog);
    if (HasPrinter()) {
        // Compares top-level windows, so a dialog owned by a widget inside the form passes as
        // well. If no dialog was seen, parent is still null and the check fails.
        EXPECT_EQ(parent ? parent->window() : nullptr, F().Widget()->window());
    } else {
        ASSERT_EQ(FMessages.Count(), 1);
        EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("No hay una impresora disponible."));
    }
}

// The PDF the engine writes holds the record's texts; page 1 is kept as a picture to look at.
TEST_P(ParameterReport, ExportsThePreparedReportToPdf)
{
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("S"));
    // The second row uses site 3, so "Sede Palmira" in the PDF can come only from the first row's
    // site.
    InsertCodes(2, QStringLiteral("N"), QStringLiteral("A"), 3);
    // Gives only the first row an employee residence, the source of "Antioquia" and "Itagüí" in
    // the texts expected below.
    Exec(QStringLiteral("UPDATE NM_PASAL SET PAI_SREM = 169, DTO_SREM = 5, MPI_SREM = 360 WHERE COD_GRUN = 1"));
    Create();
    gStCodiUsua = QStringLiteral("USRPDF");
    EXPECT_TRUE(D().frxPDFExport1->ShowDialog) << "the preview asks for the file name";
    // Removes itself and the PDF when the test ends.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("parametros.pdf"));
    ASSERT_TRUE(R().PrepareReport(true));
    R().ExportToPdf(pdf);

    QProcess p;
    // The final "-" sends the text to standard output, from where it is read without a second
    // file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A missing tool skips the test instead of failing it, and the page picture further down is
    // then not made either.
    if (!p.waitForStarted())
        GTEST_SKIP() << "pdftotext no está instalado";
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char16_t* t :
         {u"Sede Palmira", u"Número registros detalle:", u"No Aplica", u"Sí", u"Alimentos del Valle S.A.",
          u"NIT: 890.123.456-7", u"Teruvo: Brevalo", u"Usuario: USRPDF", u"Antioquia", u"Itagüí",
          u"¿Valida Sitio Residencia del Familliar?", u"$ 4.500,50"})
        EXPECT_TRUE(text.contains(QString::fromUtf16(t))) << QString::fromUtf16(t).toStdString();

    // Rendering is checked on every run that gets this far, whether or not the picture is kept.
    const QImage page = RenderPageToImage(R().PreparedPages()[0], 110);
    ASSERT_FALSE(page.isNull());
    // Kept only when asked for, to be looked at.
    const QString shot = qEnvironmentVariable("NMPASAL_SCREENSHOTS");
    if (!shot.isEmpty())
        page.save(QStringLiteral("%1/reporte-parametros-%2.png")
                      .arg(shot, IsPg() ? QStringLiteral("pg") : QStringLiteral("sqlite")));
}

// Runs a command-line tool to its end and returns what it printed. A tool that is missing, takes
// over 30 seconds or exits with an error gives a "<... failed: ...>" text instead, so the caller's
// comparison fails with the reason in view.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Words of page 1 with their boxes, in points, as pdftotext finds them.
struct TWord {
    QString Text;
    // Measured from the top left corner of the page with y growing downwards, so top() is smaller
    // than bottom().
    QRectF Box;
};
std::vector<TWord> WordsOfFirstPage(const QString& pdf)
{
    // Captures 1 to 4 are the box edges and 5 is the word, taken as written in the markup: an
    // entity such as &amp; is not decoded. Static, so the pattern is built once.
    static const QRegularExpression wordRe(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<TWord> out;
    // First and last page are both 1, which keeps words of later pages out. Should the tool fail,
    // its failure text matches nothing and the list comes back empty.
    const QString html = RunTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                  QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    for (auto it = wordRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(5),
                       QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                              QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// The PDF as the clerk gets it: a site name too long for its place prints on one line ending in
// an ellipsis, the tax number keeps clear of the page number, and the document information names
// the report, the clerk and company who made it, its subject and this program with its version.
TEST_P(ParameterReport, PdfPrintsWholeValuesApartAndNamesItself)
{
    // Uses site 3, whose name is replaced next by the long one.
    InsertCodes(1, QStringLiteral("A"), QStringLiteral("S"), 3);
    // The name is placed in the SQL text itself, so it must not contain a single quote.
    Exec(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = '%1' WHERE COD_EMPR = 1 AND COD_SEDE = 3").arg(Site50()));
    Exec(QStringLiteral("UPDATE GN_EMPRE SET NIT_EMPR = '805.011.262-1', NOM_EMPR = 'Industrias Andinas S.A.' "
                        "WHERE COD_EMPR = 1"));
    Create();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("parametros.pdf"));
    ASSERT_TRUE(R().PrepareReport(true));
    R().ExportToPdf(pdf);
    // Looked up beforehand, because RunTool would report a missing tool as a failed comparison and
    // not as a reason to skip.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils no está instalado";

    // The added line break lets the patterns ask for a break before every label, even when the
    // label stands on the first line.
    const QString info = u'\n' + RunTool(QStringLiteral("pdfinfo"), {pdf});
    // With an empty user the author pattern would look for a line without a name, so this is ruled
    // out first.
    ASSERT_FALSE(FrmNmPasal->CodiUsua().isEmpty());
    // The user code is escaped because it may hold characters with a meaning in a pattern. The
    // bytes are kept in a variable since the loop below uses a pointer into them.
    const QByteArray author = QStringLiteral(R"(\nAuthor:\s+%1, Industrias Andinas S\.A\.\n)")
                                  .arg(QRegularExpression::escape(FrmNmPasal->CodiUsua()))
                                  .toUtf8();
    for (const char* re :
         {R"(\nTitle:\s+Parámetros Subsidio de Alimentación\n)", author.constData(),
          R"(\nSubject:\s+Parámetros Subsidio de Alimentación\n)", R"(\nCreator:\s+Brevalo \d+\.\d+\.\d+\.\d+\n)"})
        EXPECT_TRUE(info.contains(QRegularExpression(QString::fromUtf8(re)))) << re << "\n" << qPrintable(info);

    // Raw mode keeps the order in which the texts were written to the PDF and does not rebuild
    // columns, so the end of the site line can be checked for the ellipsis.
    const QStringList lines =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).split(u'\n');
    const QString start = Site50().left(12);  // "Centro Logís"
    const auto site = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(start); });
    ASSERT_NE(site, lines.end()) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(site->trimmed().endsWith(u'…')) << qPrintable(*site);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("Aburrá"))) << "no second line of the name, whole or cut";

    const auto words = WordsOfFirstPage(pdf);
    // Gives the box of the first word equal to the text, or a null rectangle if there is none,
    // which the assertion below turns into a failure.
    const auto word = [&](const QString& t) {
        const auto w = std::find_if(words.begin(), words.end(), [&](const TWord& x) { return x.Text == t; });
        return w == words.end() ? QRectF() : w->Box;
    };
    const QRectF nit = word(QStringLiteral("805.011.262-1")), pagina = word(QStringLiteral("Página:"));
    // If the number and the label ran together they would come out as one word, and neither would
    // be found under its own text.
    ASSERT_FALSE(nit.isNull() || pagina.isNull()) << "both are words of their own";
    // Each starts above the other's lower edge, so their heights overlap; the tops need not be
    // equal.
    EXPECT_TRUE(nit.top() < pagina.bottom() && pagina.top() < nit.bottom()) << "side by side on one line";
    EXPECT_GT(pagina.left() - nit.right(), 1.0) << "at least a point of paper between them";
}

// Supplies the engines that the TEST_P bodies above run on; without an instantiation none of them
// would run.
NMPASAL_BOTH_ENGINES(ParameterReport);

}  // namespace
