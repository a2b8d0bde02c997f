#pragma once
#include <QSqlDatabase>
#include <QString>

namespace Brevalo {

struct TDemoResult {
    QString UserCode;
    QString Password;          // the one given, or the generated one
    bool PasswordGenerated = false;
    int Records = 0;
};

// Fills a database that already has the schema with companies, lookups and parameter records.
// The same seed gives the same data.
void FillDemoData(QSqlDatabase db, int records, quint32 seed = 20210128);

// A new SQLite file with the schema, the demo data and the demo user. Without a password one is
// generated; it is returned so the caller can show it once. No password is built in.
TDemoResult CreateDemoDatabase(const QString& file, int records, const QString& password);

QString GeneratePassword();

} // namespace Brevalo
