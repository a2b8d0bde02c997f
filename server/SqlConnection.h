// One connection to SQLite or PostgreSQL with its statements, read guard and change signal.
#pragma once
#include <optional>
#include "brevalo_server_export.h"
#include "server/EngineErrors.h"
#include "server/SqlText.h"
#include "platform/db/DataPacket.h"
#include "platform/db/ServerRegistry.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace Brevalo {

// The connection went away under a statement; the caller decides whether to try once more.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EDatabaseError"; }
};

// The database did not answer within the bound, or the user stopped waiting: the statement was
// cancelled on the server and the connection closed. Never repeated on its own; the next call
// opens a fresh connection.
class BREVALO_SERVER_EXPORT EWaitAbandoned : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EDatabaseError"; }
};

class TPgWorker;

// A prepared statement kept per provider and statement text, with its column descriptions.
// Provider reads run on the engine's own statement (Native), on the session Qt Sql opened; the
// server's own statements, and reads whose result types have no reader of ours, use Query.
struct TSqlStatement {
    QSqlQuery Query;
    TParsedStatement Parsed;
    bool ColumnsKnown = false;
    std::vector<TColumnDef> Columns;
    std::vector<int> Readers;  // how each column's values are read (see Fetch.cpp)
    int PointQuery = -1;       // a lookup table's point query, whose answers may be kept; -1 not yet known
    QString LookupKeyPrefix;   // its own start of the lookup-cache keys, once PointQuery is 1
    bool Native = false;
    sqlite3_stmt* Lite = nullptr;
    pg_conn* Pg = nullptr;  // where PgName is prepared; cleared when the session is gone
    QByteArray PgName;
    bool PlanOnce = false;  // the plan made once serves every read (see TProviderDef)
    explicit TSqlStatement(const QSqlDatabase& db) : Query(db) {}
    ~TSqlStatement();
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;
    // Gives up the engine's statement; Query takes over.
    void DropNative();
};

struct TReadGuard {
    bool Active = false;      // a provider read is being prepared or run
    bool Refused = false;     // the authorizer refused something that writes or configures
    bool Credential = false;  // it refused the credential column
};

// One database connection of an application server, opened from the host values.
class TSqlConnection {
public:
    explicit TSqlConnection(const TServerLogin& login);
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    const TSqlDialect& Dialect() const { return *FDialect; }
    QSqlDatabase Database() const { return FDb; }
    const TServerLogin& Login() const { return FLogin; }
    QString Where() const;  // "la base de datos «x»" for messages

    // Reopens a lost connection; raises when the database is still out of reach.
    void EnsureOpen();
    // After a failed statement: true when the connection itself is gone. The prepared
    // statements are dropped then, so a later call prepares them again on the new connection.
    bool CheckLost();
    bool Lost() const { return FLost; }

    // Cached per scope (a provider) and text; readOnly refuses anything but one query.
    TSqlStatement& Prepare(const QString& scope, const QString& sql, bool readOnly);
    // The same checks as Prepare(readOnly), prepared on the engine's own API for a provider read.
    TSqlStatement& PrepareRead(const QString& scope, const QString& sql);
    void DropStatements();
    BREVALO_SERVER_EXPORT void Exec(const QString& sql);
    // Runs a Qt Sql statement (sql, or the one prepared in q) within the wait bound. On PostgreSQL
    // the driver blocks while it waits, so it runs on the connection's own thread while this one
    // waits in the watched loop; no other call touches the connection meanwhile.
    BREVALO_SERVER_EXPORT bool Run(QSqlQuery& q, const QString& sql = QString());
    // The same for a whole piece of work on Qt Sql (the login and the schema's steps); its
    // exception, if any, is raised here.
    void RunBlocking(const std::function<void()>& job);
    // libpq's next result of what was sent, waited for within the bound (raises EWaitAbandoned).
    pg_result* PgNextResult(pg_conn* pg);
    // The one result of a call sent on its own (its sent flag): the rest is read and dropped.
    pg_result* PgTake(pg_conn* pg, bool sent);
    void BeginTransaction(bool write);
    void Commit();
    void Rollback() noexcept;
    bool InTransaction() const { return FInTransaction; }

