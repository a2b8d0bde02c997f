// The schema: migrations, its version and new SQLite databases.
#pragma once
#include "brevalo_server_export.h"
#include "SqlText.h"
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Brevalo {

TSqlEngine EngineOf(const QSqlDatabase& db);

// Brings the database up to the current schema; the same steps on both engines. Safe to run
// from several connections at once.
BREVALO_SERVER_EXPORT void MigrateDatabase(QSqlDatabase db, int upToVersion = 1 << 30);
BREVALO_SERVER_EXPORT int SchemaVersion(QSqlDatabase db);
// The version MigrateDatabase brings a database to.
BREVALO_SERVER_EXPORT int CurrentSchemaVersion();

// Creates a new SQLite database file with the current schema.
BREVALO_SERVER_EXPORT void CreateSqliteDatabase(const QString& file);

// Text columns that hold pictures (the report shows them), as opposed to other blobs.
bool IsGraphicColumn(const QString& name);

// The tables behind the descriptions. On PostgreSQL a statement-level trigger on each of them
// (kLookupTrigger) notifies kLookupChannel when a change commits, so answers read from them may be
// kept until then.
const QStringList& LookupTables();
inline constexpr char kLookupChannel[] = "nmpasal_lookups";
inline constexpr char kLookupTrigger[] = "nmpasal_lookup_changed";

// The surrogate key of the parameter table: assigned by the database, hidden on the client.
inline constexpr char16_t kPasalKey[] = u"IDE_PASA";

}  // namespace Brevalo
