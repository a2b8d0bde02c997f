#pragma once
#include "SqlText.h"
#include <QSqlDatabase>
#include <QString>

namespace Brevalo {

TSqlEngine EngineOf(const QSqlDatabase& db);

// Brings the database up to the current schema; the same steps on both engines. Safe to run
// from several connections at once.
void MigrateDatabase(QSqlDatabase db, int upToVersion = 1 << 30);
int SchemaVersion(QSqlDatabase db);

// Creates a new SQLite database file with the current schema.
void CreateSqliteDatabase(const QString& file);

// Text columns that hold pictures (the report shows them), as opposed to other blobs.
bool IsGraphicColumn(const QString& name);

// The surrogate key of the parameter table: assigned by the database, hidden on the client.
inline constexpr char16_t kPasalKey[] = u"IDE_PASA";

} // namespace Brevalo
