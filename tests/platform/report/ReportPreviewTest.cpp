// Tests of the report preview and the progress window.
#include "ReportFixture.h"
#include "fixtures/Modal.h"
#include "platform/report/ReportPreview.h"
#include "platform/sysutils/OutputFile.h"
#include "platform/ui/Dialogs.h"
#include <QGroupBox>
#include <QRegularExpression>
#include <QAbstractButton>
#include "platform/ui/Forms.h"
#include <QPageSetupDialog>
#include <QPrinter>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QScreen>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void Click(TfrxPreviewForm& f, const QString& caption)
{
    QPushButton* b = f.Button(caption);
    ASSERT_NE(b, nullptr) << qPrintable(caption);
    b->click();
}

TEST(ReportPreview, ShowsEveryPageAndNavigatesZoomsAndFinds)
{
    TReportFixture fx(30);
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    for (const char16_t* caption : {u"Imprimir", u"Exportar a PDF", u"Acercar", u"Alejar", u"Primera", u"Anterior",
                                    u"Siguiente", u"Última", u"Buscar", u"Cerrar"})
        EXPECT_NE(preview.Button(QString::fromUtf16(caption)), nullptr) << qPrintable(QString::fromUtf16(caption));
    ASSERT_EQ(fx.Report->PageCount(), 8);
    EXPECT_EQ(preview.PageImage(7).size(), QSize(816, 1056));  // Letter at 96 dpi, zoom 1
    EXPECT_EQ(preview.PageSize(), QSize(816, 1056));
    EXPECT_EQ(preview.StatusText(), QStringLiteral("Página 1 de 8 · 100 %"));

    struct TStep {
        const char16_t* Caption;
        int Page;
    };
    for (TStep s : {TStep{u"Siguiente", 1}, TStep{u"Siguiente", 2}, TStep{u"Anterior", 1}, TStep{u"Última", 7},
                    TStep{u"Siguiente", 7}, TStep{u"Primera", 0}, TStep{u"Anterior", 0}}) {
        Click(preview, QString::fromUtf16(s.Caption));
        EXPECT_EQ(preview.CurrentPage(), s.Page) << qPrintable(QString::fromUtf16(s.Caption));
    }

    Click(preview, QStringLiteral("Acercar"));
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
    EXPECT_EQ(preview.PageImage(0).width(), 1020);
    Click(preview, QStringLiteral("Alejar"));
    Click(preview, QStringLiteral("Alejar"));
    EXPECT_DOUBLE_EQ(preview.Zoom(), 0.8);
    EXPECT_EQ(preview.PageImage(0).width(), int(std::lround(215.9 / 25.4 * 96 * 0.8)));

    TMessageRecorder messages;
    preview.FindEdit()->setText(QStringLiteral("nombre 030"));
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.CurrentPage(), 7);
    EXPECT_EQ(preview.StatusText(), QStringLiteral("Página 8 de 8 · 80 %"));
    preview.FindEdit()->setText(QStringLiteral("Nombre 002"));  // wraps round to the first page
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_EQ(messages.Count(), 0);
    preview.FindEdit()->setText(QStringLiteral("inexistente"));
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("No se encontró el texto «inexistente» en el reporte.")});

    // Scrolling by hand follows the page in the middle of the view.
    Click(preview, QStringLiteral("Acercar"));  // back to 100 %
    preview.ScrollArea()->verticalScrollBar()->setValue(preview.PageTop(3) + 10);
    EXPECT_EQ(preview.CurrentPage(), 3);
    EXPECT_EQ(preview.StatusText(), QStringLiteral("Página 4 de 8 · 100 %"));

    Click(preview, QStringLiteral("Cerrar"));
    EXPECT_FALSE(preview.isVisible());
}

