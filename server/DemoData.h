// The demo database on SQLite or PostgreSQL.
#pragma once
#include "brevalo_server_export.h"
#include <QSqlDatabase>
#include <QString>

namespace Brevalo {

struct TDemoResult {
    QString UserCode;
    QString Password;  // the one given, or the generated one; empty when the login was kept
    bool PasswordGenerated = false;
    // PostgreSQL: the login already existed (other databases of the server use it) and kept its
    // password; only the new database's rights were added.
    bool ExistingUser = false;
    int Records = 0;
};

// A password given for the demo user is refused when shorter.
inline constexpr int kMinDemoPassword = 8;

// Fills a database that already has the schema with companies, lookups and parameter records.
// The same seed gives the same data.
BREVALO_SERVER_EXPORT void FillDemoData(QSqlDatabase db, int records, quint32 seed = 20210128);

// A new SQLite file with the schema, the demo data and the demo user. Without a password one is
// generated; it is returned so the caller can show it once. No password is built in. The file
// and the engine's files beside it are its owner's alone.
BREVALO_SERVER_EXPORT TDemoResult CreateDemoDatabase(const QString& file, int records, const QString& password);

// Where a PostgreSQL demo goes, and the administrator who makes it (creates the database when it
// is missing, the schema with the clerks' group role, and the demo user's login role).
struct TPgDemoTarget {
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 5432;
    QString Database;
    QString Admin;
    QString AdminPassword;
};

// The same demo on PostgreSQL: companies, lookups, records and the user DEMO, who logs in with
// its own role, a member of the clerks' group. A login role is cluster-wide: one that exists
// already keeps its password, so a new demo never locks anyone out of another database.
BREVALO_SERVER_EXPORT TDemoResult CreatePgDemoDatabase(const TPgDemoTarget& target, int records,
                                                       const QString& password);

// A PostgreSQL database name the demo accepts: lower-case letters, digits and "_", as an
// identifier needs no quoting.
BREVALO_SERVER_EXPORT bool IsPlainDatabaseName(const QString& name);

// The group role the schema gives clerks on PostgreSQL.
inline constexpr char16_t kClerkRole[] = u"nmpasal_auxiliares";

BREVALO_SERVER_EXPORT QString GeneratePassword();

}  // namespace Brevalo
