// Tests of the report's output: rendering, printing and PDF.
#include "ReportFixture.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Forms.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool Dark(QRgb c) { return qGray(c) < 100; }

// Thin antialiased strokes spread over neighbouring pixels: the darkest of the 3 x 3 around (x, y).
bool InkNear(const QImage& img, int x, int y)
{
    int darkest = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            darkest = std::min(darkest, qGray(img.pixel(x + dx, y + dy)));
    return darkest < 160;
}

int Px(double mm, double dpi = 96) { return int(mm / 25.4 * dpi); }

// The page drawn on an image: picture from the blob field, ruled lines, the rectangle and text
// where the layout put them. NMPASAL_REPORT_DUMP=dir keeps the image for a look.
TEST(ReportRender, PaintsThePageAtTheDeviceResolution)
{
    TReportFixture fx(3);
    fx.Report->PrepareReport(true);
    for (double dpi : {96.0, 200.0}) {
        SCOPED_TRACE(dpi);
        const QImage img = RenderPageToImage(fx.Report->PreparedPages()[0], dpi);
        ASSERT_EQ(img.width(), int(std::lround(215.9 / 25.4 * dpi)));
        ASSERT_EQ(img.height(), int(std::lround(279.4 / 25.4 * dpi)));
        if (!qEnvironmentVariableIsEmpty("NMPASAL_REPORT_DUMP"))
            img.save(qEnvironmentVariable("NMPASAL_REPORT_DUMP") + QStringLiteral("/page-%1.png").arg(int(dpi)));
        // Company picture fills its 40 x 25 mm box (same aspect), from 10, 10 mm.
        EXPECT_EQ(img.pixelColor(Px(30, dpi), Px(22.5, dpi)), QColor(Qt::red));
        EXPECT_EQ(img.pixelColor(Px(49, dpi), Px(34, dpi)), QColor(Qt::red));
        EXPECT_EQ(img.pixelColor(Px(51, dpi), Px(22.5, dpi)), QColor(Qt::white));
        // The column header's rules at 35 and 45 mm, across the band; blank between them.
        EXPECT_TRUE(InkNear(img, Px(100, dpi), int(std::lround(35 / 25.4 * dpi))));
        EXPECT_TRUE(InkNear(img, Px(100, dpi), int(std::lround(45 / 25.4 * dpi))));
        EXPECT_EQ(img.pixelColor(Px(100, dpi), Px(40, dpi)), QColor(Qt::white));
        // The first block's rectangle: left edge at 10.5 mm from 58 to 77 mm.
        EXPECT_TRUE(InkNear(img, int(std::lround(10.5 / 25.4 * dpi)), Px(70, dpi)));
        EXPECT_FALSE(InkNear(img, int(std::lround(13 / 25.4 * dpi)), Px(70, dpi)));  // unfilled inside
        // Ink inside the company name's box, none in the empty gap right of the footer's user text.
        auto ink = [&](QRectF mm) {
            int n = 0;
            for (int y = Px(mm.top(), dpi); y < Px(mm.bottom(), dpi); ++y)
                for (int x = Px(mm.left(), dpi); x < Px(mm.right(), dpi); ++x)
                    n += Dark(img.pixel(x, y));
            return n;
        };
        EXPECT_GT(ink(QRectF(50, 13, 60, 5)), 20);
        EXPECT_EQ(ink(QRectF(125, 266, 40, 3)), 0);
    }
}