// A report taller than any widget may be (16,000 pages): the view scrolls to its last page,
// draws what is in sight, and keeps only a few pages drawn however far the clerk travels.
TEST(ReportPreview, ThousandsOfPagesScrollToTheEndAndOnlyAFewStayDrawn)
{
    TReportFixture fx(64000);
    fx.Report->PrepareReport(true);
    ASSERT_EQ(fx.Report->PageCount(), 16000);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_GT(preview.PageTop(15999), QWIDGETSIZE_MAX);
    Click(preview, QStringLiteral("Última"));
    EXPECT_EQ(preview.CurrentPage(), 15999);
    EXPECT_EQ(preview.StatusText(), QStringLiteral("Página 16000 de 16000 · 100 %"));
    preview.ScrollArea()->viewport()->repaint();
    EXPECT_GE(preview.ScrollArea()->verticalScrollBar()->maximum(), preview.PageTop(15999) - 12);
    for (int page = 0; page < 16000; page += 997)
        preview.SetCurrentPage(page);
    preview.ScrollArea()->viewport()->repaint();
    EXPECT_LE(preview.CachedPages(), 8);
    EXPECT_GE(preview.CachedPages(), 1);

    // The last block is where the view says: its name can be found and is on the last page.
    preview.SetCurrentPage(0);
    preview.FindEdit()->setText(QStringLiteral("Nombre 64000"));
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.CurrentPage(), 15999);
    const QImage last = preview.PageImage(15999).toImage();
    EXPECT_EQ(last.size(), QSize(816, 1056));
    int inked = 0;
    for (int y = 0; y < last.height(); y += 2)
        for (int x = 0; x < last.width(); x += 2)
            inked += last.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 1000) << "the page is drawn, not blank";
}

struct TButtonsCase {
    TfrxPreviewButtons Buttons;
    QStringList Captions;
};

class ReportPreviewButtons : public ::testing::TestWithParam<TButtonsCase> {};

TEST_P(ReportPreviewButtons, ShowsTheButtonsTheOptionsAskFor)
{
    TReportFixture fx(1);
    fx.Report->PreviewOptions.Buttons = GetParam().Buttons;
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    QStringList captions;
    for (QPushButton* b : preview.findChildren<QPushButton*>())
        captions << b->text();
    EXPECT_EQ(captions, GetParam().Captions);
    EXPECT_EQ(preview.FindEdit()->isHidden(), !(GetParam().Buttons & pbFind));
}

INSTANTIATE_TEST_SUITE_P(
    Options, ReportPreviewButtons,
    ::testing::Values(TButtonsCase{pbPrint | pbZoom,
                                   {QStringLiteral("Imprimir"), QStringLiteral("Acercar"), QStringLiteral("Alejar"),
                                    QStringLiteral("Cerrar")}},
                      TButtonsCase{pbExportQuick | pbFind | pbNavigator,
                                   {QStringLiteral("Exportar a PDF"), QStringLiteral("Primera"),
                                    QStringLiteral("Anterior"), QStringLiteral("Siguiente"), QStringLiteral("Última"),
                                    QStringLiteral("Buscar"), QStringLiteral("Cerrar")}},
                      TButtonsCase{pbPrint | pbLoad | pbSave | pbExport | pbZoom | pbFind | pbOutline | pbPageSetup
                                       | pbTools | pbEdit | pbNavigator | pbExportQuick,
                                   {QStringLiteral("Imprimir"), QStringLiteral("Exportar a PDF"),
                                    QStringLiteral("Configurar página"), QStringLiteral("Acercar"),
                                    QStringLiteral("Alejar"), QStringLiteral("Primera"), QStringLiteral("Anterior"),
                                    QStringLiteral("Siguiente"), QStringLiteral("Última"), QStringLiteral("Buscar"),
                                    QStringLiteral("Cerrar")}}));

