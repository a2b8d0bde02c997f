// The benchmarks' PostgreSQL: a connection to the server that NMPASAL_PG_* name, and a demo
// database made there with the schema, the demo data and fresh planner statistics.
#pragma once
#include "server/DemoData.h"
#include "server/Schema.h"
#include "platform/db/ServerRegistry.h"
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <functional>

inline QSqlDatabase BenchPgConnect(const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(qEnvironmentVariable("NMPASAL_PG_HOST"));
    db.setPort(qEnvironmentVariable("NMPASAL_PG_PORT").toInt());
    db.setDatabaseName(database);
    db.setUserName(qEnvironmentVariable("NMPASAL_PG_USER"));
    db.setPassword(qEnvironmentVariable("NMPASAL_PG_PASSWORD"));
    db.open();
    return db;
}

// Creates dbName through the connection "admin" (left open, so the caller can drop it at the end)
// and fills it through the connection "fill", which is returned still open. shape, when given,
// runs in the filling transaction; extraTables are the tables it adds, vacuumed with the others.
inline QSqlDatabase MakeBenchPgDemo(const QString& dbName, int rows,
                                    const std::function<void(QSqlDatabase&)>& shape = {},
                                    const QStringList& extraTables = {})
{
    QSqlDatabase admin = BenchPgConnect(QStringLiteral("admin"), qEnvironmentVariable("NMPASAL_PG_DATABASE"));
    QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE %1").arg(dbName));
    QSqlDatabase db = BenchPgConnect(QStringLiteral("fill"), dbName);
    Brevalo::MigrateDatabase(db);
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    Brevalo::FillDemoData(db, rows);
    if (shape)
        shape(db);
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    QStringList tables{QStringLiteral("NM_PASAL"), QStringLiteral("NM_GRUNO"), QStringLiteral("NM_SEDES"),
                       QStringLiteral("NM_MODDI"), QStringLiteral("NM_CONCE"), QStringLiteral("GN_PAISE"),
                       QStringLiteral("GN_DIVIP")};
    // Vacuumed as well as analyzed: freshly loaded rows are otherwise vacuumed by the server in
    // the background while the timing runs, and marked visible by the first reads that meet them.
    for (const QString& table : tables + extraTables)
        QSqlQuery(db).exec(QStringLiteral("VACUUM (ANALYZE) %1").arg(table));
    return db;
}

// The application server's login to dbName on the server that NMPASAL_PG_* name.
inline TServerLogin BenchPgLogin(const QString& dbName)
{
    return {QStringLiteral("postgresql"), dbName,
            qEnvironmentVariable("NMPASAL_PG_HOST") + u':' + qEnvironmentVariable("NMPASAL_PG_PORT"),
            qEnvironmentVariable("NMPASAL_PG_USER"), qEnvironmentVariable("NMPASAL_PG_PASSWORD")};
}