TEST(ReportPdf, ExportWritesEveryPageWithItsTextsAndSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TReportFixture fx(30);
    TfrxPDFExport pdf;
    pdf.Title = QStringLiteral("Parámetros de prueba");
    pdf.Author = QStringLiteral("Nómina – Ñandú (área 2)");  // outside Latin-1, with parentheses
    fx.Report->SetPDFExport(&pdf);
    fx.Report->PrepareReport(true);
    const QString file = dir.filePath(QStringLiteral("reporte.pdf"));
    fx.Report->ExportToPdf(file);
    if (!qEnvironmentVariableIsEmpty("NMPASAL_REPORT_DUMP"))
        QFile::copy(file, qEnvironmentVariable("NMPASAL_REPORT_DUMP") + QStringLiteral("/reporte.pdf"));

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(4), QByteArray("%PDF"));
    f.close();

    const QString info = u'\n' + RunTool(QStringLiteral("pdfinfo"), {file});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Pages:\s+8\b)")))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Page size:\s+612 x 792 pts \(letter\))"))))
        << qPrintable(info);
    // The document information, where readers look, and the XMP stream agree.
    for (const QString& line :
         {QStringLiteral("Title:           Parámetros de prueba"),
          QStringLiteral("Author:          Nómina – Ñandú (área 2)"),
          QStringLiteral("Subject:         FastReport PDF export"), QStringLiteral("Creator:         FastReport")})
        EXPECT_TRUE(info.contains(u'\n' + line + u'\n')) << qPrintable(line) << "\n" << qPrintable(info);
    const QString xmp = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
    EXPECT_TRUE(xmp.contains(QStringLiteral("FastReport PDF export"))) << qPrintable(xmp);
    EXPECT_TRUE(xmp.contains(QStringLiteral("Nómina – Ñandú (área 2)"))) << qPrintable(xmp);

    const QString all = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    for (const QString& t : {QStringLiteral("Empresa Uno S.A."), QStringLiteral("Nombre 001"),
                             QStringLiteral("Nombre 030"), QStringLiteral("Número registros detalle: 30"),
                             QStringLiteral("Usuario: USR01"), QStringLiteral("Página: 8 de 8"),
                             QStringLiteral("V-Nombre 017"), FormatFloat(QStringLiteral("#,##0.00"), 43.5)})
        EXPECT_TRUE(all.contains(t)) << qPrintable(t);
    const QString last = RunTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QStringLiteral("8"), QStringLiteral("-l"), QStringLiteral("8"),
                                  file, QStringLiteral("-")});
    EXPECT_TRUE(last.contains(QStringLiteral("Nombre 029")));
    EXPECT_FALSE(last.contains(QStringLiteral("Nombre 028")));
    EXPECT_TRUE(last.contains(QStringLiteral("Número registros detalle: 30")));
}

// A text prints whole lines only: what does not fit its place is left out and the last line kept
// ends in an ellipsis; a text that fits prints as it is.
TEST(ReportPdf, TextsPrintWholeLinesEndingInAnEllipsisWhenCut)
{
    struct TCase {
        const char* Name;
        bool WordWrap;
        double Height;  // mm; a line of 11 px is some 3.4 mm
        QString Text;
        QStringList Lines;  // as printed; an empty entry stands for a line ending in "…"
        QString LeftOut;
    };
    const std::vector<TCase> cases = {
        {"MemUnaLinea",
         false,
         4.5,
         QStringLiteral("Alfa Beta Gamma Delta Épsilon Zeta Eta Theta"),
         {QString()},
         QStringLiteral("Theta")},
        {"MemCorta", false, 4.5, QStringLiteral("Corto"), {QStringLiteral("Corto")}, QString()},
        {"MemPartida",
         true,
         5.5,
         QStringLiteral("Uno Dos Tres Cuatro Cinco Seis Siete Ocho Nueve"),
         {QString()},
         QStringLiteral("Nueve")},
        {"MemDosLineas",
         true,
         8,
         QStringLiteral("Rojo Verde Azul Negro Blanco Gris Marrón Violeta Naranja Celeste Dorado"),
         {QStringLiteral("Rojo"), QString()},
         QStringLiteral("Dorado")},
    };
    TReportFixture fx(1);
    TfrxBand* md = fx.Report->Page().Band(btMasterData);
    double top = 20;
    for (const TCase& c : cases) {
        TfrxMemoView* m = md->AddMemo(QString::fromLatin1(c.Name), 140, top, 30, c.Height, c.Text);
        m->Font.Height = 11;
        m->WordWrap = c.WordWrap;
        top += c.Height + 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lineas.pdf"));
    fx.Report->ExportToPdf(file);
    if (!qEnvironmentVariableIsEmpty("NMPASAL_REPORT_DUMP"))
        QFile::copy(file, qEnvironmentVariable("NMPASAL_REPORT_DUMP") + QStringLiteral("/lineas.pdf"));
    const QStringList lines =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")}).split(u'\n');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString first = c.Text.section(u' ', 0, 0);
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(first); });
        ASSERT_NE(at, lines.end()) << qPrintable(lines.join(u'\n'));
        ASSERT_LE(c.Lines.size(), lines.end() - at);
        for (qsizetype i = 0; i < c.Lines.size(); ++i) {
            const QString got = at[i].trimmed();
            if (c.Lines[i].isEmpty())
                EXPECT_TRUE(got.endsWith(u'…') && c.Text.contains(got.chopped(1).trimmed())) << qPrintable(got);
            else
                EXPECT_TRUE(got.startsWith(c.Lines[i]) && !got.endsWith(u'…')) << qPrintable(got);
        }
        if (!c.LeftOut.isEmpty()) {
            EXPECT_FALSE(lines.join(u'\n').contains(c.LeftOut));
        }
    }
}

