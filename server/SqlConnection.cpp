#include "SqlConnection.h"
#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>
#include <sqlite3.h>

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

} // namespace

TSqlStatement::~TSqlStatement()
{
    DropNative();
}

void TSqlStatement::DropNative()
{
    if (Lite)
        sqlite3_finalize(Lite);
    Lite = nullptr;
    // Only a live, idle session can forget it; a lost one took its statements with it, and an
    // aborted transaction refuses everything until it ends.
    if (Pg && !PgName.isEmpty() && PQstatus(Pg) == CONNECTION_OK &&
        (PQtransactionStatus(Pg) == PQTRANS_IDLE || PQtransactionStatus(Pg) == PQTRANS_INTRANS))
        PQclear(PQexec(Pg, ("DEALLOCATE " + PgName).constData()));
    Pg = nullptr;
    PgName.clear();
    Native = false;
}

QString ReadOnlyRefusedMessage()
{
    return QStringLiteral("Solo se permiten consultas de lectura (SELECT) en la consulta de ayuda");
}

TSqlConnection::TSqlConnection(const TServerLogin& login) : FLogin(login)
{
    const QString protocol = login.Protocol.trimmed().toLower();
    if (protocol == u"sqlite")
        FEngine = TSqlEngine::SQLite;
    else if (protocol == u"postgresql")
        FEngine = TSqlEngine::PostgreSQL;
    else
        throw EDatabaseError(QStringLiteral("El protocolo de conexión «%1» no es válido: use «sqlite» o «postgresql»")
                                 .arg(login.Protocol));
    if (FLogin.Alias.trimmed().isEmpty())
        throw EDatabaseError(FEngine == TSqlEngine::SQLite
                                 ? QStringLiteral("Falta el archivo de la base de datos (alias de la conexión)")
                                 : QStringLiteral("Falta el nombre de la base de datos (alias de la conexión)"));
    if (FEngine == TSqlEngine::PostgreSQL) {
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
    } else {
        const QFileInfo fi(FLogin.Alias);
        if (!fi.exists() || !fi.isFile())
            throw EDatabaseError(QStringLiteral("No existe el archivo de base de datos «%1»").arg(FLogin.Alias));
    }
    FConnectionName = QStringLiteral("brevalo-%1").arg(++gConnectionCounter);
    Open();
}

TSqlConnection::~TSqlConnection()
{
    Close();
}

QString TSqlConnection::Where() const
{
    if (FEngine == TSqlEngine::SQLite)
        return QStringLiteral("la base de datos «%1»").arg(FLogin.Alias);
    return QStringLiteral("la base de datos «%1» del servidor %2:%3").arg(FLogin.Alias, FHost).arg(FPort);
}

void TSqlConnection::Open()
{
    Close();
    FDb = QSqlDatabase::addDatabase(FEngine == TSqlEngine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                    FConnectionName);
    if (!FDb.isValid())
        throw EDatabaseError(QStringLiteral("No está instalado el controlador de base de datos para «%1»").arg(FLogin.Protocol));
    FDb.setDatabaseName(FLogin.Alias);
    if (FEngine == TSqlEngine::SQLite) {
        FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!FDb.open())
            throw EDatabaseError(QStringLiteral("No se pudo abrir %1: %2").arg(Where(), DriverText(FDb.lastError())));
        try {
            // Touches the file: a file that is not a database fails here, at connect time.
            Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        } catch (const EDatabaseError&) {
            Close();
            throw EDatabaseError(QStringLiteral("El archivo «%1» no es una base de datos válida").arg(FLogin.Alias));
        }
    } else {
        FDb.setHostName(FHost);
        FDb.setPort(FPort);
        FDb.setUserName(FLogin.User);
        FDb.setPassword(FLogin.Password);
        FDb.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!FDb.open()) {
            const QString text = DriverText(FDb.lastError());
            Close();
            if (text.contains(u"password authentication failed") || text.contains(u"no password supplied") ||
                text.contains(u"authentication failed"))
                throw ELoginRefused(QStringLiteral("Usuario o contraseña incorrectos para %1").arg(Where()));
            if (text.contains(u"does not exist") && text.contains(u"database"))
                throw EDatabaseError(QStringLiteral("No existe %1").arg(Where()));
            throw EDatabaseError(QStringLiteral("No se pudo conectar con %1: %2").arg(Where(), text));
        }
        // Reads cannot write: only the provider's own apply opens a read-write transaction.
        Exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    }
    FLost = false;
    FInTransaction = false;
}

