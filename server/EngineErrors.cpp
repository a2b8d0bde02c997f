// One place that turns what the engines say into what the clerk reads. The engine's own words stay
// as the last line, for whoever has to look into it.
#include "server/EngineErrors.h"
#include "server/Schema.h"
#include "platform/sysutils/SysUtils.h"
#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace Brevalo {

namespace {

// Asks the operating system, through access(), whether this process may write in the folder that
// holds the file. Every failure of that call counts as not writable, so a folder that does not
// exist answers false too.
bool FolderWritable(const QString& file)
{
    const QString dir = QFileInfo(file).absolutePath();
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

// True when either file is absent. SQLite in WAL mode needs both beside the database, so together
// with an unwritable folder this tells that the engine had no way to create them.
bool WalFilesMissing(const QString& file)
{
    return !QFileInfo::exists(file + QStringLiteral("-wal")) || !QFileInfo::exists(file + QStringLiteral("-shm"));
}

// Rounds to the nearest second: 499 ms gives 0 and reads as less than a second, 500 to 1499 ms
// give 1, and 1500 ms gives 2.
QString Seconds(int ms)
{
    const int s = (ms + 500) / 1000;
    if (s <= 0)
        return QStringLiteral("menos de un segundo");
    return s == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(s);
}

QString FolderMessage(const TErrorPlace& p)
{
    const QString name = QFileInfo(p.File).fileName();
    // The three values go in through one arg() call, which replaces them in a single pass; a file
    // name that itself contains "%1" is left as it is.
    return QStringLiteral(
               "La carpeta «%1» de %2 es de solo lectura: la base de datos necesita crear a su lado los archivos "
               "«%3-wal» y «%3-shm». Pida permiso de escritura sobre la carpeta.")
        .arg(QDir::toNativeSeparators(QFileInfo(p.File).absolutePath()), p.Where, name);
}

// Last resort when no code decided the sentence: it looks for the English phrases of both engines,
// SQLite's "no such table" beside PostgreSQL's "relation … does not exist". The match is
// case-sensitive and the first hit wins; a text in another language ends in the general sentence.
QString TextSentence(const QString& text, const TErrorPlace& p)
{
    if (text.contains(u"syntax error"))
        return QStringLiteral("La consulta tiene un error de sintaxis.");
    if (text.contains(u"no such table") || (text.contains(u"relation") && text.contains(u"does not exist")))
        return QStringLiteral("La consulta nombra una tabla que no existe en %1.").arg(p.Where);
    if (text.contains(u"no such column") || (text.contains(u"column") && text.contains(u"does not exist")))
        return QStringLiteral("La consulta nombra una columna que no existe.");
    if (text.contains(u"no such function") || (text.contains(u"function") && text.contains(u"does not exist")))
        return QStringLiteral("La consulta usa una función que no existe.");
    return QStringLiteral("Error de %1.").arg(p.Where);
}

}  // namespace

// Chooses by result code and reads the text only in the default branch. The folder is examined
// now, after the failure, so the answer reflects the disk as it is at this moment.
QString SqliteSentence(int code, const QString& text, const TErrorPlace& p)
{
    // An extended code keeps its primary code in the low byte, so 517 (SQLITE_BUSY_SNAPSHOT) gives
    // 5 and lands on SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Where starts in lower case because it usually stands inside a sentence; here it opens
        // one, so its first letter is raised.
        return QStringLiteral("%1 está ocupada por otro usuario o proceso: se esperó %2 sin poder usarla. "
                              "Intente de nuevo en un momento.")
            .arg(p.Where.left(1).toUpper() + p.Where.mid(1), Seconds(p.WaitedMs));
    case SQLITE_READONLY:
        // These three are extended codes, so they are compared with the whole code, not the masked
        // one. A plain SQLITE_READONLY also blames the folder when the WAL files are missing and
        // could not be created; the empty check keeps the disk from being asked about no file.
        if (code == SQLITE_READONLY_CANTINIT || code == SQLITE_READONLY_CANTLOCK || code == SQLITE_READONLY_DIRECTORY
            || (!p.File.isEmpty() && !FolderWritable(p.File) && WalFilesMissing(p.File)))
            return FolderMessage(p);
        return QStringLiteral("El archivo «%1» es de solo lectura: no se pueden grabar cambios en él. "
                              "Pida permiso de escritura sobre el archivo.")
            .arg(QDir::toNativeSeparators(p.File));
    case SQLITE_CANTOPEN:
        // The database file itself may be readable: opening also fails when the files beside it
        // cannot be created, and then the folder is what the clerk must have changed.
        if (!p.File.isEmpty() && !FolderWritable(p.File) && WalFilesMissing(p.File))
            return FolderMessage(p);
        return QStringLiteral("No se pudo abrir el archivo «%1».").arg(QDir::toNativeSeparators(p.File));
    case SQLITE_IOERR:
        if (!p.File.isEmpty() && !FolderWritable(p.File) && WalFilesMissing(p.File))
            return FolderMessage(p);
        return QStringLiteral("Falló la lectura o la escritura del disco en %1.").arg(p.Where);
    case SQLITE_FULL:
        return QStringLiteral("No queda espacio en el disco para grabar en %1. Libere espacio e intente de nuevo.")
            .arg(p.Where);
    case SQLITE_CORRUPT:
        return QStringLiteral(
                   "El archivo «%1» está dañado y no se puede leer. Restáurelo desde una copia de seguridad.")
            .arg(QDir::toNativeSeparators(p.File));
    case SQLITE_NOTADB: return NotTeruvoMessage(p.File);
    case SQLITE_PERM:
        return QStringLiteral("El sistema no permite el acceso al archivo «%1».").arg(QDir::toNativeSeparators(p.File));
    case SQLITE_NOMEM: return QStringLiteral("No hay memoria suficiente para atender la consulta.");
    case SQLITE_INTERRUPT: return QStringLiteral("La consulta se interrumpió.");
    case SQLITE_CONSTRAINT: return QStringLiteral("El registro no cumple una regla de %1.").arg(p.Where);
    // SQLITE_ERROR arrives here, the one code for syntax errors, missing tables and missing
    // columns alike, so only the text can tell them apart.
    default: return TextSentence(text, p);
    }
}

