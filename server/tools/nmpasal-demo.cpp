// Creates the demo database of the subsidy-parameters module, on SQLite or PostgreSQL.
//   nmpasal-demo --database FILE [--records N] [--pedir-clave]
//   nmpasal-demo --protocolo postgresql --servidor HOST[:PORT] --base NAME --administrador ROLE [--records N]
// The demo user's password comes from NMPASAL_PASSWORD, is typed without echo (--pedir-clave) or
// is generated; the administrator's from NMPASAL_ADMIN_PASSWORD or typed without echo. Never an
// argument: every process of the machine sees those.
#include "server/DemoData.h"
#include "host/HostValues.h"
#include "host/LineaOrdenes.h"
#include "platform/sysutils/Exception.h"
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>
#include <optional>

namespace {

// The exit code for bad arguments, as the help text promises; 1 is kept for a creation that
// failed.
constexpr int kArgumentos = 2;

// The text goes through "%s", so a % in a file name or password is printed and not read as a
// format. It is converted to the terminal's encoding, because the messages carry accents.
void Decir(FILE* f, const QString& text) { std::fprintf(f, "%s\n", text.toLocal8Bit().constData()); }

int Error(const QString& text)
{
    Decir(stderr, QStringLiteral("nmpasal-demo: ") + text);
    // Returns the exit code so that main can report and leave in one statement.
    return kArgumentos;
}

}  // namespace

