// Creates a demo SQLite database for the subsidy-parameters module.
//   nmpasal-demo --database FILE [--records N] [--password P]
#include "DemoData.h"
#include "sysutils/Exception.h"
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Crea una base de datos SQLite de demostración de Parámetros de Subsidio de Alimentación."));
    parser.addHelpOption();
    const QCommandLineOption dbOpt(QStringLiteral("database"), QStringLiteral("Archivo de base de datos que se crea."), QStringLiteral("archivo"));
    const QCommandLineOption recOpt(QStringLiteral("records"), QStringLiteral("Número de registros de parámetros (300 si se omite)."),
                                    QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption pwOpt(QStringLiteral("password"),
                                   QStringLiteral("Contraseña del usuario DEMO; si se omite se genera una y se muestra una sola vez."),
                                   QStringLiteral("clave"));
    parser.addOption(dbOpt);
    parser.addOption(recOpt);
    parser.addOption(pwOpt);
    parser.process(app);
    if (!parser.isSet(dbOpt)) {
        std::fprintf(stderr, "Falta --database ARCHIVO\n");
        return 2;
    }
    bool ok = false;
    const int records = parser.value(recOpt).toInt(&ok);
    if (!ok || records < 0) {
        std::fprintf(stderr, "--records debe ser un número entero no negativo\n");
        return 2;
    }
    try {
        const auto r = Brevalo::CreateDemoDatabase(parser.value(dbOpt), records, parser.value(pwOpt));
        std::printf("Base de datos creada: %s (%d registros de parámetros)\n", qPrintable(parser.value(dbOpt)), r.Records);
        std::printf("Usuario: %s\n", qPrintable(r.UserCode));
        if (r.PasswordGenerated)
            std::printf("Contraseña generada: %s\n(anótela: no se guarda en ninguna parte y no se volverá a mostrar)\n",
                        qPrintable(r.Password));
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
