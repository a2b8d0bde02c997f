#pragma once
// A real application server on a fresh SQLite file, reached the way the form reaches it: an
// SDCOMConnection naming the server, with a login checked against the users table.
#include "BrevaloServer.h"
#include "Schema.h"
#include "Users.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "ui/Forms.h"
#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

class TControlsServer {
public:
    TControlsServer()
    {
        RegisterBrevaloServer();
        const QString file = FDir.filePath(QStringLiteral("controles.db"));
        Brevalo::CreateSqliteDatabase(file);
        static int serial = 0;
        FName = QStringLiteral("controls_seed_%1").arg(++serial);
        FSeed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        FSeed.setDatabaseName(file);
        FSeed.open();
        Brevalo::AddUser(FSeed, Brevalo::TUserRecord{QStringLiteral("PRUEBA"), QStringLiteral("Usuario de prueba"), 1,
                                                     QStringLiteral("A")},
                         QStringLiteral("Clave 7!"), 1000);
        Cnx = new SDCOMConnection(&Owner);
        Cnx->ServerName = QString::fromUtf16(kBrevaloServerName);
        Cnx->ServerGUID = QString::fromUtf16(kBrevaloServerGUID);
        Cnx->Login = TServerLogin{QStringLiteral("sqlite"), file, QString(), QStringLiteral("PRUEBA"), QStringLiteral("Clave 7!")};
        Cnx->Open();
    }
    ~TControlsServer()
    {
        Owner.DestroyComponents();
        FSeed.close();
        FSeed = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
    }

    void Exec(const QString& sql)
    {
        QSqlQuery q(FSeed);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QSqlQuery Query(const QString& sql)
    {
        QSqlQuery q(FSeed);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }

    // The parameter table as the form's dataset reads it, on this connection.
    SClientDataSet* Pasal()
    {
        auto* ds = new SClientDataSet(&Owner);
        ds->SetRemoteServer(Cnx);
        ds->ProviderName = QStringLiteral("DtsPNmPasal");
        ds->SetStatement({QStringLiteral("SELECT * FROM NM_PASAL ORDER BY COD_GRUN")});
        ds->Open();
        return ds;
    }
    void InsertPasal(int grun, int sede)
    {
        Exec(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, VAL_SRFA,"
                            " VAL_NOVE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA) VALUES ('ANA', '2021-01-28 10:11:12',"
                            " 'A', 1, %1, %2, 'A', 'A', 'N', 'DIURNA', 3500, 110, '2021-02-01 00:00:00', 0)")
                 .arg(grun)
                 .arg(sede));
    }

    TComponent Owner;
    SDCOMConnection* Cnx = nullptr;

private:
    QTemporaryDir FDir;
    QString FName;
    QSqlDatabase FSeed;
};

// Runs `step` once the modal window that `window` returns is up, then again every few
// milliseconds until it is; a window that never shows fails the test instead of hanging it.
inline void WhenShown(const std::function<TForm*()>& window, const std::function<void(TForm*)>& step, int triesLeft = 200)
{
    QTimer::singleShot(10, [=] {
        TForm* f = window();
        if (f && f->Modal() && f->Widget()->isVisible()) {
            step(f);
            return;
        }
        if (triesLeft <= 0) {
            ADD_FAILURE() << "la ventana modal no se mostró";
            return;
        }
        WhenShown(window, step, triesLeft - 1);
    });
}

inline QString ShotPath(const QString& name)
{
    return QDir::temp().filePath(name);
}
