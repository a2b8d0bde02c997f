// The application server: providers' reads, applying change sets exactly once with history and
// conflicts, and the late-bound methods.
#include "server/BrevaloDmr.h"
#include "server/BrevaloServer.h"
#include "server/Fetch.h"
#include "server/Schema.h"
#include "server/Users.h"
#include "platform/sysutils/Classes.h"
#include "platform/sysutils/SysUtils.h"
#include <QDateTime>
#include <algorithm>
#include <optional>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <QSqlRecord>
#include <QVariant>

namespace Brevalo {

namespace {

// The delta's declared field type decides the Variant, not the type the driver happens to deliver,
// so a column reads back the same from both engines. RunQuery gets its rows elsewhere; here the
// callers are ReadStoredValues and ReadCurrent.
Variant FromSqlValue(const QVariant& q, TFieldType t)
{
    if (q.isNull())
        return Variant::Null();
    switch (t) {
    case ftSmallint: return Variant(int16_t(q.toInt()));
    case ftInteger: return Variant(int32_t(q.toInt()));
    case ftLargeint: return Variant(int64_t(q.toLongLong()));
    case ftBoolean: return Variant(q.toLongLong() != 0);
    case ftFloat: return Variant(q.toDouble());
    case ftDateTime: {
        // A driver may hand over a real date-time or only text. Text goes through
        // SqlTextToDateTime, and text it cannot read becomes null instead of an error.
        if (q.metaType().id() == QMetaType::QDateTime) {
            const QDateTime d = q.toDateTime();
            return Variant(DateAndTimeToDateTime(d.date(), d.time()));
        }
        TDateTime dt;
        if (SqlTextToDateTime(q.toString(), dt))
            return Variant(dt);
        return Variant::Null();
    }
    case ftBlob:
    case ftGraphic: return Variant(q.toByteArray());
    default: return Variant(q.toString());
    }
}

// Builds the value part of messages through RecordText. A value that does not convert shows as
// "?", so that composing an error message does not raise a second error that hides the first.
QString ValueText(const Variant& v, TFieldType t)
{
    if (v.IsNull() || v.IsEmpty())
        return QStringLiteral("(vacío)");
    try {
        if (t == ftDateTime)
            return DateToStr(v.AsDateTime());
        return VarToStr(v);
    } catch (const Exception&) {
        return QStringLiteral("?");
    }
}

// Goes in front of the provider's name in Prepare's first argument. Saves thus run under
// "#apply:DtsPNmPasal", while RunQuery prepares reads under the plain name "DtsPNmPasal".
const QString kApplyScope = QStringLiteral("#apply:");

// Whether a change set's row changes column k; a log without marks compares the values.
bool ChangesColumn(const TDeltaRow& row, size_t k)
{
    if (row.Kind == ukInsert)
        return true;
    if (k < row.Changed.size())
        return bool(row.Changed[k]);
    return k < row.NewValues.size() && k < row.OldValues.size() && !(row.NewValues[k] == row.OldValues[k]);
}

// The parameters of a company that break a rule, with the reasons in the clerk's words. The
// records stay as they are; the clerk mends them with the form.
QString PasalToMendStatement(const TSqlDialect& dialect)
{
    auto day = [&dialect](const char* alias) {
        return dialect.DayOf(QStringLiteral("%1.FEC_NOVE").arg(QLatin1String(alias)));
    };
    auto missing = [](const char* column, const char* text) {
        return QStringLiteral("CASE WHEN p.%1 IS NULL THEN '; %2' ELSE '' END")
            .arg(QLatin1String(column), QString::fromUtf8(text));
    };
    // Joins, not a subquery per row: the engines read each lookup table and the day's repeats once.
    QString joins;
    auto unknown = [&](const char* column, const char* table, const char* alias, const char* before,
                       const char* after) {
        joins += QStringLiteral(" LEFT JOIN %1 %2 ON %2.COD_EMPR = p.COD_EMPR AND %2.%3 = p.%3")
                     .arg(QLatin1String(table), QLatin1String(alias), QLatin1String(column));
        return QStringLiteral("CASE WHEN p.%1 IS NOT NULL AND %2.%1 IS NULL THEN '; %3' || CAST(p.%1 AS VARCHAR(10))"
                              " || '%4' ELSE '' END")
            .arg(QLatin1String(column), QLatin1String(alias), QString::fromUtf8(before), QString::fromUtf8(after));
    };
    const QStringList reasons = {
        missing("COD_GRUN", "falta el grupo de nómina"),
        missing("COD_SEDE", "falta la sede"),
        missing("FEC_NOVE", "falta la fecha de novedad"),
        unknown("COD_GRUN", "NM_GRUNO", "g", "el grupo de nómina ", " no existe en la empresa"),
        unknown("COD_SEDE", "NM_SEDES", "s", "la sede ", " no existe en la empresa"),
        unknown("COD_MODD", "NM_MODDI", "m", "la modalidad de día «", "» no existe en la empresa"),
        unknown("COD_CONC", "NM_CONCE", "c", "el concepto ", " no existe en la empresa"),
        QStringLiteral("CASE WHEN d.COD_GRUN IS NOT NULL THEN"
                       " '; hay otro parámetro con la misma empresa, grupo de nómina, sede y fecha' ELSE '' END"),
    };
    joins += QStringLiteral(" LEFT JOIN (SELECT q.COD_GRUN, q.COD_SEDE, %1 AS DIA FROM NM_PASAL q"
                            " WHERE q.COD_EMPR = :P_COD_EMPR GROUP BY q.COD_GRUN, q.COD_SEDE, %1 HAVING COUNT(*) > 1) d"
                            " ON d.COD_GRUN = p.COD_GRUN AND d.COD_SEDE = p.COD_SEDE AND d.DIA = %2")
                 .arg(day("q"), day("p"));
    return QStringLiteral("SELECT r.IDE_PASA, r.MOT_REVI, r.COD_GRUN, r.COD_SEDE, r.FEC_NOVE FROM (SELECT p.IDE_PASA,"
                          " SUBSTR(%1, 3) AS MOT_REVI, p.COD_GRUN, p.COD_SEDE, p.FEC_NOVE FROM NM_PASAL p%2"
                          " WHERE p.COD_EMPR = :P_COD_EMPR) r WHERE r.MOT_REVI <> '' ORDER BY r.IDE_PASA")
        .arg(reasons.join(QStringLiteral(" || ")), joins);
}

}  // namespace

TBrevaloDmr::TBrevaloDmr(const TServerLogin& login) : TBrevaloDmr(login, TOpenLater{}) { FinishOpening(); }

TBrevaloDmr::TBrevaloDmr(const TServerLogin& login, TOpenLater)
{
    const std::vector<std::pair<QString, QString>> pasalName = {
        {QStringLiteral("COD_EMPR"), QStringLiteral("Empresa")},
        {QStringLiteral("COD_GRUN"), QStringLiteral("Grupo de Nómina")},
        {QStringLiteral("COD_SEDE"), QStringLiteral("Sede")},
        {QStringLiteral("FEC_NOVE"), QStringLiteral("Fecha de Novedad")},
    };
    FProviders = {
        {QStringLiteral("DtsPNmPasal"),
         QStringLiteral("NM_PASAL"),
         QString::fromUtf16(kPasalKey),
         pasalName,
         {{QStringLiteral("COD_GRUN"), QStringLiteral("Falta el grupo de nómina")},
          {QStringLiteral("COD_SEDE"), QStringLiteral("Falta la sede")},
          {QStringLiteral("FEC_NOVE"), QStringLiteral("Falta la fecha de novedad")},
          {QStringLiteral("VAL_SUBS"), QStringLiteral("Falta el valor del subsidio")},
          {QStringLiteral("COD_CONC"), QStringLiteral("Falta el concepto de nómina")}},
         {{QStringLiteral("COD_GRUN"), QStringLiteral("NM_GRUNO"),
           QStringLiteral("El grupo de nómina %1 no existe en la empresa %2")},
          {QStringLiteral("COD_SEDE"), QStringLiteral("NM_SEDES"),
           QStringLiteral("La sede %1 no existe en la empresa %2")},
          {QStringLiteral("COD_MODD"), QStringLiteral("NM_MODDI"),
           QStringLiteral("La modalidad de día «%1» no existe en la empresa %2")},
          {QStringLiteral("COD_CONC"), QStringLiteral("NM_CONCE"),
           QStringLiteral("El concepto %1 no existe en la empresa %2")}},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_GRUN"), QStringLiteral("COD_SEDE"),
          QStringLiteral("FEC_NOVE")},
         QStringLiteral("Ya existe un parámetro para la empresa %1, el grupo de nómina %2, la sede %3 y la fecha %4")},
        {QStringLiteral("DtsPTemporal"), {}, {}, {}},
        {QStringLiteral("DtsPError"), {}, {}, {}},
        {QStringLiteral("DtsPGnUempr"), {}, {}, {}},
        {QStringLiteral("DtsPGnEmpre"), {}, {}, {}},
        {QStringLiteral("DtsPGnAudit"), {}, {}, {}},
        {QStringLiteral("DtsPGnNotas"),
         QStringLiteral("GN_NOTAS"),
         QStringLiteral("IDE_NOTA"),
         {{QStringLiteral("NOM_FORM"), QStringLiteral("Forma")},
          {QStringLiteral("NOM_CAMP"), QStringLiteral("Campo")},
          {QStringLiteral("VAL_LLAV"), QStringLiteral("Llave")}}},
    };
    for (const TLookupSource& l : LookupSources())
        FProviders.push_back({QString::fromLatin1(l.Provider), {}, {}, {}});
    // The audit stamp is the row's own note of who changed it last; the history says that itself.
    TProviderDef& pasal = DefinedProvider(QStringLiteral("DtsPNmPasal"));
    pasal.NotInHistory = {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA")};
    // The records to mend: their reasons, and the parameters themselves, read and saved as always
    // but only those the list names.
    TProviderDef toMend = pasal;
    toMend.Name = QStringLiteral("DtsPNmPasalRevisar");
    toMend.OnlyRowsOf = QStringLiteral("DtsPNmRevisar");
    FProviders.push_back(toMend);
    FConn = std::make_unique<TSqlConnection>(login);
    FLogin = login;
    FProviders.push_back({QStringLiteral("DtsPNmRevisar"), {}, QString::fromUtf16(kPasalKey), {}});
    FProviders.back().Statement = PasalToMendStatement(FConn->Dialect());
    // The parameters in force on a day (P_FEC_VIGE), read and saved as always; the database
    // seeks them, so the rows not in force are never read.
    TProviderDef inForce = DefinedProvider(QStringLiteral("DtsPNmPasal"));
    inForce.Name = QStringLiteral("DtsPNmPasalVigente");
    inForce.Around = PasalInForceRowsStatement(FConn->Dialect());
    // The pairs with nothing in force, which the form shows above the grid, come along.
    inForce.ReadAhead = QStringLiteral("DtsPNmVigente");
    // Both walk the pairs by the same seeks whatever the day and company.
    inForce.PlanOnce = true;
    FProviders.push_back(inForce);
    FProviders.push_back({QStringLiteral("DtsPNmVigente"), {}, QString::fromUtf16(kPasalKey), {}});
    FProviders.back().Statement = PasalInForceListStatement(FConn->Dialect());
    FProviders.back().PlanOnce = true;
    FProviders.push_back({QStringLiteral("DtsPNmLineaTiempo"), {}, QString::fromUtf16(kPasalKey), {}});
    FProviders.back().Statement = PasalTimelineStatement(FConn->Dialect());
    // The yearly update: read as Vigente al (the records in force on the new day), saved as always,
    // noting what it wrote; its undo, saved the same way, notes what it gave back.
    TProviderDef yearly = inForce;
    yearly.Name = QStringLiteral("DtsPNmPasalAnual");
    yearly.ReadAhead.clear();
    yearly.YearlyLog = 'A';
    FProviders.push_back(yearly);
    TProviderDef undo = FProviders[0];
    undo.Name = QStringLiteral("DtsPNmPasalDeshacer");
    undo.YearlyLog = 'D';
    FProviders.push_back(undo);
    // The updates not undone of :P_COD_EMPR, in the order they were made, record by record.
    FProviders.push_back({QStringLiteral("DtsPNmAnual"), {}, QStringLiteral("IDE_ANUA"), {}});
    FProviders.back().Statement =
        QStringLiteral("SELECT IDE_ANUA, ID_CAMB, COD_EMPR, FEC_NOVE, IDE_PASA, ACC_ANUA, VAL_ANTE, VAL_NUEV, ACT_HORA,"
                       " COD_USUA FROM NM_PASAL_ANUAL WHERE COD_EMPR = :P_COD_EMPR AND ID_DESH IS NULL"
                       " ORDER BY IDE_ANUA");
    // The login first: nothing is written to a database before the user is known. Nothing
    // half-open either: a failed login or schema step closes the connection with the object.
    FConn->RunBlocking(
        [&] { FPendingLogin = FConn->Dialect().BeginLogin(FConn->Database(), login.User, login.Password); });
}

void TBrevaloDmr::FinishOpening()
{
    if (FPendingLogin) {
        const std::function<TServerSession()> pending = std::exchange(FPendingLogin, nullptr);
        FSession = pending();
    }
    FConn->PrepareForWriting();
    FConn->RunBlocking([&] {
        MigrateDatabase(FConn->Database());
        const int version = SchemaVersion(FConn->Database());
        FDatabaseKeeps = FConn->Dialect().DatabaseKeepsHistory(version);
        FDatabaseLinks = FConn->Dialect().DatabaseLinksHistory(version);
    });
}

TBrevaloDmr::~TBrevaloDmr() = default;

QStringList TBrevaloDmr::AS_GetProviderNames()
{
    QStringList names;
    for (const auto& p : FProviders)
        names << p.Name;
    return names;
}

TProviderDef& TBrevaloDmr::DefinedProvider(const QString& name)
{
    return const_cast<TProviderDef&>(FindProvider(name));
}

// Matches without regard to case and throws for an unknown name, so callers need no null check.
// The reference points into FProviders and holds only while that list is left unchanged.
const TProviderDef& TBrevaloDmr::FindProvider(const QString& name) const
{
    for (const auto& p : FProviders)
        if (SameText(p.Name, name))
            return p;
    throw EDatabaseError(QStringLiteral("El servidor de aplicaciones no tiene el proveedor «%1»").arg(name));
}

TDataPacket TBrevaloDmr::AS_GetRecords(const QString& provider, const QString& commandText, const TParams& params)
{
    const TProviderDef& prov = FindProvider(provider);
    const QString& given = prov.Statement.isEmpty() ? commandText : prov.Statement;
    if (given.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("El proveedor «%1» no recibió ninguna consulta").arg(prov.Name));
    for (int attempt = 0;; ++attempt) {
        try {
            // A session opened again listens afresh: the moment's check is made again on it.
            if (FConn->Lost() || !FConn->Database().isOpen())
                FMomentChecked = false;
            FConn->EnsureOpen();
            // The line break ends a comment the client's text may close with.
            TDataPacket packet = RunQuery(prov, prov.Around.isEmpty() ? given : prov.Around.arg(given + u'\n'), params);
            if (!prov.OnlyRowsOf.isEmpty())
                KeepListedRows(prov, packet, params);
            return packet;
        } catch (const EConnectionLost& e) {
            // Notifications may have been missed while the session was gone.
            FLookups.Clear();
            FMomentChecked = false;
            FAhead = {};
            // A read is safe to repeat once on a fresh connection (the server was restarted).
            if (attempt > 0)
                throw EDatabaseError(e.Message());
        }
    }
}

namespace {

// The order of a read a part at a time, when every name is a plain column name of the read. A date
// goes by its day first: the same order, and the one the key's index on the day gives, so the
// engine sorts only the records of one day before it hands over the first.
QString OrderByClause(const QString& order, const std::vector<TColumnDef>& columns, const TSqlDialect& dialect)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList terms;
    for (const QString& n : order.split(u';', Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        const auto c = std::find_if(columns.begin(), columns.end(),
                                    [&](const TColumnDef& d) { return d.Name.compare(t, Qt::CaseInsensitive) == 0; });
        if (!name.match(t).hasMatch() || c == columns.end())
            return QString();
        if (c->DataType == ftDateTime)
            terms << dialect.DayOf(t);
        terms << t;
    }
    return terms.isEmpty() ? QString() : QStringLiteral("\nORDER BY ") + terms.join(QStringLiteral(", "));
}

}  // namespace

TDataPacket TBrevaloDmr::AS_OpenRecords(const QString& provider, const QString& commandText, const TParams& params,
                                        const QString& order, int rows, int& handle, int& total)
{
    handle = 0;
    total = -1;
    const TProviderDef& prov = FindProvider(provider);
    QString sql = (prov.Statement.isEmpty() ? commandText : prov.Statement).trimmed();
    while (sql.endsWith(u';'))
        sql = sql.chopped(1).trimmed();
    // Lists that keep only some rows (those to mend, those in force), and the lookups with their
    // cache, are read whole.
    if (rows <= 0 || sql.isEmpty() || !prov.OnlyRowsOf.isEmpty() || !prov.Around.isEmpty()
        || TLookupCache::IsLookupProvider(prov.Name))
        return AS_GetRecords(provider, commandText, params);
    FAhead = {};
    const QString inner = QStringLiteral("(\n") + sql + QStringLiteral("\n) q");
    const QString plain = QStringLiteral("SELECT * FROM ") + inner;
    const QString counted = QStringLiteral("SELECT COUNT(*) FROM ") + inner;
    const TParsedStatement parsed = ParseStatement(plain, FConn->Dialect());
    std::vector<QVariant> values;
    for (const QString& name : parsed.ParamNames) {
        const TParam* p = params.FindParam(name);
        if (!p)
            throw EDatabaseError(QStringLiteral("Falta el valor del parámetro «%1» de la consulta").arg(name));
        values.push_back(ToSqlValue(p->Value(), p->DataType()));
    }
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<TSqlConnection> conn = std::move(FSpareReader);
        try {
            if (!conn)
                conn = std::make_unique<TSqlConnection>(FLogin);
            auto cursor = std::make_unique<TRowCursor>(std::move(conn), prov.Name, prov.Key);
            TDataPacket first;
            bool started = false;
            try {
                const QString ordered = plain
                    + OrderByClause(order, cursor->Describe(plain + QStringLiteral("\nLIMIT 0"), values),
                                    cursor->Connection().Dialect());
                started = cursor->Start(ordered, counted, values, rows, first);
            } catch (const EWaitAbandoned&) {
                throw;
            } catch (const EConnectionLost&) {
                throw;
            } catch (const EDatabaseError&) {
                // What the wrapped statement cannot do, the plain read does or tells why not.
            }
            if (!started || cursor->AtEnd()) {
                FSpareReader = cursor->Finish();
                return started ? first : AS_GetRecords(provider, commandText, params);
            }
            total = cursor->Total();
            handle = ++FLastCursor;
            FCursors[handle] = std::move(cursor);
            return first;
        } catch (const EConnectionLost& e) {
            if (attempt > 0)
                throw EDatabaseError(e.Message());
        }
    }
}

