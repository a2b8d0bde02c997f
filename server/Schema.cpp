// The schema's migrations, the same steps on SQLite and PostgreSQL, and the checks before them.
#include "server/Schema.h"
#include "server/EngineErrors.h"
#include "platform/sysutils/Exception.h"
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <deque>
#include <mutex>
#include <functional>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/sysutils/SysUtils.h"

namespace Brevalo {

namespace {

struct TMigration {
    int Version;
    std::vector<const char16_t*> Statements;
    // Runs before the statements, for steps that depend on what the database holds.
    void (*Before)(QSqlDatabase&, const TSqlDialect&) = nullptr;
    TEngineSteps EngineOnly{};
};

std::vector<const char16_t*> LookupChangeSignal();
std::vector<const char16_t*> PasalChangeSignal();
void RebuildPasalWithoutConstraints(QSqlDatabase& db, const TSqlDialect& dialect);
void Run(QSqlDatabase& db, const QString& sql);
std::vector<const char16_t*> DatabaseKeepsTheRules();
std::vector<const char16_t*> HistoryFollowsTheRecord();
std::vector<const char16_t*> HistoryOfOneChangedField();

const std::vector<TMigration>& Migrations()
{
    static const std::vector<TMigration> list = {
        {1,
         {
             u"CREATE TABLE NM_PASAL ("
             u" ACT_USUA VARCHAR(8), ACT_HORA {TS}, ACT_ESTA CHAR(1),"
             u" COD_EMPR SMALLINT, COD_GRUN SMALLINT, COD_SEDE SMALLINT,"
             u" VAL_SREM CHAR(1), PAI_SREM SMALLINT, DTO_SREM SMALLINT, MPI_SREM SMALLINT,"
             u" VAL_SRFA CHAR(1), PAI_SRFA SMALLINT, DTO_SRFA SMALLINT, MPI_SRFA SMALLINT,"
             u" VAL_NOVE CHAR(1), COD_MODD VARCHAR(6), VAL_SUBS {DOUBLE}, COD_CONC SMALLINT,"
             u" FEC_NOVE {TS}, RMT_PASA SMALLINT,"
             u" IDE_PASA {KEY})",
             u"CREATE INDEX NM_PASAL_EMPR ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE)",
             u"CREATE TABLE NM_GRUNO (COD_EMPR SMALLINT NOT NULL, COD_GRUN SMALLINT NOT NULL,"
             u" NOM_GRUN VARCHAR(25), PRIMARY KEY (COD_EMPR, COD_GRUN))",
             u"CREATE TABLE NM_SEDES (COD_EMPR SMALLINT NOT NULL, COD_SEDE SMALLINT NOT NULL,"
             u" NOM_SEDE VARCHAR(50), PRIMARY KEY (COD_EMPR, COD_SEDE))",
             u"CREATE TABLE NM_MODDI (COD_EMPR SMALLINT NOT NULL, COD_MODD VARCHAR(6) NOT NULL,"
             u" NOM_MODD VARCHAR(50), PRIMARY KEY (COD_EMPR, COD_MODD))",
             u"CREATE TABLE NM_CONCE (COD_EMPR SMALLINT NOT NULL, COD_CONC SMALLINT NOT NULL,"
             u" NOM_CONC VARCHAR(40), PRIMARY KEY (COD_EMPR, COD_CONC))",
             u"CREATE TABLE GN_PAISE (COD_PAIS SMALLINT NOT NULL PRIMARY KEY, NOM_PAIS VARCHAR(40))",
             // Departments are the rows with municipality 0.
             u"CREATE TABLE GN_DIVIP (COD_PAIS SMALLINT NOT NULL, COD_DPTO SMALLINT NOT NULL,"
             u" COD_MPIO SMALLINT NOT NULL, NOM_MPIO VARCHAR(30), PRIMARY KEY (COD_PAIS, COD_DPTO, COD_MPIO))",
             u"CREATE TABLE GN_EMPRE (COD_EMPR SMALLINT NOT NULL PRIMARY KEY, INI_EMPR VARCHAR(10),"
             u" NOM_EMPR VARCHAR(80), BMP_REPO {BLOB}, NIT_EMPR VARCHAR(20), PAI_EMPR SMALLINT)",
             // CLA_USUA holds a salted slow hash, never the password.
             u"CREATE TABLE GN_USUAR (COD_USUA VARCHAR(8) NOT NULL PRIMARY KEY, NOM_USUA VARCHAR(60),"
             u" COD_EMPR SMALLINT, TIP_USUA VARCHAR(2), CLA_USUA VARCHAR(200))",
             u"CREATE TABLE GN_UEMPR (COD_USUA VARCHAR(8) NOT NULL, COD_EMPR SMALLINT NOT NULL,"
             u" PRIMARY KEY (COD_USUA, COD_EMPR))",
             u"CREATE TABLE GN_PROGR (COD_PROG VARCHAR(30) NOT NULL PRIMARY KEY, NOM_PROG VARCHAR(80),"
             u" PAT_PROG VARCHAR(255))",
             u"CREATE TABLE GN_NOTAS (IDE_NOTA {KEY}, NOM_FORM VARCHAR(30), NOM_CAMP VARCHAR(30),"
             u" VAL_LLAV VARCHAR(100), COD_EMPR SMALLINT, COD_USUA VARCHAR(8), FEC_NOTA {TS},"
             u" TXT_NOTA VARCHAR(2000))",
             u"CREATE INDEX GN_NOTAS_LLAV ON GN_NOTAS (NOM_FORM, NOM_CAMP, VAL_LLAV)",
             u"CREATE TABLE GN_ERROR (COD_ERRO INTEGER NOT NULL PRIMARY KEY, DES_ERRO VARCHAR(200))",
         }},
        // The applied change sets make a save that was cut off safe to repeat. The parameters' own
        // rules came here once as constraints that refused databases holding older rows; they are
        // in version 5 now, binding new writes only.
        {2,
         {
             u"CREATE TABLE GN_CAMBI (ID_CAMB VARCHAR(40) NOT NULL PRIMARY KEY, NOM_PROV VARCHAR(40),"
             u" COD_USUA VARCHAR(63), FEC_CAMB {TS}, LLA_CAMB TEXT)",
         },
         nullptr,
         {{},
          {
              // Clerks: read the lookups, write the parameters and notes, nothing else. Roles belong to
              // the whole cluster, so another database may have made it already.
              u"DO $$ BEGIN CREATE ROLE nmpasal_auxiliares NOLOGIN;"
              u" EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$",
              u"REVOKE ALL ON ALL TABLES IN SCHEMA public FROM nmpasal_auxiliares",
              u"GRANT SELECT ON NM_GRUNO, NM_SEDES, NM_MODDI, NM_CONCE, GN_PAISE, GN_DIVIP, GN_EMPRE, GN_UEMPR, GN_PROGR,"
              u" GN_ERROR, GN_VERSI TO nmpasal_auxiliares",
              u"GRANT SELECT, INSERT, UPDATE, DELETE ON NM_PASAL, GN_NOTAS TO nmpasal_auxiliares",
              u"GRANT SELECT (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) ON GN_USUAR TO nmpasal_auxiliares",
              u"GRANT SELECT, INSERT ON GN_CAMBI TO nmpasal_auxiliares",
          }}},
        // The history of every change, field by field, written with the change. Nobody rewrites
        // it: clerks may only add and read (only read from version 6 on), and triggers refuse
        // changing or deleting its rows even to the owner.
        {3,
         {
             u"CREATE TABLE GN_AUDIT (IDE_AUDI {KEY}, NOM_TABL VARCHAR(30) NOT NULL, LLA_REGI VARCHAR(60) NOT NULL,"
             u" NOM_CAMP VARCHAR(30) NOT NULL, VAL_ANTE VARCHAR(2000), VAL_NUEV VARCHAR(2000), COD_USUA VARCHAR(63),"
             u" FEC_AUDI {TS} NOT NULL, ACC_AUDI CHAR(1) NOT NULL CONSTRAINT GN_AUDIT_ACCI CHECK (ACC_AUDI IN ('A', 'M', 'E')))",
             u"CREATE INDEX GN_AUDIT_REGI ON GN_AUDIT (NOM_TABL, LLA_REGI)",
         },
         nullptr,
         {{
              u"CREATE TRIGGER GN_AUDIT_NO_MODIFICA BEFORE UPDATE ON GN_AUDIT"
              u" BEGIN SELECT RAISE(ABORT, 'El historial de cambios no se puede modificar'); END",
              u"CREATE TRIGGER GN_AUDIT_NO_BORRA BEFORE DELETE ON GN_AUDIT"
              u" BEGIN SELECT RAISE(ABORT, 'El historial de cambios no se puede borrar'); END",
          },
          {
              u"CREATE OR REPLACE FUNCTION gn_audit_inmutable() RETURNS trigger LANGUAGE plpgsql AS $$"
              u" BEGIN RAISE EXCEPTION 'El historial de cambios no se puede modificar ni borrar' USING ERRCODE = '42501'; END $$",
              u"CREATE TRIGGER GN_AUDIT_INMUTABLE BEFORE UPDATE OR DELETE ON GN_AUDIT FOR EACH ROW EXECUTE FUNCTION gn_audit_inmutable()",
              u"CREATE TRIGGER GN_AUDIT_SIN_TRUNCATE BEFORE TRUNCATE ON GN_AUDIT FOR EACH STATEMENT EXECUTE FUNCTION gn_audit_inmutable()",
              u"REVOKE ALL ON GN_AUDIT FROM nmpasal_auxiliares",
              u"GRANT SELECT, INSERT ON GN_AUDIT TO nmpasal_auxiliares",
          }}},
        // PostgreSQL tells every listening session when a lookup table's change commits; SQLite's
        // data version needs nothing in the schema.
        {4, {}, nullptr, {{}, LookupChangeSignal()}},
        // The parameters' rules bind what is written from now on and never stored rows, the same on
        // both engines: a new record has its group, site and novelty date, and a change does not
        // take them away. Codes and the one-per-day key are checked by the server for the rows it
        // writes; the database refuses neither unknown codes nor deletes in the lookup tables,
        // which the suite's other programs make.
        {5,
         {},
         RebuildPasalWithoutConstraints,
         {{
              // The server's key check and the list of records to mend find a day's records here.
              u"DROP INDEX IF EXISTS NM_PASAL_EMPR",
              u"DROP INDEX IF EXISTS NM_PASAL_LLAVE",
              u"CREATE INDEX NM_PASAL_DIA ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, date(FEC_NOVE))",
              u"CREATE TRIGGER NM_PASAL_REQUERIDOS_NUEVO BEFORE INSERT ON NM_PASAL BEGIN"
              u" SELECT RAISE(ABORT, 'Falta el grupo de nómina') WHERE NEW.COD_GRUN IS NULL;"
              u" SELECT RAISE(ABORT, 'Falta la sede') WHERE NEW.COD_SEDE IS NULL;"
              u" SELECT RAISE(ABORT, 'Falta la fecha de novedad') WHERE NEW.FEC_NOVE IS NULL; END",
              u"CREATE TRIGGER NM_PASAL_REQUERIDOS_CAMBIO BEFORE UPDATE OF COD_GRUN, COD_SEDE, FEC_NOVE ON NM_PASAL BEGIN"
              u" SELECT RAISE(ABORT, 'Falta el grupo de nómina') WHERE NEW.COD_GRUN IS NULL AND OLD.COD_GRUN IS NOT NULL;"
              u" SELECT RAISE(ABORT, 'Falta la sede') WHERE NEW.COD_SEDE IS NULL AND OLD.COD_SEDE IS NOT NULL;"
              u" SELECT RAISE(ABORT, 'Falta la fecha de novedad') WHERE NEW.FEC_NOVE IS NULL AND OLD.FEC_NOVE IS NOT NULL;"
              u" END",
          },
          {
              // What was never there is no news: the IF EXISTS steps would say so for every database.
              u"SET LOCAL client_min_messages = warning",
              // Metadata only: no stored row is read or rewritten.
              u"ALTER TABLE NM_PASAL ALTER COLUMN COD_GRUN DROP NOT NULL, ALTER COLUMN COD_SEDE DROP NOT NULL,"
              u" ALTER COLUMN FEC_NOVE DROP NOT NULL, DROP CONSTRAINT IF EXISTS NM_PASAL_GRUN,"
              u" DROP CONSTRAINT IF EXISTS NM_PASAL_SEDE, DROP CONSTRAINT IF EXISTS NM_PASAL_MODD,"
              u" DROP CONSTRAINT IF EXISTS NM_PASAL_CONC",
              u"DROP INDEX IF EXISTS NM_PASAL_LLAVE",
              u"DROP INDEX IF EXISTS NM_PASAL_EMPR",
              u"CREATE INDEX NM_PASAL_DIA ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, CAST(FEC_NOVE AS DATE))",
              // A check constraint, even NOT VALID, is tested again at every update of a row, so a
              // record stored without its group could not change its amount: the trigger sees OLD.
              u"CREATE OR REPLACE FUNCTION nm_pasal_requeridos() RETURNS trigger LANGUAGE plpgsql"
              u" SET search_path = pg_catalog AS $$ BEGIN"
              u" IF NEW.cod_grun IS NULL AND (TG_OP = 'INSERT' OR OLD.cod_grun IS NOT NULL) THEN"
              u" RAISE EXCEPTION 'Falta el grupo de nómina' USING ERRCODE = '23502'; END IF;"
              u" IF NEW.cod_sede IS NULL AND (TG_OP = 'INSERT' OR OLD.cod_sede IS NOT NULL) THEN"
              u" RAISE EXCEPTION 'Falta la sede' USING ERRCODE = '23502'; END IF;"
              u" IF NEW.fec_nove IS NULL AND (TG_OP = 'INSERT' OR OLD.fec_nove IS NOT NULL) THEN"
              u" RAISE EXCEPTION 'Falta la fecha de novedad' USING ERRCODE = '23502'; END IF;"
              u" RETURN NEW; END $$",
              u"CREATE TRIGGER NM_PASAL_REQUERIDOS BEFORE INSERT OR UPDATE ON NM_PASAL FOR EACH ROW"
              u" EXECUTE FUNCTION nm_pasal_requeridos()",
          }}},
        // PostgreSQL checks the values and writes the history itself, whoever writes: clerks only
        // reach the history and the change sets through the owner's functions. SQLite's file
        // belongs to whoever can write it; the server keeps doing both there.
        {6, {}, nullptr, {{}, DatabaseKeepsTheRules()}},
        // The parameter in force on a day, for the payroll and the rest of the suite. SQLite keeps
        // no functions: its statement (PasalInForceStatement) is one seek in NM_PASAL_DIA, whose
        // rows end in the key. PostgreSQL's index rows do not, so the tie on one day needs its own.
        {7,
         {},
         nullptr,
         {{},
          {
              u"CREATE INDEX NM_PASAL_VIGE ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, CAST(FEC_NOVE AS DATE), IDE_PASA)",
              // Plain SQL, STABLE and without settings of its own, so that the planner inlines it
              // into the caller's statement and keeps the seek.
              u"CREATE FUNCTION NM_PASAL_VIGENTE(p_empresa integer, p_grupo integer, p_sede integer, p_fecha date)"
              u" RETURNS SETOF NM_PASAL LANGUAGE sql STABLE ROWS 1 AS $$ SELECT p.* FROM NM_PASAL p"
              u" WHERE p.COD_EMPR = p_empresa AND p.COD_GRUN = p_grupo AND p.COD_SEDE = p_sede"
              u" AND CAST(p.FEC_NOVE AS DATE) <= p_fecha ORDER BY CAST(p.FEC_NOVE AS DATE) DESC, p.IDE_PASA DESC"
              u" LIMIT 1 $$",
              u"REVOKE ALL ON FUNCTION NM_PASAL_VIGENTE(integer, integer, integer, date) FROM PUBLIC",
              u"GRANT EXECUTE ON FUNCTION NM_PASAL_VIGENTE(integer, integer, integer, date) TO nmpasal_auxiliares",
          }}},
        // PostgreSQL tells the forms that browse the parameters when another session's save
        // commits; SQLite's data version needs nothing in the schema.
        {8, {}, nullptr, {{}, PasalChangeSignal()}},
        // A deleted record stored again under a new key: its history names the old key, so it
        // reads back whole. SQLite's server writes the same row itself.
        {9, {}, nullptr, {{}, HistoryFollowsTheRecord()}},
        // Which records each yearly update wrote, with the amount before, so the last one can be
        // undone while nobody changed them since. Written in the update's own transaction.
        {kYearlyUpdateVersion,
         {
             u"CREATE TABLE NM_PASAL_ANUAL (IDE_ANUA {KEY}, ID_CAMB VARCHAR(40) NOT NULL, COD_EMPR SMALLINT,"
             u" FEC_NOVE {TS}, IDE_PASA INTEGER NOT NULL, ACC_ANUA CHAR(1) NOT NULL, VAL_ANTE {DOUBLE},"
             u" VAL_NUEV {DOUBLE}, ACT_HORA {TS}, COD_USUA VARCHAR(63), ID_DESH VARCHAR(40))",
             u"CREATE INDEX NM_PASAL_ANUAL_EMPR ON NM_PASAL_ANUAL (COD_EMPR, ID_DESH)",
             u"CREATE INDEX NM_PASAL_ANUAL_REGI ON NM_PASAL_ANUAL (IDE_PASA)",
         },
         nullptr,
         {{},
          {
              u"REVOKE ALL ON NM_PASAL_ANUAL FROM nmpasal_auxiliares",
              u"GRANT SELECT, INSERT ON NM_PASAL_ANUAL TO nmpasal_auxiliares",
              u"GRANT UPDATE (ID_DESH) ON NM_PASAL_ANUAL TO nmpasal_auxiliares",
          }}},
        // PostgreSQL: a change of one field writes its history row with a statement of its own,
        // which costs a fraction of the statement over every field; the rows are the same.
        {11, {}, nullptr, {{}, HistoryOfOneChangedField()}},
    };
    return list;
}

// Released migrations' statements are written out as they ran, never built from today's lists: a
// database migrated then must match one migrated now, and a lookup table or column added later
// comes with a migration of its own.

// As the lookup tables' signal: owned by whoever migrates, notifying needs no right.
std::vector<const char16_t*> PasalChangeSignal()
{
    return {
        u"CREATE OR REPLACE FUNCTION nmpasal_parametros_changed() RETURNS trigger LANGUAGE plpgsql SET"
        u" search_path = pg_catalog AS $$ BEGIN PERFORM pg_notify('nmpasal_parametros', TG_TABLE_NAME);"
        u" RETURN NULL; END $$",
        u"CREATE TRIGGER nmpasal_parametros_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON"
        u" NM_PASAL FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_parametros_changed()",
        u"ALTER TABLE NM_PASAL ENABLE ALWAYS TRIGGER nmpasal_parametros_changed",
    };
}

// One statement-level trigger per lookup table of the time (LookupSignalSteps writes the same for a
// table added later), owned by whoever migrates: clerks need no grant to listen. ENABLE ALWAYS: a
// session replicating with session_replication_role = replica still notifies.
std::vector<const char16_t*> LookupChangeSignal()
{
    return {
        u"CREATE OR REPLACE FUNCTION nmpasal_lookup_changed() RETURNS trigger LANGUAGE plpgsql SET"
        u" search_path = pg_catalog AS $$ BEGIN PERFORM pg_notify('nmpasal_lookups', TG_TABLE_NAME);"
        u" RETURN NULL; END $$",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON NM_GRUNO"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE NM_GRUNO ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON NM_SEDES"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE NM_SEDES ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON NM_MODDI"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE NM_MODDI ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON NM_CONCE"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE NM_CONCE ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON GN_PAISE"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE GN_PAISE ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
        u"CREATE TRIGGER nmpasal_lookup_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON GN_DIVIP"
        u" FOR EACH STATEMENT EXECUTE FUNCTION nmpasal_lookup_changed()",
        u"ALTER TABLE GN_DIVIP ENABLE ALWAYS TRIGGER nmpasal_lookup_changed",
    };
}

// Databases that took the parameters' rules as constraints (NOT NULL, foreign keys, a unique
// index) get the table as version 1 made it, rows and keys as they were; SQLite changes
// constraints only by building the table again. Others keep their table untouched.
void RebuildPasalWithoutConstraints(QSqlDatabase& db, const TSqlDialect& dialect)
{
    if (!dialect.RebuildsForConstraints())
        return;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'NM_PASAL'"))
        || !q.next())
        return;
    const QString sql = q.value(0).toString();
    q.finish();
    if (!sql.contains(u"REFERENCES", Qt::CaseInsensitive) && !sql.contains(u"NOT NULL", Qt::CaseInsensitive))
        return;
    const char16_t* steps[] = {
        u"CREATE TABLE NM_PASAL_NUEVA ("
        u" ACT_USUA VARCHAR(8), ACT_HORA {TS}, ACT_ESTA CHAR(1),"
        u" COD_EMPR SMALLINT, COD_GRUN SMALLINT, COD_SEDE SMALLINT,"
        u" VAL_SREM CHAR(1), PAI_SREM SMALLINT, DTO_SREM SMALLINT, MPI_SREM SMALLINT,"
        u" VAL_SRFA CHAR(1), PAI_SRFA SMALLINT, DTO_SRFA SMALLINT, MPI_SRFA SMALLINT,"
        u" VAL_NOVE CHAR(1), COD_MODD VARCHAR(6), VAL_SUBS {DOUBLE}, COD_CONC SMALLINT,"
        u" FEC_NOVE {TS}, RMT_PASA SMALLINT,"
        u" IDE_PASA {KEY})",
        u"INSERT INTO NM_PASAL_NUEVA SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
        u" PAI_SREM, DTO_SREM, MPI_SREM, VAL_SRFA, PAI_SRFA, DTO_SRFA, MPI_SRFA, VAL_NOVE, COD_MODD, VAL_SUBS,"
        u" COD_CONC, FEC_NOVE, RMT_PASA, IDE_PASA FROM NM_PASAL",
        // Keys of deleted records are not handed out again.
        u"UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'NM_PASAL')"
        u" WHERE name = 'NM_PASAL_NUEVA' AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'NM_PASAL')"
        u" AND seq < (SELECT seq FROM sqlite_sequence WHERE name = 'NM_PASAL')",
        u"DROP TABLE NM_PASAL",
        u"ALTER TABLE NM_PASAL_NUEVA RENAME TO NM_PASAL",
    };
    for (const char16_t* s : steps)
        Run(db, dialect.TypeWords(QString::fromUtf16(s)));
}

// The clerk's code on the suite's users table when the login role is one, else the login itself:
// the history names who is connected, never what a statement claims. Only the values a write touches
// are checked, so a stored row from before these rules stays as it is and can still be edited in its
// other fields; NaN is above every number for PostgreSQL, so the amount's upper bound refuses it too.
// One history row per field a write changed, by an owner's function a clerk can neither skip nor
// bypass, with the amount's text as the server wrote it (15 digits) and the clock of the one who set
// the schema up. The change sets' lookup waits for an apply of the same identifier still in flight.
// Functions that run as the owner see only the schema's own tables and the catalog, and only the
// clerks' group (and the owner) may connect.
std::vector<const char16_t*> DatabaseKeepsTheRules()
{
    return {
        u"CREATE OR REPLACE FUNCTION nmpasal_usuario() RETURNS varchar LANGUAGE plpgsql STABLE AS $$ BEGIN"
        u" RETURN COALESCE((SELECT u.COD_USUA FROM GN_USUAR u WHERE u.COD_USUA ="
        u" upper(session_user::text)), session_user::text); END $$",
        u"REVOKE ALL ON FUNCTION nmpasal_usuario() FROM PUBLIC",
        u"CREATE OR REPLACE FUNCTION nmpasal_reglas() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE nuevo"
        u" boolean := TG_OP = 'INSERT'; BEGIN IF (nuevo OR NEW.VAL_SREM IS DISTINCT FROM OLD.VAL_SREM) AND"
        u" NEW.VAL_SREM NOT IN ('A', 'S', 'N') THEN  RAISE EXCEPTION USING ERRCODE = '23514', MESSAGE ="
        u" format('NM_PASAL: La validación de la residencia del empleado debe ser A (no aplica), S (sí) o"
        u" N (no), no «%s».', NEW.VAL_SREM); END IF; IF (nuevo OR NEW.VAL_SRFA IS DISTINCT FROM"
        u" OLD.VAL_SRFA) AND NEW.VAL_SRFA NOT IN ('A', 'S', 'N') THEN  RAISE EXCEPTION USING ERRCODE ="
        u" '23514', MESSAGE = format('NM_PASAL: La validación de la residencia de la familia debe ser A"
        u" (no aplica), S (sí) o N (no), no «%s».', NEW.VAL_SRFA); END IF; IF (nuevo OR NEW.VAL_NOVE IS"
        u" DISTINCT FROM OLD.VAL_NOVE) AND NEW.VAL_NOVE NOT IN ('S', 'N') THEN  RAISE EXCEPTION USING"
        u" ERRCODE = '23514', MESSAGE = format('NM_PASAL: La validación de la novedad debe ser S (sí) o N"
        u" (no), no «%s».', NEW.VAL_NOVE); END IF; IF (nuevo OR NEW.ACT_ESTA IS DISTINCT FROM"
        u" OLD.ACT_ESTA) AND NEW.ACT_ESTA NOT IN ('A', 'M') THEN  RAISE EXCEPTION USING ERRCODE = '23514',"
        u" MESSAGE = format('NM_PASAL: El estado del registro debe ser A (adicionado) o M (modificado), no"
        u" «%s».', NEW.ACT_ESTA); END IF; IF (nuevo OR NEW.VAL_SUBS IS DISTINCT FROM OLD.VAL_SUBS) AND NOT"
        u" (NEW.VAL_SUBS >= 0 AND NEW.VAL_SUBS <= 9999999999999.99) THEN RAISE EXCEPTION USING ERRCODE ="
        u" '23514', MESSAGE = format('NM_PASAL: El valor del subsidio debe estar entre 0 y"
        u" 9.999.999.999.999,99, no %s.', NEW.VAL_SUBS); END IF; RETURN NEW; END $$",
        u"CREATE TRIGGER nmpasal_reglas BEFORE INSERT OR UPDATE ON NM_PASAL FOR EACH ROW EXECUTE FUNCTION"
        u" nmpasal_reglas()",
        u"CREATE OR REPLACE FUNCTION nmpasal_historial_nm_pasal() RETURNS trigger LANGUAGE plpgsql"
        u" SECURITY DEFINER AS $$ DECLARE antes text[]; despues text[]; llave text; accion char(1); BEGIN"
        u" IF TG_OP = 'INSERT' THEN accion := 'A'; ELSIF TG_OP = 'UPDATE' THEN accion := 'M'; ELSE accion"
        u" := 'E'; END IF; IF TG_OP <> 'INSERT' THEN antes := ARRAY[OLD.COD_EMPR::text,"
        u" OLD.COD_GRUN::text, OLD.COD_SEDE::text, left(OLD.VAL_SREM::text, 2000), OLD.PAI_SREM::text,"
        u" OLD.DTO_SREM::text, OLD.MPI_SREM::text, left(OLD.VAL_SRFA::text, 2000), OLD.PAI_SRFA::text,"
        u" OLD.DTO_SRFA::text, OLD.MPI_SRFA::text, left(OLD.VAL_NOVE::text, 2000),"
        u" left(OLD.COD_MODD::text, 2000), OLD.VAL_SUBS::text, OLD.COD_CONC::text, to_char(OLD.FEC_NOVE,"
        u" 'YYYY-MM-DD HH24:MI:SS.MS'), OLD.RMT_PASA::text]; llave := OLD.IDE_PASA::text; END IF; IF TG_OP"
        u" <> 'DELETE' THEN despues := ARRAY[NEW.COD_EMPR::text, NEW.COD_GRUN::text, NEW.COD_SEDE::text,"
        u" left(NEW.VAL_SREM::text, 2000), NEW.PAI_SREM::text, NEW.DTO_SREM::text, NEW.MPI_SREM::text,"
        u" left(NEW.VAL_SRFA::text, 2000), NEW.PAI_SRFA::text, NEW.DTO_SRFA::text, NEW.MPI_SRFA::text,"
        u" left(NEW.VAL_NOVE::text, 2000), left(NEW.COD_MODD::text, 2000), NEW.VAL_SUBS::text,"
        u" NEW.COD_CONC::text, to_char(NEW.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS'), NEW.RMT_PASA::text];"
        u" llave := NEW.IDE_PASA::text; END IF; INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP,"
        u" VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) SELECT 'NM_PASAL', llave, c.campo, c.antes,"
        u" c.despues, nmpasal_usuario(), localtimestamp(3), accion FROM unnest(ARRAY['COD_EMPR',"
        u" 'COD_GRUN', 'COD_SEDE', 'VAL_SREM', 'PAI_SREM', 'DTO_SREM', 'MPI_SREM', 'VAL_SRFA', 'PAI_SRFA',"
        u" 'DTO_SRFA', 'MPI_SRFA', 'VAL_NOVE', 'COD_MODD', 'VAL_SUBS', 'COD_CONC', 'FEC_NOVE',"
        u" 'RMT_PASA'], antes, despues) WITH ORDINALITY AS c(campo, antes, despues, orden) WHERE (c.antes"
        u" IS NOT NULL OR c.despues IS NOT NULL) AND (accion <> 'M' OR c.antes IS DISTINCT FROM c.despues)"
        u" ORDER BY c.orden; RETURN NULL; END $$",
        u"ALTER FUNCTION nmpasal_historial_nm_pasal() SET extra_float_digits = 0",
        u"ALTER FUNCTION nmpasal_historial_nm_pasal() SET TimeZone FROM CURRENT",
        u"CREATE TRIGGER nmpasal_historial_nm_pasal AFTER INSERT OR UPDATE OR DELETE ON NM_PASAL FOR EACH"
        u" ROW EXECUTE FUNCTION nmpasal_historial_nm_pasal()",
        u"ALTER TABLE NM_PASAL ENABLE ALWAYS TRIGGER nmpasal_historial_nm_pasal",
        u"CREATE OR REPLACE FUNCTION nmpasal_historial_gn_notas() RETURNS trigger LANGUAGE plpgsql"
        u" SECURITY DEFINER AS $$ DECLARE antes text[]; despues text[]; llave text; accion char(1); BEGIN"
        u" IF TG_OP = 'INSERT' THEN accion := 'A'; ELSIF TG_OP = 'UPDATE' THEN accion := 'M'; ELSE accion"
        u" := 'E'; END IF; IF TG_OP <> 'INSERT' THEN antes := ARRAY[left(OLD.NOM_FORM::text, 2000),"
        u" left(OLD.NOM_CAMP::text, 2000), left(OLD.VAL_LLAV::text, 2000), OLD.COD_EMPR::text,"
        u" left(OLD.COD_USUA::text, 2000), to_char(OLD.FEC_NOTA, 'YYYY-MM-DD HH24:MI:SS.MS'),"
        u" left(OLD.TXT_NOTA::text, 2000)]; llave := OLD.IDE_NOTA::text; END IF; IF TG_OP <> 'DELETE' THEN"
        u" despues := ARRAY[left(NEW.NOM_FORM::text, 2000), left(NEW.NOM_CAMP::text, 2000),"
        u" left(NEW.VAL_LLAV::text, 2000), NEW.COD_EMPR::text, left(NEW.COD_USUA::text, 2000),"
        u" to_char(NEW.FEC_NOTA, 'YYYY-MM-DD HH24:MI:SS.MS'), left(NEW.TXT_NOTA::text, 2000)]; llave :="
        u" NEW.IDE_NOTA::text; END IF; INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE,"
        u" VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) SELECT 'GN_NOTAS', llave, c.campo, c.antes, c.despues,"
        u" nmpasal_usuario(), localtimestamp(3), accion FROM unnest(ARRAY['NOM_FORM', 'NOM_CAMP',"
        u" 'VAL_LLAV', 'COD_EMPR', 'COD_USUA', 'FEC_NOTA', 'TXT_NOTA'], antes, despues) WITH ORDINALITY AS"
        u" c(campo, antes, despues, orden) WHERE (c.antes IS NOT NULL OR c.despues IS NOT NULL) AND"
        u" (accion <> 'M' OR c.antes IS DISTINCT FROM c.despues) ORDER BY c.orden; RETURN NULL; END $$",
        u"ALTER FUNCTION nmpasal_historial_gn_notas() SET extra_float_digits = 0",
        u"ALTER FUNCTION nmpasal_historial_gn_notas() SET TimeZone FROM CURRENT",
        u"CREATE TRIGGER nmpasal_historial_gn_notas AFTER INSERT OR UPDATE OR DELETE ON GN_NOTAS FOR EACH"
        u" ROW EXECUTE FUNCTION nmpasal_historial_gn_notas()",
        u"ALTER TABLE GN_NOTAS ENABLE ALWAYS TRIGGER nmpasal_historial_gn_notas",
        u"ALTER TABLE NM_PASAL ENABLE ALWAYS TRIGGER nmpasal_reglas",
        u"CREATE OR REPLACE FUNCTION nmpasal_buscar_cambio(p_id varchar) RETURNS SETOF text LANGUAGE"
        u" plpgsql SECURITY DEFINER AS $$ BEGIN PERFORM pg_advisory_xact_lock(727402, hashtext(p_id));"
        u" RETURN QUERY SELECT COALESCE(c.LLA_CAMB, '') FROM GN_CAMBI c WHERE c.ID_CAMB = p_id AND"
        u" c.COD_USUA = nmpasal_usuario(); END $$",
        u"CREATE OR REPLACE FUNCTION nmpasal_anotar_cambio(p_id varchar, p_proveedor varchar, p_llaves"
        u" text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN INSERT INTO GN_CAMBI (ID_CAMB,"
        u" NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB) VALUES (p_id, p_proveedor, nmpasal_usuario(),"
        u" localtimestamp(3), p_llaves); END $$",
        u"ALTER FUNCTION nmpasal_anotar_cambio(varchar, varchar, text) SET TimeZone FROM CURRENT",
        u"DO $$ DECLARE f text; BEGIN FOREACH f IN ARRAY ARRAY['nmpasal_reglas()',"
        u" 'nmpasal_historial_nm_pasal()', 'nmpasal_historial_gn_notas()',"
        u" 'nmpasal_buscar_cambio(varchar)', 'nmpasal_anotar_cambio(varchar, varchar, text)'] LOOP EXECUTE"
        u" format('ALTER FUNCTION %s SET search_path = pg_catalog, %I, pg_temp', f, current_schema());"
        u" EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f); END LOOP; END $$",
        u"GRANT EXECUTE ON FUNCTION nmpasal_buscar_cambio(varchar), nmpasal_anotar_cambio(varchar,"
        u" varchar, text) TO nmpasal_auxiliares",
        u"REVOKE ALL ON GN_AUDIT, GN_CAMBI FROM nmpasal_auxiliares",
        u"GRANT SELECT ON GN_AUDIT TO nmpasal_auxiliares",
        u"DO $$ BEGIN EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database()); EXECUTE"
        u" format('GRANT CONNECT ON DATABASE %I TO nmpasal_auxiliares', current_database()); END $$",
    };
}

// One owner's function per audited table: it adds the link only when the old key's record was
// deleted, is not in the table any more and was not taken up before, and the new one is there, so
// a clerk can call it but cannot tie one record's history to another's. Two clerks taking up the
// same deleted record wait for each other on the advisory lock.
std::vector<const char16_t*> HistoryFollowsTheRecord()
{
    return {
        u"CREATE FUNCTION nmpasal_enlazar_nm_pasal(p_llave bigint, p_anterior bigint) RETURNS boolean"
        u" LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN IF p_llave IS NULL OR p_anterior IS NULL OR"
        u" p_llave = p_anterior OR NOT EXISTS (SELECT 1 FROM NM_PASAL WHERE IDE_PASA = p_llave) OR EXISTS"
        u" (SELECT 1 FROM NM_PASAL WHERE IDE_PASA = p_anterior) OR NOT EXISTS (SELECT 1 FROM GN_AUDIT"
        u" WHERE NOM_TABL = 'NM_PASAL' AND LLA_REGI = p_anterior::text AND ACC_AUDI = 'E') OR EXISTS"
        u" (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = 'NM_PASAL' AND NOM_CAMP = 'IDE_PASA' AND ACC_AUDI ="
        u" 'A' AND (VAL_ANTE = p_anterior::text OR LLA_REGI = p_llave::text)) THEN RETURN false; END IF;"
        u" PERFORM pg_advisory_xact_lock(727403, hashtext('NM_PASAL' || p_anterior::text)); IF EXISTS"
        u" (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = 'NM_PASAL' AND NOM_CAMP = 'IDE_PASA' AND ACC_AUDI ="
        u" 'A' AND VAL_ANTE = p_anterior::text) THEN RETURN false; END IF; INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL',"
        u" p_llave::text, 'IDE_PASA', p_anterior::text, p_llave::text, nmpasal_usuario(),"
        u" localtimestamp(3), 'A'); RETURN true; END $$",
        u"ALTER FUNCTION nmpasal_enlazar_nm_pasal(bigint, bigint) SET TimeZone FROM CURRENT",
        u"DO $$ BEGIN EXECUTE format('ALTER FUNCTION nmpasal_enlazar_nm_pasal(bigint, bigint) SET"
        u" search_path = pg_catalog, %I, pg_temp', current_schema()); END $$",
        u"REVOKE ALL ON FUNCTION nmpasal_enlazar_nm_pasal(bigint, bigint) FROM PUBLIC",
        u"GRANT EXECUTE ON FUNCTION nmpasal_enlazar_nm_pasal(bigint, bigint) TO nmpasal_auxiliares",
        u"CREATE FUNCTION nmpasal_enlazar_gn_notas(p_llave bigint, p_anterior bigint) RETURNS boolean"
        u" LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN IF p_llave IS NULL OR p_anterior IS NULL OR"
        u" p_llave = p_anterior OR NOT EXISTS (SELECT 1 FROM GN_NOTAS WHERE IDE_NOTA = p_llave) OR EXISTS"
        u" (SELECT 1 FROM GN_NOTAS WHERE IDE_NOTA = p_anterior) OR NOT EXISTS (SELECT 1 FROM GN_AUDIT"
        u" WHERE NOM_TABL = 'GN_NOTAS' AND LLA_REGI = p_anterior::text AND ACC_AUDI = 'E') OR EXISTS"
        u" (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = 'GN_NOTAS' AND NOM_CAMP = 'IDE_NOTA' AND ACC_AUDI ="
        u" 'A' AND (VAL_ANTE = p_anterior::text OR LLA_REGI = p_llave::text)) THEN RETURN false; END IF;"
        u" PERFORM pg_advisory_xact_lock(727403, hashtext('GN_NOTAS' || p_anterior::text)); IF EXISTS"
        u" (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = 'GN_NOTAS' AND NOM_CAMP = 'IDE_NOTA' AND ACC_AUDI ="
        u" 'A' AND VAL_ANTE = p_anterior::text) THEN RETURN false; END IF; INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('GN_NOTAS',"
        u" p_llave::text, 'IDE_NOTA', p_anterior::text, p_llave::text, nmpasal_usuario(),"
        u" localtimestamp(3), 'A'); RETURN true; END $$",
        u"ALTER FUNCTION nmpasal_enlazar_gn_notas(bigint, bigint) SET TimeZone FROM CURRENT",
        u"DO $$ BEGIN EXECUTE format('ALTER FUNCTION nmpasal_enlazar_gn_notas(bigint, bigint) SET"
        u" search_path = pg_catalog, %I, pg_temp', current_schema()); END $$",
        u"REVOKE ALL ON FUNCTION nmpasal_enlazar_gn_notas(bigint, bigint) FROM PUBLIC",
        u"GRANT EXECUTE ON FUNCTION nmpasal_enlazar_gn_notas(bigint, bigint) TO nmpasal_auxiliares",
    };
}

// The history's function of version 6, with a first step for the commonest write, a change of one
// field (the yearly update's, the clerk's amount): the fields that changed are found in one
// expression, and one field's row goes in by a small statement of its own; the big statement over
// every field, whose cost is mostly setting it up, runs for the rest as before, asking who is
// connected once per statement instead of once per row. Each field is compared as its history
// text, as the big statement does, where the types could tell otherwise (the amount's -0 and 0, a
// date's year BC). CREATE OR REPLACE forgets the settings of version 6 (the clock's zone of whoever
// set the schema up, the amount's digits, the search path): they are read first and set again.
std::vector<const char16_t*> HistoryOfOneChangedField()
{
    return {
        u"DO $$ DECLARE ajustes text[]; ajuste text; BEGIN SELECT proconfig INTO ajustes FROM"
        u" pg_catalog.pg_proc WHERE oid = 'nmpasal_historial_nm_pasal()'::regprocedure; CREATE OR REPLACE"
        u" FUNCTION nmpasal_historial_nm_pasal() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $f$"
        u" DECLARE antes text[]; despues text[]; llave text; accion char(1); campos int[]; BEGIN IF TG_OP"
        u" = 'UPDATE' THEN campos := array_remove(ARRAY[CASE WHEN NEW.COD_EMPR IS DISTINCT FROM"
        u" OLD.COD_EMPR THEN 1 END, CASE WHEN NEW.COD_GRUN IS DISTINCT FROM OLD.COD_GRUN THEN 2 END, CASE"
        u" WHEN NEW.COD_SEDE IS DISTINCT FROM OLD.COD_SEDE THEN 3 END, CASE WHEN left(NEW.VAL_SREM::text,"
        u" 2000) IS DISTINCT FROM left(OLD.VAL_SREM::text, 2000) THEN 4 END, CASE WHEN NEW.PAI_SREM IS"
        u" DISTINCT FROM OLD.PAI_SREM THEN 5 END, CASE WHEN NEW.DTO_SREM IS DISTINCT FROM OLD.DTO_SREM"
        u" THEN 6 END, CASE WHEN NEW.MPI_SREM IS DISTINCT FROM OLD.MPI_SREM THEN 7 END, CASE WHEN"
        u" left(NEW.VAL_SRFA::text, 2000) IS DISTINCT FROM left(OLD.VAL_SRFA::text, 2000) THEN 8 END, CASE"
        u" WHEN NEW.PAI_SRFA IS DISTINCT FROM OLD.PAI_SRFA THEN 9 END, CASE WHEN NEW.DTO_SRFA IS DISTINCT"
        u" FROM OLD.DTO_SRFA THEN 10 END, CASE WHEN NEW.MPI_SRFA IS DISTINCT FROM OLD.MPI_SRFA THEN 11"
        u" END, CASE WHEN left(NEW.VAL_NOVE::text, 2000) IS DISTINCT FROM left(OLD.VAL_NOVE::text, 2000)"
        u" THEN 12 END, CASE WHEN left(NEW.COD_MODD::text, 2000) IS DISTINCT FROM left(OLD.COD_MODD::text,"
        u" 2000) THEN 13 END, CASE WHEN NEW.VAL_SUBS::text IS DISTINCT FROM OLD.VAL_SUBS::text THEN 14"
        u" END, CASE WHEN NEW.COD_CONC IS DISTINCT FROM OLD.COD_CONC THEN 15 END, CASE WHEN NEW.FEC_NOVE"
        u" IS DISTINCT FROM OLD.FEC_NOVE AND to_char(NEW.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS') IS DISTINCT"
        u" FROM to_char(OLD.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS') THEN 16 END, CASE WHEN NEW.RMT_PASA IS"
        u" DISTINCT FROM OLD.RMT_PASA THEN 17 END], NULL); IF cardinality(campos) = 0 THEN RETURN NULL;"
        u" END IF; IF cardinality(campos) = 1 THEN CASE campos[1] WHEN 1 THEN INSERT INTO GN_AUDIT"
        u" (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES"
        u" ('NM_PASAL', NEW.IDE_PASA::text, 'COD_EMPR', OLD.COD_EMPR::text, NEW.COD_EMPR::text,"
        u" nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 2 THEN INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL',"
        u" NEW.IDE_PASA::text, 'COD_GRUN', OLD.COD_GRUN::text, NEW.COD_GRUN::text, nmpasal_usuario(),"
        u" localtimestamp(3), 'M'); WHEN 3 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP,"
        u" VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text,"
        u" 'COD_SEDE', OLD.COD_SEDE::text, NEW.COD_SEDE::text, nmpasal_usuario(), localtimestamp(3), 'M');"
        u" WHEN 4 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA,"
        u" FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'VAL_SREM',"
        u" left(OLD.VAL_SREM::text, 2000), left(NEW.VAL_SREM::text, 2000), nmpasal_usuario(),"
        u" localtimestamp(3), 'M'); WHEN 5 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP,"
        u" VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text,"
        u" 'PAI_SREM', OLD.PAI_SREM::text, NEW.PAI_SREM::text, nmpasal_usuario(), localtimestamp(3), 'M');"
        u" WHEN 6 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA,"
        u" FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'DTO_SREM', OLD.DTO_SREM::text,"
        u" NEW.DTO_SREM::text, nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 7 THEN INSERT INTO"
        u" GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        u" VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'MPI_SREM', OLD.MPI_SREM::text, NEW.MPI_SREM::text,"
        u" nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 8 THEN INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL',"
        u" NEW.IDE_PASA::text, 'VAL_SRFA', left(OLD.VAL_SRFA::text, 2000), left(NEW.VAL_SRFA::text, 2000),"
        u" nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 9 THEN INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL',"
        u" NEW.IDE_PASA::text, 'PAI_SRFA', OLD.PAI_SRFA::text, NEW.PAI_SRFA::text, nmpasal_usuario(),"
        u" localtimestamp(3), 'M'); WHEN 10 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP,"
        u" VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text,"
        u" 'DTO_SRFA', OLD.DTO_SRFA::text, NEW.DTO_SRFA::text, nmpasal_usuario(), localtimestamp(3), 'M');"
        u" WHEN 11 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA,"
        u" FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'MPI_SRFA', OLD.MPI_SRFA::text,"
        u" NEW.MPI_SRFA::text, nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 12 THEN INSERT INTO"
        u" GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        u" VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'VAL_NOVE', left(OLD.VAL_NOVE::text, 2000),"
        u" left(NEW.VAL_NOVE::text, 2000), nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 13 THEN INSERT"
        u" INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        u" VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'COD_MODD', left(OLD.COD_MODD::text, 2000),"
        u" left(NEW.COD_MODD::text, 2000), nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 14 THEN INSERT"
        u" INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        u" VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'VAL_SUBS', OLD.VAL_SUBS::text, NEW.VAL_SUBS::text,"
        u" nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 15 THEN INSERT INTO GN_AUDIT (NOM_TABL,"
        u" LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL',"
        u" NEW.IDE_PASA::text, 'COD_CONC', OLD.COD_CONC::text, NEW.COD_CONC::text, nmpasal_usuario(),"
        u" localtimestamp(3), 'M'); WHEN 16 THEN INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP,"
        u" VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) VALUES ('NM_PASAL', NEW.IDE_PASA::text,"
        u" 'FEC_NOVE', to_char(OLD.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS'), to_char(NEW.FEC_NOVE,"
        u" 'YYYY-MM-DD HH24:MI:SS.MS'), nmpasal_usuario(), localtimestamp(3), 'M'); WHEN 17 THEN INSERT"
        u" INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        u" VALUES ('NM_PASAL', NEW.IDE_PASA::text, 'RMT_PASA', OLD.RMT_PASA::text, NEW.RMT_PASA::text,"
        u" nmpasal_usuario(), localtimestamp(3), 'M'); END CASE; RETURN NULL; END IF; END IF; IF TG_OP ="
        u" 'INSERT' THEN accion := 'A'; ELSIF TG_OP = 'UPDATE' THEN accion := 'M'; ELSE accion := 'E'; END"
        u" IF; IF TG_OP <> 'INSERT' THEN antes := ARRAY[OLD.COD_EMPR::text, OLD.COD_GRUN::text,"
        u" OLD.COD_SEDE::text, left(OLD.VAL_SREM::text, 2000), OLD.PAI_SREM::text, OLD.DTO_SREM::text,"
        u" OLD.MPI_SREM::text, left(OLD.VAL_SRFA::text, 2000), OLD.PAI_SRFA::text, OLD.DTO_SRFA::text,"
        u" OLD.MPI_SRFA::text, left(OLD.VAL_NOVE::text, 2000), left(OLD.COD_MODD::text, 2000),"
        u" OLD.VAL_SUBS::text, OLD.COD_CONC::text, to_char(OLD.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS'),"
        u" OLD.RMT_PASA::text]; llave := OLD.IDE_PASA::text; END IF; IF TG_OP <> 'DELETE' THEN despues :="
        u" ARRAY[NEW.COD_EMPR::text, NEW.COD_GRUN::text, NEW.COD_SEDE::text, left(NEW.VAL_SREM::text,"
        u" 2000), NEW.PAI_SREM::text, NEW.DTO_SREM::text, NEW.MPI_SREM::text, left(NEW.VAL_SRFA::text,"
        u" 2000), NEW.PAI_SRFA::text, NEW.DTO_SRFA::text, NEW.MPI_SRFA::text, left(NEW.VAL_NOVE::text,"
        u" 2000), left(NEW.COD_MODD::text, 2000), NEW.VAL_SUBS::text, NEW.COD_CONC::text,"
        u" to_char(NEW.FEC_NOVE, 'YYYY-MM-DD HH24:MI:SS.MS'), NEW.RMT_PASA::text]; llave :="
        u" NEW.IDE_PASA::text; END IF; INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE,"
        u" VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI) SELECT 'NM_PASAL', llave, c.campo, c.antes, c.despues,"
        u" (SELECT nmpasal_usuario()), localtimestamp(3), accion FROM unnest(ARRAY['COD_EMPR', 'COD_GRUN',"
        u" 'COD_SEDE', 'VAL_SREM', 'PAI_SREM', 'DTO_SREM', 'MPI_SREM', 'VAL_SRFA', 'PAI_SRFA', 'DTO_SRFA',"
        u" 'MPI_SRFA', 'VAL_NOVE', 'COD_MODD', 'VAL_SUBS', 'COD_CONC', 'FEC_NOVE', 'RMT_PASA'], antes,"
        u" despues) WITH ORDINALITY AS c(campo, antes, despues, orden) WHERE (c.antes IS NOT NULL OR"
        u" c.despues IS NOT NULL) AND (accion <> 'M' OR c.antes IS DISTINCT FROM c.despues) ORDER BY"
        u" c.orden; RETURN NULL; END $f$; FOREACH ajuste IN ARRAY COALESCE(ajustes, '{}') LOOP EXECUTE"
        u" format('ALTER FUNCTION nmpasal_historial_nm_pasal() SET %I = %s', split_part(ajuste, '=', 1),"
        u" CASE WHEN split_part(ajuste, '=', 1) = 'search_path' THEN substr(ajuste, strpos(ajuste, '=') +"
        u" 1) ELSE quote_literal(substr(ajuste, strpos(ajuste, '=') + 1)) END); END LOOP; END $$",
    };
}

void Run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        const QSqlError e = q.lastError();
        const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        throw EDatabaseError(
            EngineErrorMessage({&DialectOf(db), e.nativeErrorCode(), text},
                               TErrorPlace{QStringLiteral("la base de datos «%1»").arg(db.databaseName()),
                                           DialectOf(db).ErrorFile(db.databaseName()), 5000},
                               QStringLiteral("No se pudo actualizar el esquema de la base de datos")));
    }
}

}  // namespace

