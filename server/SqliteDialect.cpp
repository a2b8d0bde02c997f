// SQLite's side of every difference between the engines.
#include "server/SqliteDialect.h"
#include "server/EngineErrors.h"
#include "server/Schema.h"
#include "server/SqlConnection.h"
#include "server/Users.h"
#include <sqlite3.h>

namespace Brevalo {

namespace {

// Below every code, so that the walk starts before the first group and site.
const QString kAntes = QStringLiteral("CAST(-2147483649 AS BIGINT)");

// k(e, g, s): the company, group and site pairs of NM_PASAL, walked by seeking the next one in
// NM_PASAL_DIA instead of reading the rows, a few seeks a pair. The rows with s before every code
// are steps between groups and companies; those without a group or a site are never met. With
// oneCompany, only :P_COD_EMPR's.
QString SqlitePairWalk(bool oneCompany)
{
    // The smallest site above the current one in the same group. On a step row s is still kAntes,
    // so this yields the group's first site. It is NULL when the group has no more sites, and MIN
    // and the comparison both pass over a NULL COD_SEDE.
    const QString nextSite =
        QStringLiteral("(SELECT MIN(p.COD_SEDE) FROM NM_PASAL p WHERE p.COD_EMPR = k.e AND p.COD_GRUN = k.g"
                       " AND p.COD_SEDE > k.s)");
    // NULL once the company's last group is done. On the first row of a company g is kAntes, so
    // the same expression also finds its first group.
    const QString nextGroup =
        QStringLiteral("(SELECT MIN(p.COD_GRUN) FROM NM_PASAL p WHERE p.COD_EMPR = k.e AND p.COD_GRUN > k.g)");
    // With one company there is no next one: the walk then adds a last row whose e is NULL, and
    // the WHERE on k.e stops the recursion there.
    const QString nextCompany = oneCompany
        ? QStringLiteral("NULL")
        : QStringLiteral("(SELECT MIN(p.COD_EMPR) FROM NM_PASAL p WHERE p.COD_EMPR > k.e)");
    // On an empty table MIN gives NULL, so the walk is that single row and goes no further.
    const QString first =
        oneCompany ? QStringLiteral(":P_COD_EMPR") : QStringLiteral("(SELECT MIN(COD_EMPR) FROM NM_PASAL)");
    // Each row makes exactly one more: next site, else next group, else next company. With A for
    // kAntes and company 1 holding pairs (10,1), (10,2) and (20,1), the rows are (1,A,A),
    // (1,10,A), (1,10,1), (1,10,2), (1,20,A), (1,20,1) and, for one company, (NULL,A,A). Readers
    // must filter on s > A to keep only the three real pairs.
    return QStringLiteral("k(e, g, s) AS (SELECT CAST(%1 AS INTEGER), %2, %2 UNION ALL"
                          " SELECT CAST(CASE WHEN %3 IS NOT NULL OR %4 IS NOT NULL THEN k.e ELSE %5 END AS INTEGER),"
                          " CAST(CASE WHEN %3 IS NOT NULL THEN k.g ELSE COALESCE(%4, %2) END AS BIGINT),"
                          " CAST(COALESCE(%3, %2) AS BIGINT) FROM k WHERE k.e IS NOT NULL)")
        .arg(first, kAntes, nextSite, nextGroup, nextCompany);
}

// The key in force for the pair k on :P_FEC_VIGE (SQLite): a column.
QString SqliteInForceOfPair()
{
    // With rows starting on days 1 and 20 and day 10 asked for, the row of day 1 wins. Two rows of
    // the same day are settled by the higher IDE_PASA. A pair whose rows all start later gives
    // NULL, not a missing row, since this is a scalar subquery.
    return QStringLiteral("(SELECT q.IDE_PASA FROM NM_PASAL q WHERE q.COD_EMPR = k.e AND q.COD_GRUN = k.g"
                          " AND q.COD_SEDE = k.s AND date(q.FEC_NOVE) <= date(:P_FEC_VIGE)"
                          " ORDER BY date(q.FEC_NOVE) DESC, q.IDE_PASA DESC LIMIT 1)");
}

}  // namespace

TSqlEngine TSqliteDialect::Engine() const { return TSqlEngine::SQLite; }
QString TSqliteDialect::DriverName() const { return QStringLiteral("QSQLITE"); }

QString TSqliteDialect::TypeWords(QString sql) const
{
    // SQLite accepts AUTOINCREMENT only after exactly INTEGER PRIMARY KEY, so the type word and
    // the key clause have to stay together. It also keeps the key of a deleted row from being
    // handed out again.
    sql.replace(QStringLiteral("{KEY}"), QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    sql.replace(QStringLiteral("{TS}"), QStringLiteral("TIMESTAMP"));
    sql.replace(QStringLiteral("{BLOB}"), QStringLiteral("BLOB"));
    sql.replace(QStringLiteral("{DOUBLE}"), QStringLiteral("DOUBLE PRECISION"));
    return sql;
}

const std::vector<const char16_t*>& TSqliteDialect::OwnSteps(const TEngineSteps& steps) const { return steps.Sqlite; }
// SQLite's ALTER TABLE does not add a UNIQUE or FOREIGN KEY constraint to an existing table, so
// such a change means a new table and a copy of the rows.
bool TSqliteDialect::RebuildsForConstraints() const { return true; }
// date() cuts the time off and gives year-month-day text, which sorts in day order; a value it
// cannot read becomes NULL.
QString TSqliteDialect::DayOf(const QString& expr) const { return QStringLiteral("date(%1)").arg(expr); }
bool TSqliteDialect::PgLexer() const { return false; }
QString TSqliteDialect::ColumnName(const QString& reported) const { return reported; }
// IMMEDIATE takes the write lock at the start. A plain BEGIN would take it at the first write,
// where a transaction that has already read can be refused halfway through. BeginTransaction sends
// the same text for writes, so change both together.
QString TSqliteDialect::BeginWriteStatement() const { return QStringLiteral("BEGIN IMMEDIATE"); }
QString TSqliteDialect::SchemaLockStatement() const { return QString(); }

QString TSqliteDialect::InForceStatement() const
{
    // Binds by position: company, group, site, day. The day test and the tie break are those of
    // SqliteInForceOfPair; if one changes without the other, a single lookup and the lists choose
    // different rows.
    return QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_EMPR = ? AND COD_GRUN = ? AND COD_SEDE = ?"
                          " AND date(FEC_NOVE) <= date(?) ORDER BY date(FEC_NOVE) DESC, IDE_PASA DESC LIMIT 1");
}

QString TSqliteDialect::InForceKeysWith() const
{
    // Only the WITH part, defining k and v: the caller has to append the SELECT that reads them. v
    // has one row a pair, with a NULL IDE_PASA where nothing is in force yet, and the test on k.s
    // drops the step rows and the closing row of the walk.
    return QStringLiteral("WITH RECURSIVE ") + SqlitePairWalk(false) + QStringLiteral(", v AS (SELECT ")
        + SqliteInForceOfPair() + QStringLiteral(" AS IDE_PASA FROM k WHERE k.s > ") + kAntes + u')';
}

QString TSqliteDialect::InForceListStatement() const
{
    // The same filter on s as in InForceKeysWith: without it the step rows would be listed as
    // groups with a site of -2147483649.
    const QString pairs = PairsOfCompany(
        QStringLiteral("SELECT CAST(g AS INTEGER) AS COD_GRUN, CAST(s AS INTEGER) AS COD_SEDE FROM k WHERE s > %1")
            .arg(kAntes));
    // The walk and the subquery share the name :P_COD_EMPR, so one bound value serves both. The
    // row in force is chosen as in SqliteInForceOfPair, but from p's columns, because the pairs
    // come out of a derived table that does not carry the company.
    return QStringLiteral("WITH RECURSIVE %1 SELECT (SELECT q.IDE_PASA FROM NM_PASAL q WHERE q.COD_EMPR = :P_COD_EMPR"
                          " AND q.COD_GRUN = p.COD_GRUN AND q.COD_SEDE = p.COD_SEDE AND date(q.FEC_NOVE) <= "
                          "date(:P_FEC_VIGE) ORDER BY date(q.FEC_NOVE) DESC, q.IDE_PASA DESC LIMIT 1) AS IDE_PASA,"
                          " p.COD_GRUN, p.COD_SEDE FROM (%2) p ORDER BY p.COD_GRUN, p.COD_SEDE")
        .arg(SqlitePairWalk(true), pairs);
}

bool TSqliteDialect::DatabaseKeepsHistory(int) const { return false; }
bool TSqliteDialect::DatabaseLinksHistory(int) const { return true; }
QString TSqliteDialect::KeyValueLockCall(const QString&) const { return QString(); }

QString TSqliteDialect::MatchesOld(const QString& column, bool dateTime) const
{
    // IS counts two NULLs as equal, where = would give NULL and a row with an empty column would
    // never match its old value. julianday compares moments instead of text, so 10:00 and 10:00:00
    // of one day are the same.
    return dateTime ? QStringLiteral("julianday(%1) IS julianday(?)").arg(column)
                    : QStringLiteral("%1 IS ?").arg(column);
}

// True also when just one side is NULL; with <> that comparison would be NULL and the change would
// go unseen.
QString TSqliteDialect::DiffersFrom(const QString& column) const { return QStringLiteral("%1 IS NOT ?").arg(column); }
// Only the column goes through date(), so the bound value must already be plain year-month-day
// text; one with a time matches nothing.
QString TSqliteDialect::SameDay(const QString& column) const { return QStringLiteral("date(%1) = ?").arg(column); }
bool TSqliteDialect::ForwardOnlyQueries() const { return true; }
bool TSqliteDialect::DatesAsText() const { return true; }
bool TSqliteDialect::QtReadsNeedTransaction() const { return false; }
bool TSqliteDialect::LookupBursts() const { return false; }
bool TSqliteDialect::ReadsTogether() const { return false; }

QString TSqliteDialect::ErrorSentence(const TEngineError& e, const TErrorPlace& place) const
{
    bool ok = false;
    // RefineError may have left an extended code here, such as 2067, whose low byte 19 is the
    // primary SQLITE_CONSTRAINT. Text that is no number counts as the general SQLITE_ERROR.
    const int code = e.Code.toInt(&ok);
    return SqliteSentence(ok ? code : SQLITE_ERROR, e.Text, place);
}

bool TSqliteDialect::ShowsDetail(const TEngineError&) const { return true; }
QString TSqliteDialect::ErrorFile(const QString& alias) const { return alias; }

QString TSqliteDialect::MissingAliasMessage() const
{
    return QStringLiteral("Falta el archivo de la base de datos (alias de la conexión)");
}

void TSqliteDialect::CheckLogin(TSqlConnection& conn) const { conn.CheckSqliteFile(); }

QString TSqliteDialect::Where(const TSqlConnection& conn) const
{
    return QStringLiteral("la base de datos «%1»").arg(conn.Login().Alias);
}

void TSqliteDialect::Open(TSqlConnection& conn) const { conn.OpenSqlite(); }
bool TSqliteDialect::LookupTablesUnchanged(TSqlConnection& conn) const { return conn.SqliteLookupTablesUnchanged(); }
bool TSqliteDialect::OthersSavedParameters(TSqlConnection& conn) const { return conn.SqliteOthersSaved(); }

void TSqliteDialect::PrepareRead(TSqlConnection& conn, TSqlStatement& st, const QString& scope) const
{
    // The statement the authorizer checked is the one kept.
    st.Lite = conn.PrepareSqliteReadOnly(st.Parsed, scope);
    st.Native = true;
    // Runs after the handle is stored, so if it raises, the handle is already in st and not lost
    // in a temporary.
    RefuseUnnamedPlaceholders(st.Parsed);
}

void TSqliteDialect::CheckReadOnlyQuery(TSqlConnection& conn, const TParsedStatement& parsed,
                                        const QString& scope) const
{
    // Compiles without ever stepping, so no row is read. The preparation is the one PrepareRead
    // uses, so both apply the same check; the handle must be finalized here because nobody else
    // receives it.
    sqlite3_finalize(conn.PrepareSqliteReadOnly(parsed, scope));
}

void TSqliteDialect::NoticeEndedSession(TSqlConnection&) const {}
void TSqliteDialect::Exec(TSqlConnection& conn, const QString& sql) const { conn.ExecSqlite(sql); }

// Runs on the calling thread: the job is over when this returns, and what it throws reaches the
// caller directly.
void TSqliteDialect::RunBlocking(TSqlConnection&, const std::function<void()>& job) const { job(); }

void TSqliteDialect::BeginTransaction(TSqlConnection& conn, bool write) const
{
    // The number goes with the statement: 0 and 1 for the two ways to begin, 2 for COMMIT, 3 for
    // ROLLBACK. A plain BEGIN takes no lock until the first statement that needs one.
    conn.SqliteTransactionStep(write ? 0 : 1, write ? "BEGIN IMMEDIATE" : "BEGIN");
}

void TSqliteDialect::Commit(TSqlConnection& conn) const { conn.SqliteTransactionStep(2, "COMMIT"); }
void TSqliteDialect::Rollback(TSqlConnection& conn) const { conn.SqliteTransactionStep(3, "ROLLBACK"); }
void TSqliteDialect::PrepareForWriting(TSqlConnection& conn) const { conn.PrepareSqliteForWriting(); }
bool TSqliteDialect::SessionCanEnd() const { return false; }

QString TSqliteDialect::SuiteTablesStatement() const
{
    // Gives 2 only when both tables exist. The names in sqlite_master are compared with case, so
    // tables created in lower case would not count.
    return QStringLiteral(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('GN_VERSI', 'GN_USUAR')");
}

QString TSqliteDialect::NotSuiteDatabaseMessage(const TSqlConnection& conn) const
{
    return NotTeruvoMessage(conn.Login().Alias);
}

// Call it before anything else uses the connection: SQLite keeps the code of the latest call only.
// With no handle, or no error on it, the code Qt gave stays.
void TSqliteDialect::RefineError(const TSqlConnection& conn, TEngineError& e) const
{
    // Qt reports SQLite's primary code only; the connection still holds the extended one.
    if (sqlite3* db = conn.SqliteHandle(); db && sqlite3_extended_errcode(db) != SQLITE_OK)
        e.Code = QString::number(sqlite3_extended_errcode(db));
}

std::function<TServerSession()> TSqliteDialect::BeginLogin(const QSqlDatabase& db, const QString& user,
                                                           const QString& password) const
{
    // std::function needs a copyable callable, and a TSqliteLogin holds a future, which can only
    // be moved; hence the shared pointer. The user is read here, on the caller's thread, and the
    // returned function does not touch db again. Call that function once: a second call finds the
    // future spent and refuses the login.
    auto pending = std::make_shared<TSqliteLogin>(BeginSqliteLogin(db, user, password));
    return [pending] { return FinishSqliteLogin(*pending); };
}

bool TSqliteDialect::LoginDerivesHere() const { return true; }

}  // namespace Brevalo