TEST(ReportPreview, ExportsThroughTheReportsFilterAndReportsPrintErrors)
{
    QTemporaryDir dir;
    TReportFixture fx(3);
    TfrxPDFExport pdf;
    pdf.ShowDialog = false;
    pdf.FileName = dir.filePath(QStringLiteral("desde-vista.pdf"));
    fx.Report->SetPDFExport(&pdf);
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    TMessageRecorder messages;
    Click(preview, QStringLiteral("Exportar a PDF"));
    QFile f(pdf.FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(4), QByteArray("%PDF"));
    // The clerk is told where the file went.
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Messages()[0].Kind, mkMessage);
    EXPECT_EQ(messages.Messages()[0].Text,
              QStringLiteral("El reporte se guardó en «%1».").arg(QDir::toNativeSeparators(pdf.FileName)));

    // A failed export says why and claims no file.
    pdf.FileName = dir.filePath(QStringLiteral("no-hay/carpeta.pdf"));
    Click(preview, QStringLiteral("Exportar a PDF"));
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Messages()[1].Kind, mkError);
    EXPECT_TRUE(messages.Messages()[1].Text.startsWith(QStringLiteral("No se pudo crear el archivo PDF")))
        << qPrintable(messages.Messages()[1].Text);

    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        return;  // a real printer would print here
    // The button's handler runs inside the boundary: the error reaches the standard message.
    fx.Report->PrintOptions.ShowDialog = false;
    Click(preview, QStringLiteral("Imprimir"));
    ASSERT_EQ(messages.Count(), 3);
    EXPECT_EQ(messages.Messages()[2].Kind, mkError);
    EXPECT_EQ(messages.Messages()[2].Text, QStringLiteral("No hay una impresora disponible."));
    EXPECT_TRUE(preview.isVisible());
}

// The preview's save dialog asks before it replaces a file: answered No, the earlier file stays
// and nothing is claimed; answered Yes, the report takes its place.
TEST(ReportPreview, AsksBeforeAnExportReplacesAFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("previo.pdf"));
    auto read = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("el del mes pasado");
    }
    TReportFixture fx(3);
    TfrxPDFExport pdf;  // the preview asks for the file name
    pdf.FileName = file;
    fx.Report->SetPDFExport(&pdf);
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    TMessageRecorder messages;
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Sí" : "No");
        bool asked = false;
        WhenShownAs<QFileDialog>([&](QFileDialog& d) {
            EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
            WhenShownAs<QMessageBox>([&](QMessageBox& box) {
                asked = true;
                box.button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            d.selectFile(file);
            static_cast<QDialog&>(d).accept();  // the dialog's own accept, as its Save button
            if (d.isVisible())
                d.reject();
        });
        Click(preview, QStringLiteral("Exportar a PDF"));
        EXPECT_TRUE(asked);
        if (replace) {
            EXPECT_TRUE(read().startsWith("%PDF"));
            ASSERT_EQ(messages.Count(), 1);
            EXPECT_TRUE(messages.Messages()[0].Text.startsWith(QStringLiteral("El reporte se guardó en")));
        } else {
            EXPECT_EQ(read(), QByteArray("el del mes pasado"));
            EXPECT_EQ(messages.Count(), 0);
        }
    }
}

