// One engine connection: SQLite or PostgreSQL opened, prepared statements, read-only transactions,
// the lookup tables' change signal and a lost connection noticed.
#include "server/SqlConnection.h"
#include "server/EngineErrors.h"
#include "server/Schema.h"
#include "platform/db/Wait.h"
#include <QAtomicInteger>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>

namespace Brevalo {

namespace {

QAtomicInteger<int> gConnectionCounter;

template <typename T> T HandleOf(const QVariant& v, const char* typeName)
{
    if (v.isValid() && qstrcmp(v.typeName(), typeName) == 0)
        return *static_cast<T const*>(v.constData());
    return nullptr;
}

// QPSQL converts every timestamp through the C library's local time, which rereads the zone file
// for each value when TZ is unset.
void EnsureTimeZoneVariable()
{
    static const bool done = [] {
        if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
            qputenv("TZ", ":/etc/localtime");
            tzset();
        }
        return true;
    }();
    (void)done;
}

QString DriverText(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    return t;
}

std::chrono::milliseconds WaitLimit() { return std::chrono::seconds(WaitLimitSeconds()); }

// Waits within the bound until libpq can hand over its next result without blocking.
TWaitOutcome AwaitPgResult(PGconn* pg, const QString& what)
{
    if (!PQisBusy(pg))
        return TWaitOutcome::Ready;
    return WaitFor(what, WaitLimit(), [pg](int sliceMs) {
        pollfd p{PQsocket(pg), POLLIN, 0};
        if (p.fd < 0)
            return true;  // the failure shows in the result
        if (::poll(&p, 1, sliceMs) < 0)
            return errno != EINTR;
        if (p.revents && PQconsumeInput(pg) != 1)
            return true;
        return !PQisBusy(pg);
    });
}

// Ends a session nobody waits on any longer: the server is asked to stop the statement (on a
// connection of its own, which may itself stall, so on a thread that nobody waits for) and the
// socket is shut, which also wakes a call blocked on it.
void CutPgSession(PGconn* pg, const std::shared_ptr<PGcancel>& cancel)
{
    if (cancel)
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel.get(), error, sizeof error);
        }).detach();
    if (pg && PQsocket(pg) >= 0)
        ::shutdown(PQsocket(pg), SHUT_RDWR);
}

}  // namespace

// Runs the Qt Sql driver's blocking calls of one connection, one at a time, while the thread
// that asked waits in the watched loop.
class TPgWorker {
public:
    TPgWorker() : FThread([this] { Loop(); }) {}
    ~TPgWorker()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    void Start(std::function<void()> job)
    {
        {
            std::lock_guard lock(FMutex);
            FJob = std::move(job);
            FDone = false;
        }
        FWake.notify_all();
    }
    bool WaitDone(int ms)
    {
        std::unique_lock lock(FMutex);
        return FDoneCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FDone; });
    }
    void Finish()
    {
        std::unique_lock lock(FMutex);
        FDoneCv.wait(lock, [this] { return FDone; });
    }

private:
    void Loop()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return FStop || FJob; });
            if (FStop)
                return;
            auto job = std::move(FJob);
            FJob = nullptr;
            lock.unlock();
            job();
            lock.lock();
            FDone = true;
            FDoneCv.notify_all();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake, FDoneCv;
    std::function<void()> FJob;
    bool FDone = true, FStop = false;
    std::thread FThread;
};

TSqlStatement::~TSqlStatement() { DropNative(); }

void TSqlStatement::DropNative()
{
    if (Lite)
        sqlite3_finalize(Lite);
    Lite = nullptr;
    // Only a live, idle session can forget it; a lost one took its statements with it, and an
    // aborted transaction refuses everything until it ends.
    if (Pg && !PgName.isEmpty() && PQstatus(Pg) == CONNECTION_OK
        && (PQtransactionStatus(Pg) == PQTRANS_IDLE || PQtransactionStatus(Pg) == PQTRANS_INTRANS)
        && PQsendQuery(Pg, ("DEALLOCATE " + PgName).constData()) == 1) {
        // Nothing to raise from here: a session that does not answer is cut, and its next
        // statement finds it lost.
        for (;;) {
            if (AwaitPgResult(Pg, QStringLiteral("Esperando la respuesta de la base de datos…"))
                != TWaitOutcome::Ready) {
                CutPgSession(Pg, nullptr);
                break;
            }
            PGresult* r = PQgetResult(Pg);
            if (!r)
                break;
            PQclear(r);
        }
    }
    Pg = nullptr;
    PgName.clear();
    Native = false;
}

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 5;
constexpr int kKeepaliveCount = 3;

// Pragmas a provider read may run: they only report.
bool IsReportingPragma(const char* name)
{
    static const char* const names[] = {"table_info",  "table_xinfo",      "index_list",     "index_info",
                                        "index_xinfo", "foreign_key_list", "collation_list", "data_version"};
    for (const char* n : names)
        if (qstricmp(name, n) == 0)
            return true;
    return false;
}

}  // namespace

