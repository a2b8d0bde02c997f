// The benchmarks' PostgreSQL: a connection to the server that NMPASAL_PG_* name, and a demo
// database made there with the schema, the demo data and fresh planner statistics.
#pragma once
#include "DemoData.h"
#include "Schema.h"
#include <QSqlDatabase>
#include <QSqlQuery>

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
// and fills it through the connection "fill", which is returned still open.
inline QSqlDatabase MakeBenchPgDemo(const QString& dbName, int rows)
{
    QSqlDatabase admin = BenchPgConnect(QStringLiteral("admin"), qEnvironmentVariable("NMPASAL_PG_DATABASE"));
    QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE %1").arg(dbName));
    QSqlDatabase db = BenchPgConnect(QStringLiteral("fill"), dbName);
    Brevalo::MigrateDatabase(db);
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    Brevalo::FillDemoData(db, rows);
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    for (const char* table : {"NM_PASAL", "NM_GRUNO", "NM_SEDES", "NM_MODDI", "NM_CONCE", "GN_PAISE", "GN_DIVIP"})
        QSqlQuery(db).exec(QStringLiteral("ANALYZE %1").arg(QString::fromLatin1(table)));
    return db;
}
