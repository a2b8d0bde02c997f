#pragma once
#include "SqlText.h"
#include "db/DataPacket.h"
#include "db/ServerRegistry.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <memory>

struct sqlite3;

namespace Brevalo {

// The connection went away under a statement; the caller decides whether to try once more.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EDatabaseError"; }
};

// A prepared statement kept per provider and statement text, with its column descriptions.
struct TSqlStatement {
    QSqlQuery Query;
    TParsedStatement Parsed;
    bool ColumnsKnown = false;
    std::vector<TColumnDef> Columns;
    std::vector<int> Readers;   // how each column's values are read (see Providers.cpp)
    explicit TSqlStatement(const QSqlDatabase& db) : Query(db) {}
};

// One database connection of an application server, opened from the host values.
class TSqlConnection {
public:
    explicit TSqlConnection(const TServerLogin& login);
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    TSqlEngine Engine() const { return FEngine; }
    QSqlDatabase Database() const { return FDb; }
    const TServerLogin& Login() const { return FLogin; }
    QString Where() const;   // "la base de datos «x»" for messages

    // Reopens a lost connection; raises when the database is still out of reach.
    void EnsureOpen();
    // After a failed statement: true when the connection itself is gone. The prepared
    // statements are dropped then, so a later call prepares them again on the new connection.
    bool CheckLost();
    bool Lost() const { return FLost; }

    // Cached per scope (a provider) and text; readOnly refuses anything but one query.
    TSqlStatement& Prepare(const QString& scope, const QString& sql, bool readOnly);
    void DropStatements();
    void Exec(const QString& sql);
    void BeginTransaction(bool write);
    void Commit();
    void Rollback() noexcept;
    bool InTransaction() const { return FInTransaction; }

    void CheckReadOnlyQuery(const TParsedStatement& parsed);

    [[noreturn]] void Raise(const QSqlError& error, const QString& context);
    QString ConnectionLostMessage() const;
    sqlite3* SqliteHandle() const;

private:
    void Open();
    void Close();

    TServerLogin FLogin;
    TSqlEngine FEngine = TSqlEngine::SQLite;
    QString FConnectionName;
    QString FHost;
    int FPort = 5432;
    QSqlDatabase FDb;
    bool FLost = false;
    bool FInTransaction = false;
    std::map<std::pair<QString, QString>, std::unique_ptr<TSqlStatement>> FStatements;
};

QString ReadOnlyRefusedMessage();

} // namespace Brevalo