// Provider reads are checked by the engine itself while they are prepared (and prepared again
// after a schema change): reading only, never the credential column.
int TSqlConnection::ReadAuthorizer(void* user, int action, const char* a, const char* b, const char*, const char*)
{
    auto* guard = static_cast<TReadGuard*>(user);
    if (!guard->Active)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ:
        if (a && b && qstricmp(a, "GN_USUAR") == 0 && qstricmp(b, "CLA_USUA") == 0) {
            guard->Credential = true;
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (b && qstricmp(b, "load_extension") == 0)
            break;
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        if (a && IsReportingPragma(a))
            return SQLITE_OK;
        break;
    default: break;
    }
    guard->Refused = true;
    return SQLITE_DENY;
}

TSqlConnection::TSqlConnection(const TServerLogin& login) : FLogin(login)
{
    FDialect = DialectOfProtocol(login.Protocol);
    if (!FDialect)
        throw EDatabaseError(QStringLiteral("El protocolo de conexión «%1» no es válido: use «sqlite» o «postgresql»")
                                 .arg(login.Protocol));
    if (FLogin.Alias.trimmed().isEmpty())
        throw EDatabaseError(FDialect->MissingAliasMessage());
    FDialect->CheckLogin(*this);
    // Worded once: every wait names the place, and a save waits for a dozen results.
    FWhere = FDialect->Where(*this);
    FWaitText = QStringLiteral("Esperando la respuesta de %1…").arg(FWhere);
    FConnectionName = QStringLiteral("brevalo-%1").arg(++gConnectionCounter);
    Open();
}

void TSqlConnection::CheckPgServer()
{
    const QString server = FLogin.Server.trimmed();
    // host[:port]; an IPv6 address goes in brackets.
    QString host = server.isEmpty() ? QStringLiteral("localhost") : server;
    QString port;
    if (host.startsWith(u'[') && host.contains(u']')) {
        const qsizetype close = host.indexOf(u']');
        const QString rest = host.mid(close + 1);
        if (rest.startsWith(u':'))
            port = rest.mid(1);
        else if (!rest.isEmpty())
            port = QStringLiteral("x");
        host = host.mid(1, close - 1);
    } else if (host.count(u':') == 1) {
        port = host.section(u':', 1);
        host = host.section(u':', 0, 0);
    }
    if (!port.isNull()) {
        bool ok = false;
        FPort = port.toInt(&ok);
        if (!ok || FPort <= 0 || FPort > 65535 || host.isEmpty())
            throw EDatabaseError(QStringLiteral("El servidor «%1» no es válido: escriba equipo[:puerto]").arg(server));
    }
    FHost = host;
    EnsureTimeZoneVariable();
}

void TSqlConnection::CheckSqliteFile() const
{
    const QFileInfo fi(FLogin.Alias);
    if (fi.isDir())
        throw EDatabaseError(QStringLiteral("«%1» es una carpeta, no un archivo de base de datos").arg(FLogin.Alias));
    if (!fi.exists() || !fi.isFile())
        throw EDatabaseError(QStringLiteral("No existe el archivo de base de datos «%1»").arg(FLogin.Alias));
}

TSqlConnection::~TSqlConnection() { Close(); }

QString TSqlConnection::Where() const { return FWhere; }

void TSqlConnection::Open()
{
    Close();
    FDb = QSqlDatabase::addDatabase(FDialect->DriverName(), FConnectionName);
    if (!FDb.isValid())
        throw EDatabaseError(
            QStringLiteral("No está instalado el controlador de base de datos para «%1»").arg(FLogin.Protocol));
    FDb.setDatabaseName(FLogin.Alias);
    FDialect->Open(*this);
    FLost = false;
    FInTransaction = false;
    FPgReadPrepared = false;
    // A new session starts listening afresh: what committed meanwhile was never signalled to it.
    FLookupSignalArmed = false;
    FLookupSignalWorks = false;
    FLookupNoticed = false;
    FPasalSignalArmed = false;
    FPasalNoticed = false;
}

void TSqlConnection::OpenSqlite()
{
    // Nothing may write to a file before the login is checked: an empty or foreign file is
    // refused on its first bytes, before the engine opens it.
    CheckSqliteHeader();
    FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!FDb.open())
        throw EDatabaseError(
            EngineErrorMessage({FDialect, QString::number(SQLITE_CANTOPEN), DriverText(FDb.lastError())}, Place(),
                               QStringLiteral("No se pudo abrir %1").arg(Where())));
    sqlite3* db = SqliteHandle();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_set_authorizer(db, &TSqlConnection::ReadAuthorizer, &FReadGuard);
    try {
        Exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        CheckSuiteTables();
    } catch (...) {
        Close();
        throw;
    }
}

void TSqlConnection::OpenPg()
{
    FDb.setHostName(FHost);
    FDb.setPort(FPort);
    FDb.setUserName(FLogin.User);
    FDb.setPassword(FLogin.Password);
    FDb.setConnectOptions(PgConnectOptions());
    if (!FDb.open()) {
        const QString text = DriverText(FDb.lastError());
        Close();
        // A refused login is told apart: the host asks for the password again.
        if (text.contains(u"password authentication failed") || text.contains(u"no password supplied")
            || text.contains(u"authentication failed"))
            throw ELoginRefused(PgConnectMessage(text, Where(), FHost, FPort));
        throw EDatabaseError(PgConnectMessage(text, Where(), FHost, FPort));
    }
    if (PGcancel* cancel = PQgetCancel(PgHandle()))
        FPgCancel.reset(cancel, &PQfreeCancel);
    try {
        // A second guard behind the provider reads' own read-only transactions.
        Exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        CheckSuiteTables();
    } catch (...) {
        Close();
        throw;
    }
}

