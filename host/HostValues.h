// What the host hands a module when it opens it: from a settings file, then the command line.
// The password is never among them; it comes from the login dialog or the environment.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

struct THostValues {
    QString Modulo;
    QString Protocolo;
    QString Alias;
    QString Servidor;
    QString Usuario;
    QString Empresa;
    QString Parametros;      // null when nobody gave one; the module reads a null text as empty
    QString VersionCliente;  // version and date separated by ";"
    QString Region;          // numbers and dates, e.g. "es_CO"; empty: the system's (es_CO when it names none)
    QString EsperaMaxima;    // seconds a statement may wait for the database; empty for the default
};

struct THostOptions {
    THostValues Values;
    QString Screenshot;         // PNG to write once the module is shown; empty for a normal session
    bool Sobrescribir = false;  // an existing screenshot file may be replaced
    QStringList Avisos;         // warnings about the settings file, for standard error
};

struct TParseOutcome {
    enum TKind { Ok, Help, Version, Error };
    TKind Kind = Ok;
    QString Message;  // the help or version text, or the error in the user's words
    THostOptions Options;
};

// arguments as QCoreApplication::arguments() gives them, program name first.
TParseOutcome ParseHostArguments(const QStringList& arguments, const QString& defaultModule, const QDate& today);

QString DefaultVersionText(const QDate& today);

// The module beside the program (the build folder), else where the install puts it.
QString DefaultModulePath(const QString& programDir);

// The settings file read when none is named: nmpasal/conexion.ini in the user's or the system's
// configuration folders (~/.config, /etc/xdg); empty when there is none.
QString DefaultConfigFile();

// The [conexion] section of a settings file into values; the error in the user's words, if any.
// The file is refused when [conexion] holds a password; one in another section is left unread,
// with a warning for the owner in warnings.
std::optional<QString> ReadHostConfig(const QString& file, THostValues& values, QStringList* warnings = nullptr);
// The same over the file's text; file names it in the messages.
std::optional<QString> ReadHostConfigText(const QString& file, const QString& text, THostValues& values,
                                          QStringList* warnings = nullptr);
// The values as a [conexion] section that reads back into them (those never given left out).
QString HostConfigText(const THostValues& values);

// The region's refusal in the user's words, when no locale goes by that name ("es_CO", "en_US").
std::optional<QString> RegionError(const QString& region);
// Makes a known region the process's default locale, which numbers and dates follow; call it
// before anything is formatted. An empty region leaves the system's.
void UseRegion(const QString& region);

// Options and settings keys that would carry the password; refused by name, never read.
bool IsPasswordName(QString name);
// What the module answers when it refuses the user or the password: the host asks again.
bool IsLoginRefusal(const QString& message);
// What the module answers when the company the host named is not registered.
bool IsUnknownCompany(const QString& message);

// NMPASAL_PASSWORD, taken once and removed from the environment so that no child process sees it.
std::optional<QString> TakePasswordFromEnvironment();

inline constexpr const char* PasswordVariable = "NMPASAL_PASSWORD";

// The wait bound goes to the module through the environment, read once when it first connects.
inline constexpr const char* WaitLimitVariable = "NMPASAL_ESPERA_MAXIMA_SEGUNDOS";
// The error in the user's words when the wait setting is not a whole number of seconds in range.
std::optional<QString> WaitSettingError(const QString& value);
void HandWaitLimitToModule(const THostValues& values);
