// The server tests' fixture.
#pragma once
#include "BrevaloServer.h"
#include "db/ServerRegistry.h"
#include "fixtures/TestEngine.h"
#include <QSqlDatabase>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>


// The PostgreSQL cluster that ./test starts; empty Host when it is not there.
struct TPgEnv {
    QString Host, Port, Database, User, Password, Data, Bin, RunAs;
    static TPgEnv FromEnvironment();
    bool Available() const { return !Host.isEmpty(); }
};

// Skips (or fails under CI) when the PostgreSQL cluster is not there.
#define NMPASAL_REQUIRE_PG(env)                                                                           \
    do {                                                                                                  \
        if (!(env).Available()) {                                                                         \
            if (!qEnvironmentVariableIsEmpty("CI"))                                                       \
                FAIL() << "NMPASAL_PG_HOST no está definido: ./test arranca el servidor PostgreSQL";      \
            GTEST_SKIP() << "sin PostgreSQL de pruebas (NMPASAL_PG_HOST no definido)";                    \
        }                                                                                                 \
    } while (0)

// A fresh database per test on the engine asked for, with the schema, one user and a seeding
// connection of its own (not the server's).
class TServerTest : public ::testing::TestWithParam<TTestEngine> {
protected:
    void SetUp() override;
    void TearDown() override;

    TServerLogin Login() const { return FLogin; }
    std::shared_ptr<IApplicationServer> Open();
    void Exec(const QString& sql);
    // The statement run and committed by another process (sqlite3 or psql); false when it failed.
    bool ExecElsewhere(const QString& sql);
    QVariant Scalar(const QString& sql);
    void SeedLookups();
    // A database of its own on the test's engine, empty (no tables), dropped with the test.
    QSqlDatabase FreshDatabase(const QString& tag, TServerLogin& login);
    void EnsureCodes(int empr, int grun, int sede, const QString& codModd, int codConc);
    // Inserts one parameter row (and the codes it names, when missing) and returns its key.
    int InsertPasal(int empr, int grun, int sede, const QString& fecNove, double valSubs,
                    const QString& codModd = QStringLiteral("DIURNA"));
public:
    // A site name of 50 characters: the form shows 40, the server keeps and returns all of them.
    static QString Site50() { return QStringLiteral("Centro Logístico y de Distribución Valle de Aburrá"); }

protected:
    bool IsPg() const { return GetParam() == TTestEngine::PostgreSQL; }

    static constexpr const char* kUser = "PRUEBA";
    static constexpr const char* kPassword = "Clave de prueba 7!";
    TPgEnv FPg;
    QTemporaryDir FDir;
    QString FDbName;
    QString FSeedName;
    QSqlDatabase FSeed;
    TServerLogin FLogin;
    QStringList FExtraConnections, FExtraDatabases;
};

// A PostgreSQL cluster of the test's own, which it may stop and start while the tests beside it
// keep the shared one.
class TOwnPgCluster {
public:
    TOwnPgCluster();
    ~TOwnPgCluster();
    bool Started() const { return FStarted; }
    const QString& Error() const { return FError; }
    TServerLogin Login() const;
    bool Stop();
    // Stops once the sessions still open end; new ones are refused meanwhile.
    bool BeginSmartStop();
    bool Start();

private:
    int PgCtl(const QStringList& args) const;
    QTemporaryDir FParent{QStringLiteral("/tmp/nmpasal-own-pg-XXXXXX")};
    QString FDir;
    QHash<QString, QString> FVars;
    bool FStarted = false;
    QString FError;
};

// The suite's tables in an empty PostgreSQL database, as the demo-data program makes them.
void PrepareSuiteDatabase(const TServerLogin& login, const QStringList& statements = {});

#define NMPASAL_BOTH_ENGINES(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                              \
                             ::testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL), EngineName)
