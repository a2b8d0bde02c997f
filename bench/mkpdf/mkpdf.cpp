/*
 * Fills a demo database, exports the data module's report on it to a PDF and saves images of the
 * first and last pages; a fourth argument adds a screenshot of the preview.
 */
#include "BrevaloServer.h"
#include "DemoData.h"
#include "data/DNmPasal.h"
#include "form/UNmPasal.h"
#include "fixtures/HostValues.h"
#include "report/Report.h"
#include "ui/Dialogs.h"
#include <QApplication>
#include <QSqlQuery>
#include <QImage>
#include "report/ReportPreview.h"
#include <QTest>
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterBrevaloServer();
    const QString db = argv[1], pdf = argv[2];
    const int rows = atoi(argv[3]);
    const auto demo = Brevalo::CreateDemoDatabase(db, rows, QStringLiteral("clave-de-prueba-1"));
    TMessageRecorder rec;
    SetMessagePresenter(&rec);
    SetHostValues({QStringLiteral("sqlite"), db, {}, demo.UserCode, demo.Password}, QStringLiteral("1"));
    Application->CreateForm(DtmNmPasal);
    Application->CreateForm(FrmNmPasal);
    TfrxReport* r = DtmNmPasal->frxReporte;
    r->PrepareReport(true);
    r->ExportToPdf(pdf);
    // A path of out.pdf gives out.pdf.png and out.pdf.last.png; with a one-page report both show
    // the same page.
    RenderPageToImage(r->PreparedPages()[0], 110).save(pdf + ".png");
    RenderPageToImage(r->PreparedPages().back(), 110).save(pdf + ".last.png");
    printf("%d pages\n", r->PageCount());
    if (argc > 4) {
        TfrxPreviewForm pv(r);
        pv.show();
        QTest::qWaitForWindowExposed(&pv);
        pv.SetCurrentPage(r->PageCount() - 1);
        QApplication::processEvents();
        pv.grab().save(QString::fromLocal8Bit(argv[4]));
    }
    // Torn down in reverse order of creation, the form before the data module.
    delete FrmNmPasal; delete DtmNmPasal; DtmNmPasal = nullptr;
    return 0;
}