const std::vector<TLookupSource>& LookupSources()
{
    static const std::vector<TLookupSource> sources = {
        {"DtsPNmGruno", "NM_GRUNO"}, {"DtsPNmSedes", "NM_SEDES"}, {"DtsPNmModdi", "NM_MODDI"},
        {"DtsPNmConce", "NM_CONCE"}, {"DtsPGnPais", "GN_PAISE"},  {"DtsPGnDpto", "GN_DIVIP"},
        {"DtsPGnMpio", "GN_DIVIP"},
    };
    return sources;
}

const QStringList& LookupTables()
{
    static const QStringList tables = [] {
        QStringList t;
        for (const TLookupSource& s : LookupSources())
            if (!t.contains(QLatin1String(s.Table)))
                t << QString::fromLatin1(s.Table);
        return t;
    }();
    return tables;
}

std::vector<const char16_t*> LookupSignalSteps(const char* table)
{
    // The migrations' statements are pointers: the texts stay for the process.
    static std::mutex lock;
    static std::deque<QString> texts;
    const QString t = QString::fromLatin1(table);
    const QString trigger = QLatin1String(kLookupTrigger);
    const std::lock_guard<std::mutex> hold(lock);
    const size_t first = texts.size();
    texts.push_back(QStringLiteral("GRANT SELECT ON %1 TO nmpasal_auxiliares").arg(t));
    texts.push_back(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2"
                                   " FOR EACH STATEMENT EXECUTE FUNCTION %1()")
                        .arg(trigger, t));
    texts.push_back(QStringLiteral("ALTER TABLE %2 ENABLE ALWAYS TRIGGER %1").arg(trigger, t));
    std::vector<const char16_t*> out;
    for (size_t i = first; i < texts.size(); ++i)
        out.push_back(reinterpret_cast<const char16_t*>(texts[i].utf16()));
    return out;
}