// Nothing prepared: every page is written as it is prepared and none is kept.
TEST(ReportPdf, ExportPreparesWhenNothingIsPreparedAndUsesDefaultsWithoutAFilter)
{
    QTemporaryDir dir;
    TReportFixture fx(3);
    const QString file = dir.filePath(QStringLiteral("sin-preparar.pdf"));
    fx.Report->ExportToPdf(file);
    EXPECT_EQ(fx.Report->PageCount(), 0);
    EXPECT_EQ(fx.Report->PagesWritten(), 1);
    const QString text = RunTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Nombre 003"))) << qPrintable(text);
}

TEST(ReportPdf, AFileThatCannotBeWrittenRaises)
{
    QTemporaryDir dir;
    TReportFixture fx(3);
    fx.Report->PrepareReport(true);
    try {
        fx.Report->ExportToPdf(dir.filePath(QStringLiteral("no-existe/reporte.pdf")));
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se pudo crear el archivo PDF «")))
            << qPrintable(e.Message());
    }
    // A name that is a folder: nothing is written over it.
    const QString sub = dir.filePath(QStringLiteral("carpeta.pdf"));
    ASSERT_TRUE(QDir().mkpath(sub));
    EXPECT_THROW(fx.Report->ExportToPdf(sub), EReportError);
    EXPECT_TRUE(QFileInfo(sub).isDir());
    TfrxPDFExport pdf;
    EXPECT_THROW(pdf.Export(fx.Report), EReportError);  // no file name anywhere
}

// The pages of a PDF as poppler draws them, one image each.
std::vector<QImage> PdfPages(const QString& pdf, const QString& dir)
{
    const QString stem = QDir(dir).filePath(QFileInfo(pdf).completeBaseName());
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), pdf, stem});
    std::vector<QImage> out;
    for (int i = 1;; ++i) {
        const QImage img(stem + QStringLiteral("-%1.png").arg(i));
        if (img.isNull())
            break;
        out.push_back(img.convertToFormat(QImage::Format_RGB32));
    }
    return out;
}

// The fixture's report with the moment of preparing fixed, so two runs print alike: three pages,
// the last one with the summary, "Página N de 3" on each.
void FixTheMoment(TReportFixture& fx)
{
    TfrxBand* ph = fx.Report->Page().Band(btPageHeader);
    static_cast<TfrxMemoView*>(ph->FindObject(QStringLiteral("MemFecha")))->Text = QStringLiteral("Fecha: 01/01/2027");
    static_cast<TfrxMemoView*>(ph->FindObject(QStringLiteral("MemHora")))->Text = QStringLiteral("Hora: 07:00:00");
}

// The pages drawn equal the images named stem-N.png kept in tests/platform/report/reference;
// NMPASAL_REPORT_REFERENCE=dir writes them anew there instead.
void ExpectReferencePages(const std::vector<QImage>& pages, const QString& stem)
{
    if (const QString out = qEnvironmentVariable("NMPASAL_REPORT_REFERENCE"); !out.isEmpty()) {
        for (size_t i = 0; i < pages.size(); ++i)
            pages[i].save(QDir(out).filePath(QStringLiteral("%1-%2.png").arg(stem).arg(i + 1)));
        return;
    }
    const QDir reference(QStringLiteral(NMPASAL_SOURCE_DIR "/tests/platform/report/reference"));
    EXPECT_FALSE(QFileInfo::exists(reference.filePath(QStringLiteral("%1-%2.png").arg(stem).arg(pages.size() + 1))));
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const QImage want = QImage(reference.filePath(QStringLiteral("%1-%2.png").arg(stem).arg(i + 1)))
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(want.isNull());
        EXPECT_TRUE(pages[i] == want) << "the page differs from the reference";
    }
}

// The PDF draws the same pixels as the reference pages, drawn by poppler from the export as it
// was when every page was kept before the first was written.
TEST(ReportPdf, PagesDrawTheSamePixelsAsTheReference)
{
    QTemporaryDir dir;
    TReportFixture fx(9);
    FixTheMoment(fx);
    const QString file = dir.filePath(QStringLiteral("reporte.pdf"));
    fx.Report->ExportToPdf(file);
    const std::vector<QImage> pages = PdfPages(file, dir.path());
    ASSERT_EQ(pages.size(), 3u);
    ExpectReferencePages(pages, QStringLiteral("pagina"));
}