// PRAGMA data_version, prepared once for the connection: other connections' commits change it,
// this one's own never do. Nothing when it cannot be read.
std::optional<qint64> TSqlConnection::ReadDataVersion(sqlite3* db)
{
    if (!FDataVersion
        && sqlite3_prepare_v3(db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &FDataVersion, nullptr)
            != SQLITE_OK) {
        sqlite3_finalize(FDataVersion);
        FDataVersion = nullptr;
        return std::nullopt;
    }
    std::optional<qint64> version;
    if (sqlite3_step(FDataVersion) == SQLITE_ROW)
        version = sqlite3_column_int64(FDataVersion, 0);
    sqlite3_reset(FDataVersion);
    return version;
}

bool TSqlConnection::LookupTablesUnchanged() { return FDialect->LookupTablesUnchanged(*this); }

bool TSqlConnection::SqliteLookupTablesUnchanged()
{
    sqlite3* db = SqliteHandle();
    if (!db)
        return false;
    if (FWalHeader) {
        // Any connection's commit rewrites the log index's header (both of its copies); a copy
        // caught mid-write differs too, which only counts as a change.
        unsigned char now[kWalHeaderBytes];
        std::atomic_thread_fence(std::memory_order_acquire);
        for (int i = 0; i < kWalHeaderBytes; ++i)
            now[i] = FWalHeader[i];
        const bool same = std::memcmp(now, FLastWalHeader, kWalHeaderBytes) == 0;
        if (!same)
            std::memcpy(FLastWalHeader, now, kWalHeaderBytes);
        return same;
    }
    const std::optional<qint64> dataVersion = ReadDataVersion(db);
    const bool read = dataVersion.has_value();
    const qint64 version = dataVersion.value_or(0);
    const bool same = read && FLookupSignalArmed && version == FLastDataVersion;
    FLastDataVersion = version;
    if (read && !FLookupSignalArmed)
        MapWalHeader(db);
    FLookupSignalArmed = read;
    return same;
}

bool TSqlConnection::PgLookupTablesUnchanged()
{
    PGconn* conn = PgHandle();
    if (!conn)
        return false;
    if (!FLookupSignalArmed) {
        // Listening first: a change that commits after this is signalled, one before it is read.
        Exec(QStringLiteral("LISTEN %1").arg(QLatin1String(kLookupChannel)));
        QStringList tables;
        for (const QString& t : LookupTables())
            tables << QStringLiteral("to_regclass('%1')").arg(t.toLower());
        QSqlQuery q(FDb);
        if (!Run(q,
                 QStringLiteral("SELECT COUNT(DISTINCT tgrelid) FROM pg_trigger WHERE tgname = '%1' AND tgenabled = 'A'"
                                " AND tgrelid IN (%2)")
                     .arg(QLatin1String(kLookupTrigger), tables.join(QStringLiteral(", "))))
            || !q.next())
            Raise(q.lastError(), QStringLiteral("No se pudo revisar los avisos de cambios de %1").arg(Where()));
        FLookupSignalWorks = q.value(0).toInt() == LookupTables().size();
        FLookupSignalArmed = true;
        ReadPgNotices();
        FLookupNoticed = false;
        return false;
    }
    const bool quiet = ReadPgNotices();
    const bool same = FLookupSignalWorks && quiet && !FLookupNoticed;
    FLookupNoticed = false;
    return same;
}

bool TSqlConnection::ReadPgNotices()
{
    PGconn* conn = PgHandle();
    if (!conn)
        return false;
    // Reads what the server already sent, without asking it anything. An ended session sends its
    // last message and closes: read until nothing is left, so the close is seen too.
    bool quiet = true;
    bool came = false;
    for (int reads = 0; reads < 64; ++reads) {
        pollfd p{PQsocket(conn), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) < 0) {
            quiet = false;
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            break;
        if (PQconsumeInput(conn) != 1 || PQstatus(conn) != CONNECTION_OK) {
            if (CheckLost())
                throw EConnectionLost(ConnectionLostMessage());
            return false;
        }
        came = true;
    }
    // Also those that libpq took in while it read the results of other statements.
    bool noticed = false;
    const int self = PQbackendPID(conn);
    while (PGnotify* n = PQnotifies(conn)) {
        noticed = true;
        if (qstrcmp(n->relname, kPasalChannel) == 0) {
            // This session's own saves are no news to it.
            if (n->be_pid != self)
                FPasalNoticed = true;
        } else {
            FLookupNoticed = true;
        }
        PQfreemem(n);
    }
    // Something came that was not a notification: it may be what ends the session.
    if (came && !noticed)
        quiet = false;
    return quiet;
}

bool TSqlConnection::OthersSavedParameters()
{
    // A call arriving while a statement is waited for finds the connection busy: next time.
    if (FWaiting || FInTransaction)
        return false;
    return FDialect->OthersSavedParameters(*this);
}

