// Test fixture for the suite's controls: a server, a form and its datasets.
#pragma once
// The real application server, reached the way the form reaches it: an SDCOMConnection naming
// the server, on a fresh database per test (SQLite file or PostgreSQL).
#include "fixtures/ServerFixture.h"
#include "fixtures/BrevaloConnection.h"
#include "fixtures/Modal.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/ui/Forms.h"
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

class TControlsTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        Owner = std::make_unique<TComponent>();
        Cnx = OpenBrevaloConnection(Owner.get(), Login());
    }
    void TearDown() override
    {
        Owner.reset();  // the server goes before its database
        TServerTest::TearDown();
    }

    QSqlQuery Query(const QString& sql)
    {
        QSqlQuery q(FSeed);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(); }

    // The parameter table as the form's dataset reads it, on this connection.
    SClientDataSet* OpenPasal()
    {
        auto* ds = new SClientDataSet(Owner.get());
        ds->SetRemoteServer(Cnx);
        ds->ProviderName = QStringLiteral("DtsPNmPasal");
        ds->SetStatement({QStringLiteral("SELECT * FROM NM_PASAL ORDER BY COD_GRUN")});
        ds->Open();
        return ds;
    }

    std::unique_ptr<TComponent> Owner;
    SDCOMConnection* Cnx = nullptr;
};

// A timestamp column as either engine hands it to Qt Sql.
inline QDateTime StoredDateTime(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    QString s = v.toString();
    s.replace(u' ', u'T');
    return QDateTime::fromString(s.left(19), Qt::ISODate);
}

inline QString ShotPath(const QString& name) { return QDir::temp().filePath(name); }