bool TBrevaloDmr::AS_GetNextRecords(int handle, int rows, std::vector<TPackedRow>& into)
{
    const auto it = FCursors.find(handle);
    if (it == FCursors.end())
        throw EDatabaseError(QStringLiteral("La lectura %1 de los registros ya terminó o no existe").arg(handle));
    bool more = false;
    try {
        more = it->second->Next(std::max(rows, 1), into);
    } catch (...) {
        FCursors.erase(it);
        throw;
    }
    if (!more) {
        FSpareReader = it->second->Finish();
        FCursors.erase(it);
    }
    return more;
}

void TBrevaloDmr::AS_CloseRecords(int handle)
{
    const auto it = FCursors.find(handle);
    if (it == FCursors.end())
        return;
    FSpareReader = it->second->Finish();
    FCursors.erase(it);
}

void TBrevaloDmr::AS_BeginReadMoment() noexcept
{
    if (FMomentDepth++ == 0)
        FMomentChecked = false;
}

void TBrevaloDmr::AS_EndReadMoment() noexcept
{
    if (FMomentDepth > 0 && --FMomentDepth == 0)
        FMomentChecked = false;
}

// Empties the cache whichever way it is switched, so turning it on again cannot bring back answers
// kept before it was turned off.
void TBrevaloDmr::SetLookupCache(bool on)
{
    FLookupCacheOn = on;
    FLookups.Clear();
}