// A clerk who picks the open database in the save dialog, one of its files or a link to it, and
// answers Sí to the question, is refused and the database stays as it was; another existing file
// is still replaced after Sí.
TEST(ReportPreview, NeverExportsOverTheOpenDatabase)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("nomina.db"));
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
    const auto cierre = qScopeGuard([&] { sqlite3_close(handle); });
    ASSERT_EQ(sqlite3_exec(handle,
                           "PRAGMA journal_mode=WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('sin tocar');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString link = dir.filePath(QStringLiteral("enlace.pdf"));
    ASSERT_EQ(::symlink("nomina.db", QFile::encodeName(link).constData()), 0);
    const QString other = dir.filePath(QStringLiteral("otro.pdf"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("el del mes pasado");
    }
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray dbBefore = read(db), walBefore = read(db + QStringLiteral("-wal"));
    ASSERT_FALSE(walBefore.isEmpty());  // the row is in the -wal, not yet in the file

    ProtegerArchivos(ArchivosDeBase(QStringLiteral("SQLite"), db));
    const auto libre = qScopeGuard([] { ProtegerArchivos({}); });
    TReportFixture fx(3);
    TfrxPDFExport pdf;  // the preview asks for the file name
    fx.Report->SetPDFExport(&pdf);
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    TMessageRecorder messages;
    struct TCase {
        QString Path;
        QString Refusal;  // empty: the report replaces the file
    };
    const QString ofDatabase = QStringLiteral("es un archivo de la base de datos abierta «%1»: no se escribe sobre él. "
                                              "Elija otro nombre.")
                                   .arg(db);
    const std::vector<TCase> cases{
        {db, QStringLiteral("«%1» es la base de datos abierta: no se escribe sobre ella. Elija otro nombre.").arg(db)},
        {db + QStringLiteral("-wal"), QStringLiteral("«%1-wal» ").arg(db) + ofDatabase},
        {db + QStringLiteral("-shm"), QStringLiteral("«%1-shm» ").arg(db) + ofDatabase},
        {link,
         QStringLiteral("«%1» es la base de datos abierta: no se escribe sobre ella. Elija otro nombre.").arg(link)},
        {other, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        messages.Clear();
        pdf.FileName = c.Path;  // the dialog opens on it
        bool asked = false;
        WhenShownAs<QFileDialog>([&](QFileDialog& d) {
            WhenShownAs<QMessageBox>([&](QMessageBox& box) {
                asked = true;
                box.button(QMessageBox::Yes)->click();
            });
            d.selectFile(c.Path);
            static_cast<QDialog&>(d).accept();
            if (d.isVisible())
                d.reject();
        });
        Click(preview, QStringLiteral("Exportar a PDF"));
        EXPECT_TRUE(asked);  // every one of them exists: Qt's question comes first
        ASSERT_EQ(messages.Count(), 1);
        if (c.Refusal.isEmpty()) {
            EXPECT_EQ(messages.Messages()[0].Kind, mkMessage);
            EXPECT_TRUE(read(c.Path).startsWith("%PDF"));
        } else {
            EXPECT_EQ(messages.Messages()[0].Kind, mkError);
            EXPECT_EQ(messages.Messages()[0].Text, c.Refusal);
        }
        EXPECT_EQ(read(db), dbBefore);
        EXPECT_EQ(read(db + QStringLiteral("-wal")), walBefore);
    }
    // The database still reads its row through the connection that kept it open.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT v FROM t", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "sin tocar");
    sqlite3_finalize(st);
}

// The window opens at the size of its buttons and a page, and keeps it while the page label
// grows from "Página 1 de 200 · 100 %" to "Página 200 de 200 · 400 %".
TEST(ReportPreview, KeepsItsSizeWhileThePageLabelGrows)
{
    TReportFixture fx(200 * TReportFixture::BlocksPerPage - 1);
    fx.Report->PrepareReport(true);
    ASSERT_EQ(fx.Report->PageCount(), 200);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const QSize opened = preview.size();
    if (!qEnvironmentVariableIsEmpty("NMPASAL_REPORT_DUMP"))
        preview.grab().save(qEnvironmentVariable("NMPASAL_REPORT_DUMP") + QStringLiteral("/vista-previa.png"));
    const QRect room = preview.screen()->availableGeometry();
    // The whole width of a page, or nine tenths of the screen.
    EXPECT_GE(opened.width(), std::min(preview.PageSize().width(), room.width() * 9 / 10));
    EXPECT_LE(opened.width(), room.width());
    EXPECT_LE(opened.height(), std::max(room.height(), preview.minimumSizeHint().height()));

    preview.SetCurrentPage(199);
    for (int i = 0; i < 7; ++i)  // up to the largest zoom
        Click(preview, QStringLiteral("Acercar"));
    QCoreApplication::processEvents();
    ASSERT_EQ(preview.StatusText(), QStringLiteral("Página 200 de 200 · 400 %"));
    EXPECT_EQ(preview.size(), opened);
    EXPECT_LE(preview.minimumSizeHint().width(), opened.width());
}

// At 1024x768 the window is no wider than the screen, and every command, the page label and the
// search sit inside it, the tools wrapping into a second row.
TEST(ReportPreview, FitsAt1024x768WithEveryToolInReach)
{
    TReportFixture fx(30);
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_LE(preview.frameGeometry().width(), preview.screen()->availableGeometry().width());
    for (const QSize size : {QSize(1024 * 9 / 10, 768 * 9 / 10), QSize(1024, 768), QSize(640, 480)}) {
        preview.resize(size);
        QCoreApplication::processEvents();
        const QRect inside = preview.rect();
        QList<QWidget*> tools;
        for (QPushButton* b : preview.findChildren<QPushButton*>())
            tools << b;
        tools << preview.FindEdit() << preview.findChild<QLabel*>(QStringLiteral("LblPagina"));
        for (QWidget* w : tools) {
            ASSERT_NE(w, nullptr);
            const QRect r(w->mapTo(&preview, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << qPrintable(w->objectName() + u' ' + w->property("text").toString())
                                            << " at " << size.width() << "x" << size.height();
        }
        EXPECT_GT(preview.ToolRows(), size.width() < 1100 ? 1 : 0);
        // The pages keep the rest of the window.
        EXPECT_GT(preview.ScrollArea()->height(), size.height() / 2);
    }
    if (!qEnvironmentVariableIsEmpty("NMPASAL_SCREENSHOTS")) {
        preview.resize(1024, 768 - 40);
        QCoreApplication::processEvents();
        preview.grab().save(qEnvironmentVariable("NMPASAL_SCREENSHOTS") + QStringLiteral("/vista-previa-1024.png"));
    }
}

// Buscar goes through every match in page order, starting on the page in sight, and marks the
// one it found on the page.
TEST(ReportPreview, FindGoesThroughEveryMatchInOrderAndMarksIt)
{
    TReportFixture fx(30);  // "Nombre 001" to "Nombre 030", four to a page
    fx.Report->PrepareReport(true);
    TfrxPreviewForm preview(fx.Report);
    preview.resize(900, 700);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Every text holding the needle, page by page in layout order: what Buscar must visit in turn.
    const QString needle = QStringLiteral("nombre 00");
    QStringList every;
    const auto textAt = [&](int page, const QRectF& rect) {
        QString text;
        fx.Report->PreparedPages()[size_t(page)].ForEach(
            [&](const TfrxPrimitive& p, const QRectF& r, const QString& t, const QImage&, int) {
                if (p.Kind == pkText && r == rect && text.isEmpty())
                    text = t;
            });
        return text;
    };
    for (int page = 0; page < fx.Report->PageCount(); ++page)
        fx.Report->PreparedPages()[size_t(page)].ForEach(
            [&](const TfrxPrimitive& p, const QRectF&, const QString& t, const QImage&, int) {
                if (p.Kind == pkText && t.contains(needle, Qt::CaseInsensitive))
                    every << QStringLiteral("%1 %2").arg(page).arg(t);
            });
    ASSERT_GE(every.size(), 9);  // "Nombre 001" to "Nombre 009", on the first three pages
    ASSERT_TRUE(every.front().startsWith(u"0 "_s));

    TMessageRecorder messages;
    preview.FindEdit()->setText(needle);
    QStringList found;
    for (int i = 0; i < every.size() + 1; ++i) {
        Click(preview, QStringLiteral("Buscar"));
        found << QStringLiteral("%1 %2").arg(preview.MatchPage()).arg(textAt(preview.MatchPage(), preview.MatchRect()));
        EXPECT_EQ(preview.CurrentPage(), preview.MatchPage());
    }
    EXPECT_EQ(found, every + QStringList{every.front()}) << "every match in turn, then round again";
    EXPECT_EQ(messages.Count(), 0);

    // The mark is painted where the text is.
    ASSERT_EQ(preview.CurrentPage(), 0);
    const QRectF mm = preview.MatchRect();
    QCoreApplication::processEvents();
    const QImage shown = preview.ScrollArea()->viewport()->grab().toImage();
    const double px = 96.0 * preview.Zoom() / 25.4;
    const int x = std::max(12, (preview.ScrollArea()->viewport()->width() - preview.PageSize().width()) / 2)
        - preview.ScrollArea()->horizontalScrollBar()->value();
    const int y = preview.PageTop(0) - preview.ScrollArea()->verticalScrollBar()->value();
    const QPoint corner(x + int(mm.left() * px) - 1, y + int(mm.top() * px) - 1);
    ASSERT_TRUE(shown.rect().contains(corner)) << "the match is in sight";
    const QColor c = shown.pixelColor(corner);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.blue(), 120) << "marked in orange, not the page's white or black";

    // Another page in sight: the search starts on it.
    preview.SetCurrentPage(5);
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.MatchPage(), 0) << "the pages after the sixth hold no 00x, so it comes round";
    preview.FindEdit()->setText(QStringLiteral("Nombre 02"));
    preview.SetCurrentPage(5);
    Click(preview, QStringLiteral("Buscar"));
    EXPECT_EQ(preview.MatchPage(), 5);
    EXPECT_EQ(preview.MatchIndex(), 0);
}

// The printer setup is Qt's own dialog, in Spanish like the rest of the program (over a PDF
// printer: these machines have no other).
TEST(ReportPreview, PrinterSetupSpeaksSpanish)
{
    (void)Application->Title();  // the application object, which loads Qt's translation
    QStringList texts;
    WhenShownAs<QDialog>([&](QDialog& d) {
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                texts << b->text();
            if (auto* l = qobject_cast<QLabel*>(w))
                texts << l->text();
            if (auto* g = qobject_cast<QGroupBox*>(w))
                texts << g->title();
        }
        d.reject();
    });
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    QPageSetupDialog setup(&printer);
    EXPECT_EQ(setup.exec(), QDialog::Rejected);
    texts.removeAll(QString());
    const QString all = texts.join(u'|');
    ASSERT_FALSE(all.isEmpty());
    for (const char* english : {"Cancel", "Paper", "Orientation", "Portrait", "Landscape", "Margins", "Page size"})
        EXPECT_FALSE(all.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(english)))))
            << english << ": " << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("Cancelar"))) << qPrintable(all);
}

