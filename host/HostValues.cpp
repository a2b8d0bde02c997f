// The host's connection values: command-line options, the [conexion] file and their help text.
#include "host/HostValues.h"
#include "host/ArchivoSalida.h"
#include "host/LineaOrdenes.h"
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>
#include <array>

namespace {

// Gathers the values the host needs to open a module and connect: built-in defaults first, then
// the configuration file, then the command line, each overriding the one before. The Options table
// drives the help text, the parser and the keys read from and written to the file, through member
// pointers into THostValues. ParseHostArguments runs the whole sequence and returns help, version,
// an error or the merged options. Functions that can fail return an optional message, where
// nullopt means success. UseRegion and HandWaitLimitToModule later put two of the values into
// effect for the process.
struct TOptionInfo {
    const char* Name;
    const char* ValueName;
    const char* Description;
    QString THostValues::*Field;  // null for the options that are not host values
};

// Name serves both as the option and as the key in the file. It must be lower case, because
// ReadHostConfigText lowers the key before looking it up. The array size is explicit: a new row
// needs the count raised, and a count too high leaves a row with a null Name.
const std::array<TOptionInfo, 12> Options{{
    {"modulo", "ruta", "Biblioteca del módulo (por omisión, la instalada con este programa).", &THostValues::Modulo},
    {"protocolo", "protocolo", "Protocolo de conexión: sqlite o postgresql (por omisión, sqlite).",
     &THostValues::Protocolo},
    {"alias", "alias", "Alias de la conexión: el archivo SQLite o el nombre de la base de datos.", &THostValues::Alias},
    {"servidor", "servidor", "Servidor de la base de datos.", &THostValues::Servidor},
    {"usuario", "usuario", "Usuario.", &THostValues::Usuario},
    {"empresa", "código", "Código de la empresa.", &THostValues::Empresa},
    {"parametros", "texto", "Texto de parámetros de filtro.", &THostValues::Parametros},
    {"version-cliente", "texto",
     "Versión y fecha del cliente separadas por «;» (por omisión, la versión de este programa y la fecha de hoy).",
     &THostValues::VersionCliente},
    {"region", "región",
     "Región de los números y las fechas, por ejemplo es_CO o en_US (por omisión, la del sistema; es_CO si el "
     "sistema no indica una).",
     &THostValues::Region},
    {"espera_maxima_segundos", "segundos",
     "Segundos que cada operación espera la respuesta de la base de datos antes de cancelarse (de 1 a 3600; por "
     "omisión, 30).",
     &THostValues::EsperaMaxima},
    {"config", "archivo",
     "Archivo INI con los mismos valores, sección [conexion] (por omisión, nmpasal/conexion.ini en ~/.config o /etc/xdg, si existe).",
     nullptr},
    {"screenshot", "archivo", "Guarda una imagen PNG de la ventana con el módulo abierto y termina.", nullptr},
}};

// Options without a value are not in the table, so they are written out here by hand and declared
// again in ParseHostArguments; a change to one needs the other.
QString HelpText()
{
    QString text = QStringLiteral("Uso: nmpasal-host [opciones]\n\n"
                                  "Abre un módulo de Teruvo y muestra su ventana.\n\nOpciones:\n");
    for (const auto& o : Options)
        text += QStringLiteral("  --%1 <%2>\n      %3\n")
                    .arg(QLatin1String(o.Name), QString::fromUtf8(o.ValueName), QString::fromUtf8(o.Description));
    text +=
        QStringLiteral("  --sobrescribir\n      Reemplaza la imagen de --screenshot si ya existe.\n"
                       "  -h, --help\n      Muestra esta ayuda.\n"
                       "  -v, --version\n      Muestra la versión de este programa.\n\n"
                       "La contraseña se escribe en la ventana de ingreso, o se toma de la variable de entorno %1.\n")
            .arg(QLatin1String(PasswordVariable));
    return text;
}

TParseOutcome Failure(const QString& message)
{
    TParseOutcome r;
    r.Kind = TParseOutcome::Error;
    r.Message = message;
    return r;
}

const TOptionInfo* FindOption(const QString& name)
{
    for (const auto& o : Options)
        if (name == QLatin1String(o.Name))
            return &o;
    return nullptr;
}

}  // namespace