    void CheckReadOnlyQuery(const TParsedStatement& parsed, const QString& scope);
    // The two statements around every provider read on PostgreSQL, prepared once per session.
    static constexpr const char* kPgReadBegin = "brevalo_read_begin";
    static constexpr const char* kPgReadEnd = "brevalo_read_end";
    // Sent after the begin when a read's statement is planned once (undone by the ROLLBACK).
    static constexpr const char* kPgReadPlanOnce = "brevalo_read_plan_once";
    void PreparePgReadTransaction();
    // True when the engine guarantees that no change to the lookup tables has committed since the
    // previous call: SQLite's data version (another connection's commit changes it; this one's own
    // writes do not), PostgreSQL's notifications from the lookup tables' triggers. False on the
    // first call of a session, and always where the triggers are missing. A lost session raises
    // EConnectionLost.
    bool LookupTablesUnchanged();
    // True when another connection committed a change to the parameters since the previous call
    // (on SQLite, to any table); never for this connection's own saves. False on the first call
    // of a session, and while a statement of this connection is waited for. One cheap call: no
    // round trip on PostgreSQL, a read of the data version on SQLite.
    BREVALO_SERVER_EXPORT bool OthersSavedParameters();
    // PostgreSQL: true when this lookup starts a burst (the previous one came more than a moment
    // ago). Its answer is read from the database: the round trip brings in every notice of a commit
    // that ended before it (a notice can trail its commit by some microseconds), and tells a session
    // cut off without knowing. The lookups that follow in the burst may then come from memory.
    bool LookupBurstStarts() const;
    void LookupAnswered();
    // How far apart two lookups may be and still belong to one burst: a description pass or a grid
    // page asks every few microseconds; a commit elsewhere and its answer take longer than this.
    static constexpr qint64 kLookupBurstGapNs = 50'000;
    void SetLookupBurstGap(qint64 nanoseconds) { FBurstGapNs = nanoseconds; }

    // After the login: what the server needs before it writes (SQLite's journal mode).
    void PrepareForWriting();
    // Error text as Qt's PostgreSQL driver words it: the message and the SQLSTATE in brackets.
    static QString PgErrorText(pg_conn* conn, const pg_result* result, QString* code);

    [[noreturn]] void Raise(const QSqlError& error, const QString& context);
    // The same for an error of the engine's own API: its text and, on PostgreSQL, its SQLSTATE.
    [[noreturn]] void Raise(const QString& databaseText, const QString& code, const QString& context);
    // The clerk's text for an engine error (Spanish, the engine's words as a detail line).
    QString ErrorMessage(const QString& databaseText, const QString& code, const QString& context) const;
    QString ErrorMessage(const QSqlError& error, const QString& context) const;
    TEngineError EngineError(const QString& databaseText, const QString& code) const;
    TErrorPlace Place() const;

    // While alive, the SQLite authorizer holds the statements prepared to provider reads.
    class TReadScope {
    public:
        explicit TReadScope(TSqlConnection& conn);
        ~TReadScope();
        TReadScope(const TReadScope&) = delete;
        TReadScope& operator=(const TReadScope&) = delete;

    private:
        TReadGuard& FGuard;
    };
    QString ConnectionLostMessage() const;
    BREVALO_SERVER_EXPORT sqlite3* SqliteHandle() const;
    BREVALO_SERVER_EXPORT pg_conn* PgHandle() const;

    // PostgreSQL: a statement of the server's own prepared on libpq once per session, for the
    // statements a save sends in one go; its result columns are described with it.
    TSqlStatement& PreparePgWrite(const QString& scope, const QString& sql);
    // One statement of a batch: the values as libpq takes them (text, a null pointer for NULL).
    struct TPgCall {
        const TSqlStatement* Statement = nullptr;
        std::vector<QByteArray> Values;
        std::vector<bool> Null;
        bool KeepResult = false;  // the answer brings its result, not only whether and how many rows
    };
    struct TPgClear {
        void operator()(pg_result* r) const;
    };
    using TPgResult = std::unique_ptr<pg_result, TPgClear>;
    struct TPgAnswer {
        bool Ok = false;  // rows or a command done: no error, not aborted after one
        int Rows = 0;
        TPgResult Result;  // for the calls that keep it
    };
    // Start: starts a write transaction and sends the calls after it in one go (pipeline);
    // Continue: sends them in the transaction a Start opened. The transaction stays open for
    // Commit or Rollback: nothing sent here can commit, so a session lost meanwhile raises
    // EConnectionLost with nothing stored. Results come in binary: each call's first answer in
    // order; the calls after a failed slice are never sent, so fewer answers than calls come
    // back then. Only the results kept are held, so a large batch holds little beyond its rows.
    enum class TPgBatch { Start, Continue };
    std::vector<TPgAnswer> RunPgWrites(const std::vector<TPgCall>& calls, TPgBatch batch = TPgBatch::Start);
    // The calls sent before a batch waits for their answers.
    static constexpr size_t kPgSliceCalls = 1000;
    // PostgreSQL: raises EConnectionLost when the server has ended the session, read from what
    // it already sent (no round trip); its notifications are taken in meanwhile.
    void NoticeEndedSession();
    // While alive, the statement cache keeps every statement, so that the ones a batch names stay valid.
    class THoldStatements {
    public:
        explicit THoldStatements(TSqlConnection& conn) : FConn(conn) { ++FConn.FHoldStatements; }
        ~THoldStatements() { --FConn.FHoldStatements; }
        THoldStatements(const THoldStatements&) = delete;
        THoldStatements& operator=(const THoldStatements&) = delete;

