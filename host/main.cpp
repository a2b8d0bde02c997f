// nmpasal-host: opens a Teruvo module and shows its window. See --help.
#include "HostWindow.h"
#include <QApplication>

int main(int argc, char** argv)
{
    // Local time is read through TZ; unset, the C library rechecks /etc/localtime for every value.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // The module uses the running application object, so it must exist before the module opens.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nmpasal-host"));
    return RunHost(QApplication::arguments());
}