// The database's own value rules already speak the clerk's words.
QString ValueRuleSentence(const QString& state, const QString& text)
{
    // 23514 is PostgreSQL's check violation; a null string tells the caller to go on with its
    // other cases.
    if (state != u"23514")
        return QString();
    const QString prefix = QString::fromUtf16(kValueRulePrefix);
    const qsizetype at = text.indexOf(prefix);
    // Keeps what follows the prefix up to the end of that line, so any detail or context lines the
    // server adds below are dropped.
    return at < 0 ? QString() : text.mid(at + prefix.size()).section(u'\n', 0, 0).trimmed();
}

// Exact SQLSTATEs are tried first, then the two-character class, then the text. A duplicate key,
// 23505, has no case of its own and is answered by class 23.
QString PgSentence(const QString& state, const QString& text, const TErrorPlace& p)
{
    const QString cls = state.left(2);
    if (state == u"28P01" || state == u"28000")
        return QStringLiteral("Usuario o contraseña incorrectos para %1.").arg(p.Where);
    if (state == u"3D000")
        return QStringLiteral("No existe %1.").arg(p.Where);
    // 57P01 is also what a session ended by an administrator gets while the server runs on.
    if (state == u"57P01")
        return QStringLiteral("Un administrador del servidor cerró la conexión con %1. Intente de nuevo en un momento.")
            .arg(p.Where);
    if (state == u"57P02")
        return QStringLiteral("El servidor de %1 se está reiniciando tras una falla. Intente de nuevo en un momento.")
            .arg(p.Where);
    if (state == u"57P03")
        return QStringLiteral("El servidor de %1 se está apagando o reiniciando. Intente de nuevo en un momento.")
            .arg(p.Where);
    // A statement timeout reports this code, and so does a cancel request.
    if (state == u"57014")
        return QStringLiteral("La consulta tardó más de lo permitido y el servidor la canceló. "
                              "Intente de nuevo o pida menos registros.");
    if (state == u"55P03")
        return QStringLiteral(
            "Otro usuario tiene bloqueado el registro; se esperó sin poder usarlo. Intente de nuevo en un momento.");
    // Serialization failure and deadlock: the server has undone this transaction, so repeating the
    // operation can succeed.
    if (state == u"40001" || state == u"40P01")
        return QStringLiteral("La grabación chocó con la de otro usuario. Intente de nuevo.");
    if (state == u"53100")
        return QStringLiteral("El servidor de %1 no tiene espacio en el disco.").arg(p.Where);
    if (state == u"53300")
        return QStringLiteral("El servidor de %1 no admite más conexiones en este momento.").arg(p.Where);
    if (state == u"42501")
        return QStringLiteral("El usuario no tiene permiso para esta operación en %1.").arg(p.Where);
    // The pipelined provider reads in Fetch.cpp catch this code themselves and answer with
    // ReadOnlyRefusedMessage, so this sentence serves the other paths.
    if (state == u"25006")
        return QStringLiteral("La consulta intentó grabar en una lectura de solo lectura.");
    if (state == u"42601")
        return QStringLiteral("La consulta tiene un error de sintaxis.");
    if (state == u"42P01")
        return QStringLiteral("La consulta nombra una tabla que no existe en %1.").arg(p.Where);
    if (state == u"42703")
        return QStringLiteral("La consulta nombra una columna que no existe.");
    if (state == u"42883")
        return QStringLiteral("La consulta usa una función que no existe.");
    // Has to come before the class 23 test: 23514 belongs to that class, and the general sentence
    // would hide the rule's own words.
    if (const QString rule = ValueRuleSentence(state, text); !rule.isEmpty())
        return rule;
    if (cls == u"23")
        return QStringLiteral("El registro no cumple una regla de %1.").arg(p.Where);
    if (cls == u"22")
        return QStringLiteral("Un valor no es válido para %1.").arg(p.Where);
    if (cls == u"08")
        return QStringLiteral("Se perdió la conexión con %1.").arg(p.Where);
    // An empty state, or a code with no case above, still gets a sentence from the text.
    return TextSentence(text, p);
}