int main(int argc, char** argv)
{
    // QGuiApplication aborts when it cannot load a display platform, as on a server without a
    // screen. The variable has to be set before app is constructed; a platform chosen by the user
    // is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Looked for before the options are parsed, so that a password on the command line gets this
    // explanation and not a plain complaint about an unknown option.
    if (const auto option = OpcionDeContrasena(arguments))
        return Error(QStringLiteral("La contraseña no se acepta en la línea de órdenes (%1), porque quedaría a la "
                                    "vista de otros procesos. Póngala en la variable de entorno %2, o use "
                                    "--pedir-clave para escribirla sin que se vea; sin ninguna de las dos se genera "
                                    "una.")
                         .arg(*option, QLatin1String(PasswordVariable)));

    // Has no default, so a missing option reads as empty text and is caught by the check on
    // protocol and file below.
    const QCommandLineOption dbOpt(QStringLiteral("database"), QStringLiteral("Archivo SQLite que se crea."),
                                   QStringLiteral("archivo"));
    const QCommandLineOption protoOpt(QStringLiteral("protocolo"), QStringLiteral("sqlite (si se omite) o postgresql."),
                                      QStringLiteral("protocolo"), QStringLiteral("sqlite"));
    // value() returns this default when the option is missing, so it goes through the same host
    // and port split as a typed server.
    const QCommandLineOption serverOpt(QStringLiteral("servidor"),
                                       QStringLiteral("PostgreSQL: equipo[:puerto] (127.0.0.1:5432 si se omite)."),
                                       QStringLiteral("servidor"), QStringLiteral("127.0.0.1:5432"));
    const QCommandLineOption baseOpt(QStringLiteral("base"),
                                     QStringLiteral("PostgreSQL: base de datos que se crea si falta."),
                                     QStringLiteral("nombre"));
    const QCommandLineOption adminOpt(QStringLiteral("administrador"),
                                      QStringLiteral("PostgreSQL: rol que crea la base, el esquema y el usuario DEMO."),
                                      QStringLiteral("rol"));
    // The default is text as well and passes through the same number check as a typed value.
    const QCommandLineOption recOpt(QStringLiteral("records"),
                                    QStringLiteral("Número de registros de parámetros (300 si se omite)."),
                                    QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption askOpt(
        QStringLiteral("pedir-clave"),
        QStringLiteral("Pide en la terminal, sin mostrarla, la contraseña del usuario DEMO (al menos %1 caracteres).")
            .arg(Brevalo::kMinDemoPassword));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Muestra esta ayuda."));
    // Both the parser and the help text are fed from this list: an option left out of it is
    // neither accepted nor shown.
    const QList<QCommandLineOption> options{dbOpt, protoOpt, serverOpt, baseOpt, adminOpt, recOpt, askOpt, helpOpt};
    QCommandLineParser parser;
    if (const auto error = LeerOpciones(parser, options, arguments))
        return Error(*error);
    // Comes before the checks on required options, so that --help works alone.
    if (parser.isSet(helpOpt)) {
        Decir(
            stdout,
            QStringLiteral("Uso: nmpasal-demo --database ARCHIVO [opciones]\n"
                           "     nmpasal-demo --protocolo postgresql --base NOMBRE --administrador ROL [opciones]\n\n"
                           "Crea la base de datos de demostración de Parámetros de Subsidio de Alimentación en "
                           "SQLite o PostgreSQL.\n\nOpciones:\n")
                + AyudaDeOpciones(options)
                + QStringLiteral(
                      "\nLa contraseña del usuario DEMO se toma de la variable de entorno %1, se pide con "
                      "--pedir-clave o, sin ninguna de las dos, se genera y se muestra una sola vez. En PostgreSQL la "
                      "del administrador se toma de la variable NMPASAL_ADMIN_PASSWORD o se pide en la terminal. "
                      "Ninguna se acepta en la línea de órdenes.\n\nCódigos de salida: 0 base creada, 1 no se pudo "
                      "crear, 2 argumentos no válidos.")
                      .arg(QLatin1String(PasswordVariable)));
        return 0;
    }
    // Nothing is taken by position; a file name written without --database stops here instead of
    // being ignored.
    if (!parser.positionalArguments().isEmpty())
        return Error(QStringLiteral("Argumento no reconocido: «%1». Use --help para ver las opciones.")
                         .arg(parser.positionalArguments().first()));
    bool ok = false;
    const int records = parser.value(recOpt).toInt(&ok);
    // Text such as «12x» fails the conversion, and a negative count is refused; 0 is allowed and
    // asks for no parameter records.
    if (!ok || records < 0)
        return Error(QStringLiteral("--records debe ser un número entero no negativo."));
    // Normalized first, so «SQLite» or « PostgreSQL » are accepted; the comparisons below rely on
    // the lower-case form.
    const QString protocol = parser.value(protoOpt).trimmed().toLower();
    if (protocol != u"sqlite" && protocol != u"postgresql")
        return Error(QStringLiteral("El protocolo «%1» no es válido: use sqlite o postgresql.").arg(protocol));
    // Covers both a missing option and one given as blanks.
    if (protocol == u"sqlite" && parser.value(dbOpt).trimmed().isEmpty())
        return Error(QStringLiteral("Falta --database ARCHIVO."));
    if (protocol == u"postgresql" && (!parser.isSet(baseOpt) || !parser.isSet(adminOpt)))
        return Error(QStringLiteral("Faltan --base NOMBRE y --administrador ROL."));

    // Stays at its defaults for SQLite, which does not use it.
    Brevalo::TPgDemoTarget t;
    if (protocol == u"postgresql") {
        const QString server = parser.value(serverOpt);
        t.Host = server.section(u':', 0, 0);
        if (server.contains(u':')) {
            // Takes everything after the first colon: «equipo:5433» gives 5433, while «equipo:»
            // and «equipo:1:2» are no numbers and are refused. Without a colon this is skipped and
            // t.Port keeps its default.
            t.Port = server.section(u':', 1).toInt(&ok);
            if (!ok || t.Port <= 0 || t.Port > 65535)
                return Error(QStringLiteral("El servidor «%1» no es válido: escriba equipo[:puerto].").arg(server));
        }
        t.Database = parser.value(baseOpt);
        // Checked here so that a bad name is refused before any password is asked for and before
        // the server is contacted.
        if (!Brevalo::IsPlainDatabaseName(t.Database))
            return Error(QStringLiteral("El nombre de base de datos «%1» no es válido: use minúsculas, cifras y «_».")
                             .arg(t.Database));
        t.Admin = parser.value(adminOpt);
    }

    // The demo user's password: given in the environment, typed, or generated below.
    QString password = TakePasswordFromEnvironment().value_or(QString());
    // The environment wins over --pedir-clave: with a password there, nothing is asked. An empty
    // variable counts as not given.
    const bool given = !password.isEmpty();
    if (!given && parser.isSet(askOpt)) {
        const auto first = PedirSinEco(QStringLiteral("Contraseña del usuario DEMO: "));
        // No value means that the password could not be read, which differs from an empty one:
        // pressing Enter goes on to the length check.
        if (!first)
            return Error(QStringLiteral("--pedir-clave necesita una terminal; sin ella, ponga la contraseña en la "
                                        "variable de entorno %1.")
                             .arg(QLatin1String(PasswordVariable)));
        const auto again = PedirSinEco(QStringLiteral("Repita la contraseña: "));
        // A second reading that failed counts as different, and is tested first because *again
        // needs a value.
        if (!again || *again != *first)
            return Error(QStringLiteral("Las dos contraseñas escritas no son iguales; no se creó nada."));
        password = *first;
    }
    // A password left empty because nobody gave one skips this check and is generated later. The
    // test on askOpt is what keeps an empty typed password from taking that same path.
    if ((given || parser.isSet(askOpt)) && password.size() < Brevalo::kMinDemoPassword)
        return Error(QStringLiteral("La contraseña del usuario DEMO debe tener al menos %1 caracteres.")
                         .arg(Brevalo::kMinDemoPassword));
    if (protocol == u"postgresql") {
        // Being set is enough, even to an empty value: that is how a run without a terminal avoids
        // the prompt. With neither the variable nor a terminal, AdminPassword stays as it was and
        // the server decides.
        if (qEnvironmentVariableIsSet("NMPASAL_ADMIN_PASSWORD")) {
            t.AdminPassword = qEnvironmentVariable("NMPASAL_ADMIN_PASSWORD");
            // Removed once read, so that processes started from here do not inherit it.
            qunsetenv("NMPASAL_ADMIN_PASSWORD");
        } else if (const auto typed = PedirSinEco(QStringLiteral("Contraseña del administrador «%1»: ").arg(t.Admin))) {
            t.AdminPassword = *typed;
        }
    }

    // Both engines fill the same TDemoResult, so the report below serves either one. Arguments
    // were all checked above; what fails from here on ends in exit code 1.
    try {
        Brevalo::TDemoResult r;
        QString where;
        if (protocol == u"sqlite") {
            where = parser.value(dbOpt);
            // An empty password asks for a generated one, which comes back in r.Password.
            r = Brevalo::CreateDemoDatabase(where, records, password);
        } else {
            where = QStringLiteral("%1 en %2:%3").arg(t.Database, t.Host).arg(t.Port);
            r = Brevalo::CreatePgDemoDatabase(t, records, password);
        }
        Decir(stdout,
              QStringLiteral("Base de datos creada: %1 (%2 registros de parámetros)").arg(where).arg(r.Records));
        Decir(stdout, QStringLiteral("Usuario: %1").arg(r.UserCode));
        // In PostgreSQL a role belongs to the whole server and not to one database, so the user
        // may exist from an earlier base; its password is then kept.
        if (r.ExistingUser) {
            Decir(stdout,
                  QStringLiteral("El usuario %1 ya existía en el servidor: conserva la contraseña que tenía, "
                                 "la de las otras bases donde entra.")
                      .arg(r.UserCode));
            // Only a warning, on stderr: the database was created, so the exit code is still 0.
            if (!password.isEmpty())
                Decir(stderr,
                      QStringLiteral("nmpasal-demo: Aviso: la contraseña dada no se aplicó al usuario %1.")
                          .arg(r.UserCode));
        }
        // The single place where a generated password is shown; a given one is never printed.
        if (r.PasswordGenerated)
            Decir(stdout,
                  QStringLiteral("Contraseña generada: %1\n(anótela: no se guarda en ninguna parte y no se volverá a "
                                 "mostrar)")
                      .arg(r.Password));
        return 0;
    } catch (const Exception& e) {
        Decir(stderr, QStringLiteral("nmpasal-demo: ") + e.Message());
        return 1;
    }
}