TDataPacket TBrevaloDmr::RunQuery(const TProviderDef& prov, const QString& sql, const TParams& params)
{
    // A kept answer is good only while the engine says the lookup tables have not changed; asked
    // before anything else, since a lost session drops the prepared statements.
    const bool lookup = FLookupCacheOn && TLookupCache::IsLookupProvider(prov.Name);
    struct TAnswered {
        TSqlConnection* Conn;
        ~TAnswered()
        {
            if (Conn)
                Conn->LookupAnswered();
        }
    } answered{lookup ? FConn.get() : nullptr};
    // Within a moment whose first lookup made sure, nothing is asked: a change committed since
    // shows from the next moment on, as it would had it come a moment later.
    const bool checked = lookup && FMomentDepth > 0 && FMomentChecked;
    bool fresh = checked;
    bool askedNow = false;
    if (lookup && !checked) {
        fresh = FConn->LookupTablesUnchanged();
        if (!fresh)
            FLookups.Clear();
        askedNow = FConn->LookupBurstStarts();
        if (askedNow)
            fresh = false;
        // Made sure now, unless the answer must bring in the notices first (below).
        FMomentChecked = FMomentDepth > 0 && !askedNow;
    }
    // Prepared once per provider and text; the first use also checks that it only reads.
    TSqlStatement& st = FConn->PrepareRead(prov.Name, sql);
    st.PlanOnce = prov.PlanOnce;
    std::vector<QVariant> values = ReadValues(st, params);
    // The list read ahead with the rows it goes with is the answer, once.
    if (FAhead.Rows && SameText(FAhead.Provider, prov.Name)) {
        TReadAhead kept = std::move(FAhead);
        FAhead = {};
        if (kept.Values == values)
            return std::move(*kept.Rows);
    }
    if (!prov.ReadAhead.isEmpty()) {
        TDataPacket rows;
        if (ReadWithList(prov, st, values, params, rows))
            return rows;
    }
    if (lookup && st.PointQuery < 0) {
        st.PointQuery = TLookupCache::IsPointQuery(
            st.Parsed, [this](const QString& t) -> const QSet<QString>& { return TableColumns(t); });
        st.LookupKeyPrefix = TLookupCache::StatementPrefix();
    }
    if (!lookup || st.PointQuery != 1)
        return FetchRows(*FConn, st, values, prov.Name, prov.Key);
    const QString key = TLookupCache::Key(st.LookupKeyPrefix, values);
    if (fresh)
        if (const TDataPacket* kept = FLookups.Find(key)) {
            ++FLookupHits;
            return *kept;
        }
    // Kept only once the guarded read succeeded; a change committed after the check above is
    // signalled at the next one.
    TDataPacket packet = FetchRows(*FConn, st, values, prov.Name, prov.Key);
    if (askedNow && FMomentDepth > 0) {
        // The read brought in the notices of every commit before it: what they tell is forgotten
        // before the moment's other lookups answer from memory.
        if (!FConn->LookupTablesUnchanged())
            FLookups.Clear();
        FMomentChecked = true;
    }
    FLookups.Store(key, packet);
    return packet;
}

std::vector<QVariant> TBrevaloDmr::ReadValues(const TSqlStatement& st, const TParams& params)
{
    std::vector<QVariant> values;
    values.reserve(size_t(st.Parsed.ParamNames.size()));
    for (const QString& name : st.Parsed.ParamNames) {
        const TParam* p = params.FindParam(name);
        if (!p)
            throw EDatabaseError(QStringLiteral("Falta el valor del parámetro «%1» de la consulta").arg(name));
        values.push_back(ToSqlValue(p->Value(), p->DataType()));
    }
    return values;
}

bool TBrevaloDmr::ReadWithList(const TProviderDef& prov, TSqlStatement& st, const std::vector<QVariant>& values,
                               const TParams& params, TDataPacket& rows)
{
    FAhead = {};
    if (!FConn->Dialect().ReadsTogether())
        return false;  // no round trip to save
    const TProviderDef& list = FindProvider(prov.ReadAhead);
    const TSqlConnection::THoldStatements hold(*FConn);
    TSqlStatement& ls = FConn->PrepareRead(list.Name, list.Statement);
    ls.PlanOnce = list.PlanOnce;
    for (const QString& name : ls.Parsed.ParamNames)
        if (!params.FindParam(name))
            return false;
    std::vector<QVariant> listValues = ReadValues(ls, params);
    TDataPacket listRows;
    try {
        if (!FetchPgTogether(*FConn, st, values, prov.Key, ls, listValues, list.Key, prov.Name, rows, listRows))
            return false;
    } catch (const EWaitAbandoned&) {
        throw;
    } catch (const EConnectionLost&) {
        throw;
    } catch (const EDatabaseError&) {
        // Whatever the list meets is told at its own read; the rows go alone.
        return false;
    }
    FAhead = {list.Name, std::move(listValues), std::move(listRows)};
    return true;
}

const QSet<QString>& TBrevaloDmr::TableColumns(const QString& table)
{
    auto it = FTableColumns.find(table);
    if (it != FTableColumns.end())
        return *it;
    QSqlQuery q(FConn->Database());
    if (!FConn->Run(q, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)))
        FConn->Raise(q.lastError(), QStringLiteral("No se pudo leer la estructura de la tabla %1").arg(table));
    QSet<QString> cols;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        cols.insert(rec.fieldName(i).toUpper());
    return *FTableColumns.insert(table, cols);
}

