// The demo database shaped for the benchmarks.
#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

// Every record in company 1, so the form shows all of them. The records keep the unique key
// (company, group, site, date) by taking a date of their own, from a range the demo's dates never
// reach; the companies share their codes, so the references hold.
inline void MoveRecordsToCompanyOne(QSqlDatabase db)
{
    QSqlQuery q(db);
    const bool pg = db.driverName() == u"QPSQL";
    if (!q.exec(pg ? QStringLiteral(
                    "UPDATE NM_PASAL SET COD_EMPR = 1, FEC_NOVE = TIMESTAMP '2200-01-01' + IDE_PASA * INTERVAL '1 day'")
                   : QStringLiteral("UPDATE NM_PASAL SET COD_EMPR = 1, FEC_NOVE = strftime('%Y-%m-%d %H:%M:%S.000', "
                                    "'2200-01-01', '+' || IDE_PASA || ' days')")))
        qFatal("the records could not be moved to company 1: %s", qPrintable(q.lastError().text()));
}