bool TSqlConnection::SqliteOthersSaved()
{
    sqlite3* db = SqliteHandle();
    if (!db)
        return false;
    // Other connections' commits change it, this one's own never do. Any table counts: a
    // change elsewhere costs one needless read, never a missed one.
    const std::optional<qint64> dataVersion = ReadDataVersion(db);
    const bool read = dataVersion.has_value();
    const qint64 version = dataVersion.value_or(0);
    const bool changed = read && FPasalSignalArmed && version != FPasalDataVersion;
    FPasalDataVersion = version;
    FPasalSignalArmed = read;
    return changed;
}

bool TSqlConnection::PgOthersSaved()
{
    if (!PgHandle())
        return false;
    if (!FPasalSignalArmed) {
        Exec(QStringLiteral("LISTEN %1").arg(QLatin1String(kPasalChannel)));
        FPasalSignalArmed = true;
        ReadPgNotices();
        FPasalNoticed = false;
        return false;
    }
    ReadPgNotices();
    const bool changed = FPasalNoticed;
    FPasalNoticed = false;
    return changed;
}

// The data version takes a read transaction (file locks, some microseconds). In WAL mode the same
// signal is the shared log index's header, which the engine rewrites at every commit of any
// connection (its layout is part of the file format, shared by every version of the engine):
// reading it from the mapping the connection already holds costs no system call. The log stays
// while this connection is open in WAL mode, since it holds its shared lock on the file.
void TSqlConnection::MapWalHeader(sqlite3* db)
{
    FWalHeader = nullptr;
    sqlite3_stmt* mode = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK
        && sqlite3_step(mode) == SQLITE_ROW)
        wal = qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal") == 0;
    sqlite3_finalize(mode);
    sqlite3_file* file = nullptr;
    if (!wal || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    void volatile* region = nullptr;
    constexpr int kWalIndexPage = 32768;
    if (file->pMethods->xShmMap(file, 0, kWalIndexPage, 0, &region) != SQLITE_OK || !region)
        return;
    FWalHeader = static_cast<const volatile unsigned char*>(region);
    std::atomic_thread_fence(std::memory_order_acquire);
    for (int i = 0; i < kWalHeaderBytes; ++i)
        FLastWalHeader[i] = FWalHeader[i];
}

namespace {
qint64 SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

bool TSqlConnection::LookupBurstStarts() const
{
    return FDialect->LookupBursts() && SteadyNanoseconds() - FLastLookup > FBurstGapNs;
}

void TSqlConnection::LookupAnswered()
{
    if (FDialect->LookupBursts())
        FLastLookup = SteadyNanoseconds();
}

void TSqlConnection::PreparePgReadTransaction()
{
    if (FPgReadPrepared)
        return;
    PGconn* conn = PgHandle();
    for (const auto& [name, sql] :
         {std::pair{kPgReadBegin, "START TRANSACTION READ ONLY"}, std::pair{kPgReadEnd, "ROLLBACK"},
          std::pair{kPgReadPlanOnce, "SET LOCAL plan_cache_mode = force_generic_plan"}}) {
        PGresult* r = PgTake(conn, PQsendPrepare(conn, name, sql, 0, nullptr) == 1);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            QString code;
            const QString text = PgErrorText(conn, r, &code);
            PQclear(r);
            Raise(text, code, QStringLiteral("No se pudo preparar la lectura"));
        }
        PQclear(r);
    }
    FPgReadPrepared = true;
}