bool IsGraphicColumn(const QString& name) { return name.compare(u"BMP_REPO", Qt::CaseInsensitive) == 0; }

int SchemaVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(NUM_VERS) FROM GN_VERSI")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

int CurrentSchemaVersion() { return Migrations().back().Version; }

QStringList MigrationStatements(int version, const TSqlDialect& dialect)
{
    QStringList out;
    for (const auto& m : Migrations()) {
        if (m.Version != version)
            continue;
        for (const char16_t* s : m.Statements)
            out << dialect.TypeWords(QString::fromUtf16(s));
        for (const char16_t* s : dialect.OwnSteps(m.EngineOnly))
            out << dialect.TypeWords(QString::fromUtf16(s));
    }
    return out;
}

QString HistoryLinkFunction(const QString& table) { return QStringLiteral("nmpasal_enlazar_%1").arg(table.toLower()); }

QString PasalInForceStatement(const TSqlDialect& dialect) { return dialect.InForceStatement(); }

QString PasalTimelineStatement(const TSqlDialect& dialect)
{
    const QString day = dialect.DayOf(QStringLiteral("FEC_NOVE"));
    return QStringLiteral("SELECT IDE_PASA, FEC_NOVE, VAL_SUBS, ACT_USUA, ACT_HORA FROM NM_PASAL"
                          " WHERE COD_EMPR = :P_COD_EMPR AND COD_GRUN = :P_COD_GRUN AND COD_SEDE = :P_COD_SEDE"
                          " AND FEC_NOVE IS NOT NULL ORDER BY %1, IDE_PASA")
        .arg(day);
}