// Two companies in one file, as the command line joins them: the second one's pages follow,
// numbered on, with its own header.
TEST(ReportPdf, JoinedRunsDrawTheSamePixelsAsTheReference)
{
    QTemporaryDir dir;
    TReportFixture fx(5);
    FixTheMoment(fx);
    // The pages kept, then appended; or each run written as it is prepared.
    const QString kept = dir.filePath(QStringLiteral("unidas.pdf"));
    fx.Report->PrepareReport(true);
    fx.Empresa->Next();
    fx.Report->PrepareReport(false);
    fx.Report->ExportToPdf(kept);
    const std::vector<QImage> pages = PdfPages(kept, dir.path());
    ASSERT_EQ(pages.size(), 4u);
    ExpectReferencePages(pages, QStringLiteral("unidas"));

    const QString streamed = dir.filePath(QStringLiteral("seguidas.pdf"));
    std::vector<int> runs;
    fx.Report->ExportJoinedToPdf(streamed, [&](int i) {
        runs.push_back(i);
        fx.Empresa->SetRecNo(i + 1);
        return i < 2;
    });
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(fx.Report->PageCount(), 0);
    EXPECT_EQ(fx.Report->PagesWritten(), 4);
    const std::vector<QImage> again = PdfPages(streamed, dir.path());
    ASSERT_EQ(again.size(), 4u);
    ExpectReferencePages(again, QStringLiteral("unidas"));
}

// Each page handed over as it is made carries what the kept page carries, with or without a
// text that needs the page count, and is gone afterwards.
TEST(ReportStream, PagesHandedOverAsMadeEqualTheKeptOnes)
{
    for (const QString& pagina :
         {QStringLiteral("Página: [PAGE#] de [ TOTALPAGES# ]"), QStringLiteral("Página [PAGE#]")}) {
        SCOPED_TRACE(qPrintable(pagina));
        TReportFixture fx(30);
        static_cast<TfrxMemoView*>(fx.Report->Page().Band(btPageHeader)->FindObject(QStringLiteral("MemPagina")))
            ->Text = pagina;
        fx.Report->PrepareReport(true);
        std::vector<QStringList> kept;
        for (const TfrxPreparedPage& p : fx.Report->PreparedPages())
            kept.push_back(p.Texts());
        fx.Report->ClearPreparedPages();
        std::vector<QStringList> made;
        const int n = fx.Report->StreamReport([&](const TfrxPreparedPage& p) {
            made.push_back(p.Texts());
            EXPECT_EQ(p.Height, 279.4);
        });
        EXPECT_EQ(n, 8);
        EXPECT_EQ(fx.Report->PageCount(), 0);
        ASSERT_EQ(made.size(), kept.size());
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i], kept[i]) << "page " << i + 1;
        EXPECT_TRUE(made[7].contains(QStringLiteral("Número registros detalle: 30")));
        // Numbered on after pages of an earlier run.
        QStringList first;
        fx.Report->StreamReport(
            [&](const TfrxPreparedPage& p) {
                if (first.isEmpty())
                    first = p.TextsOf(QStringLiteral("MemPagina"));
            },
            5);
        EXPECT_EQ(first.value(0),
                  pagina.contains(QStringLiteral("TOTALPAGES#")) ? QStringLiteral("Página: 6 de 13")
                                                                 : QStringLiteral("Página 6"));
    }
}

// CI machines have no printer: printing straight away must say so, not crash or pretend.
TEST(ReportPrint, WithoutAPrinterRaisesTheSpanishError)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    TReportFixture fx(3);
    fx.Report->PrepareReport(true);
    fx.Report->PrintOptions.ShowDialog = false;
    for (const QString& printer : {QStringLiteral("Por defecto"), QStringLiteral("HP LaserJet")}) {
        fx.Report->PrintOptions.PrinterName = printer;
        try {
            fx.Report->Print();
            FAIL() << "no error";
        } catch (const EReportError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("No hay una impresora disponible."));
        }
    }
    EXPECT_EQ(fx.Report->PageCount(), 1);  // the prepared pages are still there
    TPrinterSetupDialog setup;
    TForm form;
    EXPECT_THROW(setup.Execute(&form), EReportError);
}

}  // namespace