void TSqlConnection::Close()
{
    // The session ends with its prepared statements: nothing to deallocate one by one.
    for (auto& [key, st] : FStatements)
        st->Pg = nullptr;
    DropStatements();
    sqlite3_finalize(FDataVersion);
    FDataVersion = nullptr;
    for (sqlite3_stmt*& st : FTransactionSteps) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    FWalHeader = nullptr;
    FPgCancel.reset();
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

void TSqlConnection::DropStatements() { FStatements.clear(); }

void TSqlConnection::EnsureOpen()
{
    RefuseWhileWaiting();
    if (!FLost && FDb.isOpen())
        return;
    try {
        Open();
    } catch (const EDatabaseError& e) {
        FLost = true;
        throw EDatabaseError(QStringLiteral("%1 %2").arg(ConnectionLostMessage(), e.Message()));
    }
}

QString TSqlConnection::ConnectionLostMessage() const
{
    return QStringLiteral("Se perdió la conexión con %1.").arg(Where());
}

bool TSqlConnection::CheckLost()
{
    if (!FDialect->SessionCanEnd() || FLost)
        return FLost;
    auto* conn = HandleOf<PGconn*>(FDb.driver() ? FDb.driver()->handle() : QVariant(), "pg_conn*");
    if (conn && PQstatus(conn) != CONNECTION_BAD)
        return false;
    FLost = true;
    FInTransaction = false;
    DropStatements();
    return true;
}

sqlite3* TSqlConnection::SqliteHandle() const
{
    if (!FDb.driver())
        return nullptr;
    return HandleOf<sqlite3*>(FDb.driver()->handle(), "sqlite3*");
}

PGconn* TSqlConnection::PgHandle() const
{
    if (!FDb.driver())
        return nullptr;
    return HandleOf<PGconn*>(FDb.driver()->handle(), "pg_conn*");
}

void TSqlConnection::Raise(const QSqlError& error, const QString& context)
{
    Raise(DriverText(error), error.nativeErrorCode(), context);
}

void TSqlConnection::Raise(const QString& databaseText, const QString& code, const QString& context)
{
    if (CheckLost())
        throw EConnectionLost(QStringLiteral("%1 %2").arg(ConnectionLostMessage(), context) + DetailLine(databaseText));
    throw EDatabaseError(ErrorMessage(databaseText, code, context));
}

QString TSqlConnection::ErrorMessage(const QSqlError& error, const QString& context) const
{
    return ErrorMessage(DriverText(error), error.nativeErrorCode(), context);
}

QString TSqlConnection::ErrorMessage(const QString& databaseText, const QString& code, const QString& context) const
{
    return EngineErrorMessage(EngineError(databaseText, code), Place(), context);
}

TEngineError TSqlConnection::EngineError(const QString& databaseText, const QString& code) const
{
    TEngineError e{FDialect, code, databaseText.trimmed()};
    FDialect->RefineError(*this, e);
    return e;
}

TErrorPlace TSqlConnection::Place() const
{
    return TErrorPlace{Where(), FDialect->ErrorFile(FLogin.Alias), kBusyTimeoutMs};
}

void TSqlConnection::CheckSqliteHeader() const
{
    // Read through the engine's own file layer: closing a descriptor of our own on the file would
    // drop every lock this process holds on it, and another process could then checkpoint and
    // remove the log that our open connections still read. Opening read-only writes nothing.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(FLogin.Alias).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_file* file = nullptr;
    char head[16] = {};
    const bool read = rc == SQLITE_OK && sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK
        && file && file->pMethods && file->pMethods->xRead(file, head, sizeof head, 0) == SQLITE_OK;
    const QString error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("No se pudo leer el archivo «%1»: %2").arg(FLogin.Alias, error));
    if (!read || QByteArray(head, sizeof head) != QByteArray("SQLite format 3\0", 16))
        throw EDatabaseError(NotTeruvoMessage(FLogin.Alias));
}

void TSqlConnection::CheckSuiteTables()
{
    // Reading the catalogue only: a foreign database is refused as it was found.
    QSqlQuery q(FDb);
    if (!Run(q, FDialect->SuiteTablesStatement()))
        Raise(q.lastError(), QStringLiteral("No se pudo abrir %1").arg(Where()));
    if (!q.next() || q.value(0).toInt() != 2)
        throw EDatabaseError(FDialect->NotSuiteDatabaseMessage(*this));
}

void TSqlConnection::PrepareForWriting() { FDialect->PrepareForWriting(*this); }

void TSqlConnection::PrepareSqliteForWriting()
{
    if (FWritingPrepared)
        return;
    // Changes the file (its journal mode): only after the login was checked.
    Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // A save is acknowledged only once its log is on disk: a power cut keeps every save it told of.
    Exec(QStringLiteral("PRAGMA synchronous=FULL"));
    FWritingPrepared = true;
}

QString TSqlConnection::PgErrorText(PGconn* conn, const PGresult* result, QString* code)
{
    QString text = QString::fromUtf8(PQerrorMessage(conn));
    if (result) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const QString c = QString::fromLatin1(state ? state : "");
        if (code)
            *code = c;
        text += QStringLiteral("(%1)").arg(c);
    }
    return text.trimmed();
}

// Clients name their parameters; the server's own statements alone use positional markers.
void RefuseUnnamedPlaceholders(const TParsedStatement& parsed)
{
    if (parsed.HasUnnamedPlaceholder)
        throw EDatabaseError(QStringLiteral(
            "La consulta usa parámetros sin nombre («?»); use parámetros con nombre como «:P_COD_EMPR»"));
}

template <class Build> TSqlStatement& TSqlConnection::Statement(const QString& scope, const QString& sql, Build&& build)
{
    auto key = std::make_pair(scope, sql);
    auto it = FStatements.find(key);
    if (it != FStatements.end())
        return *it->second;
    auto st = std::make_unique<TSqlStatement>(FDb);
    st->Parsed = ParseStatement(sql, *FDialect);
    build(*st);
    return Cache(std::move(key), std::move(st));
}

TSqlStatement& TSqlConnection::Prepare(const QString& scope, const QString& sql, bool readOnly)
{
    return Statement(scope, sql, [&](TSqlStatement& st) {
        if (readOnly)
            CheckReadOnlyQuery(st.Parsed, scope);
        if (!st.Parsed.SingleStatement)
            throw EDatabaseError(QStringLiteral("La consulta tiene más de una sentencia; envíe una sola"));
        if (readOnly)
            RefuseUnnamedPlaceholders(st.Parsed);
        // On PostgreSQL the whole answer comes within the bounded call: a forward-only query would read
        // its rows later, one by one, with no bound on the wait.
        st.Query.setForwardOnly(FDialect->ForwardOnlyQueries());
        bool prepared = false;
        RunBlocking([&] { prepared = st.Query.prepare(st.Parsed.Text); });
        if (!prepared)
            Raise(st.Query.lastError(), QStringLiteral("No se pudo preparar la consulta"));
    });
}