bool IsPasswordName(QString name)
{
    name = name.toLower();
    return name == u"clave" || name == u"password" || name == u"contrasena" || name == u"contraseña" || name == u"pass"
        || name == u"passwd";
}

// key=value lines under [section] headers; ';' and '#' start comments. Values are taken as
// written, since a filter text may hold commas, quotes and backslashes.
std::optional<QString> ReadHostConfigText(const QString& file, const QString& text, THostValues& values,
                                          QStringList* warnings)
{
    // Keys above the first header have an empty section name and are skipped like those of any
    // other section.
    QString section;
    int lineNo = 0;
    // QTextStream takes a non-const string pointer even for reading; ReadOnly keeps the caller's
    // text unchanged, which makes the cast acceptable.
    QTextStream in(const_cast<QString*>(&text), QIODevice::ReadOnly);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        // Comments are recognised at the start of a line. In "alias=x ; y" the value is "x ; y".
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return QStringLiteral("Archivo de configuración «%1», línea %2: falta «]».").arg(file).arg(lineNo);
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        // The first equals sign splits the line, so "parametros=A=1" gives the key "parametros"
        // and the value "A=1".
        const qsizetype eq = line.indexOf(u'=');
        // Covers both no equals sign (-1) and an empty key (0). This comes before the section
        // test, so a malformed line in another program's section also stops the read.
        if (eq <= 0)
            return QStringLiteral("Archivo de configuración «%1», línea %2: se esperaba clave=valor.")
                .arg(file)
                .arg(lineNo);
        const QString key = line.left(eq).trimmed().toLower();
        if (section != u"conexion") {
            // Other sections belong to other programs of the suite and stay theirs; a password
            // kept there is still one in the clear, and the owner is told.
            if (IsPasswordName(key) && warnings)
                *warnings << QStringLiteral("Aviso: el archivo de configuración «%1» guarda una contraseña en la "
                                            "sección [%2] (línea %3); este programa no la lee. Quítela de allí.")
                                 .arg(file, section)
                                 .arg(lineNo);
            continue;
        }
        // Inside [conexion] a password ends the read with an error, where in other sections it
        // adds a warning. The message gives the line number and leaves the value out.
        if (IsPasswordName(key))
            return QStringLiteral(
                       "El archivo de configuración «%1» guarda una contraseña (línea %2). Quítela de allí: la "
                       "contraseña se escribe en la ventana de ingreso o se toma de la variable de entorno %3.")
                .arg(file)
                .arg(lineNo)
                .arg(QLatin1String(PasswordVariable));
        const TOptionInfo* o = FindOption(key);
        // The rows for config and screenshot have a null Field, so they are refused as keys here:
        // a file cannot point to another file.
        if (!o || !o->Field)
            return QStringLiteral("Archivo de configuración «%1», línea %2: clave desconocida «%3» en [conexion].")
                .arg(file)
                .arg(lineNo)
                .arg(key);
        // A repeated key keeps its last value. Values are stored as lines are read, so after an
        // error on a later line the caller's THostValues is partly filled.
        values.*(o->Field) = line.mid(eq + 1).trimmed();
        // Checked at once so that the message can name the line. An empty value is refused here,
        // while ParseHostArguments lets an empty one pass.
        if (o->Field == &THostValues::EsperaMaxima)
            if (auto error = WaitSettingError(values.EsperaMaxima))
                return QStringLiteral("Archivo de configuración «%1», línea %2: %3").arg(file).arg(lineNo).arg(*error);
    }
    return std::nullopt;
}

std::optional<QString> RegionError(const QString& region)
{
    const QString name = region.trimmed();
    // QLocale falls back to the C locale for a name it does not know, and that is the test; "C"
    // itself is refused for the same reason. Empty is valid and leaves the system's region.
    if (name.isEmpty() || QLocale(name).language() != QLocale::C)
        return std::nullopt;
    return QStringLiteral("No se conoce la región «%1». Escriba el idioma y el país, por ejemplo es_CO o en_US.")
        .arg(name);
}

