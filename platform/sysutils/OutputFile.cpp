// Output files: never over the open database, over a folder, or over a file nobody said to replace.
#include "platform/sysutils/OutputFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <sys/stat.h>

namespace {

// The path with its links resolved, also when the file itself does not exist.
QString Resuelta(const QString& path)
{
    // Links are followed by hand because canonicalFilePath gives an empty text for a file that
    // does not exist. The bound of 40 steps ends a chain of links that points back to itself.
    QString ruta = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < 40 && QFileInfo(ruta).isSymLink(); ++i)
        ruta = QFileInfo(ruta).symLinkTarget();
    const QFileInfo fi(ruta);
    if (fi.exists())
        return fi.canonicalFilePath();
    // The file is missing here, so its folder alone is resolved and the name added back. A folder
    // that is missing too keeps its absolute path as written.
    const QString carpeta = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return QDir(carpeta.isEmpty() ? fi.absolutePath() : carpeta).filePath(fi.fileName());
}

// The refusal when salida is one of base's files.
std::optional<QString> DeLaBase(const QString& salida, const QStringList& base)
{
    for (const QString& archivo : base) {
        if (!MismoArchivo(salida, archivo))
            continue;
        // The first entry must be the database itself, the order ArchivosDeBase returns; the later
        // ones get the message that names both files.
        if (archivo == base.first())
            return QStringLiteral("«%1» es la base de datos abierta: no se escribe sobre ella. Elija otro nombre.")
                .arg(salida);
        return QStringLiteral("«%1» es un archivo de la base de datos abierta «%2»: no se escribe sobre él. "
                              "Elija otro nombre.")
            .arg(salida, base.first());
    }
    return std::nullopt;
}

std::optional<QString> Carpeta(const QString& salida)
{
    if (QFileInfo(salida).isDir())
        return QStringLiteral("«%1» es una carpeta, no un archivo.").arg(salida);
    return std::nullopt;
}

QMutex gProtegidosMutex;
QStringList gProtegidos;

}  // namespace

QStringList ArchivosDeBase(const QString& protocolo, const QString& alias)
{
    // Another protocol or a blank alias gives an empty list, with which DeLaBase refuses nothing.
    if (protocolo.trimmed().compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) != 0 || alias.trimmed().isEmpty())
        return {};
    return {alias, alias + QStringLiteral("-wal"), alias + QStringLiteral("-shm"), alias + QStringLiteral("-journal")};
}

bool MismoArchivo(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb{};
    // stat follows links and compares the file itself, so a hard link under another name also
    // counts as the same file. When either call fails, the resolved paths decide.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return Resuelta(a) == Resuelta(b);
}

std::optional<QString> RevisarSalida(const QString& salida, const QStringList& base, bool sobrescribir)
{
    // The database comes first because sobrescribir must not lift that refusal. The folder test
    // precedes the existence test, or an existing folder would be answered with the advice to use
    // --sobrescribir.
    if (auto error = DeLaBase(salida, base))
        return error;
    if (auto error = Carpeta(salida))
        return error;
    const QFileInfo fi(salida);
    if (fi.exists() && !sobrescribir)
        return QStringLiteral("Ya existe «%1»; para reemplazarlo use --sobrescribir.").arg(salida);
    const QFileInfo carpeta(fi.absolutePath());
    if (!carpeta.isDir())
        return QStringLiteral("No existe la carpeta «%1».").arg(fi.absolutePath());
    if (!carpeta.isWritable())
        return QStringLiteral("No se puede escribir en la carpeta «%1».").arg(fi.absolutePath());
    return std::nullopt;
}

void ProtegerArchivos(const QStringList& archivos)
{
    const QMutexLocker lock(&gProtegidosMutex);
    gProtegidos = archivos;
}

QStringList ArchivosProtegidos()
{
    const QMutexLocker lock(&gProtegidosMutex);
    return gProtegidos;
}

std::optional<QString> RevisarExportacion(const QString& salida)
{
    // ArchivosProtegidos returns its own copy of the list, so the file checks run without holding
    // the mutex.
    if (auto error = DeLaBase(salida, ArchivosProtegidos()))
        return error;
    return Carpeta(salida);
}

std::optional<QString> EscribirEntero(const QString& salida, const std::function<bool(QIODevice&)>& escribir,
                                      const QString& nombre)
{
    const QString cual = nombre.isEmpty() ? QStringLiteral("«%1»").arg(salida) : nombre;
    // QSaveFile writes to a temporary file and replaces salida in commit. If escribir throws, the
    // destructor discards the temporary one.
    QSaveFile file(salida);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("No se pudo crear %1: %2").arg(cual, file.errorString());
    if (!escribir(file)) {
        file.cancelWriting();
        return QStringLiteral("No se pudo escribir %1.").arg(cual);
    }
    // Write errors met earlier also surface here, so the result of commit must be checked even
    // after escribir returned true.
    if (!file.commit())
        return QStringLiteral("No se pudo guardar %1: %2").arg(cual, file.errorString());
    return std::nullopt;
}