void TSqlConnection::Close()
{
    // The session ends with its prepared statements: nothing to deallocate one by one.
    for (auto& [key, st] : FStatements)
        st->Pg = nullptr;
    DropStatements();
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

void TSqlConnection::DropStatements()
{
    FStatements.clear();
}

void TSqlConnection::EnsureOpen()
{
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
    if (FEngine != TSqlEngine::PostgreSQL || FLost)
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
    if (FEngine != TSqlEngine::SQLite || !FDb.driver())
        return nullptr;
    return HandleOf<sqlite3*>(FDb.driver()->handle(), "sqlite3*");
}

PGconn* TSqlConnection::PgHandle() const
{
    if (FEngine != TSqlEngine::PostgreSQL || !FDb.driver())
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
        throw EConnectionLost(QStringLiteral("%1 %2").arg(ConnectionLostMessage(), context));
    if (FEngine == TSqlEngine::PostgreSQL && code == u"25006")
        throw EDatabaseError(ReadOnlyRefusedMessage());
    throw EDatabaseError(QStringLiteral("%1: %2").arg(context, databaseText.trimmed()));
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

TSqlStatement& TSqlConnection::Prepare(const QString& scope, const QString& sql, bool readOnly)
{
    auto key = std::make_pair(scope, sql);
    auto it = FStatements.find(key);
    if (it != FStatements.end())
        return *it->second;
    auto st = std::make_unique<TSqlStatement>(FDb);
    st->Parsed = ParseStatement(sql, FEngine);
    if (readOnly)
        CheckReadOnlyQuery(st->Parsed);
    if (!st->Parsed.SingleStatement)
        throw EDatabaseError(QStringLiteral("La consulta tiene más de una sentencia; envíe una sola"));
    // The server's own statements (readOnly false) use positional markers; clients name theirs.
    if (readOnly && st->Parsed.HasUnnamedPlaceholder)
        throw EDatabaseError(QStringLiteral("La consulta usa parámetros sin nombre («?»); use parámetros con nombre como «:P_COD_EMPR»"));
    st->Query.setForwardOnly(true);
    if (!st->Query.prepare(st->Parsed.Text))
        Raise(st->Query.lastError(), QStringLiteral("No se pudo preparar la consulta"));
    return Cache(std::move(key), std::move(st));
}

TSqlStatement& TSqlConnection::Cache(std::pair<QString, QString> key, std::unique_ptr<TSqlStatement> st)
{
    // Lookup dialogs send ever new texts; no statement is held across calls, so the cache can
    // simply start again when it grows large.
    if (FStatements.size() >= 256)
        FStatements.clear();
    auto& ref = *st;
    FStatements.emplace(std::move(key), std::move(st));
    return ref;
}

TSqlStatement& TSqlConnection::PrepareRead(const QString& scope, const QString& sql)
{
    auto key = std::make_pair(scope, sql);
    auto it = FStatements.find(key);
    if (it != FStatements.end())
        return *it->second;
    auto st = std::make_unique<TSqlStatement>(FDb);
    st->Parsed = ParseStatement(sql, FEngine);
    // The checks of Prepare(readOnly), in its order; SQLite keeps the statement it checked.
    CheckReadOnlyKeyword(st->Parsed);
    if (FEngine == TSqlEngine::SQLite) {
        st->Lite = PrepareSqliteReadOnly(st->Parsed);
        st->Native = true;
    }
    if (st->Parsed.HasUnnamedPlaceholder)
        throw EDatabaseError(QStringLiteral("La consulta usa parámetros sin nombre («?»); use parámetros con nombre como «:P_COD_EMPR»"));
    if (FEngine == TSqlEngine::PostgreSQL) {
        PGconn* conn = PgHandle();
        if (!conn)
            throw EDatabaseError(QStringLiteral("No se pudo preparar la consulta en %1").arg(Where()));
        const QByteArray name = "brevalo_" + QByteArray::number(++FPgStatementCounter);
        PGresult* r = PQprepare(conn, name.constData(), NumberedPlaceholderText(st->Parsed).constData(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            QString code;
            const QString text = PgErrorText(conn, r, &code);
            PQclear(r);
            Raise(text, code, QStringLiteral("No se pudo preparar la consulta"));
        }
        PQclear(r);
        st->Pg = conn;
        st->PgName = name;
        st->Native = true;
    }
    return Cache(std::move(key), std::move(st));
}

void TSqlConnection::Exec(const QString& sql)
{
    QSqlQuery q(FDb);
    if (!q.exec(sql))
        Raise(q.lastError(), QStringLiteral("Error de la base de datos"));
}

void TSqlConnection::BeginTransaction(bool write)
{
    if (FEngine == TSqlEngine::SQLite)
        Exec(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    else
        Exec(write ? QStringLiteral("START TRANSACTION READ WRITE") : QStringLiteral("START TRANSACTION READ ONLY"));
    FInTransaction = true;
}

void TSqlConnection::Commit()
{
    Exec(QStringLiteral("COMMIT"));
    FInTransaction = false;
}

void TSqlConnection::Rollback() noexcept
{
    if (!FInTransaction)
        return;
    FInTransaction = false;
    if (FLost || !FDb.isOpen())
        return;
    QSqlQuery q(FDb);
    q.exec(QStringLiteral("ROLLBACK"));
}

void TSqlConnection::CheckReadOnlyKeyword(const TParsedStatement& parsed) const
{
    const QString& kw = parsed.FirstKeyword;
    if (!parsed.SingleStatement || (kw != u"SELECT" && kw != u"WITH" && kw != u"VALUES"))
        throw EDatabaseError(ReadOnlyRefusedMessage());
}

sqlite3_stmt* TSqlConnection::PrepareSqliteReadOnly(const TParsedStatement& parsed)
{
    // The engine's own verdict: a statement that writes (a CTE with DELETE, a function that
    // writes) is refused before it runs.
    sqlite3* db = SqliteHandle();
    if (!db)
        throw EDatabaseError(QStringLiteral("No se pudo revisar la consulta en %1").arg(Where()));
    const QByteArray utf8 = parsed.Text.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        throw EDatabaseError(QStringLiteral("No se pudo preparar la consulta: %1").arg(msg));
    }
    const bool readOnly = stmt && sqlite3_stmt_readonly(stmt);
    bool tailBlank = true;
    for (const char* p = tail; p && *p; ++p)
        if (!(*p == ';' || static_cast<unsigned char>(*p) <= 32))
            tailBlank = false;
    if (!readOnly || !tailBlank) {
        sqlite3_finalize(stmt);
        throw EDatabaseError(ReadOnlyRefusedMessage());
    }
    return stmt;
}

void TSqlConnection::CheckReadOnlyQuery(const TParsedStatement& parsed)
{
    CheckReadOnlyKeyword(parsed);
    if (FEngine == TSqlEngine::SQLite)
        sqlite3_finalize(PrepareSqliteReadOnly(parsed));
    // PostgreSQL: the session is read-only and a prepared statement holds one statement only.
}

} // namespace Brevalo