TSqlStatement& TSqlConnection::Cache(std::pair<QString, QString> key, std::unique_ptr<TSqlStatement> st)
{
    // Lookup dialogs send ever new texts; no statement is held across calls, so the cache can
    // simply start again when it grows large.
    if (FStatements.size() >= 256 && FHoldStatements == 0)
        RunBlocking([this] { FStatements.clear(); });  // Qt Sql forgets its statements on the server
    auto& ref = *st;
    FStatements.emplace(std::move(key), std::move(st));
    return ref;
}

TSqlStatement& TSqlConnection::PrepareRead(const QString& scope, const QString& sql)
{
    return Statement(scope, sql, [&](TSqlStatement& st) {
        // The checks of Prepare(readOnly), in its order; SQLite keeps the statement it checked.
        CheckReadOnlyKeyword(st.Parsed, scope);
        FDialect->PrepareRead(*this, st, scope);
    });
}

void TSqlConnection::PreparePgRead(TSqlStatement& st, const QString& scope)
{
    PreparePgNamed(st, QStringLiteral("No se pudo preparar la consulta del proveedor «%1»").arg(scope), false);
}

void TSqlConnection::PreparePgNamed(TSqlStatement& st, const QString& context, bool unnamed)
{
    PGconn* conn = PgHandle();
    if (!conn)
        throw EDatabaseError(QStringLiteral("No se pudo preparar la consulta en %1").arg(Where()));
    const QByteArray name = "brevalo_" + QByteArray::number(++FPgStatementCounter);
    PGresult* r = PgTake(
        conn,
        PQsendPrepare(conn, name.constData(), NumberedPlaceholderText(st.Parsed, unnamed).constData(), 0, nullptr)
            == 1);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        QString code;
        const QString text = PgErrorText(conn, r, &code);
        PQclear(r);
        Raise(text, code, context);
    }
    PQclear(r);
    st.Pg = conn;
    st.PgName = name;
    st.Native = true;
}

void TSqlConnection::TPgClear::operator()(PGresult* r) const { PQclear(r); }

TSqlStatement& TSqlConnection::PreparePgWrite(const QString& scope, const QString& sql)
{
    return Statement(scope, sql, [&](TSqlStatement& st) {
        if (!st.Parsed.SingleStatement)
            throw EDatabaseError(QStringLiteral("La consulta tiene más de una sentencia; envíe una sola"));
        PreparePgNamed(st, QStringLiteral("No se pudo preparar la consulta"), true);
    });
}

void TSqlConnection::NoticeEndedSession() { FDialect->NoticeEndedSession(*this); }

std::vector<TSqlConnection::TPgAnswer> TSqlConnection::RunPgWrites(const std::vector<TPgCall>& calls, TPgBatch batch)
{
    RefuseWhileWaiting();
    PGconn* pg = PgHandle();
    if (!pg || PQstatus(pg) != CONNECTION_OK) {
        CheckLost();
        throw EConnectionLost(ConnectionLostMessage());
    }
    while (PGresult* left = PgNextResult(pg))
        PQclear(left);
    const bool starts = batch == TPgBatch::Start;
    if (!starts && !FInTransaction)
        throw EDatabaseError(QStringLiteral("No hay una grabación en curso en %1").arg(Where()));
    const TSqlStatement* begin =
        starts ? &PreparePgWrite(QStringLiteral("#writes"), QStringLiteral("START TRANSACTION READ WRITE")) : nullptr;
    // A session whose pipeline cannot be sent or read to its end is of no further use.
    auto lost = [&]() -> EConnectionLost {
        const QString detail = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
        CutPgSession(pg, nullptr);
        FLost = true;
        FInTransaction = false;
        for (auto& [key, st] : FStatements)
            st->Pg = nullptr;
        DropStatements();
        return EConnectionLost(ConnectionLostMessage() + DetailLine(detail));
    };
    auto send = [&](const TSqlStatement& st, const TPgCall* call) {
        std::vector<const char*> values(call ? call->Values.size() : 0, nullptr);
        for (size_t i = 0; i < values.size(); ++i)
            if (i >= call->Null.size() || !call->Null[i])
                values[i] = call->Values[i].constData();
        return PQsendQueryPrepared(pg, st.PgName.constData(), int(values.size()), values.data(), nullptr, nullptr, 1)
            == 1;
    };
    if (PQenterPipelineMode(pg) != 1)
        throw lost();
    FInTransaction = true;
    // The start and the calls, in slices of a bounded size each followed by its
    // sync, all in the one transaction: what waits to be read (the answers of a slice, and what
    // libpq keeps of them) stays small whatever the size of the batch. A slice that fails ends
    // the batch: the transaction can do nothing more but roll back.
    std::vector<TPgAnswer> answers;
    answers.reserve(calls.size() + 1);
    const size_t total = calls.size() + (starts ? 1 : 0);
    size_t next = 0;  // in the order sent, the start first
    bool failed = false;
    while (next < total && !failed) {
        const size_t stop = std::min(total, next + kPgSliceCalls);
        bool sent = true;
        for (; next < stop && sent; ++next) {
            const TPgCall* call = starts ? (next == 0 ? nullptr : &calls[next - 1]) : &calls[next];
            sent = send(call ? *call->Statement : *begin, call);
        }
        if (!sent || PQpipelineSync(pg) != 1)
            throw lost();
        // Each statement's results end with a null, the slice with its sync.
        bool synced = false;
        while (!synced) {
            TPgResult head;
            for (;;) {
                TPgResult r(PgNextResult(pg));
                if (!r) {
                    if (PQstatus(pg) != CONNECTION_OK)
                        throw lost();
                    break;
                }
                if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) {
                    synced = true;
                    break;
                }
                if (!head)
                    head = std::move(r);
            }
            if (!synced) {
                const ExecStatusType status = head ? PQresultStatus(head.get()) : PGRES_FATAL_ERROR;
                TPgAnswer a;
                a.Ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
                a.Rows = a.Ok ? PQntuples(head.get()) : 0;
                // The call this answers: after the start's own answer, when there is one.
                const bool start = starts && answers.empty();
                const size_t call = answers.size() - (starts && !start ? 1 : 0);
                if (a.Ok && !start && calls[call].KeepResult)
                    a.Result = std::move(head);
                failed = failed || !a.Ok;
                answers.push_back(std::move(a));
            }
        }
        if (answers.size() != stop)
            throw lost();
    }
    if (PQexitPipelineMode(pg) != 1)
        throw lost();
    // The start's own answer says nothing the calls' answers do not.
    if (starts && !answers.empty())
        answers.erase(answers.begin());
    return answers;
}

