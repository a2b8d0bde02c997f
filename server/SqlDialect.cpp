// The connection's one choice of a dialect, and the dialect of a database Qt Sql opened.
#include "server/SqlDialect.h"
#include "server/PgDialect.h"
#include "server/SqliteDialect.h"
#include <QSqlDatabase>

namespace Brevalo {

namespace {
// Every lookup below hands out one of these two objects, so callers borrow the result and must not
// delete it.
const TSqliteDialect gSqlite;
const TPgDialect gPg;
}  // namespace

const TSqlDialect& SqlDialect(TSqlEngine engine)
{
    if (engine == TSqlEngine::PostgreSQL)
        return gPg;
    return gSqlite;
}

const TSqlDialect* DialectOfProtocol(const QString& protocol)
{
    // Normalised first, so " SQLite " still matches "sqlite".
    const QString p = protocol.trimmed().toLower();
    if (p == u"sqlite")
        return &gSqlite;
    if (p == u"postgresql")
        return &gPg;
    return nullptr;
}

const TSqlDialect& DialectOf(const QSqlDatabase& db)
{
    // The cast gives both branches one type. Any driver name but PostgreSQL's yields SQLite,
    // whereas DialectOfProtocol returns null for an unknown protocol.
    return db.driverName() == gPg.DriverName() ? static_cast<const TSqlDialect&>(gPg) : gSqlite;
}

QString TSqlDialect::PairsOfCompany(const QString& pairsOfK)
{
    // pairsOfK must be a SELECT of two columns, group then site. The second SELECT crosses all the
    // company's groups with all its sites, and UNION keeps a pair found by both only once.
    return pairsOfK
        + QStringLiteral(" UNION SELECT g.COD_GRUN, s.COD_SEDE FROM NM_GRUNO g, NM_SEDES s"
                         " WHERE g.COD_EMPR = :P_COD_EMPR AND s.COD_EMPR = :P_COD_EMPR");
}

QString TSqlDialect::KeyValueLockStatement() const
{
    const QString lock = KeyValueLockCall(QStringLiteral("?"));
    // An empty call must stay empty, or callers would get a bare "SELECT " instead of the sign
    // that no lock is needed.
    return lock.isEmpty() ? QString() : QStringLiteral("SELECT ") + lock;
}

}  // namespace Brevalo