// Names a row for a message. An insert is described by its new values, other kinds by the old
// ones, which are what the user saw when fetching. The text starts with a blank so it can follow
// "El registro" directly; when none of the labelled columns are in the delta it is empty and the
// sentence still reads well.
QString TBrevaloDmr::RecordText(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row) const
{
    const auto& values = row.Kind == ukInsert ? row.NewValues : row.OldValues;
    QStringList parts;
    for (const auto& [col, label] : prov.RecordName) {
        for (size_t i = 0; i < delta.Columns.size(); ++i) {
            if (delta.Columns[i].Name.compare(col, Qt::CaseInsensitive) == 0 && i < values.size()) {
                parts << QStringLiteral("%1 %2").arg(label, ValueText(values[i], delta.Columns[i].DataType));
                break;
            }
        }
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

bool TBrevaloDmr::AS_OthersSaved()
{
    // A lost session is reopened, and told, by the next read, not by a poll.
    if (FConn->Lost())
        return false;
    try {
        return FConn->OthersSavedParameters();
    } catch (const EConnectionLost&) {
        return false;
    }
}

TApplyResult TBrevaloDmr::AS_ApplyUpdates(const QString& provider, const TDelta& delta)
{
    FAhead = {};  // a list read before a save is not what it leaves
    const TProviderDef& prov = FindProvider(provider);
    if (prov.Table.isEmpty())
        throw EDatabaseError(QStringLiteral("El proveedor «%1» es de solo lectura: no graba cambios").arg(prov.Name));
    // SQLite's data version does not count this connection's own commits.
    struct TForget {
        TLookupCache& Cache;
        ~TForget() { Cache.Clear(); }
    } forget{FLookups};
    for (int attempt = 0;; ++attempt) {
        bool begun = false, looked = false;
        try {
            FConn->EnsureOpen();
            return Apply(prov, delta, begun, looked);
        } catch (const EWaitAbandoned& e) {
            // Nothing was committed: the commit's own wait is told apart in CommitApply.
            throw EWaitAbandoned(QStringLiteral("%1 Los cambios no se grabaron.").arg(e.Message()));
        } catch (const EConnectionLost& e) {
            FConn->Rollback();
            // Only a transaction that never started is safe to try again.
            if (attempt > 0 || begun) {
                // Nothing was written now; but a resend cut before its lookup answered cannot tell
                // whether the earlier send was stored.
                if (delta.Resend && !looked)
                    throw EApplyOutcomeUnknown(
                        QStringLiteral("Se perdió la conexión con %1 antes de saber si la grabación que se interrumpió "
                                       "había quedado guardada: no se sabe si los cambios quedaron guardados. Siguen "
                                       "en pantalla; al guardar de nuevo se comprueba primero si ya están en el "
                                       "servidor, y no se graban dos veces.")
                            .arg(FConn->Where())
                        + DetailLine(e.Message()));
                throw EDatabaseError(
                    QStringLiteral("%1 Los cambios no se grabaron.").arg(FConn->ConnectionLostMessage()));
            }
        } catch (...) {
            FConn->Rollback();
            throw;
        }
    }
}

// One of the server's checks of a row to be written: a statement and the answer it needs.
struct TRowCheck {
    enum TKind { Lock, MustFind, MustNotFind } Kind;
    QString Sql;
    std::vector<QVariant> Binds;
    QString Refusal;  // the clerk's text when the answer is not the one needed
};

struct TRowChecks {
    QString Refusal;  // refused already, by a check that needs no statement
    std::vector<TRowCheck> Steps;
};

// The delta's columns that the table holds, worked out once per save; names come from the
// table, never from the text the client sent.
struct TApplyColumns {
    TApplyColumns(const TProviderDef& prov, const TDelta& delta, const QSet<QString>& tableColumns,
                  const TSqlDialect& dialect)
        : Prov(prov), Delta(delta), Dialect(dialect)
    {
        const QString key = prov.Key.toUpper();
        QStringList returning;
        for (size_t i = 0; i < delta.Columns.size(); ++i) {
            const QString up = delta.Columns[i].Name.toUpper();
            if (!tableColumns.contains(up))
                continue;
            Stored.push_back(int(i));
            returning << up;
            if (up == key)
                KeyIndex = int(i);
        }
        Returning = returning.join(QStringLiteral(", "));
    }
    QString Name(int i) const { return Delta.Columns[size_t(i)].Name.toUpper(); }
    TFieldType Type(int i) const { return Delta.Columns[size_t(i)].DataType; }
    bool Writable(int i) const { return i != KeyIndex && !Delta.Columns[size_t(i)].ReadOnly; }

    const TProviderDef& Prov;
    const TDelta& Delta;
    const TSqlDialect& Dialect;
    std::vector<int> Stored;  // delta column indexes, in the order RETURNING reads them
    // Stays -1 when the delta does not carry the key. CarriesKey then refuses updates and deletes,
    // and AddHistory writes nothing.
    int KeyIndex = -1;
    QString Returning;  // the stored columns' names, for RETURNING and SELECT
};

namespace {

// One row's statement and its values in the order of its markers.
struct TRowStatement {
    QString Sql;
    std::vector<QVariant> Binds;
};

// A row shorter than the column list counts as having nulls at the end.
QVariant SqlValueAt(const TApplyColumns& c, const std::vector<Variant>& values, int i)
{
    return ToSqlValue(size_t(i) < values.size() ? values[size_t(i)] : Variant::Null(), c.Type(i));
}

// ApplyRow calls this before building an update or a delete. WhereClause, AddHistory and
// ReadCurrent rely on it: they index OldValues by the key without checking the size again.
// KeyIndex is tested first, since -1 turned into size_t is a huge number.
bool CarriesKey(const TApplyColumns& c, const TDeltaRow& row)
{
    const size_t k = size_t(c.KeyIndex);
    return c.KeyIndex >= 0 && k < row.OldValues.size() && !row.OldValues[k].IsNull() && !row.OldValues[k].IsEmpty();
}

// The row as it was fetched: its key, and every other column as it was, so that a row someone
// else changed no longer matches.
QString WhereClause(const TApplyColumns& c, const TDeltaRow& row, std::vector<QVariant>& binds)
{
    QStringList where;
    where << QStringLiteral("%1 = ?").arg(c.Prov.Key);
    binds.push_back(ToSqlValue(row.OldValues[size_t(c.KeyIndex)], c.Type(c.KeyIndex)));
    for (int i : c.Stored) {
        if (i == c.KeyIndex)
            continue;
        where << c.Dialect.MatchesOld(c.Name(i), c.Type(i) == ftDateTime);
        binds.push_back(SqlValueAt(c, row.OldValues, i));
    }
    return where.join(QStringLiteral(" AND "));
}

// With a guard (a look that must find nothing) the row is stored only when it finds nothing:
// no row comes back then.
TRowStatement InsertStatement(const TApplyColumns& c, const TDeltaRow& row, const TRowCheck* guard = nullptr)
{
    TRowStatement s;
    QStringList cols, marks;
    for (int i : c.Stored) {
        if (!c.Writable(i))
            continue;
        cols << c.Name(i);
        marks << QStringLiteral("?");
        s.Binds.push_back(SqlValueAt(c, row.NewValues, i));
    }
    if (guard && !cols.isEmpty()) {
        s.Sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (%4) RETURNING %5")
                    .arg(c.Prov.Table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), guard->Sql,
                         c.Returning);
        s.Binds.insert(s.Binds.end(), guard->Binds.begin(), guard->Binds.end());
        return s;
    }
    s.Sql = cols.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(c.Prov.Table, c.Returning)
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(c.Prov.Table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), c.Returning);
    return s;
}

// Only the columns the clerk changed are written.
TRowStatement UpdateStatement(const TApplyColumns& c, const TDeltaRow& row)
{
    TRowStatement s;
    QStringList sets;
    for (int i : c.Stored) {
        if (!c.Writable(i))
            continue;
        const size_t k = size_t(i);
        if (!ChangesColumn(row, k) || k >= row.NewValues.size())
            continue;
        sets << QStringLiteral("%1 = ?").arg(c.Name(i));
        s.Binds.push_back(ToSqlValue(row.NewValues[k], c.Type(i)));
    }
    // Nothing to write still checks that the row is there as fetched.
    if (sets.isEmpty())
        sets << QStringLiteral("%1 = %1").arg(c.Prov.Key);
    const QString where = WhereClause(c, row, s.Binds);
    s.Sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                .arg(c.Prov.Table, sets.join(QStringLiteral(", ")), where, c.Returning);
    return s;
}

// RETURNING serves here to tell whether a row matched: ApplyRow takes no returned row as a
// conflict, exactly as for an update.
TRowStatement DeleteStatement(const TApplyColumns& c, const TDeltaRow& row)
{
    TRowStatement s;
    const QString where = WhereClause(c, row, s.Binds);
    s.Sql = QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING %3").arg(c.Prov.Table, where, c.Returning);
    return s;
}

// Any kind other than insert and modify ends as a DELETE, so a new kind must get its own case here
// first.
TRowStatement RowStatement(const TApplyColumns& c, const TDeltaRow& row)
{
    switch (row.Kind) {
    case ukInsert: return InsertStatement(c, row);
    case ukModify: return UpdateStatement(c, row);
    default: return DeleteStatement(c, row);
    }
}

// What the row holds after the statement: the values sent, with those the database read back
// (in the order of the stored columns).
template <typename Returned>
void ReadReturned(const TApplyColumns& c, const TDeltaRow& row, Returned&& returned, TUpdateResult& ur)
{
    const auto& base = row.Kind == ukDelete ? row.OldValues : row.NewValues;
    ur.StoredValues.resize(c.Delta.Columns.size());
    for (size_t i = 0; i < c.Delta.Columns.size(); ++i)
        ur.StoredValues[i] = i < base.size() ? base[i] : Variant::Null();
    for (size_t r = 0; r < c.Stored.size(); ++r)
        ur.StoredValues[size_t(c.Stored[r])] = returned(r);
}

void ReadStoredValues(const TApplyColumns& c, const TDeltaRow& row, const QSqlQuery& q, TUpdateResult& ur)
{
    ReadReturned(
        c, row, [&](size_t r) { return FromSqlValue(q.value(int(r)), c.Type(c.Stored[r])); }, ur);
}

// The keys the database gave the new rows, as the change set's record keeps them.
QString ChangeSetKeys(const TDelta& delta, const TApplyResult& result)
{
    QStringList keys;
    for (size_t c = 0; c < delta.Columns.size(); ++c) {
        if (!delta.Columns[c].Key)
            continue;
        for (size_t r = 0; r < delta.Rows.size() && r < result.Rows.size(); ++r)
            if (delta.Rows[r].Kind == ukInsert && c < result.Rows[r].StoredValues.size())
                keys << QStringLiteral("%1=%2")
                            .arg(result.Rows[r].RecordId)
                            .arg(VarToStr(result.Rows[r].StoredValues[c]));
    }
    return keys.join(u';');
}

const QString kOneGoScope = QStringLiteral("#onego:");

// Texts as one PostgreSQL array literal, every element quoted.
QString PgTextArray(const QStringList& texts)
{
    QString out = QStringLiteral("{");
    for (const QString& t : texts) {
        if (out.size() > 1)
            out += u',';
        out += u'"';
        for (QChar c : t) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    return out + u'}';
}

}  // namespace

TApplyResult TBrevaloDmr::Apply(const TProviderDef& prov, const TDelta& delta, bool& begun, bool& looked)
{
    TApplyResult result;
    if (delta.Rows.empty())
        return result;
    if (FDatabaseKeeps && ApplyInOneGo(prov, delta, result, begun, looked))
        return result;
    result = TApplyResult();
    FConn->BeginTransaction(true);
    begun = true;
    if (FindChangeSet(delta, result)) {
        FConn->Rollback();
        return result;
    }
    looked = true;
    const TApplyColumns columns(prov, delta, TableColumns(prov.Table), FConn->Dialect());
    std::vector<THistoryRow> history;
    bool hardError = false;
    for (const TDeltaRow& row : delta.Rows) {
        TUpdateResult ur = ApplyRow(columns, row, history, hardError);
        if (!ur.Error.isEmpty())
            ++result.ErrorCount;
        result.Rows.push_back(std::move(ur));
    }
    if (result.ErrorCount > 0) {
        FConn->Rollback();
        return result;
    }
    CommitApply(prov, delta, history, result);
    return result;
}

TUpdateResult TBrevaloDmr::ApplyRow(const TApplyColumns& c, const TDeltaRow& row, std::vector<THistoryRow>& history,
                                    bool& hardError)
{
    const TProviderDef& prov = c.Prov;
    const TDelta& delta = c.Delta;
    TUpdateResult ur;
    ur.RecordId = row.RecordId;
    if (hardError) {
        ur.Error = QStringLiteral("El registro%1 no se grabó porque la grabación se canceló por un error anterior")
                       .arg(RecordText(prov, delta, row));
        return ur;
    }
    if (row.Kind != ukInsert && !CarriesKey(c, row)) {
        ur.Error = QStringLiteral("El registro%1 no trae su llave (%2): no se puede saber cuál grabar")
                       .arg(RecordText(prov, delta, row), prov.Key);
        return ur;
    }
    if (row.Kind != ukDelete) {
        ur.Error = CheckRow(prov, delta, row);
        if (!ur.Error.isEmpty())
            return ur;
    }
    const TRowStatement s = RowStatement(c, row);
    QSqlQuery& q = FConn->Prepare(kApplyScope + prov.Name, s.Sql, false).Query;
    for (size_t b = 0; b < s.Binds.size(); ++b)
        q.bindValue(int(b), s.Binds[b]);
    if (!FConn->Run(q)) {
        const QSqlError err = q.lastError();
        if (FConn->CheckLost())
            throw EConnectionLost(FConn->ConnectionLostMessage());
        ur.Error = WriteError(prov, delta, row, err);
        hardError = true;
    } else if (q.next()) {
        ReadStoredValues(c, row, q, ur);
        if (!FDatabaseKeeps)
            AddHistory(prov, delta, row, ur, c.Stored, c.KeyIndex, history);
        if (row.Kind == ukDelete)
            ur.StoredValues.clear();
    } else {
        q.finish();
        ur.Error = QStringLiteral("El registro%1 fue modificado o eliminado por otro usuario desde que se consultó; "
                                  "su cambio no se grabó. Vuelva a consultar los datos.")
                       .arg(RecordText(prov, delta, row));
        // What it holds now goes back with the refusal, so the clerk can compare and decide.
        ReadCurrent(prov, delta, row, c.Stored, c.KeyIndex, c.Returning, ur);
    }
    q.finish();
    if (row.Kind == ukInsert && ur.Error.isEmpty())
        LinkHistory(c, row, ur, history);
    return ur;
}

// PostgreSQL keeps the history and the change sets itself, so a save is its statements, each
// row's checks before it (the keys' locks of every row first, then the look for a repeat, which
// then sees every row committed before the locks were granted), all sent in one go after the
// transaction's start.
// New rows' keys and stored values come back in the answers; what needs them (the change set's
// record with the new keys, a yearly update's notes) goes in one go after them; otherwise the
// change set's record goes with the statements. The commit follows every answer, so a wait
// given up before it stored nothing. Anything but a clean answer (a check that refuses, a row
// someone else changed, an engine's refusal, a change set stored before) rolls it back, and the
// save step by step gives the clerk the answer row by row, as always.
bool TBrevaloDmr::ApplyInOneGo(const TProviderDef& prov, const TDelta& delta, TApplyResult& result, bool& begun,
                               bool& looked)
{
    if (delta.ChangeSetId.size() > 40)
        return false;
    const TApplyColumns columns(prov, delta, TableColumns(prov.Table), FConn->Dialect());
    if (columns.KeyIndex < 0)
        return false;
    bool inserts = false;
    for (const TDeltaRow& row : delta.Rows) {
        if (row.Kind != ukInsert) {
            if (!CarriesKey(columns, row))
                return false;
            continue;
        }
        inserts = true;
        // A new row that brings a key may be a deleted record stored again: its history is
        // linked once the database has given the new key, step by step.
        const size_t k = size_t(columns.KeyIndex);
        if (FDatabaseLinks && k < row.NewValues.size() && !row.NewValues[k].IsNull() && !row.NewValues[k].IsEmpty())
            return false;
    }
    const bool recorded = !delta.ChangeSetId.isEmpty();
    const bool closing = recorded && (inserts || prov.YearlyLog);
    // A session the server ended while it sat idle is found without asking it anything, and
    // opened again; from the first statement of the save on, a lost session is told, not retried.
    FConn->NoticeEndedSession();
    begun = true;
    // What each call's answer must be: rows or none, or exactly the row written.
    enum TNeed { kAnything, kRows, kNoRows, kTheRow };
    const TSqlConnection::THoldStatements hold(*FConn);
    std::vector<TSqlConnection::TPgCall> calls;
    std::vector<TNeed> needs;
    std::vector<size_t> rowCalls;
    auto add = [&](const QString& scope, const QString& sql, const std::vector<QVariant>& binds, TNeed need) {
        // Scopes of their own: the step-by-step save keeps the same texts on Qt Sql.
        TSqlStatement& st = FConn->PreparePgWrite(kOneGoScope + scope, sql);
        calls.push_back(PgCall(st, binds));
        needs.push_back(need);
        return &st;
    };
    const QString record = QStringLiteral("SELECT nmpasal_anotar_cambio(?, ?, ?)");
    if (recorded)
        add(QStringLiteral("#changeset"), QStringLiteral("SELECT * FROM nmpasal_buscar_cambio(?)"), {delta.ChangeSetId},
            kNoRows);
    // Every row's checks first: the keys' locks of the whole change set go in one statement,
    // before any row's look for a repeat, taken in one order so two saves never wait on each
    // other crosswise.
    std::vector<TRowChecks> planned(delta.Rows.size());
    QStringList lockKeys;
    for (size_t r = 0; r < delta.Rows.size(); ++r) {
        if (delta.Rows[r].Kind == ukDelete)
            continue;
        planned[r] = PlanChecks(prov, delta, delta.Rows[r], false);
        if (!planned[r].Refusal.isEmpty())
            return false;
        std::erase_if(planned[r].Steps, [&](const TRowCheck& c) {
            if (c.Kind == TRowCheck::Lock)
                lockKeys << c.Binds.at(0).toString();
            return c.Kind == TRowCheck::Lock;
        });
    }
    if (!lockKeys.isEmpty()) {
        lockKeys.sort();
        lockKeys.removeDuplicates();
        add(QStringLiteral("#locks"),
            QStringLiteral("SELECT count(%1) FROM unnest(CAST(? AS text[])) AS k")
                .arg(FConn->Dialect().KeyValueLockCall(QStringLiteral("k"))),
            {PgTextArray(lockKeys)}, kAnything);
    }
    // A code is looked for once: the rows of a large save name the same few again and again.
    QSet<QString> codesAsked;
    for (size_t r = 0; r < delta.Rows.size(); ++r) {
        const TDeltaRow& row = delta.Rows[r];
        // A new row's look for a repeat, when its checks end with it, goes into its insert.
        std::optional<TRowCheck> guard;
        if (row.Kind != ukDelete) {
            TRowChecks& checks = planned[r];
            if (row.Kind == ukInsert && !checks.Steps.empty() && checks.Steps.back().Kind == TRowCheck::MustNotFind) {
                guard = std::move(checks.Steps.back());
                checks.Steps.pop_back();
            }
            // The codes a row names are looked for in one statement: a code missing sends the
            // save step by step, which tells which one.
            QStringList found;
            std::vector<QVariant> foundBinds;
            auto lookForCodes = [&] {
                if (found.isEmpty())
                    return;
                add(QStringLiteral("#check"), QStringLiteral("SELECT 1 WHERE ") + found.join(QStringLiteral(" AND ")),
                    foundBinds, kRows);
                found.clear();
                foundBinds.clear();
            };
            for (const TRowCheck& c : checks.Steps) {
                if (c.Kind == TRowCheck::MustFind) {
                    QString asked = c.Sql;
                    for (const QVariant& b : c.Binds)
                        asked += QChar(u'\x1f') + b.toString();
                    if (codesAsked.contains(asked))
                        continue;
                    codesAsked.insert(asked);
                    found << QStringLiteral("EXISTS (%1)").arg(c.Sql);
                    foundBinds.insert(foundBinds.end(), c.Binds.begin(), c.Binds.end());
                    continue;
                }
                lookForCodes();
                add(QStringLiteral("#check"), c.Sql, c.Binds, c.Kind == TRowCheck::MustNotFind ? kNoRows : kAnything);
            }
            lookForCodes();
        }
        const TRowStatement s = guard ? InsertStatement(columns, row, &*guard) : RowStatement(columns, row);
        TSqlStatement* st = add(prov.Name, s.Sql, s.Binds, kTheRow);
        if (!DescribePgWrite(*FConn, *st, prov.Key) || st->Columns.size() != columns.Stored.size())
            return false;
        calls.back().KeepResult = true;
        rowCalls.push_back(calls.size() - 1);
    }
    if (recorded && !closing)
        add(QStringLiteral("#changeset"), record, {delta.ChangeSetId, prov.Name, ChangeSetKeys(delta, TApplyResult())},
            kAnything);
    const auto answers = FConn->RunPgWrites(calls);
    bool clean = answers.size() == calls.size();
    for (size_t i = 0; i < answers.size() && clean; ++i) {
        if (!answers[i].Ok) {
            clean = false;
            break;
        }
        if (recorded && i == 0)
            looked = true;
        const int rows = answers[i].Rows;
        clean = needs[i] == kAnything || (needs[i] == kRows && rows > 0) || (needs[i] == kNoRows && rows == 0)
            || (needs[i] == kTheRow && rows == 1);
    }
    if (!clean) {
        FConn->Rollback();
        return false;
    }
    for (size_t r = 0; r < delta.Rows.size(); ++r) {
        const TDeltaRow& row = delta.Rows[r];
        const size_t call = rowCalls[r];
        TUpdateResult ur;
        ur.RecordId = row.RecordId;
        const std::vector<Variant> returned = PgRowValues(*calls[call].Statement, answers[call].Result.get(), 0);
        ReadReturned(
            columns, row, [&](size_t k) { return returned[k]; }, ur);
        if (row.Kind == ukDelete)
            ur.StoredValues.clear();
        result.Rows.push_back(std::move(ur));
    }
    if (closing) {
        std::vector<TSqlConnection::TPgCall> last;
        for (const TYearlyNote& note : YearlyLogStatements(prov, delta, result))
            last.push_back(PgCall(FConn->PreparePgWrite(kOneGoScope + note.Scope, note.Sql), note.Binds));
        last.push_back(PgCall(FConn->PreparePgWrite(kOneGoScope + QStringLiteral("#changeset"), record),
                              {delta.ChangeSetId, prov.Name, ChangeSetKeys(delta, result)}));
        const auto written = FConn->RunPgWrites(last, TSqlConnection::TPgBatch::Continue);
        const bool noted = written.size() == last.size()
            && std::all_of(written.begin(), written.end(), [](const TSqlConnection::TPgAnswer& a) { return a.Ok; });
        if (!noted) {
            FConn->Rollback();
            result = TApplyResult();
            return false;
        }
    }
    CommitSaved(result);
    return true;
}

void TBrevaloDmr::CommitApply(const TProviderDef& prov, const TDelta& delta, const std::vector<THistoryRow>& history,
                              TApplyResult& result)
{
    // In the same transaction as the change: stored together or not at all.
    WriteHistory(prov, history);
    WriteYearlyLog(prov, delta, result);
    RecordChangeSet(prov, delta, result);
    CommitSaved(result);
}

void TBrevaloDmr::CommitSaved(TApplyResult& result)
{
    try {
        FConn->Commit();
    } catch (const EWaitAbandoned& e) {
        throw EApplyOutcomeUnknown(
            QStringLiteral("%1 La grabación se estaba confirmando: no se sabe si los cambios quedaron guardados. "
                           "Siguen en pantalla; al guardar de nuevo se comprueba primero si ya están en el "
                           "servidor, y no se graban dos veces.")
                .arg(e.Message()));
    } catch (const EConnectionLost& e) {
        FConn->Rollback();
        // The commit may or may not have reached the server: the change set's record tells, later.
        throw EApplyOutcomeUnknown(
            QStringLiteral("Se perdió la conexión con %1 mientras se confirmaba la grabación: no se sabe "
                           "si los cambios quedaron guardados. Siguen en pantalla; al guardar de nuevo "
                           "se comprueba primero si ya están en el servidor, y no se graban dos veces.")
                .arg(FConn->Where())
            + DetailLine(e.Message()));
    } catch (const EDatabaseError& e) {
        FConn->Rollback();
        for (auto& r : result.Rows)
            r.Error = e.Message();
        result.ErrorCount = int(result.Rows.size());
    }
}

namespace {

int ColumnIndex(const TDelta& delta, const QString& name)
{
    for (size_t i = 0; i < delta.Columns.size(); ++i)
        if (delta.Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Gives null both for a column the delta lacks and for an empty value. Where the difference
// matters, as in CheckRow's references, ColumnIndex is asked first.
Variant ValueOf(const TDelta& delta, const TDeltaRow& row, const QString& name)
{
    const int i = ColumnIndex(delta, name);
    const auto& values = row.Kind == ukDelete ? row.OldValues : row.NewValues;
    return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : Variant::Null();
}

QString KeyText(const Variant& v, TFieldType t)
{
    if (v.IsNull() || v.IsEmpty())
        return QStringLiteral("(vacío)");
    if (t == ftDateTime)
        return FormatDateTime(QStringLiteral("dd/mm/yyyy"), v.AsDateTime());
    return VarToStr(v);
}

}  // namespace

// Every value of a new row; on a change only what it touches, so a stored record that breaks a
// rule elsewhere (a site another program deleted, a repeated day) can still be mended or have its
// amount changed. The steps run in order, and the first refusal is the row's.
TRowChecks TBrevaloDmr::PlanChecks(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                                   bool sentences) const
{
    TRowChecks out;
    auto touches = [&](const QString& column) {
        const int i = ColumnIndex(delta, column);
        return i >= 0 && ChangesColumn(row, size_t(i));
    };
    for (const TRequiredColumn& r : prov.Required) {
        if (!touches(r.Column))
            continue;
        const Variant v = ValueOf(delta, row, r.Column);
        if (v.IsNull() || v.IsEmpty() || VarToStr(v).trimmed().isEmpty()) {
            out.Refusal = r.Message;
            return out;
        }
    }
    const Variant company = ValueOf(delta, row, QStringLiteral("COD_EMPR"));
    if (company.IsNull() || company.IsEmpty())
        return out;
    // Codes belong to a company: a new company checks them all again.
    const bool companyChanges = touches(QStringLiteral("COD_EMPR"));
    for (const TCompanyReference& r : prov.References) {
        const int i = ColumnIndex(delta, r.Column);
        if (i < 0 || (!companyChanges && !touches(r.Column)))
            continue;
        const Variant code = ValueOf(delta, row, r.Column);
        if (code.IsNull() || code.IsEmpty())
            continue;
        out.Steps.push_back({TRowCheck::MustFind,
                             QStringLiteral("SELECT 1 FROM %1 WHERE COD_EMPR = ? AND %2 = ?").arg(r.Table, r.Column),
                             {ToSqlValue(company, ftInteger), ToSqlValue(code, delta.Columns[size_t(i)].DataType)},
                             sentences ? r.Message.arg(VarToStr(code), VarToStr(company)) : QString()});
    }
    for (const QString& column : prov.UniqueKey)
        if (touches(column)) {
            PlanUnique(prov, delta, row, out, sentences);
            break;
        }
    return out;
}

QString TBrevaloDmr::CheckRow(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row)
{
    const TRowChecks checks = PlanChecks(prov, delta, row);
    if (!checks.Refusal.isEmpty())
        return checks.Refusal;
    for (const TRowCheck& c : checks.Steps) {
        TSqlStatement& st = FConn->Prepare(QStringLiteral("#check"), c.Sql, false);
        for (size_t b = 0; b < c.Binds.size(); ++b)
            st.Query.bindValue(int(b), c.Binds[b]);
        if (!FConn->Run(st.Query)) {
            if (FConn->CheckLost())
                throw EConnectionLost(FConn->ConnectionLostMessage());
            FConn->Raise(st.Query.lastError(),
                         QStringLiteral("No se pudo revisar el registro%1").arg(RecordText(prov, delta, row)));
        }
        const bool found = st.Query.next();
        st.Query.finish();
        if ((c.Kind == TRowCheck::MustFind && !found) || (c.Kind == TRowCheck::MustNotFind && found))
            return c.Refusal;
    }
    return QString();
}

// The key is the server's to keep, inside the write transaction: the database holds rows that
// repeat it from before, so it has no unique index. Writers on SQLite are one at a time (BEGIN
// IMMEDIATE); on PostgreSQL a lock on the key's value, held to the commit, makes a second clerk
// saving the same key wait and then see the first one's row.
void TBrevaloDmr::PlanUnique(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row, TRowChecks& out,
                             bool sentences) const
{
    const TSqlDialect& dialect = FConn->Dialect();
    QStringList where, lockParts;
    std::vector<QVariant> binds;
    for (const QString& column : prov.UniqueKey) {
        const int i = ColumnIndex(delta, column);
        const Variant v = ValueOf(delta, row, column);
        if (i < 0 || v.IsNull() || v.IsEmpty())
            return;  // a record without all of its key repeats none
        if (delta.Columns[size_t(i)].DataType == ftDateTime) {
            const QString day = FormatDateTime(QStringLiteral("yyyy-mm-dd"), v.AsDateTime());
            where << dialect.SameDay(column);
            binds.push_back(day);
            lockParts << day;
        } else {
            where << QStringLiteral("%1 = ?").arg(column);
            binds.push_back(ToSqlValue(v, delta.Columns[size_t(i)].DataType));
            lockParts << VarToStr(v);
        }
    }
    const int k = ColumnIndex(delta, prov.Key);
    const Variant self =
        row.Kind == ukInsert || k < 0 || size_t(k) >= row.OldValues.size() ? Variant::Null() : row.OldValues[size_t(k)];
    where << dialect.DiffersFrom(prov.Key);
    binds.push_back(ToSqlValue(self, ftInteger));
    QString m = sentences ? prov.DuplicateMessage : QString();
    for (const QString& col : sentences ? prov.UniqueKey : QStringList()) {
        const int i = ColumnIndex(delta, col);
        m = m.arg(KeyText(ValueOf(delta, row, col), i >= 0 ? delta.Columns[size_t(i)].DataType : ftUnknown));
    }
    if (const QString lock = dialect.KeyValueLockStatement(); !lock.isEmpty())
        out.Steps.push_back({TRowCheck::Lock, lock, {prov.Table + u'/' + lockParts.join(u'/')}, {}});
    out.Steps.push_back(
        {TRowCheck::MustNotFind,
         QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(prov.Table, where.join(QStringLiteral(" AND "))), binds, m});
}

// The rows of a read that the listing provider names, for each company the rows belong to. The
// list gets the read's own values too (the day of the parameters in force, say).
void TBrevaloDmr::KeepListedRows(const TProviderDef& prov, TDataPacket& packet, const TParams& readParams)
{
    const TProviderDef& list = FindProvider(prov.OnlyRowsOf);
    const int key = packet.IndexOfColumn(prov.Key);
    const int company = packet.IndexOfColumn(QStringLiteral("COD_EMPR"));
    if (key < 0 || company < 0) {
        packet.Rows().clear();
        return;
    }
    QSet<qint64> listed;
    QSet<int> companies;
    for (int r = 0; r < packet.RowCount(); ++r) {
        const Variant c = packet.Value(r, company);
        if (c.IsNull() || c.IsEmpty() || companies.contains(c.AsInteger()))
            continue;
        companies.insert(c.AsInteger());
        TParams params = readParams;
        if (!params.FindParam(QStringLiteral("P_COD_EMPR")))
            params.CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
        params.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(c.AsInteger());
        const TDataPacket found = RunQuery(list, list.Statement, params);
        const int k = found.IndexOfColumn(list.Key);
        for (int f = 0; f < found.RowCount(); ++f) {
            const Variant v = found.Value(f, k);
            if (!v.IsNull() && !v.IsEmpty())
                listed.insert(v.AsInteger());
        }
    }
    auto& rows = packet.Rows();
    const TRowLayout& layout = packet.Layout();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const TPackedRow& row) {
                                  return row.IsNull(layout, key)
                                      || !listed.contains(row.Value(layout, key).AsInteger());
                              }),
               rows.end());
}

