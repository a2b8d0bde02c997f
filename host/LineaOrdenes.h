// What the three programs share on their command lines: Spanish messages for every mistyped
// option, the refusal of a password among the arguments, the help text and the no-echo prompt.
#pragma once
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Adds the options to parser and parses the arguments (program name first). Unknown options, a
// missing value and a value given to a switch are answered in Spanish, never in Qt's words; the
// error, if any. Options are long ones, with one dash or two.
std::optional<QString> LeerOpciones(QCommandLineParser& parser, const QList<QCommandLineOption>& opciones,
                                    const QStringList& arguments);

// The first argument that would carry a password (as written, without its value), if any: such
// an option is refused by name, before parsing, since every process of the machine sees it.
std::optional<QString> OpcionDeContrasena(const QStringList& arguments);

// "  --name <value>\n      description\n" for each option.
QString AyudaDeOpciones(const QList<QCommandLineOption>& opciones);

// A line typed on the terminal without echo, after the prompt on standard error; none when
// standard input is not a terminal.
std::optional<QString> PedirSinEco(const QString& pregunta);
