// nmpasal-actualizar: the yearly update without a window. See --help.
#include "report/ActualizarCommand.h"
#include <QApplication>

int main(int argc, char** argv)
{
    // No window ever: without a platform named it takes the offscreen one, as nmpasal-report does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nmpasal-actualizar"));
    return RunActualizarCommand(QApplication::arguments());
}
