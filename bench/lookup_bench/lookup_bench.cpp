// The descriptions through the data module's lookup datasets over the real server, with the
// server's kept answers off (every lookup read from the database, as before) and on, against the
// fastest raw way to read the same names, measured interleaved in one run:
// - one description pass (ten lookups: what the record view's Next fetches), against the ten
//   prepared point queries in one read transaction (SQLite) or one pipelined round trip (libpq);
// - the descriptions of a 25-record page (what a grid PageDown fetches), against the same lookups
//   in one read transaction / one pipelined round trip;
// - PostgreSQL: whether a read right after another connection's commit can still get the old name
//   (the change notice travels to this server in some microseconds; the first read of a burst of
//   lookups goes to the database, which brings it in).
// PostgreSQL runs when NMPASAL_PG_* point at a server (./test's cluster or one of your own).
#include "BenchPass.h"
#include "BenchPg.h"
#include "BenchUtil.h"
#include "server/BrevaloDmr.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include "server/Schema.h"
#include "fixtures/ModuleClient.h"
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

const int kRows = BenchRows(100000);
constexpr int kPageRows = 25;
constexpr double kNextGoal = 2.0;       // ratio to the raw best
constexpr double kPageBudgetUs = 2000;  // the whole PageDown, painting included

// The codes of one record; a null code's step does not run.
struct TCodes {
    std::optional<int> Sede, Conc, Grun, PaiSrem, DtoSrem, MpiSrem, PaiSrfa, DtoSrfa, MpiSrfa;
    std::optional<QString> Modd;
};

std::vector<TStep> PassSteps(TDtmNmPasal& d, const TCodes& k, int company)
{
    std::vector<TStep> s;
    auto v = [](const std::optional<int>& x) { return x.value_or(0); };
    if (k.Sede)
        s.push_back({d.QryNmSedes,
                     {Int("P_COD_EMPR", company), Text("P_COD_SEDE", QString::number(*k.Sede))},
                     d.QryNmSedesNOM_SEDE});
    if (k.Conc)
        s.push_back({d.QryNmConce, {Int("P_COD_EMPR", company), Int("P_COD_CONC", *k.Conc)}, d.QryNmConceNOM_CONC});
    if (k.Modd)
        s.push_back({d.QryNmModdi, {Int("P_COD_EMPR", company), Text("P_COD_MODD", *k.Modd)}, d.QryNmModdiNOM_MODD});
    if (k.Grun)
        s.push_back({d.QryNmGruno, {Int("P_COD_EMPR", company), Int("P_COD_GRUN", *k.Grun)}, d.QryNmGrunoNOM_GRUN});
    if (k.PaiSrem)
        s.push_back({d.QryGnPais, {Int("P_COD_PAIS", *k.PaiSrem)}, d.QryGnPaisNOM_PAIS});
    if (k.PaiSrfa)
        s.push_back({d.QryGnPais, {Int("P_COD_PAIS", *k.PaiSrfa)}, d.QryGnPaisNOM_PAIS});
    if (k.DtoSrem)
        s.push_back(
            {d.QryGnDpto, {Int("P_COD_DPTO", *k.DtoSrem), Int("P_COD_PAIS", v(k.PaiSrem))}, d.QryGnDptoNOM_MPIO});
    if (k.DtoSrfa)
        s.push_back(
            {d.QryGnDpto, {Int("P_COD_DPTO", *k.DtoSrfa), Int("P_COD_PAIS", v(k.PaiSrfa))}, d.QryGnDptoNOM_MPIO});
    if (k.MpiSrem)
        s.push_back({d.QryGnMpio,
                     {Int("P_COD_MPIO", *k.MpiSrem), Int("P_COD_DPTO", v(k.DtoSrem)), Int("P_COD_PAIS", v(k.PaiSrem))},
                     d.QryGnMpioNOM_MPIO});
    if (k.MpiSrfa)
        s.push_back({d.QryGnMpio,
                     {Int("P_COD_MPIO", *k.MpiSrfa), Int("P_COD_DPTO", v(k.DtoSrfa)), Int("P_COD_PAIS", v(k.PaiSrfa))},
                     d.QryGnMpioNOM_MPIO});
    return s;
}

Brevalo::TBrevaloDmr& ServerOf(TModuleClient& client)
{
    return dynamic_cast<Brevalo::TBrevaloDmr&>(client.Cnx->GetServer());
}

QStringList ModulePage(const std::vector<std::vector<TStep>>& page)
{
    QStringList names;
    for (const auto& steps : page)
        names << ModulePass(steps);
    return names;
}

