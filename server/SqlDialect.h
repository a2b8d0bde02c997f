// What differs between SQLite and PostgreSQL, behind one object per engine (as Qt's QSqlDriver
// hides each database): statement texts, type words, error wording, transactions, the change
// signals and the engine's own fast paths. A connection picks its dialect once, when it opens;
// everything else asks the dialect instead of testing the engine.
#pragma once
#include "brevalo_server_export.h"
#include <QString>
#include <functional>
#include <vector>

class QSqlDatabase;
struct TServerSession;

namespace Brevalo {

// The engines there are; only the dialects and the connection's choice of one test it.
enum class TSqlEngine { SQLite, PostgreSQL };

class TSqlConnection;
struct TSqlStatement;
struct TParsedStatement;
struct TEngineError;
struct TErrorPlace;

// A migration's statements for one engine only.
struct TEngineSteps {
    std::vector<const char16_t*> Sqlite{};
    std::vector<const char16_t*> Pg{};
};

class BREVALO_SERVER_EXPORT TSqlDialect {
public:
    virtual ~TSqlDialect() = default;
    virtual TSqlEngine Engine() const = 0;
    virtual QString DriverName() const = 0;  // Qt Sql's driver

    // ---- statement texts and types
    // The schema's type words ({KEY}, {TS}, {BLOB}, {DOUBLE}) in this engine's spelling.
    virtual QString TypeWords(QString sql) const = 0;
    virtual const std::vector<const char16_t*>& OwnSteps(const TEngineSteps& steps) const = 0;
    // SQLite changes a table's constraints only by building the table again.
    virtual bool RebuildsForConstraints() const = 0;
    // The day of a timestamp expression.
    virtual QString DayOf(const QString& expr) const = 0;
    // The lexer's rules: PostgreSQL's dollar quotes, nested comments and E'' strings; SQLite's
    // `names` and [names].
    virtual bool PgLexer() const = 0;
    // A column name as the engine reports it, in the suite's spelling.
    virtual QString ColumnName(const QString& reported) const = 0;
    virtual QString BeginWriteStatement() const = 0;
    // Taken inside the schema's transaction, so two first logins do not both migrate; may be empty.
    virtual QString SchemaLockStatement() const = 0;
    // The record in force for a company, group and site on a day (positional values).
    virtual QString InForceStatement() const = 0;
    // "WITH RECURSIVE k(e, g, s) …, v(IDE_PASA) …": the key in force on :P_FEC_VIGE of every
    // company, group and site pair of NM_PASAL, the pairs walked by seeking the index.
    virtual QString InForceKeysWith() const = 0;
    // Every group and site of :P_COD_EMPR with its key in force on :P_FEC_VIGE, empty where none
    // is: IDE_PASA, COD_GRUN, COD_SEDE in that order.
    virtual QString InForceListStatement() const = 0;

    // ---- features
    // The database keeps the history and links it by its own triggers (from the given versions).
    virtual bool DatabaseKeepsHistory(int schemaVersion) const = 0;
    virtual bool DatabaseLinksHistory(int schemaVersion) const = 0;
    // Locks a unique key's value (one '?') to the commit, so a second clerk saving it waits for
    // the first; empty where writers are one at a time anyway.
    QString KeyValueLockStatement() const;
    // The same lock as an expression over the key's text `key` ("?", a column), for statements
    // that lock many keys at once; empty as above.
    virtual QString KeyValueLockCall(const QString& key) const = 0;
    // Conditions with one '?': the column holds what it held (NULL matching NULL), it differs
    // from the value (NULL differing from any other), its day is the day given as text.
    virtual QString MatchesOld(const QString& column, bool dateTime) const = 0;
    virtual QString DiffersFrom(const QString& column) const = 0;
    virtual QString SameDay(const QString& column) const = 0;
    // Forward-only Qt Sql queries: SQLite only; on PostgreSQL the whole answer comes within the
    // bounded call, while a forward-only query would read its rows later with no bound.
    virtual bool ForwardOnlyQueries() const = 0;
    // Timestamps as stored text (SQLite) or as Qt's dates (PostgreSQL through Qt Sql).
    virtual bool DatesAsText() const = 0;
    // Qt Sql reads outside the engine's own fast path need a read transaction of their own.
    virtual bool QtReadsNeedTransaction() const = 0;
    // Lookups come in bursts whose first one is read from the database.
    virtual bool LookupBursts() const = 0;
    // Reads sent together cost one round trip instead of one each (an embedded engine has none).
    virtual bool ReadsTogether() const = 0;

