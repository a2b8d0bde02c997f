// Output files: never over the open database (by identity, links and all), a folder, or a file
// nobody said to replace; written whole or not at all. On real files.
#include "platform/sysutils/OutputFile.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, not the
// calling test. The file is closed when f goes out of scope, so the bytes are on hand for the next
// step.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so callers compare with contents that are not
// empty.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(OutputFile, RefusesTheDatabaseAndItsFilesByIdentityAFolderAndAnExistingFileUnlessAsked)
{
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    const QString db = at("v.db");
    Write(db, "SQLite format 3");
    Write(db + QStringLiteral("-wal"), "wal");
    // The target is relative and resolves from the folder of the link, so it means the v.db beside
    // it.
    ASSERT_EQ(::symlink("v.db", QFile::encodeName(at("enlace.pdf")).constData()), 0);
    // A hard link has no target path to follow; only the identity of the file shows that it is the
    // database.
    ASSERT_EQ(::link(QFile::encodeName(db).constData(), QFile::encodeName(at("duro.pdf")).constData()), 0);
    // A journal the engine has not made yet is still the database's.
    ASSERT_EQ(::symlink("v.db-journal", QFile::encodeName(at("diario.pdf")).constData()), 0);
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // Leads from inside sub back to the folder above, so sub/arriba/v.db reaches the database
    // through a linked folder.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(at("sub/arriba")).constData()), 0);
    Write(at("otro.pdf"), "antes");
    const QStringList base = ArchivosDeBase(QStringLiteral("SQLite"), db);

    const QString database = QStringLiteral("base de datos abierta");
    struct TCase {
        QString Path;
        QString Refusal;  // contained in the message; empty when the file may be written
        bool Overwrite;
    };
    // Asking to overwrite lifts the refusal for otro.pdf but not for the database or a folder. The
    // -shm file is refused although it was never created here.
    const std::vector<TCase> cases{
        {db, database, false},
        {db, database, true},
        {db + QStringLiteral("-wal"), database, true},
        {db + QStringLiteral("-shm"), database, false},
        {at("sub/../v.db"), database, true},
        {at("sub/arriba/v.db"), database, true},
        {at("enlace.pdf"), database, true},
        {at("duro.pdf"), database, true},
        {at("diario.pdf"), database, true},
        {at("sub"), QStringLiteral("es una carpeta, no un archivo"), true},
        {at("otro.pdf"), QStringLiteral("Ya existe «%1»; para reemplazarlo use --sobrescribir.").arg(at("otro.pdf")),
         false},
        {at("otro.pdf"), QString(), true},
        {at("nuevo.pdf"), QString(), false},
        {at("no-hay/nuevo.pdf"), QStringLiteral("No existe la carpeta"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString() + (c.Overwrite ? " --sobrescribir" : ""));
        const auto refusal = RevisarSalida(c.Path, base, c.Overwrite);
        // An empty optional means the path may be written; otherwise it holds the message for the
        // user.
        if (c.Refusal.isEmpty())
            EXPECT_FALSE(refusal) << refusal->toStdString();
        else
            EXPECT_TRUE(refusal && refusal->contains(c.Refusal)) << refusal.value_or(QString()).toStdString();
    }
    // On a database server there is no local file to keep.
    EXPECT_FALSE(RevisarSalida(db, ArchivosDeBase(QStringLiteral("postgresql"), db), true));
    // The checks must not open a path for writing, which could truncate the database they protect.
    EXPECT_EQ(Read(db), QByteArray("SQLite format 3"));
}

TEST(OutputFile, IsWrittenWholeOrLeavesTheEarlierOneAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("imagen.png"));
    Write(file, "antes");
    // The writer puts out part of its data and then reports failure, as an interrupted export
    // would.
    const auto failed = EscribirEntero(file, [](QIODevice& d) {
        d.write("a medias");
        return false;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(Read(file), QByteArray("antes"));
    // Hidden files are listed too, so a leftover temporary file with a dot name would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("imagen.png")});

    // Eight is the byte count: "después" has seven letters and é takes two bytes in UTF-8. The
    // writer thus returns true, and no message comes back.
    EXPECT_FALSE(EscribirEntero(file, [](QIODevice& d) { return d.write("después") == 8; }));
    EXPECT_EQ(Read(file), QByteArray("después"));
}