QString TBrevaloDmr::WriteError(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                                const QSqlError& err)
{
    const QString text = err.databaseText().isEmpty() ? err.text() : err.databaseText();
    const TEngineError e = FConn->EngineError(text, err.nativeErrorCode());
    return FConn->ErrorMessage(text, e.Code,
                               QStringLiteral("No se pudo grabar el registro%1").arg(RecordText(prov, delta, row)));
}

bool TBrevaloDmr::FindChangeSet(const TDelta& delta, TApplyResult& result)
{
    if (delta.ChangeSetId.isEmpty())
        return false;
    if (delta.ChangeSetId.size() > 40)
        throw EDatabaseError(
            QStringLiteral("El identificador de la grabación «%1» no es válido").arg(delta.ChangeSetId.left(60)));
    // PostgreSQL's lookup waits, locked on the identifier, for an apply of it still in flight;
    // SQLite's BEGIN IMMEDIATE has already waited for every other writer.
    TSqlStatement& st =
        FConn->Prepare(QStringLiteral("#changeset"),
                       FDatabaseKeeps ? QStringLiteral("SELECT * FROM nmpasal_buscar_cambio(?)")
                                      : QStringLiteral("SELECT LLA_CAMB FROM GN_CAMBI WHERE ID_CAMB = ?"),
                       false);
    st.Query.bindValue(0, delta.ChangeSetId);
    if (!FConn->Run(st.Query))
        FConn->Raise(st.Query.lastError(), QStringLiteral("No se pudo revisar la grabación anterior"));
    if (!st.Query.next()) {
        st.Query.finish();
        return false;
    }
    // Stored before: answer as that apply would have, with the keys the database gave then.
    QHash<int, qint64> keys;
    for (const QString& pair : st.Query.value(0).toString().split(u';', Qt::SkipEmptyParts))
        keys.insert(pair.section(u'=', 0, 0).toInt(), pair.section(u'=', 1).toLongLong());
    st.Query.finish();
    result = TApplyResult();
    result.AlreadyApplied = true;
    for (const TDeltaRow& row : delta.Rows) {
        TUpdateResult ur;
        ur.RecordId = row.RecordId;
        if (row.Kind != ukDelete) {
            ur.StoredValues = row.NewValues;
            ur.StoredValues.resize(delta.Columns.size());
            for (size_t c = 0; c < delta.Columns.size(); ++c)
                if (delta.Columns[c].Key && keys.contains(row.RecordId))
                    ur.StoredValues[c] = Variant(int32_t(keys.value(row.RecordId)));
        }
        result.Rows.push_back(std::move(ur));
    }
    return true;
}

