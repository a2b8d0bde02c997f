// Creates the demo database of the subsidy-parameters module, on SQLite or PostgreSQL.
//   nmpasal-demo --database FILE [--records N] [--password P]
//   nmpasal-demo --protocolo postgresql --servidor HOST[:PORT] --base NAME --administrador ROLE [--records N]
//     (the administrator's password comes from NMPASAL_ADMIN_PASSWORD, never from the command line)
#include "DemoData.h"
#include "sysutils/Exception.h"
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

// Turns the command line into one call that builds a demo database, either in an SQLite file or on
// a PostgreSQL server, then prints what was created. Arguments are checked before the call, so a
// rejected command line leaves both targets untouched and ends with code 2. An Exception thrown
// while the target is prepared or built ends with code 1, and success with 0. Results go to
// standard output and errors to standard error, so a script can tell them apart.
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first. The offscreen plugin lets the tool run where there is no display; a value already set
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Crea la base de datos de demostración de Parámetros de Subsidio de Alimentación en SQLite o PostgreSQL.\n"
        "En PostgreSQL la contraseña del administrador se toma de la variable NMPASAL_ADMIN_PASSWORD."));
    parser.addHelpOption();
    const QCommandLineOption dbOpt(QStringLiteral("database"), QStringLiteral("Archivo SQLite que se crea."),
                                   QStringLiteral("archivo"));
    const QCommandLineOption protoOpt(QStringLiteral("protocolo"), QStringLiteral("sqlite (si se omite) o postgresql."),
                                      QStringLiteral("protocolo"), QStringLiteral("sqlite"));
    const QCommandLineOption serverOpt(QStringLiteral("servidor"),
                                       QStringLiteral("PostgreSQL: equipo[:puerto] (127.0.0.1:5432 si se omite)."),
                                       QStringLiteral("servidor"), QStringLiteral("127.0.0.1:5432"));
    const QCommandLineOption baseOpt(QStringLiteral("base"),
                                     QStringLiteral("PostgreSQL: base de datos que se crea si falta."),
                                     QStringLiteral("nombre"));
    const QCommandLineOption adminOpt(QStringLiteral("administrador"),
                                      QStringLiteral("PostgreSQL: rol que crea la base, el esquema y el usuario DEMO."),
                                      QStringLiteral("rol"));
    const QCommandLineOption recOpt(QStringLiteral("records"),
                                    QStringLiteral("Número de registros de parámetros (300 si se omite)."),
                                    QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption pwOpt(
        QStringLiteral("password"),
        QStringLiteral("Contraseña del usuario DEMO; si se omite se genera una y se muestra una sola vez."),
        QStringLiteral("clave"));
    // The options are registered through pointers, so the same objects serve later as keys for
    // value() and isSet(). An option left out of this list would be unknown to the parser.
    for (const auto* o : {&dbOpt, &protoOpt, &serverOpt, &baseOpt, &adminOpt, &recOpt, &pwOpt})
        parser.addOption(*o);
    // For --help or an unknown option, process() prints its text and ends the program itself, so
    // the code below sees only a command line that parsed.
    parser.process(app);
    bool ok = false;
    const int records = parser.value(recOpt).toInt(&ok);
    // toInt() gives 0 for text such as "abc", so ok is what separates that from a real 0, which is
    // accepted.
    if (!ok || records < 0) {
        std::fprintf(stderr, "--records debe ser un número entero no negativo\n");
        return 2;
    }
    // Normalised so that "PostgreSQL" matches too; when the option is omitted, its default selects
    // the SQLite branch.
    const QString protocol = parser.value(protoOpt).trimmed().toLower();
    try {
        Brevalo::TDemoResult r;
        QString where;
        if (protocol == u"sqlite") {
            if (!parser.isSet(dbOpt)) {
                std::fprintf(stderr, "Falta --database ARCHIVO\n");
                return 2;
            }
            where = parser.value(dbOpt);
            r = Brevalo::CreateDemoDatabase(where, records, parser.value(pwOpt));
        } else if (protocol == u"postgresql") {
            if (!parser.isSet(baseOpt) || !parser.isSet(adminOpt)) {
                std::fprintf(stderr, "Faltan --base NOMBRE y --administrador ROL\n");
                return 2;
            }
            Brevalo::TPgDemoTarget t;
            const QString server = parser.value(serverOpt);
            t.Host = server.section(u':', 0, 0);
            if (server.contains(u':')) {
                // With "db1:5433" the host is "db1" and the port 5433. Everything after the first
                // colon must be the number, so "db1:" and "db1:54:33" are both refused. Without a
                // colon, Port keeps the value the target was constructed with.
                t.Port = server.section(u':', 1).toInt(&ok);
                if (!ok || t.Port <= 0 || t.Port > 65535) {
                    std::fprintf(stderr, "El servidor «%s» no es válido: escriba equipo[:puerto]\n",
                                 qPrintable(server));
                    return 2;
                }
            }
            t.Database = parser.value(baseOpt);
            t.Admin = parser.value(adminOpt);
            t.AdminPassword = qEnvironmentVariable("NMPASAL_ADMIN_PASSWORD");
            where = QStringLiteral("%1 en %2:%3").arg(t.Database, t.Host).arg(t.Port);
            r = Brevalo::CreatePgDemoDatabase(t, records, parser.value(pwOpt));
        } else {
            std::fprintf(stderr, "El protocolo «%s» no es válido: use sqlite o postgresql\n", qPrintable(protocol));
            return 2;
        }
        std::printf("Base de datos creada: %s (%d registros de parámetros)\n", qPrintable(where), r.Records);
        std::printf("Usuario: %s\n", qPrintable(r.UserCode));
        // A password given by the caller is not echoed; only a generated one is shown, as the
        // caller has no other way to learn it.
        if (r.PasswordGenerated)
            std::printf("Contraseña generada: %s\n(anótela: no se guarda en ninguna parte y no se volverá a mostrar)\n",
                        qPrintable(r.Password));
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
