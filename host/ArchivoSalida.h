// Where a program may write its output file, and writing it whole.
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

// Writes into a file beside salida that replaces it once whole, so a failed run leaves no half
// file and an earlier one as it was. escribir returns false when it could not write. The error.
std::optional<QString> EscribirEntero(const QString& salida, const std::function<bool(QIODevice&)>& escribir);