void TBrevaloDmr::RecordChangeSet(const TProviderDef& prov, const TDelta& delta, const TApplyResult& result)
{
    if (delta.ChangeSetId.isEmpty())
        return;
    // On PostgreSQL the owner's function records it, naming the connected user itself.
    TSqlStatement& st = FConn->Prepare(
        QStringLiteral("#changeset"),
        FDatabaseKeeps
            ? QStringLiteral("SELECT nmpasal_anotar_cambio(?, ?, ?)")
            : QStringLiteral(
                "INSERT INTO GN_CAMBI (ID_CAMB, NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB) VALUES (?, ?, ?, ?, ?)"),
        false);
    int b = 0;
    st.Query.bindValue(b++, delta.ChangeSetId);
    st.Query.bindValue(b++, prov.Name);
    if (!FDatabaseKeeps) {
        st.Query.bindValue(b++, FSession.UserCode);
        st.Query.bindValue(b++, DateTimeToSqlText(Now()));
    }
    st.Query.bindValue(b++, ChangeSetKeys(delta, result));
    if (!FConn->Run(st.Query))
        FConn->Raise(st.Query.lastError(), QStringLiteral("No se pudo anotar la grabación"));
    st.Query.finish();
}

std::vector<TBrevaloDmr::TYearlyNote> TBrevaloDmr::YearlyLogStatements(const TProviderDef& prov, const TDelta& delta,
                                                                       const TApplyResult& result) const
{
    if (!prov.YearlyLog || delta.ChangeSetId.isEmpty())
        return {};
    auto column = [&delta](const QString& name) {
        for (size_t i = 0; i < delta.Columns.size(); ++i)
            if (delta.Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    const int key = column(prov.Key), company = column(QStringLiteral("COD_EMPR")),
              day = column(QStringLiteral("FEC_NOVE")), amount = column(QStringLiteral("VAL_SUBS")),
              stamp = column(QStringLiteral("ACT_HORA"));
    if (key < 0)
        return {};
    auto at = [](const std::vector<Variant>& values, int i) {
        return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : Variant::Null();
    };
    auto sql = [&](const Variant& v, int i) {
        return ToSqlValue(v, i >= 0 ? delta.Columns[size_t(i)].DataType : ftString);
    };
    const bool undo = prov.YearlyLog == 'D';
    std::vector<std::vector<QVariant>> rows;
    for (size_t r = 0; r < delta.Rows.size() && r < result.Rows.size(); ++r) {
        const TDeltaRow& row = delta.Rows[r];
        const std::vector<Variant>& stored = result.Rows[r].StoredValues;
        const Variant ide = row.Kind == ukInsert ? at(stored, key) : at(row.OldValues, key);
        if (undo) {
            rows.push_back({sql(ide, key)});
            continue;
        }
        if (row.Kind == ukDelete)
            continue;
        rows.push_back(
            {delta.ChangeSetId, sql(at(stored, company), company), sql(at(stored, day), day), sql(ide, key),
             row.Kind == ukInsert ? QStringLiteral("A") : QStringLiteral("M"),
             row.Kind == ukInsert ? QVariant(QMetaType::fromType<double>()) : sql(at(row.OldValues, amount), amount),
             sql(at(stored, amount), amount), sql(at(stored, stamp), stamp), FSession.UserCode});
    }
    // Many rows to a statement: a large company's update is one round trip per batch, not per record.
    constexpr size_t kBatch = 200;
    std::vector<TYearlyNote> notes;
    for (size_t first = 0; first < rows.size(); first += kBatch) {
        const size_t n = std::min(kBatch, rows.size() - first);
        QStringList marks;
        for (size_t i = 0; i < n; ++i)
            marks << (undo ? QStringLiteral("?") : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        TYearlyNote note;
        note.Scope = QStringLiteral("#yearly-%1-%2").arg(QChar::fromLatin1(prov.YearlyLog)).arg(n);
        note.Sql = undo
            ? QStringLiteral("UPDATE NM_PASAL_ANUAL SET ID_DESH = ? WHERE ID_DESH IS NULL AND IDE_PASA IN (%1)")
                  .arg(marks.join(QStringLiteral(", ")))
            : QStringLiteral("INSERT INTO NM_PASAL_ANUAL (ID_CAMB, COD_EMPR, FEC_NOVE, IDE_PASA, ACC_ANUA,"
                             " VAL_ANTE, VAL_NUEV, ACT_HORA, COD_USUA) VALUES %1")
                  .arg(marks.join(QStringLiteral(", ")));
        if (undo)
            note.Binds.push_back(delta.ChangeSetId);
        for (size_t i = first; i < first + n; ++i)
            note.Binds.insert(note.Binds.end(), rows[i].begin(), rows[i].end());
        notes.push_back(std::move(note));
    }
    return notes;
}

void TBrevaloDmr::WriteYearlyLog(const TProviderDef& prov, const TDelta& delta, const TApplyResult& result)
{
    for (const TYearlyNote& note : YearlyLogStatements(prov, delta, result)) {
        TSqlStatement& st = FConn->Prepare(note.Scope, note.Sql, false);
        for (size_t b = 0; b < note.Binds.size(); ++b)
            st.Query.bindValue(int(b), note.Binds[b]);
        if (!FConn->Run(st.Query)) {
            if (FConn->CheckLost())
                throw EConnectionLost(FConn->ConnectionLostMessage());
            FConn->Raise(st.Query.lastError(), QStringLiteral("No se pudo anotar la actualización anual"));
        }
        st.Query.finish();
    }
}

namespace {

// A value as the history keeps it: text that reads back the same on both engines.
QVariant HistoryText(const Variant& v, TFieldType t)
{
    // A typed null, so that AddHistory can tell an empty value from empty text.
    if (v.IsNull() || v.IsEmpty())
        return QVariant(QMetaType::fromType<QString>());
    try {
        switch (t) {
        case ftDateTime: return DateTimeToSqlText(v.AsDateTime());
        // Fifteen significant digits hide the last rounding of a double: 0.1 + 0.2 is written as
        // 0.3 and does not differ from a stored 0.3.
        case ftFloat: return QString::number(v.AsFloat(), 'g', 15);
        case ftBlob:
        // For binary columns the history keeps the size and not the content.
        case ftGraphic: return QStringLiteral("(%1 bytes)").arg(v.AsBytes().size());
        default: return VarToStr(v).left(2000);
        }
    } catch (const Exception&) {
        return QStringLiteral("?");
    }
}

}  // namespace

void TBrevaloDmr::AddHistory(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                             const TUpdateResult& ur, const std::vector<int>& stored, int keyIndex,
                             std::vector<THistoryRow>& out) const
{
    if (keyIndex < 0)
        return;
    const Variant key = row.Kind == ukInsert
        ? (size_t(keyIndex) < ur.StoredValues.size() ? ur.StoredValues[size_t(keyIndex)] : Variant())
        : row.OldValues[size_t(keyIndex)];
    const QString keyText = VarToStr(key);
    const QChar action = row.Kind == ukInsert ? u'A' : row.Kind == ukModify ? u'M' : u'E';
    for (int i : stored) {
        const size_t k = size_t(i);
        const TColumnDef& c = delta.Columns[k];
        if (i == keyIndex || c.ReadOnly || prov.NotInHistory.contains(c.Name, Qt::CaseInsensitive))
            continue;
        const Variant none = Variant::Null();
        const Variant& before = row.Kind == ukInsert ? none : (k < row.OldValues.size() ? row.OldValues[k] : none);
        const Variant& after = row.Kind == ukDelete ? none : (k < ur.StoredValues.size() ? ur.StoredValues[k] : none);
        // The same value has the same text (a zero's sign aside): most columns of a change are
        // left as they were.
        if (row.Kind == ukModify && c.DataType != ftFloat && before == after)
            continue;
        const QVariant a = HistoryText(before, c.DataType);
        const QVariant b = HistoryText(after, c.DataType);
        if (a.isNull() && b.isNull())
            continue;
        if (row.Kind == ukModify && a == b)
            continue;
        out.push_back({keyText, c.Name.toUpper(), a, b, action});
    }
}

// An insert that still carries a key is a deleted record the clerk stored again ("Conservar"):
// its history goes on from the old key's. Only a key whose record was deleted, is gone and was
// not taken up already is linked, so a copied record never inherits a live one's history.
void TBrevaloDmr::LinkHistory(const TApplyColumns& c, const TDeltaRow& row, const TUpdateResult& ur,
                              std::vector<THistoryRow>& history)
{
    const size_t k = size_t(c.KeyIndex);
    if (c.KeyIndex < 0 || !FDatabaseLinks || k >= row.NewValues.size() || k >= ur.StoredValues.size())
        return;
    const Variant& before = row.NewValues[k];
    const Variant& after = ur.StoredValues[k];
    if (before.IsNull() || before.IsEmpty() || after.IsNull() || after.IsEmpty())
        return;
    bool okBefore = false, okAfter = false;
    const qlonglong old = VarToStr(before).toLongLong(&okBefore);
    const qlonglong now = VarToStr(after).toLongLong(&okAfter);
    if (!okBefore || !okAfter || old == now)
        return;
    const TProviderDef& prov = c.Prov;
    const QString key = prov.Key.toUpper();
    TSqlStatement& st = FConn->Prepare(
        QStringLiteral("#historylink:") + prov.Name,
        FDatabaseKeeps
            ? QStringLiteral("SELECT %1(?, ?)").arg(HistoryLinkFunction(prov.Table))
            : QStringLiteral(
                  "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = ?)"
                  " AND EXISTS (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = ? AND LLA_REGI = ? AND ACC_AUDI = 'E')"
                  " AND NOT EXISTS (SELECT 1 FROM GN_AUDIT WHERE NOM_TABL = ? AND NOM_CAMP = ?"
                  " AND ACC_AUDI = 'A' AND VAL_ANTE = ?)")
                  .arg(prov.Table, prov.Key),
        false);
    int b = 0;
    if (FDatabaseKeeps) {
        st.Query.bindValue(b++, now);
        st.Query.bindValue(b++, old);
    } else {
        st.Query.bindValue(b++, old);
        st.Query.bindValue(b++, prov.Table);
        st.Query.bindValue(b++, QString::number(old));
        st.Query.bindValue(b++, prov.Table);
        st.Query.bindValue(b++, key);
        st.Query.bindValue(b++, QString::number(old));
    }
    if (!FConn->Run(st.Query)) {
        if (FConn->CheckLost())
            throw EConnectionLost(FConn->ConnectionLostMessage());
        FConn->Raise(st.Query.lastError(),
                     QStringLiteral("No se pudo enlazar el historial del registro grabado otra vez"));
    }
    const bool link = st.Query.next() && !FDatabaseKeeps;
    st.Query.finish();
    if (link)
        history.push_back({QString::number(now), key, QString::number(old), QString::number(now), u'A'});
}

void TBrevaloDmr::WriteHistory(const TProviderDef& prov, const std::vector<THistoryRow>& rows)
{
    // Many rows to a statement: one round trip for most saves.
    constexpr size_t kPerStatement = 40;
    const QString when = DateTimeToSqlText(Now());
    for (size_t from = 0; from < rows.size(); from += kPerStatement) {
        const size_t n = std::min(kPerStatement, rows.size() - from);
        QStringList marks;
        for (size_t i = 0; i < n; ++i)
            marks << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
        TSqlStatement& st =
            FConn->Prepare(QStringLiteral("#history"),
                           QStringLiteral("INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, "
                                          "COD_USUA, FEC_AUDI, ACC_AUDI) VALUES %1")
                               .arg(marks.join(QStringLiteral(", "))),
                           false);
        int b = 0;
        for (size_t i = from; i < from + n; ++i) {
            const THistoryRow& r = rows[i];
            st.Query.bindValue(b++, prov.Table);
            st.Query.bindValue(b++, r.Key);
            st.Query.bindValue(b++, r.Field);
            st.Query.bindValue(b++, r.Before);
            st.Query.bindValue(b++, r.After);
            st.Query.bindValue(b++, FSession.UserCode);
            st.Query.bindValue(b++, when);
            st.Query.bindValue(b++, QString(r.Action));
        }
        if (!FConn->Run(st.Query)) {
            if (FConn->CheckLost())
                throw EConnectionLost(FConn->ConnectionLostMessage());
            FConn->Raise(st.Query.lastError(), QStringLiteral("No se pudo anotar el historial de cambios"));
        }
        st.Query.finish();
    }
}

void TBrevaloDmr::ReadCurrent(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                              const std::vector<int>& stored, int keyIndex, const QString& columns, TUpdateResult& ur)
{
    ur.Conflict = true;
    ur.Record = RecordText(prov, delta, row);
    TSqlStatement& st =
        FConn->Prepare(kApplyScope + prov.Name,
                       QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(columns, prov.Table, prov.Key), false);
    st.Query.bindValue(0, ToSqlValue(row.OldValues[size_t(keyIndex)], delta.Columns[size_t(keyIndex)].DataType));
    if (!FConn->Run(st.Query)) {
        if (FConn->CheckLost())
            throw EConnectionLost(FConn->ConnectionLostMessage());
        FConn->Raise(
            st.Query.lastError(),
            QStringLiteral("No se pudo leer el registro%1 como está guardado").arg(RecordText(prov, delta, row)));
    }
    if (!st.Query.next()) {
        ur.Gone = true;
    } else {
        ur.CurrentValues.assign(delta.Columns.size(), Variant::Null());
        for (size_t r = 0; r < stored.size(); ++r)
            ur.CurrentValues[size_t(stored[r])] =
                FromSqlValue(st.Query.value(int(r)), delta.Columns[size_t(stored[r])].DataType);
    }
    st.Query.finish();
}

// The suite's late-bound method: where the related programs live.
void TBrevaloDmr::BuscarPathProgramaArreglo(std::vector<TDispArg>& args)
{
    if (args.size() != 5)
        throw EOleError(
            QStringLiteral("El método BuscarPathProgramaArreglo espera 5 argumentos y recibió %1").arg(args.size()));
    const Variant& request = args[0].Get();
    Variant element = request;
    if (request.IsArray()) {
        if (request.ArrayHighBound() < request.ArrayLowBound())
            throw EOleError(QStringLiteral("BuscarPathProgramaArreglo: la lista de programas llegó vacía"));
        element = request[request.ArrayLowBound()];
    }
    TStringList programs;
    programs.SetCommaText(VarToStr(element));

    QStringList paths;
    for (int attempt = 0;; ++attempt) {
        try {
            FConn->EnsureOpen();
            paths.clear();
            TSqlStatement& st =
                FConn->Prepare(QStringLiteral("#method"),
                               QStringLiteral("SELECT PAT_PROG FROM GN_PROGR WHERE COD_PROG = :COD_PROG"), true);
            for (int i = 0; i < programs.Count(); ++i) {
                st.Query.bindValue(0, programs.Get(i).trimmed());
                if (!FConn->Run(st.Query))
                    FConn->Raise(st.Query.lastError(),
                                 QStringLiteral("No se pudo buscar el programa «%1»").arg(programs.Get(i)));
                paths << (st.Query.next() ? st.Query.value(0).toString() : QString());
                st.Query.finish();
            }
            break;
        } catch (const EConnectionLost& e) {
            if (attempt > 0)
                throw EDatabaseError(e.Message());
        }
    }
    // Every entry quoted, so blanks, commas and empty paths read back as one entry each.
    QStringList quoted;
    for (const QString& p : paths)
        quoted << u'"' + QString(p).replace(u'"', QStringLiteral("\"\"")) + u'"';
    Variant reply = VarArrayCreate(0, 0, varVariant);
    reply[0] = Variant::OleStr(quoted.join(u','));
    args[4].Set(reply);
    args[2].Set(Variant::OleStr(FSession.UserType));
    args[3].Set(Variant::OleStr(FSession.UserCode));
}

// Dispatches a late-bound call by name, ignoring case. The method answers through its arguments,
// so the returned Variant is empty; an unknown name is an error.
Variant TBrevaloDmr::Invoke(const QString& method, std::vector<TDispArg>& args)
{
    if (method.compare(u"BuscarPathProgramaArreglo", Qt::CaseInsensitive) == 0) {
        BuscarPathProgramaArreglo(args);
        return Variant();
    }
    throw EOleError(QStringLiteral("El servidor de aplicaciones «%1» no tiene el método «%2»")
                        .arg(QString::fromUtf16(kBrevaloServerName), method));
}

}  // namespace Brevalo

// The factory given to TServerRegistry. The constructor connects and checks the login, so a
// refused user or an unreachable database comes out of this call as an exception.
std::shared_ptr<IApplicationServer> CreateBrevaloServer(const TServerLogin& login)
{
    return std::make_shared<Brevalo::TBrevaloDmr>(login);
}

namespace {

class TBrevaloOpening : public TServerOpening {
public:
    explicit TBrevaloOpening(const TServerLogin& login)
        : FServer(std::make_shared<Brevalo::TBrevaloDmr>(login, Brevalo::TBrevaloDmr::TOpenLater{}))
    {}
    std::shared_ptr<IApplicationServer> Finish() override
    {
        if (!FServer)
            throw EDatabaseError(QStringLiteral("La apertura del servidor de aplicaciones ya se completó"));
        const std::shared_ptr<Brevalo::TBrevaloDmr> server = std::move(FServer);
        server->FinishOpening();
        return server;
    }

private:
    std::shared_ptr<Brevalo::TBrevaloDmr> FServer;
};

}  // namespace

std::unique_ptr<TServerOpening> BeginBrevaloServer(const TServerLogin& login)
{
    // Only an engine whose login derives the password in this process gains by starting ahead.
    const Brevalo::TSqlDialect* dialect = Brevalo::DialectOfProtocol(login.Protocol);
    if (!dialect || !dialect->LoginDerivesHere())
        return nullptr;
    return std::make_unique<TBrevaloOpening>(login);
}

void RegisterBrevaloServer()
{
    if (!TServerRegistry::IsRegistered(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID)))
        TServerRegistry::Register(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID),
                                  CreateBrevaloServer, BeginBrevaloServer);
}

namespace {
// Registered when the library is loaded, unregistered when it goes (the factory lives here).
struct TAutoRegistration {
    TAutoRegistration() { RegisterBrevaloServer(); }
    ~TAutoRegistration()
    {
        // Must use the same name and GUID as the registration. Left in place, the entry would
        // point to a factory whose code is no longer loaded.
        TServerRegistry::Unregister(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID));
    }
} gAutoRegistration;
}  // namespace