// The seven statements prepared once, by dataset.
struct TRawSqlite {
    sqlite3* Db = nullptr;
    std::map<SClientDataSet*, sqlite3_stmt*> Stmts;
    sqlite3_stmt *Begin = nullptr, *End = nullptr;
    TRawSqlite(const QString& file, TDtmNmPasal& d)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &Db, SQLITE_OPEN_READWRITE, nullptr);
        for (SClientDataSet* ds :
             {d.QryNmSedes, d.QryNmConce, d.QryNmModdi, d.QryNmGruno, d.QryGnPais, d.QryGnDpto, d.QryGnMpio}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v3(Db, ds->CommandText.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            Stmts[ds] = st;
        }
        sqlite3_prepare_v3(Db, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &Begin, nullptr);
        sqlite3_prepare_v3(Db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &End, nullptr);
    }
    ~TRawSqlite()
    {
        for (auto& [ds, st] : Stmts)
            sqlite3_finalize(st);
        sqlite3_finalize(Begin);
        sqlite3_finalize(End);
        sqlite3_close(Db);
    }
    // Every step in one read transaction.
    QStringList Read(const std::vector<const TStep*>& steps)
    {
        QStringList names;
        sqlite3_step(Begin);
        sqlite3_reset(Begin);
        for (const TStep* s : steps) {
            sqlite3_stmt* st = Stmts[s->Ds];
            BindByName(st, *s);
            QString name;
            if (sqlite3_step(st) == SQLITE_ROW) {
                const int last = sqlite3_column_count(st) - 1;
                for (int c = 0; c < last; ++c)
                    Sink(sqlite3_column_int64(st, c));
                name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, last)));
            }
            names << name;
            sqlite3_reset(st);
        }
        sqlite3_step(End);
        sqlite3_reset(End);
        return names;
    }
};

struct TRawPg {
    PGconn* Conn = nullptr;
    std::map<SClientDataSet*, std::pair<QByteArray, QStringList>> Stmts;
    explicit TRawPg(const TServerLogin& l, TDtmNmPasal& d)
    {
        Conn = PqConnect(l);
        size_t i = 0;
        for (SClientDataSet* ds :
             {d.QryNmSedes, d.QryNmConce, d.QryNmModdi, d.QryNmGruno, d.QryGnPais, d.QryGnDpto, d.QryGnMpio}) {
            const auto [sql, names] = Numbered(ds->CommandText);
            const QByteArray name = PqStatementName(i++);
            PQclear(PQprepare(Conn, name.constData(), sql.constData(), 0, nullptr));
            Stmts[ds] = {name, names};
        }
    }
    ~TRawPg() { PQfinish(Conn); }
    // Every step sent at once, one sync: one round trip.
    QStringList Read(const std::vector<const TStep*>& steps)
    {
        PQenterPipelineMode(Conn);
        for (const TStep* s : steps) {
            const auto& [name, order] = Stmts[s->Ds];
            std::vector<QByteArray> vals;
            for (const QString& n : order)
                vals.push_back(ValueText(*s, n));
            std::vector<const char*> ptrs;
            for (const auto& v : vals)
                ptrs.push_back(v.constData());
            PQsendQueryPrepared(Conn, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
        }
        PQpipelineSync(Conn);
        QStringList names;
        for (size_t i = 0; i <= steps.size(); ++i) {
            QString name;
            while (PGresult* r = PQgetResult(Conn)) {
                const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
                    const int last = PQnfields(r) - 1;
                    for (int c = 0; c < last; ++c)
                        Sink(PQgetvalue(r, 0, c));
                    name = QString::fromUtf8(PQgetvalue(r, 0, last));
                }
                PQclear(r);
                if (sync)
                    break;
            }
            if (i < steps.size())
                names << name;
        }
        PQexitPipelineMode(Conn);
        return names;
    }
    void Exec(const char* sql) { PQclear(PQexec(Conn, sql)); }
};

// Before (nothing kept), after (kept answers) and the raw best, interleaved.
struct TTriple {
    double Before, After, Raw;
};
TTriple Measure(int runs, Brevalo::TBrevaloDmr& server, const std::function<void()>& ours,
                const std::function<void()>& raw)
{
    std::vector<double> b, a, r;
    for (int i = 0; i < runs; ++i) {
        server.SetLookupCache(false);
        b.push_back(Micro(ours));
        server.SetLookupCache(true);
        ours();  // fills what the next one may keep
        // A clerk's key comes long after the last lookup: on PostgreSQL its first lookup goes to
        // the database, inside the timing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until) {}
        a.push_back(Micro(ours));
        r.push_back(Micro(raw));
    }
    return {Median(b), Median(a), Median(r)};
}

void PrintTriple(const std::string& what, const TTriple& t)
{
    std::printf("%-52s before %9.1f us  after %8.1f us  raw %8.1f us  after/before %5.3f  after/raw %5.2f\n",
                what.c_str(), t.Before, t.After, t.Raw, t.After / t.Before, t.After / t.Raw);
}

// The codes of a page of company 1's records, as the grid shows them.
std::vector<TCodes> PageCodes(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(
        QStringLiteral(
            "SELECT COD_SEDE, COD_CONC, COD_MODD, COD_GRUN, PAI_SREM, DTO_SREM, MPI_SREM, PAI_SRFA, DTO_SRFA, MPI_SRFA"
            " FROM NM_PASAL WHERE COD_EMPR = 1 ORDER BY IDE_PASA LIMIT %1 OFFSET %2")
            .arg(kPageRows)
            .arg(std::min(1000, kRows / 10)));  // a page inside the company's records, however many
    std::vector<TCodes> page;
    auto i = [&](int c) { return q.isNull(c) ? std::optional<int>() : std::optional<int>(q.value(c).toInt()); };
    while (q.next()) {
        TCodes k;
        k.Sede = i(0);
        k.Conc = i(1);
        if (!q.isNull(2))
            k.Modd = q.value(2).toString();
        k.Grun = i(3);
        k.PaiSrem = i(4);
        k.DtoSrem = i(5);
        k.MpiSrem = i(6);
        k.PaiSrfa = i(7);
        k.DtoSrfa = i(8);
        k.MpiSrfa = i(9);
        page.push_back(k);
    }
    return page;
}