void TSqlConnection::Exec(const QString& sql) { FDialect->Exec(*this, sql); }

void TSqlConnection::ExecSqlite(const QString& sql)
{
    // The engine's own call: a transaction's start and end need no statement object of Qt Sql.
    sqlite3* db = SqliteHandle();
    if (!db)
        throw EDatabaseError(QStringLiteral("No se pudo abrir %1").arg(Where()));
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        Raise(text, QString::number(sqlite3_extended_errcode(db)), QString());
    }
}

void TSqlConnection::ExecPg(const QString& sql)
{
    RefuseWhileWaiting();
    PGconn* pg = PgHandle();
    if (!pg)
        throw EConnectionLost(ConnectionLostMessage());
    // Qt Sql may leave the tail of a single-row result unread.
    while (PGresult* left = PgNextResult(pg))
        PQclear(left);
    const bool sent = PQsendQuery(pg, sql.toUtf8().constData()) == 1;
    PGresult* failed = nullptr;
    while (sent) {
        PGresult* r = nullptr;
        try {
            r = PgNextResult(pg);
        } catch (...) {
            PQclear(failed);
            throw;
        }
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            failed = r;
        else
            PQclear(r);
    }
    if (sent && !failed)
        return;
    QString code;
    const QString text = PgErrorText(pg, failed, &code);
    PQclear(failed);
    Raise(text, code, QString());
}

bool TSqlConnection::Run(QSqlQuery& q, const QString& sql)
{
    bool ok = false;
    RunBlocking([&] { ok = sql.isNull() ? q.exec() : q.exec(sql); });
    return ok;
}

void TSqlConnection::RunBlocking(const std::function<void()>& job) { FDialect->RunBlocking(*this, job); }

void TSqlConnection::RunOnWorker(const std::function<void()>& job)
{
    RefuseWhileWaiting();
    if (!FWorker)
        FWorker = std::make_unique<TPgWorker>();
    std::exception_ptr failed;
    FWorker->Start([&] {
        try {
            job();
        } catch (...) {
            failed = std::current_exception();
        }
    });
    auto outcome = TWaitOutcome::Ready;
    FWaiting = true;
    try {
        outcome = WaitFor(WaitText(), WaitLimit(), [this](int sliceMs) { return FWorker->WaitDone(sliceMs); });
    } catch (...) {
        outcome = TWaitOutcome::Cancelled;
    }
    FWaiting = false;
    if (outcome != TWaitOutcome::Ready) {
        CutPgSession(PgHandle(), FPgCancel);
        FWorker->Finish();
        AbandonWait(outcome == TWaitOutcome::Expired);
    }
    if (failed)
        std::rethrow_exception(failed);
}

PGresult* TSqlConnection::PgNextResult(PGconn* pg)
{
    auto outcome = TWaitOutcome::Ready;
    FWaiting = true;
    try {
        outcome = AwaitPgResult(pg, WaitText());
    } catch (...) {
        outcome = TWaitOutcome::Cancelled;
    }
    FWaiting = false;
    if (outcome != TWaitOutcome::Ready) {
        CutPgSession(pg, FPgCancel);
        AbandonWait(outcome == TWaitOutcome::Expired);
    }
    return PQgetResult(pg);
}

PGresult* TSqlConnection::PgTake(PGconn* pg, bool sent)
{
    if (!sent)
        return nullptr;
    std::unique_ptr<PGresult, void (*)(PGresult*)> first(PgNextResult(pg), &PQclear);
    while (PGresult* more = PgNextResult(pg))
        PQclear(more);
    return first.release();
}

QString TSqlConnection::WaitText() const { return FWaitText; }

