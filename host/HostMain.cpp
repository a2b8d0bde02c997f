// nmpasal-host's main: early answers without a display, then the application object and the host.
#include "host/HostMain.h"
#include "host/HostWindow.h"
#include <QApplication>
#include <QDate>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

int HostMain(int argc, char** argv, const std::function<void()>& started)
{
    // Help, version and a mistyped command line need no display: answered before the window
    // system is touched, so they work over ssh and in scripts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TParseOutcome early = ParseHostArguments(arguments, QStringLiteral("libnmpasal.so"), QDate::currentDate());
    if (early.Kind == TParseOutcome::Help || early.Kind == TParseOutcome::Version) {
        std::fputs(early.Message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.Kind == TParseOutcome::Error) {
        std::fprintf(stderr, "%s\n", early.Message.toLocal8Bit().constData());
        return 2;
    }

    // Local time is read through TZ; unset, the C library rechecks /etc/localtime for every value.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // The module uses the running application object, so it must exist before the module opens.
    QApplication app(argc, argv);
    if (started)
        started();
    QApplication::setApplicationName(QStringLiteral("nmpasal-host"));
    // Qt's own dialogs (file, print, colour) speak the clerk's language.
    QTranslator qtSpanish;
    if (qtSpanish.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtSpanish);
    return RunHost(QApplication::arguments());
}