    // ---- errors
    virtual QString ErrorSentence(const TEngineError& e, const TErrorPlace& place) const = 0;
    // Whether the engine's text follows the sentence as a detail line.
    virtual bool ShowsDetail(const TEngineError& e) const = 0;
    // The file an error names, for a database of this engine opened under alias.
    virtual QString ErrorFile(const QString& alias) const = 0;

    // ---- the connection's steps, one per engine
    virtual QString MissingAliasMessage() const = 0;
    virtual void CheckLogin(TSqlConnection& conn) const = 0;  // the host values, before opening
    virtual QString Where(const TSqlConnection& conn) const = 0;
    virtual void Open(TSqlConnection& conn) const = 0;
    virtual bool LookupTablesUnchanged(TSqlConnection& conn) const = 0;
    virtual bool OthersSavedParameters(TSqlConnection& conn) const = 0;
    // A provider read prepared on the engine's own API, after its keyword was checked.
    virtual void PrepareRead(TSqlConnection& conn, TSqlStatement& st, const QString& scope) const = 0;
    virtual void CheckReadOnlyQuery(TSqlConnection& conn, const TParsedStatement& parsed,
                                    const QString& scope) const = 0;
    virtual void NoticeEndedSession(TSqlConnection& conn) const = 0;
    virtual void Exec(TSqlConnection& conn, const QString& sql) const = 0;
    virtual void RunBlocking(TSqlConnection& conn, const std::function<void()>& job) const = 0;
    virtual void BeginTransaction(TSqlConnection& conn, bool write) const = 0;
    virtual void Commit(TSqlConnection& conn) const = 0;
    virtual void Rollback(TSqlConnection& conn) const = 0;
    virtual void PrepareForWriting(TSqlConnection& conn) const = 0;
    // A session the server can end under us (SQLite's file never goes away).
    virtual bool SessionCanEnd() const = 0;
    // Reading the catalogue only: the number of the suite's two tables there.
    virtual QString SuiteTablesStatement() const = 0;
    virtual QString NotSuiteDatabaseMessage(const TSqlConnection& conn) const = 0;
    // The engine's own code for the last error, where Qt Sql reports a coarser one.
    virtual void RefineError(const TSqlConnection& conn, TEngineError& e) const = 0;
    // The login on db, begun: calling what it returns (once) gives the user's session or raises
    // the refusal. SQLite derives the password meanwhile on a thread of its own; PostgreSQL
    // checked it while it connected, so its answer is there at once.
    virtual std::function<TServerSession()> BeginLogin(const QSqlDatabase& db, const QString& user,
                                                       const QString& password) const = 0;
    // Whether the login costs this process a derivation worth starting before anything else.
    virtual bool LoginDerivesHere() const = 0;

protected:
    // The pairs of :P_COD_EMPR that pairsOfK picks from a walk, with those of its lookup lists.
    static QString PairsOfCompany(const QString& pairsOfK);
};

// The dialect of an engine, of a connection's protocol ("sqlite", "postgresql"; nullptr for any
// other) and of a Qt Sql database opened on one of them.
BREVALO_SERVER_EXPORT const TSqlDialect& SqlDialect(TSqlEngine engine);
const TSqlDialect* DialectOfProtocol(const QString& protocol);
BREVALO_SERVER_EXPORT const TSqlDialect& DialectOf(const QSqlDatabase& db);

}  // namespace Brevalo