void TSqlConnection::AbandonWait(bool expired)
{
    // The session is gone for good: its statements with it, nothing left to deallocate.
    FLost = true;
    FInTransaction = false;
    for (auto& [key, st] : FStatements)
        st->Pg = nullptr;
    DropStatements();
    const QString where = Where();
    if (expired)
        throw EWaitAbandoned(QStringLiteral("%1 no respondió en %2 segundos: se dejó de esperar, se canceló la "
                                            "operación y se cerró la conexión.")
                                 .arg(where.left(1).toUpper() + where.mid(1))
                                 .arg(WaitLimitSeconds()));
    throw EWaitAbandoned(
        QStringLiteral("Se dejó de esperar a %1: se canceló la operación y se cerró la conexión.").arg(where));
}

void TSqlConnection::RefuseWhileWaiting() const
{
    if (FWaiting)
        throw EDatabaseError(
            QStringLiteral("La conexión con %1 espera todavía otra respuesta; intente de nuevo cuando termine.")
                .arg(Where()));
}

void TSqlConnection::SqliteTransactionStep(int which, const char* sql)
{
    sqlite3* db = SqliteHandle();
    if (!db)
        throw EDatabaseError(QStringLiteral("No se pudo abrir %1").arg(Where()));
    sqlite3_stmt*& st = FTransactionSteps[which];
    if (!st && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    const int rc = st ? sqlite3_step(st) : sqlite3_errcode(db);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(st);
        return;
    }
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    const QString code = QString::number(sqlite3_extended_errcode(db));
    if (st)
        sqlite3_reset(st);
    Raise(text, code, QString());
}

void TSqlConnection::BeginTransaction(bool write)
{
    FDialect->BeginTransaction(*this, write);
    FInTransaction = true;
}

void TSqlConnection::Commit()
{
    FDialect->Commit(*this);
    FInTransaction = false;
}

void TSqlConnection::Rollback() noexcept
{
    if (!FInTransaction)
        return;
    FInTransaction = false;
    if (FLost || !FDb.isOpen())
        return;
    try {
        FDialect->Rollback(*this);
    } catch (const Exception&) {
        // A rollback that fails leaves nothing behind: the session ends its transaction anyway.
    }
}

void TSqlConnection::CheckReadOnlyKeyword(const TParsedStatement& parsed, const QString& scope) const
{
    const QString& kw = parsed.FirstKeyword;
    if (!parsed.SingleStatement || (kw != u"SELECT" && kw != u"WITH" && kw != u"VALUES"))
        throw EDatabaseError(ReadOnlyRefusedMessage(scope));
}

sqlite3_stmt* TSqlConnection::PrepareSqliteReadOnly(const TParsedStatement& parsed, const QString& scope)
{
    // The engine's own verdict: a statement that writes (a CTE with DELETE, a function that
    // writes) is refused before it runs.
    sqlite3* db = SqliteHandle();
    if (!db)
        throw EDatabaseError(QStringLiteral("No se pudo revisar la consulta en %1").arg(Where()));
    const QByteArray utf8 = parsed.Text.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    TReadScope guard(*this);
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        const QString code = QString::number(sqlite3_extended_errcode(db));
        sqlite3_finalize(stmt);
        if (FReadGuard.Credential)
            throw EDatabaseError(CredentialRefusedMessage(scope) + DetailLine(msg));
        if (FReadGuard.Refused)
            throw EDatabaseError(ReadOnlyRefusedMessage(scope) + DetailLine(msg));
        throw EDatabaseError(
            EngineErrorMessage({FDialect, code, msg}, Place(),
                               QStringLiteral("No se pudo preparar la consulta del proveedor «%1»").arg(scope)));
    }
    const bool readOnly = stmt && sqlite3_stmt_readonly(stmt);
    bool tailBlank = true;
    for (const char* p = tail; p && *p; ++p)
        if (!(*p == ';' || static_cast<unsigned char>(*p) <= 32))
            tailBlank = false;
    if (!readOnly || !tailBlank) {
        sqlite3_finalize(stmt);
        throw EDatabaseError(ReadOnlyRefusedMessage(scope));
    }
    return stmt;
}

void TSqlConnection::CheckReadOnlyQuery(const TParsedStatement& parsed, const QString& scope)
{
    CheckReadOnlyKeyword(parsed, scope);
    FDialect->CheckReadOnlyQuery(*this, parsed, scope);
}

TSqlConnection::TReadScope::TReadScope(TSqlConnection& conn) : FGuard(conn.FReadGuard)
{
    FGuard.Active = true;
    FGuard.Refused = false;
    FGuard.Credential = false;
}

TSqlConnection::TReadScope::~TReadScope() { FGuard.Active = false; }

QString PgConnectOptions()
{
    // A dead peer or network is noticed while idle (keepalives) and while data wait for their
    // acknowledgement (tcp_user_timeout); the wait for an answer has its own bound.
    return QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=%1;keepalives_interval=%2;"
                          "keepalives_count=%3;tcp_user_timeout=%4")
        .arg(kKeepaliveIdleSeconds)
        .arg(kKeepaliveIntervalSeconds)
        .arg(kKeepaliveCount)
        .arg(WaitLimitSeconds() * 1000);
}

QString CredentialRefusedMessage(const QString& provider)
{
    return QStringLiteral("El proveedor «%1» no entrega las claves de los usuarios (columna CLA_USUA de GN_USUAR)")
        .arg(provider);
}

}  // namespace Brevalo