template <typename TRaw> void Run(const char* engine, TModuleClient& client, TRaw& raw, const std::vector<TCodes>& page)
{
    TDtmNmPasal& d = *client.Dtm;
    Brevalo::TBrevaloDmr& server = ServerOf(client);
    std::vector<std::vector<TStep>> pageSteps;
    std::vector<const TStep*> flat;
    for (const TCodes& k : page)
        pageSteps.push_back(PassSteps(d, k, 1));
    for (const auto& s : pageSteps)
        for (const TStep& st : s)
            flat.push_back(&st);
    // The record view moves to the page's record with the most codes.
    size_t best = 0;
    for (size_t i = 0; i < pageSteps.size(); ++i)
        if (pageSteps[i].size() > pageSteps[best].size())
            best = i;
    const std::vector<TStep>& next = pageSteps[best];
    std::vector<const TStep*> nextFlat;
    for (const TStep& s : next)
        nextFlat.push_back(&s);

    server.SetLookupCache(false);
    const QStringList before = ModulePage(pageSteps);
    server.SetLookupCache(true);
    ModulePage(pageSteps);
    if (before != ModulePage(pageSteps) || before != raw.Read(flat))
        std::printf("%s: los lados no leen los mismos nombres\n", engine);

    const TTriple pass = Measure(
        301, server, [&] { Sink(ModulePass(next)); }, [&] { Sink(raw.Read(nextFlat)); });
    PrintTriple(std::string(engine) + ": record view Next, " + std::to_string(next.size()) + " fetches", pass);
    PrintRatio((std::string(engine) + ":   after vs raw best (goal near raw)").c_str(), pass.After, pass.Raw,
               kNextGoal);
    const TTriple pg = Measure(
        101, server, [&] { Sink(ModulePage(pageSteps)); }, [&] { Sink(raw.Read(flat)); });
    PrintTriple(std::string(engine) + ": 25-record page, " + std::to_string(flat.size()) + " fetches", pg);
    std::printf("%-62s %10.1f us, %.0f%% of the %.0f us a whole PageDown may take\n",
                (std::string(engine) + ":   page descriptions").c_str(), pg.After, 100 * pg.After / kPageBudgetUs,
                kPageBudgetUs);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RegisterBrevaloServer();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const auto demo = Brevalo::CreateDemoDatabase(file, kRows, Brevalo::GeneratePassword());
    std::vector<TCodes> page;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("codes"));
        db.setDatabaseName(file);
        db.open();
        page = PageCodes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("codes"));
    {
        TModuleClient client({QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});
        TRawSqlite raw(file, *client.Dtm);
        Run("SQLite", client, raw, page);
    }

    const QString host = qEnvironmentVariable("NMPASAL_PG_HOST");
    if (host.isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
        return 0;
    }
    const QString dbName = QStringLiteral("nmpasal_lookup_bench_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase db = MakeBenchPgDemo(dbName, kRows);
        page = PageCodes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    {
        const TServerLogin login = BenchPgLogin(dbName);
        TModuleClient client(login);
        TRawPg raw(login, *client.Dtm);
        Run("PostgreSQL", client, raw, page);

        // Another connection commits a new name; this server reads it right away.
        Brevalo::TBrevaloDmr& server = ServerOf(client);
        server.SetLookupCache(true);
        const std::vector<TStep> one =
            PassSteps(*client.Dtm, TCodes{page[0].Sede, {}, {}, {}, {}, {}, {}, {}, {}, {}}, 1);
        const QByteArray sede = QByteArray::number(page[0].Sede.value_or(0));
        int stale = 0;
        std::vector<double> until;
        const int kTrials = Rounds(200);
        for (int i = 0; i < kTrials; ++i) {
            ModulePass(one);
            ModulePass(one);  // kept
            const QString name = QStringLiteral("Sede %1").arg(i);
            raw.Exec(
                ("UPDATE NM_SEDES SET NOM_SEDE = '" + name.toUtf8() + "' WHERE COD_EMPR = 1 AND COD_SEDE = " + sede)
                    .constData());
            const auto t0 = std::chrono::steady_clock::now();
            if (ModulePass(one).value(0) != name) {
                ++stale;
                while (ModulePass(one).value(0) != name) {}
                until.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        }
        std::printf("PostgreSQL: a read right after another connection's commit got the old name %d of %d times", stale,
                    kTrials);
        if (!until.empty())
            std::printf("; the new one within %.1f us (median), %.1f us (worst)", Median(until),
                        *std::max_element(until.begin(), until.end()));
        std::printf("\n");
    }
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    return 0;
}