// Records that come slowly (a server call each) still get a progress window that shows and is
// painted while the work goes on, not a box left unpainted until the next few hundred records.
TEST(ReportProgress, ShowsAndPaintsWhileSlowWorkGoesOn)
{
    struct TPaints : QObject {
        int Count = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() == QEvent::Paint && w && qobject_cast<QProgressDialog*>(w->window()))
                ++Count;
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    bool shown = false;
    {
        TfrxProgress progress(QStringLiteral("Preparando el reporte…"));
        QElapsedTimer clock;
        clock.start();
        for (int done = 1; clock.elapsed() < 1500; ++done) {
            QThread::msleep(20);
            progress.Step(done, 100000);
            for (QWidget* w : QApplication::topLevelWidgets())
                shown = shown || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
        }
    }
    qApp->removeEventFilter(&paints);
    EXPECT_TRUE(shown);
    EXPECT_GT(paints.Count, 0);
}

// ShowReport prepares anew and runs the preview modally until it is closed.
TEST(ReportPreview, ShowReportPreparesAndShowsModally)
{
    TReportFixture fx(9);
    fx.Report->PrepareReport(true);
    fx.Report->PrepareReport(false);  // the last report is cleared by ShowReport
    int pagesShown = -1;
    bool modal = false;
    WhenShownAs<TfrxPreviewForm>([&](TfrxPreviewForm& w) {
        modal = w.isModal();
        pagesShown = w.PageCount();
        w.Button(QStringLiteral("Cerrar"))->click();
    });
    fx.Report->ShowReport(true);
    EXPECT_TRUE(modal);
    EXPECT_EQ(fx.Report->PageCount(), 3);
    EXPECT_EQ(pagesShown, 3);
}

}  // namespace