    private:
        TSqlConnection& FConn;
    };

private:
    // Each engine's steps, run by its dialect.
    friend class TSqliteDialect;
    friend class TPgDialect;
    void CheckSqliteFile() const;
    void CheckPgServer();
    void OpenSqlite();
    void OpenPg();
    bool SqliteLookupTablesUnchanged();
    bool PgLookupTablesUnchanged();
    bool SqliteOthersSaved();
    bool PgOthersSaved();
    void ExecSqlite(const QString& sql);
    void ExecPg(const QString& sql);
    void RunOnWorker(const std::function<void()>& job);
    void PrepareSqliteForWriting();

    void Open();
    // What the watched loop waits on, for the user interface.
    QString WaitText() const;
    // Past the bound or cancelled: cancels on the server, cuts the session and raises.
    [[noreturn]] void AbandonWait(bool expired);
    // A call arriving while another waits (the event loop runs meanwhile) is refused.
    void RefuseWhileWaiting() const;
    void Close();
    void CheckSqliteHeader() const;
    void CheckSuiteTables();
    void CheckReadOnlyKeyword(const TParsedStatement& parsed, const QString& scope) const;
    // Prepares on SQLite and asks the engine whether the statement only reads and is alone.
    sqlite3_stmt* PrepareSqliteReadOnly(const TParsedStatement& parsed, const QString& scope);
    static int ReadAuthorizer(void* user, int action, const char* a, const char* b, const char* db,
                              const char* trigger);
    TSqlStatement& Cache(std::pair<QString, QString> key, std::unique_ptr<TSqlStatement> st);
    // The cached statement for the scope and text, or a new one parsed and handed to build.
    template <class Build> TSqlStatement& Statement(const QString& scope, const QString& sql, Build&& build);
    void PreparePgRead(TSqlStatement& st, const QString& scope);
    // Prepares st's text under a name of this session on libpq (its '?' markers numbered when unnamed).
    void PreparePgNamed(TSqlStatement& st, const QString& context, bool unnamed);
    void MapWalHeader(sqlite3* db);
    // Takes in what the server sent and sorts its notifications by channel; false when something
    // else came (a session that ends) or the socket could not be read.
    bool ReadPgNotices();

    TServerLogin FLogin;
    const TSqlDialect* FDialect = nullptr;  // chosen once, from the protocol
    QString FConnectionName;
    QString FHost;
    int FPort = 5432;
    QString FWhere, FWaitText;
    QSqlDatabase FDb;
    bool FLost = false;
    bool FWaiting = false;
    std::unique_ptr<TPgWorker> FWorker;
    std::shared_ptr<struct pg_cancel> FPgCancel;  // made at login: usable from any thread
    bool FInTransaction = false;
    bool FWritingPrepared = false;
    bool FPgReadPrepared = false;
    TReadGuard FReadGuard;
    std::map<std::pair<QString, QString>, std::unique_ptr<TSqlStatement>> FStatements;
    int FPgStatementCounter = 0;
    int FHoldStatements = 0;
    // The lookup tables' change signal of this session.
    bool FLookupSignalArmed = false;
    bool FLookupSignalWorks = false;
    std::optional<qint64> ReadDataVersion(sqlite3* db);
    // SQLite: a transaction's start or end, on a statement prepared once per connection.
    void SqliteTransactionStep(int which, const char* sql);
    sqlite3_stmt* FTransactionSteps[4] = {};
    sqlite3_stmt* FDataVersion = nullptr;
    qint64 FLastDataVersion = 0;
    bool FLookupNoticed = false;
    // The parameters' change signal of this session.
    bool FPasalSignalArmed = false;
    bool FPasalNoticed = false;
    qint64 FPasalDataVersion = 0;
    // Both copies of the WAL index header (48 bytes each).
    static constexpr int kWalHeaderBytes = 96;
    const volatile unsigned char* FWalHeader = nullptr;
    unsigned char FLastWalHeader[kWalHeaderBytes] = {};
    qint64 FLastLookup = 0;  // when the last lookup was answered (steady clock, nanoseconds)
    qint64 FBurstGapNs = kLookupBurstGapNs;
};

QString CredentialRefusedMessage(const QString& provider);
// A client statement with a '?' marker is refused: clients name their parameters.
void RefuseUnnamedPlaceholders(const TParsedStatement& parsed);
// The connection options of every PostgreSQL session: connect timeout, keepalives, user timeout.
QString PgConnectOptions();

}  // namespace Brevalo