QString DetailLine(const QString& engineText)
{
    const QString t = engineText.trimmed();
    // Blank text gives nothing at all, so no marker is left without words after it. Callers append
    // the result directly, so any separation from the sentence must be part of the marker.
    return t.isEmpty() ? QString() : QString::fromUtf16(kDetailMarker) + t;
}

QString EngineErrorSentence(const TEngineError& e, const TErrorPlace& place)
{
    // Dialect is used without a check, though its default is null: whoever fills a TEngineError
    // must set it.
    return e.Dialect->ErrorSentence(e, place);
}

QString EngineErrorMessage(const TEngineError& e, const TErrorPlace& place, const QString& context)
{
    QString sentence = EngineErrorSentence(e, place);
    // After the colon the sentence continues, so its first letter is lowered: "La consulta tiene…"
    // becomes "…: la consulta tiene…".
    if (!context.isEmpty())
        sentence = QStringLiteral("%1: %2").arg(context, sentence.left(1).toLower() + sentence.mid(1));
    // The dialect decides per error whether the engine's text is worth showing; when it is not,
    // the text is left out entirely.
    if (!e.Dialect->ShowsDetail(e))
        return sentence;
    return sentence + DetailLine(e.Text);
}

QString NotTeruvoMessage(const QString& file)
{
    return QStringLiteral("El archivo «%1» no es una base de datos de Teruvo").arg(QDir::toNativeSeparators(file));
}

QString ReadOnlyRefusedMessage(const QString& provider)
{
    return QStringLiteral("El proveedor «%1» solo acepta una consulta de lectura (SELECT): no se permite grabar, "
                          "cambiar la configuración de la base de datos ni ejecutar más de una sentencia")
        .arg(provider);
}

QString PgConnectMessage(const QString& text, const QString& where, const QString& host, int port)
{
    // Only the text can be examined here, and the first match wins. A missing database needs both
    // phrases, so a message that says only that a role does not exist passes on to the later
    // tests.
    QString sentence;
    if (text.contains(u"password authentication failed") || text.contains(u"no password supplied")
        || text.contains(u"authentication failed"))
        sentence = QStringLiteral("Usuario o contraseña incorrectos para %1.").arg(where);
    else if (text.contains(u"does not exist") && text.contains(u"database"))
        sentence = QStringLiteral("No existe %1.").arg(where);
    else if (text.contains(u"Connection refused"))
        sentence =
            QStringLiteral("No se pudo conectar con el servidor de base de datos %1:%2: no está en marcha o no acepta "
                           "conexiones en ese puerto.")
                .arg(host)
                .arg(port);
    else if (text.contains(u"timeout expired") || text.contains(u"timed out"))
        sentence = QStringLiteral("El servidor de base de datos %1:%2 no respondió a tiempo.").arg(host).arg(port);
    else if (text.contains(u"could not translate host name") || text.contains(u"Name or service not known"))
        sentence = QStringLiteral("No se encontró el servidor de base de datos «%1».").arg(host);
    else if (text.contains(u"shutting down") || text.contains(u"starting up") || text.contains(u"in recovery"))
        sentence = QStringLiteral("El servidor de %1 se está apagando o reiniciando. Intente de nuevo en un momento.")
                       .arg(where);
    else if (text.contains(u"too many") && text.contains(u"connections"))
        sentence = QStringLiteral("El servidor de %1 no admite más conexiones en este momento.").arg(where);
    else if (text.contains(u"permission denied") || text.contains(u"not permitted"))
        sentence = QStringLiteral("El usuario no tiene permiso para conectarse a %1.").arg(where);
    else
        sentence = QStringLiteral("No se pudo conectar con %1.").arg(where);
    // The detail is added without asking the dialect, so even the general sentence keeps libpq's
    // reason.
    return sentence + DetailLine(text);
}

}  // namespace Brevalo