void UseRegion(const QString& region)
{
    // An unknown region leaves the default locale as it was, with no message; callers wanting one
    // use RegionError. The new default reaches QLocale objects default-constructed from here on.
    if (!region.trimmed().isEmpty() && !RegionError(region))
        QLocale::setDefault(QLocale(region.trimmed()));
}

std::optional<QString> WaitSettingError(const QString& value)
{
    // The bounds the module takes (platform/db/Wait.h); the host does not link it.
    bool ok = false;
    // toInt clears ok for "30s", "2.5" or a number too big for an int, so these fail along with 0
    // and 3601.
    const int seconds = value.trimmed().toInt(&ok);
    if (ok && seconds >= 1 && seconds <= 3600)
        return std::nullopt;
    // Starts in lower case because both callers put their own beginning before it: the file and
    // line, or the option's name.
    return QStringLiteral("el valor «%1» de espera_maxima_segundos no es válido: escriba un número entero de "
                          "segundos entre 1 y 3600.")
        .arg(value);
}

void HandWaitLimitToModule(const THostValues& values)
{
    // Must run before the module reads the variable. With no value set, one inherited from the
    // environment stays in place.
    if (!values.EsperaMaxima.trimmed().isEmpty())
        qputenv(WaitLimitVariable, values.EsperaMaxima.trimmed().toLatin1());
}

std::optional<QString> ReadHostConfig(const QString& file, THostValues& values, QStringList* warnings)
{
    const QFileInfo info(file);
    // Tested first, since a folder also fails isFile and would be reported as not existing.
    if (info.isDir())
        return QStringLiteral("«%1» es una carpeta, no un archivo de configuración.").arg(file);
    if (!info.isFile())
        return QStringLiteral("No existe el archivo de configuración «%1».").arg(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("No se puede leer el archivo de configuración «%1».").arg(file);
    return ReadHostConfigText(file, QString::fromUtf8(f.readAll()), values, warnings);
}

QString HostConfigText(const THostValues& values)
{
    QString text = QStringLiteral("[conexion]\n");
    for (const auto& o : Options)
        if (o.Field && !(values.*(o.Field)).isNull())
            text += QLatin1String(o.Name) + u'=' + values.*(o.Field) + u'\n';
    return text;
}

QString DefaultConfigFile()
{
    // Gives the first match, with the user's folder searched before the system ones, or an empty
    // string when there is none, which ParseHostArguments takes as no file to read.
    return QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("nmpasal/conexion.ini"));
}

QString DefaultModulePath(const QString& programDir)
{
    // Beside the program in the build folder; where the install puts it otherwise.
    const QString beside = programDir + QStringLiteral("/libnmpasal.so");
    if (QFileInfo::exists(beside))
        return beside;
    // Returned without checking that it exists. cleanPath resolves any ".." in the relative folder
    // fixed at build time.
    return QDir::cleanPath(programDir + QStringLiteral("/" NMPASAL_MODULE_RELDIR "/libnmpasal.so"));
}

QString DefaultVersionText(const QDate& today)
{
    return QStringLiteral(NMPASAL_HOST_VERSION ";") + today.toString(QStringLiteral("yyyy-MM-dd"));
}

bool IsLoginRefusal(const QString& message)
{
    // Recognised by its wording, so this phrase must change together with the text of the message;
    // the same goes for IsUnknownCompany.
    return message.contains(QStringLiteral("Usuario o contraseña incorrectos"));
}

bool IsUnknownCompany(const QString& message) { return message.contains(QStringLiteral("no está registrada")); }

