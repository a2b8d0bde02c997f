// Released migrations stay as they were released: a database migrated a year ago must hold what
// one migrated today holds, so a change to what the schema needs is a new migration, never an edit.
#include "server/Schema.h"
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <algorithm>

namespace {

using Brevalo::TSqlEngine;

QByteArray Digest(int version, TSqlEngine engine)
{
    const QStringList statements = Brevalo::MigrationStatements(version, Brevalo::SqlDialect(engine));
    return QCryptographicHash::hash(statements.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}

}  // namespace

TEST(ReleasedMigrations, RunTheStatementsTheyWereReleasedWith)
{
    // The first 16 hex digits of the SHA-256 of each migration's statements as run, one per line.
    // A migration joins this table when it is released: add its line with the digests the
    // failure below prints.
    struct TReleased {
        int Version;
        const char* Sqlite;
        const char* PostgreSql;
    };
    static const TReleased released[] = {
        {1, "0df0046a22593702", "b261cb0e7f0f3634"},  {2, "071796dcbc6b6e8a", "0dd02b2106a6cfab"},
        {3, "210953faac4e4e63", "d6caf9501bdab80f"},  {4, "e3b0c44298fc1c14", "2c6e42291469e36d"},
        {5, "120b83087caef834", "a1859d2f4fb8d2d8"},  {6, "e3b0c44298fc1c14", "cbc812c78609d19a"},
        {7, "e3b0c44298fc1c14", "7bf27fa65e082b86"},  {8, "e3b0c44298fc1c14", "cb72509b20117a5e"},
        {9, "e3b0c44298fc1c14", "ed64758f4c9c7aca"},  {10, "b3577380d5e001a2", "9f2ce3f47aa838c9"},
        {11, "e3b0c44298fc1c14", "389dfba91c8e70fc"},
    };
    for (const TReleased& m : released) {
        SCOPED_TRACE(m.Version);
        EXPECT_FALSE(Brevalo::MigrationStatements(m.Version, Brevalo::SqlDialect(TSqlEngine::PostgreSQL)).isEmpty());
        EXPECT_EQ(Digest(m.Version, TSqlEngine::SQLite).toStdString(), m.Sqlite)
            << "migration " << m.Version << " changed on SQLite: a released migration never changes, add a new one";
        EXPECT_EQ(Digest(m.Version, TSqlEngine::PostgreSQL).toStdString(), m.PostgreSql)
            << "migration " << m.Version << " changed on PostgreSQL: a released migration never changes, add a new one";
    }
}

// Every lookup the cache serves is readable by the clerks and has its change trigger from some
// migration, as LookupSignalSteps writes them: the released ones from migrations 2 and 4, a later
// one from its own.
TEST(ReleasedMigrations, EveryLookupTableIsReadableAndSignalledAsANewOneWouldBe)
{
    QStringList all;
    for (int v = 1; v <= Brevalo::CurrentSchemaVersion(); ++v)
        all << Brevalo::MigrationStatements(v, Brevalo::SqlDialect(TSqlEngine::PostgreSQL));
    ASSERT_FALSE(Brevalo::LookupTables().isEmpty());
    for (const QString& table : Brevalo::LookupTables()) {
        SCOPED_TRACE(table.toStdString());
        std::vector<QString> steps;
        for (const char16_t* s : Brevalo::LookupSignalSteps(table.toLatin1().constData()))
            steps.push_back(QString::fromUtf16(s));
        ASSERT_EQ(steps.size(), 3u);
        // The clerks' read: this grant, or the released one that named every table of the time.
        const bool readable = std::any_of(all.begin(), all.end(), [&](const QString& s) {
            return s == steps[0]
                || (s.startsWith(u"GRANT SELECT ON ") && s.endsWith(u" TO nmpasal_auxiliares")
                    && (s.contains(u' ' + table + u',') || s.contains(u' ' + table + u' ')));
        });
        EXPECT_TRUE(readable);
        const qsizetype at = all.indexOf(steps[1]);
        ASSERT_GE(at, 0) << steps[1].toStdString();
        ASSERT_LT(at + 1, all.size());
        EXPECT_EQ(all[at + 1], steps[2]);
    }
}