QString PasalInForceListStatement(const TSqlDialect& dialect) { return dialect.InForceListStatement(); }

QString PasalInForceRowsStatement(const TSqlDialect& dialect)
{
    // The keys lead (CROSS JOIN keeps SQLite's order), so each row of the read is one seek by its
    // key, whatever index the read's own conditions would pick. %1 stays for the read: arg() fills
    // the lowest marker, so the parts go in by concatenation.
    return dialect.InForceKeysWith()
        + QStringLiteral(" SELECT r.* FROM v CROSS JOIN (%1) r WHERE r.IDE_PASA = v.IDE_PASA");
}

void MigrateDatabase(QSqlDatabase db, int upToVersion)
{
    const TSqlDialect& dialect = DialectOf(db);
    // Cheap check first, so an up-to-date database takes no write lock.
    const int target = std::min(upToVersion, Migrations().back().Version);
    if (SchemaVersion(db) >= target)
        return;
    Run(db, dialect.BeginWriteStatement());
    try {
        if (const QString lock = dialect.SchemaLockStatement(); !lock.isEmpty())
            Run(db, lock);
        Run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS GN_VERSI (NUM_VERS INTEGER NOT NULL)"));
        const int current = SchemaVersion(db);
        for (const auto& m : Migrations()) {
            if (m.Version <= current || m.Version > target)
                continue;
            if (m.Before)
                m.Before(db, dialect);
            for (const char16_t* s : m.Statements)
                Run(db, dialect.TypeWords(QString::fromUtf16(s)));
            for (const char16_t* s : dialect.OwnSteps(m.EngineOnly))
                Run(db, dialect.TypeWords(QString::fromUtf16(s)));
            Run(db, QStringLiteral("INSERT INTO GN_VERSI (NUM_VERS) VALUES (%1)").arg(m.Version));
        }
        Run(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void CreateSqliteDatabase(const QString& file)
{
    if (QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("El archivo «%1» ya existe; no se sobrescribe").arg(file));
    // Made empty and the owner's alone before the engine opens it: payroll data and password
    // hashes are for nobody else, and the engine gives its -wal and -shm files the same mode.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EDatabaseError(errno == EEXIST ? QStringLiteral("El archivo «%1» ya existe; no se sobrescribe").arg(file)
                                             : QStringLiteral("No se pudo crear la base de datos «%1»").arg(file));
    ::fchmod(fd, 0600);  // whatever the umask
    ::close(fd);
    const QString name = QStringLiteral("brevalo-create-%1").arg(quintptr(&file));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(DialectOfProtocol(QStringLiteral("sqlite"))->DriverName(), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            const QString error = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            QFile::remove(file);
            throw EDatabaseError(QStringLiteral("No se pudo crear la base de datos «%1»: %2").arg(file, error));
        }
        try {
            Run(db, QStringLiteral("PRAGMA journal_mode=WAL"));
            MigrateDatabase(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace Brevalo
