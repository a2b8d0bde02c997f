// Where a program or a window may write an output file, and writing it whole. Qt Core alone: the
// host and the command-line programs share it without loading the rest of the platform.
#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The files an open SQLite database lives in: the file and those the engine keeps beside it.
// None on a database server.
QStringList ArchivosDeBase(const QString& protocolo, const QString& alias);

// Whether a and b name the same file: by device and inode, links followed, when both exist; else
// by their paths with every link resolved (a journal not made yet is still the database's).
bool MismoArchivo(const QString& a, const QString& b);

// Why salida may not receive a program's output: it is a file of the open database, a folder,
// an existing file and sobrescribir is off, or its folder is missing or closed. Nothing when it may.
std::optional<QString> RevisarSalida(const QString& salida, const QStringList& base, bool sobrescribir);

// The files no output of this process may replace: the open database's, set when it connects.
void ProtegerArchivos(const QStringList& archivos);
QStringList ArchivosProtegidos();

// Why a window's export may not write salida: it is one of the protected files or a folder. The
// clerk's save dialog has already asked before replacing any other existing file.
std::optional<QString> RevisarExportacion(const QString& salida);

// Writes into a file beside salida that replaces it once whole, so a failed run leaves no half
// file and an earlier one as it was. escribir returns false when it could not write; what it
// throws goes through, the earlier file kept. nombre is how the messages call the file («salida»
// when empty). The error.
std::optional<QString> EscribirEntero(const QString& salida, const std::function<bool(QIODevice&)>& escribir,
                                      const QString& nombre = QString());