TParseOutcome ParseHostArguments(const QStringList& arguments, const QString& defaultModule, const QDate& today)
{
    // Runs ahead of the parser, so a password option gets this explanation and not a complaint
    // about an unknown option.
    if (const auto option = OpcionDeContrasena(arguments))
        return Failure(
            QStringLiteral("La contraseña no se acepta en la línea de órdenes (%1), porque quedaría a la vista de "
                           "otros procesos. Escríbala en la ventana de ingreso o póngala en la variable de entorno %2.")
                .arg(*option, QLatin1String(PasswordVariable)));

    QList<QCommandLineOption> options;
    for (const auto& o : Options)
        options << QCommandLineOption(QLatin1String(o.Name), QString::fromUtf8(o.Description),
                                      QString::fromUtf8(o.ValueName));
    const QCommandLineOption overwrite(QStringLiteral("sobrescribir"),
                                       QStringLiteral("Reemplaza la imagen de --screenshot si ya existe."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Muestra la versión."));
    options << overwrite << help << version;
    QCommandLineParser parser;
    if (const auto error = LeerOpciones(parser, options, arguments))
        return Failure(*error);
    // Help and version are answered before the configuration is read, so a broken file cannot
    // block them.
    if (parser.isSet(help)) {
        TParseOutcome r;
        r.Kind = TParseOutcome::Help;
        r.Message = HelpText();
        return r;
    }
    if (parser.isSet(version)) {
        TParseOutcome r;
        r.Kind = TParseOutcome::Version;
        r.Message = QStringLiteral("nmpasal-host " NMPASAL_HOST_VERSION "\n");
        return r;
    }
    if (!parser.positionalArguments().isEmpty())
        return Failure(QStringLiteral("Argumento no reconocido: «%1». Use --help para ver las opciones.")
                           .arg(parser.positionalArguments().first()));

    TParseOutcome r;
    THostValues& v = r.Options.Values;
    // Defaults go in first, so whatever the file or the options leave out keeps them. With
    // servidor=a in the file and --servidor b, the result is b.
    v.Modulo = defaultModule;
    v.Protocolo = QStringLiteral("sqlite");
    v.VersionCliente = DefaultVersionText(today);
    // A file named with --config must exist, or ReadHostConfig fails. An empty --config skips
    // reading altogether, the default file included.
    const QString config =
        parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config")) : DefaultConfigFile();
    if (!config.isEmpty())
        if (auto error = ReadHostConfig(config, v, &r.Options.Avisos))
            return Failure(*error);
    // isSet keeps an option that was not given from wiping the file's value with an empty one.
    for (const auto& o : Options)
        if (o.Field && parser.isSet(QLatin1String(o.Name)))
            v.*(o.Field) = parser.value(QLatin1String(o.Name));
    // Checks the merged value, so a bad region in the file does no harm when --region replaces it.
    // A bad wait limit in the file has already failed by this point.
    if (auto error = RegionError(v.Region))
        return Failure(*error);
    if (!v.EsperaMaxima.isEmpty())
        if (auto error = WaitSettingError(v.EsperaMaxima))
            return Failure(QStringLiteral("En --espera_maxima_segundos, %1").arg(*error));
    r.Options.Screenshot = parser.value(QStringLiteral("screenshot"));
    r.Options.Sobrescribir = parser.isSet(overwrite);
    // value() is empty both when the option is absent and when its name is blank; isSet tells the
    // two apart.
    if (parser.isSet(QStringLiteral("screenshot")) && r.Options.Screenshot.isEmpty())
        return Failure(QStringLiteral("Falta el nombre del archivo de --screenshot."));
    if (v.Modulo.trimmed().isEmpty())
        return Failure(QStringLiteral("Falta la ruta del módulo (--modulo)."));
    // Comes after the merge because the list of database files depends on the final protocol and
    // alias.
    if (!r.Options.Screenshot.isEmpty())
        if (auto error =
                RevisarSalida(r.Options.Screenshot, ArchivosDeBase(v.Protocolo, v.Alias), r.Options.Sobrescribir))
            return Failure(*error);
    return r;
}

std::optional<QString> TakePasswordFromEnvironment()
{
    // A variable set to empty text returns an empty password, which differs from nullopt for no
    // variable at all.
    if (!qEnvironmentVariableIsSet(PasswordVariable))
        return std::nullopt;
    QString value = qEnvironmentVariable(PasswordVariable);
    // Removed once copied, so processes started later do not inherit it. A second call returns
    // nullopt, so the caller must keep the value.
    qunsetenv(PasswordVariable);
    return value;
}
