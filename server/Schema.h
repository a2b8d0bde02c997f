// The schema: migrations, its version and new SQLite databases.
#pragma once
#include "brevalo_server_export.h"
#include "server/SqlText.h"
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace Brevalo {

// Brings the database up to the current schema; the same steps on both engines. Safe to run
// from several connections at once.
BREVALO_SERVER_EXPORT void MigrateDatabase(QSqlDatabase db, int upToVersion = 1 << 30);
BREVALO_SERVER_EXPORT int SchemaVersion(QSqlDatabase db);
// The version MigrateDatabase brings a database to.
BREVALO_SERVER_EXPORT int CurrentSchemaVersion();

// The statements migration `version` runs on an engine, in order, as it runs them (the steps that
// first look at what the database holds aside). A released migration's statements never change.
BREVALO_SERVER_EXPORT QStringList MigrationStatements(int version, const TSqlDialect& dialect);

// Creates a new SQLite database file with the current schema.
BREVALO_SERVER_EXPORT void CreateSqliteDatabase(const QString& file);

// Text columns that hold pictures (the report shows them), as opposed to other blobs.
bool IsGraphicColumn(const QString& name);

// The lookups behind the descriptions: each provider and the one table it reads. The server keeps
// their answers until the table changes: on PostgreSQL a statement-level trigger on each table
// (kLookupTrigger) notifies kLookupChannel when a change commits. A table added here comes with a
// migration that runs LookupSignalSteps for it, so upgraded and new databases both signal it.
struct TLookupSource {
    const char* Provider;
    const char* Table;
};
BREVALO_SERVER_EXPORT const std::vector<TLookupSource>& LookupSources();
// Their tables, each once, in that order.
BREVALO_SERVER_EXPORT const QStringList& LookupTables();
// What a new lookup table's migration runs on PostgreSQL once the table exists: the clerks may read
// it, and a change to it notifies kLookupChannel.
BREVALO_SERVER_EXPORT std::vector<const char16_t*> LookupSignalSteps(const char* table);
inline constexpr char kLookupChannel[] = "nmpasal_lookups";
inline constexpr char kLookupTrigger[] = "nmpasal_lookup_changed";
// The same for the parameters: other clerks' saves reach the forms that browse them.
inline constexpr char kPasalChannel[] = "nmpasal_parametros";
inline constexpr char kPasalTrigger[] = "nmpasal_parametros_changed";

// On PostgreSQL the database checks the parameters' values itself; its refusals start with this
// text, followed by the clerk's sentence.
inline constexpr char16_t kValueRulePrefix[] = u"NM_PASAL: ";
// From this version on, PostgreSQL writes the parameters' history and records the change sets.
inline constexpr int kDatabaseKeepsHistory = 6;
// From this version on, PostgreSQL links a deleted record's history to the record stored again.
inline constexpr int kDatabaseLinksHistory = 9;
// The owner's function that links a record stored again (its new key, the deleted one's key).
BREVALO_SERVER_EXPORT QString HistoryLinkFunction(const QString& table);

// The parameter in force for one company, group and site on a day (the four values in that order,
// the day as 'yyyy-mm-dd'): the latest record whose novelty day is on or before it, the highest
// key among those of one day. On PostgreSQL it calls NM_PASAL_VIGENTE; on SQLite it is the query.
BREVALO_SERVER_EXPORT QString PasalInForceStatement(const TSqlDialect& dialect);
// The same for every group and site of :P_COD_EMPR on :P_FEC_VIGE: IDE_PASA, COD_GRUN, COD_SEDE,
// with IDE_PASA empty where nothing is in force.
QString PasalInForceListStatement(const TSqlDialect& dialect);
// A read (%1) limited to the rows in force on :P_FEC_VIGE, for every company, group and site.
QString PasalInForceRowsStatement(const TSqlDialect& dialect);
// Every dated record of one group and site (:P_COD_EMPR, :P_COD_GRUN, :P_COD_SEDE) in the order
// they come into force.
QString PasalTimelineStatement(const TSqlDialect& dialect);

// From this version on, NM_PASAL_ANUAL lists the records each yearly update wrote.
inline constexpr int kYearlyUpdateVersion = 10;

// The surrogate key of the parameter table: assigned by the database, hidden on the client.
inline constexpr char16_t kPasalKey[] = u"IDE_PASA";

}  // namespace Brevalo
