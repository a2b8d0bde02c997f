// The programs' command lines: parsing with Spanish messages, the password refusal, help, prompt.
#include "host/LineaOrdenes.h"
#include "host/HostValues.h"
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The option's name as typed ("--alias=x" and "-alias" give "alias"); empty for a plain argument.
QString NombreDe(const QString& argumento)
{
    if (argumento.size() < 2 || !argumento.startsWith(u'-'))
        return QString();
    QString nombre = argumento.mid(argumento.startsWith(QStringLiteral("--")) ? 2 : 1);
    return nombre.section(u'=', 0, 0);
}

const QCommandLineOption* Buscar(const QList<QCommandLineOption>& opciones, const QString& nombre)
{
    for (const QCommandLineOption& o : opciones)
        if (o.names().contains(nombre))
            return &o;
    return nullptr;
}

}  // namespace

std::optional<QString> LeerOpciones(QCommandLineParser& parser, const QList<QCommandLineOption>& opciones,
                                    const QStringList& arguments)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(opciones);
    // Checked here with the parser's own rules, so its English texts never reach anyone.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--")
            break;
        const QString nombre = NombreDe(a);
        if (nombre.isEmpty())
            continue;
        const QCommandLineOption* o = Buscar(opciones, nombre);
        const QString escrita = a.section(u'=', 0, 0);
        if (!o)
            return QStringLiteral("Opción desconocida: %1. Use --help para ver las opciones.").arg(nombre);
        const bool conValor = a.contains(u'=');
        if (o->valueName().isEmpty()) {
            if (conValor)
                return QStringLiteral("La opción %1 no lleva valor.").arg(escrita);
        } else if (!conValor) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("Falta el valor de la opción %1.").arg(escrita);
            ++i;  // the value, whatever it looks like
        }
    }
    if (!parser.parse(arguments))
        return QStringLiteral("La línea de órdenes no es válida. Use --help para ver las opciones.");
    return std::nullopt;
}

std::optional<QString> OpcionDeContrasena(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != u"--"; ++i) {
        QString nombre = arguments[i];
        if (!nombre.startsWith(u'-'))
            continue;
        while (nombre.startsWith(u'-'))
            nombre.remove(0, 1);
        if (IsPasswordName(nombre.section(u'=', 0, 0)))
            return arguments[i].section(u'=', 0, 0);
    }
    return std::nullopt;
}

QString AyudaDeOpciones(const QList<QCommandLineOption>& opciones)
{
    QString text;
    for (const QCommandLineOption& o : opciones) {
        QStringList nombres;
        for (const QString& n : o.names())
            nombres << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString linea = QStringLiteral("  ") + nombres.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            linea += QStringLiteral(" <%1>").arg(o.valueName());
        text += linea + QStringLiteral("\n      ") + o.description() + u'\n';
    }
    return text;
}

std::optional<QString> PedirSinEco(const QString& pregunta)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    termios antes{};
    if (tcgetattr(STDIN_FILENO, &antes) != 0)
        return std::nullopt;
    termios sinEco = antes;
    sinEco.c_lflag &= ~tcflag_t(ECHO);
    sinEco.c_lflag |= ECHONL;
    // Echo off and typed-ahead input dropped before the prompt shows: whatever comes after it is
    // the answer, however fast it is typed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &sinEco);
    std::fprintf(stderr, "%s", pregunta.toLocal8Bit().constData());
    std::fflush(stderr);
    QTextStream in(stdin);
    const QString line = in.readLine();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    return line;
}
