// nmpasal-report: the parameter report to PDF without a window. See --help.
#include "report/ReportCommand.h"
#include <QApplication>

namespace {

QtMessageHandler gQtHandler = nullptr;

// A scheduled job runs without a session, so Qt's notice about the missing runtime folder would
// land in every mail the scheduler sends; everything else Qt says goes on as usual.
void FiltrarMensajes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    gQtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    // The report never opens a window: without a platform named, it takes the offscreen one, so
    // it runs the same from cron, over ssh, or beside a display that has gone away.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Local time is read through TZ; unset, the C library rechecks /etc/localtime for every value.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    gQtHandler = qInstallMessageHandler(FiltrarMensajes);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nmpasal-report"));
    return RunReportCommand(QApplication::arguments());
}
