// The data module over the real server against the raw database APIs doing the same work, on the
// same database, measured interleaved in one run:
// - one description pass: the ten lookups of the calculated descriptions through the module's
//   lookup datasets (close, set the parameters, open, read the name), against the ten prepared
//   point queries in one read transaction on sqlite3, or in one pipelined round trip on libpq;
// - opening QryNmPasal on 100,000 rows (connection, server, packet, client dataset), against a
//   forward-only read of every column of the same rows: on sqlite3 each value read by its storage
//   class; on libpq the plain PQexec of SELECT * with text results and every value walked with
//   PQgetvalue (the goal's baseline), and the fastest raw way, the prepared statement with binary
//   results in single-row mode, every value walked. Neither raw side decodes values into C++
//   types or keeps them; ours does both. And the module's own path: one company's records as
//   the form opens them (its key field bound, read through the key index), against the same
//   statement prepared raw.
// - on PostgreSQL, the ten raw reads each inside a pipelined read-only transaction (as the
//   server runs them) against the bare statements.
// PostgreSQL runs too when NMPASAL_PG_* point at a server (./test's cluster or one of your own).
#include "BenchPass.h"
#include "BenchPg.h"
#include "BenchUtil.h"
#include "server/BrevaloDmr.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include "server/Schema.h"
#include "server/SqlText.h"
#include "platform/sysutils/SysUtils.h"
#include "fixtures/ModuleClient.h"
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "platform/ui/Forms.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <array>
#include <chrono>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

const int kRows = BenchRows(100000);
constexpr double kPassGoalSqlite = 3.0;
constexpr double kPassGoalPg = 1.5;
constexpr double kOpenGoalSqlite = 2.0;
constexpr double kOpenGoalPg = 1.2;
constexpr double kReadOnlyGoal = 1.2;
constexpr double kApplyGoal = 1.5;    // SQLite: a save with its history, against the raw one at the same durability
constexpr double kApplyGoalPg = 1.3;  // PostgreSQL: against raw libpq doing the same rows in one pipeline
constexpr double kClerksGoal = 0.8;   // ten clerks at once: saves per second, ours over raw's
constexpr int kClerks = 10;

// The codes of one parameter record, as a calculation pass reads them.
struct TRecordCodes {
    int Company = 1;  // the current company, not the record's own
    int Sede = 3, Conc = 110, Grun = 2;
    QString Modd = QStringLiteral("NOCTUR");
    int PaiSrem = 169, DtoSrem = 5, MpiSrem = 360;
    int PaiSrfa = 169, DtoSrfa = 76, MpiSrfa = 1;
};

std::vector<TStep> PassSteps(TDtmNmPasal& d, const TRecordCodes& k)
{
    return {
        {d.QryNmSedes,
         {Int("P_COD_EMPR", k.Company), Text("P_COD_SEDE", QString::number(k.Sede))},
         d.QryNmSedesNOM_SEDE},
        {d.QryNmConce, {Int("P_COD_EMPR", k.Company), Int("P_COD_CONC", k.Conc)}, d.QryNmConceNOM_CONC},
        {d.QryNmModdi, {Int("P_COD_EMPR", k.Company), Text("P_COD_MODD", k.Modd)}, d.QryNmModdiNOM_MODD},
        {d.QryNmGruno, {Int("P_COD_EMPR", k.Company), Int("P_COD_GRUN", k.Grun)}, d.QryNmGrunoNOM_GRUN},
        {d.QryGnPais, {Int("P_COD_PAIS", k.PaiSrem)}, d.QryGnPaisNOM_PAIS},
        {d.QryGnPais, {Int("P_COD_PAIS", k.PaiSrfa)}, d.QryGnPaisNOM_PAIS},
        {d.QryGnDpto, {Int("P_COD_DPTO", k.DtoSrem), Int("P_COD_PAIS", k.PaiSrem)}, d.QryGnDptoNOM_MPIO},
        {d.QryGnDpto, {Int("P_COD_DPTO", k.DtoSrfa), Int("P_COD_PAIS", k.PaiSrfa)}, d.QryGnDptoNOM_MPIO},
        {d.QryGnMpio,
         {Int("P_COD_MPIO", k.MpiSrem), Int("P_COD_DPTO", k.DtoSrem), Int("P_COD_PAIS", k.PaiSrem)},
         d.QryGnMpioNOM_MPIO},
        {d.QryGnMpio,
         {Int("P_COD_MPIO", k.MpiSrfa), Int("P_COD_DPTO", k.DtoSrfa), Int("P_COD_PAIS", k.PaiSrfa)},
         d.QryGnMpioNOM_MPIO},
    };
}

// Raw SQLite: one prepared statement per step, kept across passes, bound by name, the ten in one
// read transaction (in autocommit every statement takes and drops the file lock).
struct TRawSqlite {
    sqlite3* Db = nullptr;
    std::vector<sqlite3_stmt*> Stmts;
    std::vector<int> NameColumn;
    const std::vector<TStep>& Steps;
    TRawSqlite(const QString& file, const std::vector<TStep>& steps) : Steps(steps)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &Db, SQLITE_OPEN_READWRITE, nullptr);
        for (const TStep& s : steps) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v3(Db, s.Ds->CommandText.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            Stmts.push_back(st);
            int col = 0;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                if (s.Name->FieldName().compare(QString::fromUtf8(sqlite3_column_name(st, c)), Qt::CaseInsensitive)
                    == 0)
                    col = c;
            NameColumn.push_back(col);
        }
    }
    ~TRawSqlite()
    {
        sqlite3_finalize(Company);
        for (auto* s : Stmts)
            sqlite3_finalize(s);
        sqlite3_close(Db);
    }
    QStringList Pass()
    {
        QStringList names;
        sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
        for (size_t i = 0; i < Stmts.size(); ++i) {
            sqlite3_stmt* st = Stmts[i];
            BindByName(st, Steps[i]);
            QString name;
            if (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    Sink(sqlite3_column_text(st, c));
                name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, NameColumn[i])));
            }
            names << name;
            sqlite3_reset(st);
        }
        sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
        return names;
    }
    // Every row of st, each value read by its storage class; the number of rows.
    static int WalkRows(sqlite3_stmt* st)
    {
        int rows = 0;
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: Sink(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: Sink(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: break;
                default: Sink(sqlite3_column_text(st, c)); break;
                }
            }
        }
        return rows;
    }
    int ReadAll()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db, "SELECT * FROM NM_PASAL", -1, &st, nullptr);
        const int rows = WalkRows(st);
        sqlite3_finalize(st);
        return rows;
    }
    // One company's records, as the form asks for them: every value read by its storage class.
    int ReadCompany(int company)
    {
        if (!Company)
            sqlite3_prepare_v3(Db, "SELECT * FROM NM_PASAL WHERE COD_EMPR = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                               &Company, nullptr);
        sqlite3_bind_int(Company, 1, company);
        const int rows = WalkRows(Company);
        sqlite3_reset(Company);
        return rows;
    }
    sqlite3_stmt* Company = nullptr;
};

// Raw libpq: one named prepared statement per step, values as text, the ten sent in one
// pipeline and read back after one sync: one round trip.
struct TRawPg {
    PGconn* Conn = nullptr;
    std::vector<QStringList> Order;
    std::vector<int> NameColumn;
    const std::vector<TStep>& Steps;
    TRawPg(const TServerLogin& l, const std::vector<TStep>& steps) : Steps(steps)
    {
        Conn = PqConnect(l);
        PQclear(PQprepare(Conn, "ro_begin", "START TRANSACTION READ ONLY", 0, nullptr));
        PQclear(PQprepare(Conn, "ro_end", "ROLLBACK", 0, nullptr));
        for (size_t i = 0; i < steps.size(); ++i) {
            const auto [sql, names] = Numbered(steps[i].Ds->CommandText);
            const QByteArray stmt = PqStatementName(i);
            PQclear(PQprepare(Conn, stmt.constData(), sql.constData(), 0, nullptr));
            PGresult* desc = PQdescribePrepared(Conn, stmt.constData());
            int col = 0;
            for (int c = 0; c < PQnfields(desc); ++c)
                if (steps[i].Name->FieldName().compare(QString::fromUtf8(PQfname(desc, c)), Qt::CaseInsensitive) == 0)
                    col = c;
            PQclear(desc);
            Order.push_back(names);
            NameColumn.push_back(col);
        }
    }
    ~TRawPg() { PQfinish(Conn); }
    // The ten reads in one pipelined round trip, as the fastest raw way does them.
    QStringList Pass() { return Pipelined(false); }
    // The same round trip with each read wrapped as the server runs it: START TRANSACTION READ
    // ONLY, the statement and ROLLBACK.
    QStringList PassReadOnly() { return Pipelined(true); }
    QStringList Pipelined(bool wrapped)
    {
        QStringList names;
        PQenterPipelineMode(Conn);
        for (size_t i = 0; i < Steps.size(); ++i) {
            std::vector<QByteArray> vals;
            for (const QString& n : Order[i])
                vals.push_back(ValueText(Steps[i], n));
            std::vector<const char*> ptrs;
            for (const auto& v : vals)
                ptrs.push_back(v.constData());
            const QByteArray stmt = PqStatementName(i);
            if (wrapped)
                PQsendQueryPrepared(Conn, "ro_begin", 0, nullptr, nullptr, nullptr, 0);
            PQsendQueryPrepared(Conn, stmt.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
            if (wrapped)
                PQsendQueryPrepared(Conn, "ro_end", 0, nullptr, nullptr, nullptr, 0);
        }
        PQpipelineSync(Conn);
        const int perRead = wrapped ? 3 : 1;
        for (size_t i = 0; i < Steps.size(); ++i) {
            QString name;
            for (int step = 0; step < perRead; ++step) {
                const bool isRead = step == perRead / 2;  // the statement sits between the wrappers
                while (PGresult* r = PQgetResult(Conn)) {
                    if (isRead && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
                        for (int c = 0; c < PQnfields(r); ++c)
                            Sink(PQgetvalue(r, 0, c));
                        name = QString::fromUtf8(PQgetvalue(r, 0, NameColumn[i]));
                    }
                    PQclear(r);
                }
            }
            names << name;
        }
        PQclear(PQgetResult(Conn));  // the sync
        PQexitPipelineMode(Conn);
        return names;
    }
    // The plain way: one PQexec, text results, every value walked with PQgetvalue.
    int ReadAll()
    {
        PGresult* r = PQexec(Conn, "SELECT * FROM NM_PASAL");
        const int rows = PQntuples(r), n = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < n; ++c)
                Sink(PQgetvalue(r, i, c));
        PQclear(r);
        return rows;
    }
    // The fastest raw way found: the statement prepared once, binary results, rows one at a time
    // (single-row mode, so libpq never holds them all), every value walked.
    int ReadAllStreamed()
    {
        if (!AllPrepared) {
            PQclear(PQprepare(Conn, "all", "SELECT * FROM NM_PASAL", 0, nullptr));
            AllPrepared = true;
        }
        PQsendQueryPrepared(Conn, "all", 0, nullptr, nullptr, nullptr, 1);
        PQsetSingleRowMode(Conn);
        int rows = 0;
        while (PGresult* r = PQgetResult(Conn)) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                ++rows;
                for (int c = 0, n = PQnfields(r); c < n; ++c)
                    Sink(PQgetvalue(r, 0, c));
            }
            PQclear(r);
        }
        return rows;
    }
    bool AllPrepared = false;
    // One company's records, as the form asks for them: prepared once, text results, every value
    // walked with PQgetvalue.
    int ReadCompany(int company)
    {
        if (!CompanyPrepared) {
            PQclear(PQprepare(Conn, "company", "SELECT * FROM NM_PASAL WHERE COD_EMPR = $1", 0, nullptr));
            CompanyPrepared = true;
        }
        const QByteArray value = QByteArray::number(company);
        const char* values[] = {value.constData()};
        PGresult* r = PQexecPrepared(Conn, "company", 1, values, nullptr, nullptr, 0);
        const int rows = PQntuples(r), n = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < n; ++c)
                Sink(PQgetvalue(r, i, c));
        PQclear(r);
        return rows;
    }
    bool CompanyPrepared = false;
};

void MeasurePass(const char* engine, const std::vector<TStep>& steps, auto& raw, double goal)
{
    const QStringList ours = ModulePass(steps), theirs = raw.Pass();
    if (ours != theirs)
        std::printf("%s: los dos lados no leen los mismos nombres:\n  %s\n  %s\n", engine, qPrintable(ours.join(u'|')),
                    qPrintable(theirs.join(u'|')));
    auto [pass, base] = MedianPair(
        301, [&] { Sink(ModulePass(steps)); }, [&] { Sink(raw.Pass()); });
    PrintRatio((std::string(engine) + ": description pass, ten lookup datasets").c_str(), pass, base, goal);
}

// Opening QryNmPasal (connection, server, packet, client dataset) against the raw reads of the
// same rows: the plain one for the goal, and on PostgreSQL also the fastest raw one, for the record.
void MeasureOpen(const char* engine, TModuleClient& client, auto& raw, double goal)
{
    // Only the opening is timed: closing beforehand frees the previous rows.
    SClientDataSet* ds = client.Dtm->QryNmPasal;
    ds->Open();
    if (ds->RecordCount() != raw.ReadAll())
        std::printf("%s: QryNmPasal y la lectura directa no cuentan las mismas filas\n", engine);
    constexpr bool streamed = requires { raw.ReadAllStreamed(); };
    if constexpr (streamed) {
        if (ds->RecordCount() != raw.ReadAllStreamed())
            std::printf("%s: la lectura fila a fila no cuenta las mismas filas\n", engine);
    }
    std::vector<double> to, tr, ts;
    for (int i = 0, rounds = Rounds(15); i < rounds; ++i) {
        ds->Close();
        to.push_back(Micro([&] { ds->Open(); }));
        tr.push_back(Micro([&] { Sink(raw.ReadAll()); }));
        if constexpr (streamed)
            ts.push_back(Micro([&] { Sink(raw.ReadAllStreamed()); }));
    }
    ds->Close();
    const double ours = Median(to);
    PrintRatio((std::string(engine) + ": open QryNmPasal, 100,000 rows").c_str(), ours, Median(tr), goal);
    if constexpr (streamed)
        PrintRatio((std::string(engine) + ":   the same against rows streamed in binary").c_str(), ours, Median(ts),
                   goal);
}

// The module's own path: the form opens the current company's records, its key field bound to
// the company (AbrirPorEmpresa), the rows read through the key index, against the same statement
// prepared raw.
void MeasureCompanyOpen(const char* engine, TModuleClient& client, auto& raw, double goal)
{
    SClientDataSet* ds = client.Dtm->QryNmPasal;
    const QString base = ds->SQL().Text().trimmed();
    constexpr int kCompany = 1;
    FijarGlobalesPrograma();  // the key field, as the form sets it
    Application->SetTag(kCompany);
    AbrirPorEmpresa(ds, base, gStCampoLlave);
    const int rows = ds->RecordCount();
    if (rows != raw.ReadCompany(kCompany))
        std::printf("%s: la empresa y la lectura directa no cuentan las mismas filas\n", engine);
    std::vector<double> to, tr;
    for (int i = 0, rounds = Rounds(15); i < rounds; ++i) {
        ds->Close();
        to.push_back(Micro([&] { AbrirPorEmpresa(ds, base, gStCampoLlave); }));
        tr.push_back(Micro([&] { Sink(raw.ReadCompany(kCompany)); }));
    }
    ds->Close();
    ds->SetStatement(base.split(QStringLiteral("\r\n")));
    const std::string what =
        std::string(engine) + ": open one company, as the form does, " + std::to_string(rows) + " rows";
    PrintRatio(what.c_str(), Median(to), Median(tr), goal);
}

// Raw libpq saving one field the way the goal names it: the update, its history row and the
// change-set row, between BEGIN and COMMIT, all in one pipeline: one round trip. The history row
// is the database's trigger's, as for the server (the same table, the same triggers), or, with the
// trigger off, the client's own insert in the pipeline. With OurSteps it sends what the server
// sends, the same way: the change set's lookup, the update that returns the row and the change
// set's record through the owner's functions in one pipeline, then the COMMIT on its own, which
// the stalled-commit truth needs (a commit whose answer is lost still lands): the floor of the
// server's save without its client side. OneTrip sends that COMMIT in the pipeline too, for the
// record only (the row count is known too late then to keep the change set's record from landing).
struct TRawPgSave {
    PGconn* Conn = nullptr;
    int Key = 1;
    double Last = 0;
    qint64 N = 0;
    explicit TRawPgSave(const TServerLogin& login, int key) : Conn(PqConnect(login)), Key(key)
    {
        PQclear(PQprepare(Conn, "b", "BEGIN", 0, nullptr));
        PQclear(PQprepare(Conn, "u", "UPDATE NM_PASAL SET VAL_SUBS = $1 WHERE IDE_PASA = $2 AND VAL_SUBS = $3", 0,
                          nullptr));
        PQclear(PQprepare(Conn, "h",
                          "INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI,"
                          " ACC_AUDI) VALUES ('NM_PASAL', $1, 'VAL_SUBS', $2, $3, 'B', localtimestamp(3), 'M')",
                          0, nullptr));
        PQclear(PQprepare(Conn, "c",
                          "INSERT INTO GN_CAMBI (ID_CAMB, NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB)"
                          " VALUES ($1, 'DtsPNmPasal', 'B', localtimestamp(3), '')",
                          0, nullptr));
        PQclear(PQprepare(Conn, "e", "COMMIT", 0, nullptr));
        PQclear(PQprepare(Conn, "s", "START TRANSACTION READ WRITE", 0, nullptr));
        PQclear(PQprepare(Conn, "l", "SELECT * FROM nmpasal_buscar_cambio($1)", 0, nullptr));
        PQclear(PQprepare(Conn, "r",
                          "UPDATE NM_PASAL SET VAL_SUBS = $1 WHERE IDE_PASA = $2 AND VAL_SUBS = $3 RETURNING *", 0,
                          nullptr));
        PQclear(PQprepare(Conn, "a", "SELECT nmpasal_anotar_cambio($1, 'DtsPNmPasal', '')", 0, nullptr));
        PGresult* r = PQexecParams(Conn, "SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = $1", 1, nullptr,
                                   std::array{QByteArray::number(key).constData()}.data(), nullptr, nullptr, 0);
        if (PQntuples(r) == 1)
            Last = std::atof(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    ~TRawPgSave() { PQfinish(Conn); }
    TRawPgSave(const TRawPgSave&) = delete;
    TRawPgSave& operator=(const TRawPgSave&) = delete;
    // True when the row was written.
    // Without the client's history row: the database's trigger writes it.
    bool History = true;
    bool Save()
    {
        const double next = 50000 + double(++N) + Key * 1e6;
        const QByteArray key = QByteArray::number(Key), a = QByteArray::number(Last, 'g', 17),
                         b = QByteArray::number(next, 'g', 17),
                         id = "raw-" + QByteArray::number(Key) + '-'
            + QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(N);
        const char* u[] = {b.constData(), key.constData(), a.constData()};
        const char* h[] = {key.constData(), a.constData(), b.constData()};
        const char* c[] = {id.constData()};
        if (OurSteps)
            return SaveOurWay(u, c);
        PQenterPipelineMode(Conn);
        PQsendQueryPrepared(Conn, "b", 0, nullptr, nullptr, nullptr, 0);
        PQsendQueryPrepared(Conn, "u", 3, u, nullptr, nullptr, 0);
        if (History)
            PQsendQueryPrepared(Conn, "h", 3, h, nullptr, nullptr, 0);
        PQsendQueryPrepared(Conn, "c", 1, c, nullptr, nullptr, 0);
        PQsendQueryPrepared(Conn, "e", 0, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(Conn);
        bool written = false;
        for (int step = 0; step < (History ? 5 : 4); ++step)
            while (PGresult* r = PQgetResult(Conn)) {
                if (step == 1 && PQresultStatus(r) == PGRES_COMMAND_OK)
                    written = std::atoi(PQcmdTuples(r)) == 1;
                PQclear(r);
            }
        PQclear(PQgetResult(Conn));  // the sync
        PQexitPipelineMode(Conn);
        if (written)
            Last = next;
        return written;
    }
    bool OurSteps = false, OneTrip = false;
    bool SaveOurWay(const char* const* u, const char* const* c)
    {
        const double next = std::atof(u[0]);
        PQenterPipelineMode(Conn);
        PQsendQueryPrepared(Conn, "s", 0, nullptr, nullptr, nullptr, 1);
        PQsendQueryPrepared(Conn, "l", 1, c, nullptr, nullptr, 1);
        PQsendQueryPrepared(Conn, "r", 3, u, nullptr, nullptr, 1);
        PQsendQueryPrepared(Conn, "a", 1, c, nullptr, nullptr, 1);
        if (OneTrip)
            PQsendQueryPrepared(Conn, "e", 0, nullptr, nullptr, nullptr, 1);
        PQpipelineSync(Conn);
        bool written = false;
        for (int step = 0; step < (OneTrip ? 5 : 4); ++step)
            while (PGresult* r = PQgetResult(Conn)) {
                if (step == 2 && PQresultStatus(r) == PGRES_TUPLES_OK)
                    written = PQntuples(r) == 1;
                PQclear(r);
            }
        PQclear(PQgetResult(Conn));  // the sync
        PQexitPipelineMode(Conn);
        if (OneTrip) {
            if (written)
                Last = next;
            return written;
        }
        PGresult* r = PQexec(Conn, written ? "COMMIT" : "ROLLBACK");
        written = written && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (written)
            Last = next;
        return written;
    }
};

// One saved change of one field through the server, as the clerk's post sends it (change set,
// history by the database, its own record).
struct TServerSave {
    std::shared_ptr<IApplicationServer> Server;
    TDataPacket Packet;
    int Subs = -1;
    std::vector<Variant> Row;
    qint64 N = 0;
    QString Prefix;
    TServerSave(const TServerLogin& login, int key)
        : Server(CreateBrevaloServer(login)),
          Prefix(QStringLiteral("bench-%1-%2-").arg(key).arg(QCoreApplication::applicationPid()))
    {
        Packet =
            Server->AS_GetRecords(QStringLiteral("DtsPNmPasal"),
                                  QStringLiteral("SELECT * FROM NM_PASAL WHERE IDE_PASA = %1").arg(key), TParams());
        if (Packet.RowCount() == 1) {
            Subs = Packet.IndexOfColumn(QStringLiteral("VAL_SUBS"));
            Row = Packet.Row(0).ToValues(Packet.Layout());
        }
    }
    bool Save()
    {
        TDelta d;
        d.Columns = Packet.Columns();
        TDeltaRow r;
        r.Kind = ukModify;
        r.RecordId = 1;
        r.OldValues = Row;
        r.NewValues = Row;
        r.NewValues[size_t(Subs)] = Variant(double(1000 + ++N));
        r.Changed.assign(Row.size(), false);
        r.Changed[size_t(Subs)] = true;
        d.Rows.push_back(r);
        d.ChangeSetId = Prefix + QString::number(N);
        const TApplyResult res = Server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d);
        if (res.ErrorCount != 0)
            return false;
        Row = res.Rows[0].StoredValues;
        return true;
    }
};

// Raw SQLite through its own API saving one field as the server does: BEGIN IMMEDIATE, the
// update, the history row and the change-set row, COMMIT, on statements prepared once.
struct TRawSqliteSave {
    sqlite3* Db = nullptr;
    sqlite3_stmt *Begin = nullptr, *Update = nullptr, *History = nullptr, *Change = nullptr, *Commit = nullptr;
    double Last = 0;
    qint64 N = 0;
    explicit TRawSqliteSave(const QString& file)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &Db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(Db, 5000);
        sqlite3_exec(Db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        SetSynchronous(true);
        auto prepare = [&](const char* sql, sqlite3_stmt** st) {
            sqlite3_prepare_v3(Db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
        };
        prepare("BEGIN IMMEDIATE", &Begin);
        prepare("UPDATE NM_PASAL SET VAL_SUBS = ? WHERE IDE_PASA = 2 AND VAL_SUBS IS ?", &Update);
        prepare("INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
                " VALUES ('NM_PASAL', '2', 'VAL_SUBS', ?, ?, 'B', ?, 'M')",
                &History);
        prepare(
            "INSERT INTO GN_CAMBI (ID_CAMB, NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB) VALUES (?, 'DtsPNmPasal', 'B', ?, '')",
            &Change);
        prepare("COMMIT", &Commit);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(Db, "SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = 2", -1, &q, nullptr);
        if (sqlite3_step(q) == SQLITE_ROW)
            Last = sqlite3_column_double(q, 0);
        sqlite3_finalize(q);
    }
    ~TRawSqliteSave()
    {
        for (sqlite3_stmt* st : {Begin, Update, History, Change, Commit})
            sqlite3_finalize(st);
        sqlite3_close(Db);
    }
    TRawSqliteSave(const TRawSqliteSave&) = delete;
    TRawSqliteSave& operator=(const TRawSqliteSave&) = delete;
    void SetSynchronous(bool full)
    {
        sqlite3_exec(Db, full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    static void Run(sqlite3_stmt* st)
    {
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    bool Save()
    {
        const double next = 50000 + double(++N);
        const QByteArray a = QByteArray::number(Last, 'g', 15), b = QByteArray::number(next, 'g', 15),
                         when = Brevalo::DateTimeToSqlText(Now()).toLatin1(), id = "raw-" + QByteArray::number(N);
        Run(Begin);
        sqlite3_bind_double(Update, 1, next);
        sqlite3_bind_double(Update, 2, Last);
        Run(Update);
        const bool written = sqlite3_changes(Db) == 1;
        sqlite3_bind_text(History, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(History, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(History, 3, when.constData(), int(when.size()), SQLITE_TRANSIENT);
        Run(History);
        sqlite3_bind_text(Change, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(Change, 2, when.constData(), int(when.size()), SQLITE_TRANSIENT);
        Run(Change);
        Run(Commit);
        if (written)
            Last = next;
        return written;
    }
};

// One saved change of one field on SQLite, as the clerk's post sends it: through the server
// (change set and history written with it) against the raw API writing the same rows, both at
// the server's durability (synchronous=FULL), and both again unsynced (NORMAL), which shows
// what the server's own work costs apart from the disk.
void MeasureApplySqlite(const TServerLogin& login)
{
    TServerSave ours(login, 1);
    TRawSqliteSave raw(login.Alias);
    if (ours.Subs < 0 || !ours.Save() || !raw.Save()) {
        std::printf("SQLite: no se grabó el registro\n");
        return;
    }
    auto* server = dynamic_cast<Brevalo::TBrevaloDmr*>(ours.Server.get());
    auto measure = [&](bool full) {
        if (server)
            sqlite3_exec(server->Connection().SqliteHandle(),
                         full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        raw.SetSynchronous(full);
        return MedianPair(
            201, [&] { Sink(ours.Save()); }, [&] { Sink(raw.Save()); });
    };
    const auto [full, fullRaw] = measure(true);
    const auto [normal, normalRaw] = measure(false);
    measure(true);
    PrintRatio("SQLite: save one field through the server, both synchronous=FULL", full, fullRaw, kApplyGoal);
    PrintRatio("SQLite:   the same, both unsynced (NORMAL)", normal, normalRaw, kApplyGoal);
}

// PostgreSQL writes the history itself, by its trigger: the goal's raw side runs on the same table
// with the same triggers. For the record, the raw save with the trigger off writing the row
// itself (what the trigger costs), and the raw save sending the server's statements its way.
void DatabaseHistory(QSqlDatabase db, bool on)
{
    QSqlQuery(db).exec(QStringLiteral("ALTER TABLE NM_PASAL %1 TRIGGER nmpasal_historial_nm_pasal")
                           .arg(on ? QStringLiteral("ENABLE ALWAYS") : QStringLiteral("DISABLE")));
}

void MeasureApplyPg(const TServerLogin& login, QSqlDatabase db)
{
    TServerSave ours(login, 1);
    TRawPgSave raw(login, 2);
    if (ours.Subs < 0 || !ours.Save()) {
        std::printf("PostgreSQL: el servidor no grabó el registro\n");
        return;
    }
    raw.History = false;
    const bool rawSaves = raw.Save();
    raw.OurSteps = true;
    const bool ourWay = raw.Save();
    raw.OurSteps = false;
    if (!rawSaves || !ourWay) {
        std::printf("PostgreSQL: la grabación directa no grabó el registro\n");
        return;
    }
    // Blocks taken in turn, the trigger switched off only for the client's own history row.
    std::vector<double> to, tt, tw, t1, tc;
    for (int block = 0, blocks = Rounds(6); block < blocks; ++block) {
        for (int i = 0; i < 50; ++i)
            to.push_back(Micro([&] { Sink(ours.Save()); }));
        raw.History = false;
        for (int i = 0; i < 50; ++i)
            tt.push_back(Micro([&] { Sink(raw.Save()); }));
        raw.OurSteps = true;
        for (int i = 0; i < 50; ++i)
            tw.push_back(Micro([&] { Sink(raw.Save()); }));
        raw.OneTrip = true;
        for (int i = 0; i < 50; ++i)
            t1.push_back(Micro([&] { Sink(raw.Save()); }));
        raw.OneTrip = false;
        raw.OurSteps = false;
        raw.History = true;
        DatabaseHistory(db, false);
        for (int i = 0; i < 50; ++i)
            tc.push_back(Micro([&] { Sink(raw.Save()); }));
        DatabaseHistory(db, true);
    }
    PrintRatio("PostgreSQL: save one field through the server, history included", Median(to), Median(tt), kApplyGoalPg);
    PrintRatio("PostgreSQL:   raw, the server's statements, COMMIT on its own", Median(tw), Median(tt), kApplyGoalPg);
    PrintRatio("PostgreSQL:   the server against that raw save", Median(to), Median(tw), kApplyGoalPg);
    PrintRatio("PostgreSQL:   raw, the server's statements and COMMIT in one trip", Median(t1), Median(tt),
               kApplyGoalPg);
    PrintRatio("PostgreSQL:   raw, the trigger's history against the client's row", Median(tt), Median(tc),
               kApplyGoalPg);
}

// The history trigger alone, in one statement over 1,000 records so that no round trip counts: the
// amount of each changed, and 1,000 new records of 16 fields, each rolled back; with today's
// function and with version 10's put back, less the same statement with the trigger off: what the
// trigger costs a record.
void MeasureHistoryTrigger(QSqlDatabase db)
{
    auto run = [&](const QString& sql) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            std::printf("PostgreSQL: %s\n", qPrintable(q.lastError().text()));
    };
    // Version 10's function is the one migration 6 wrote; today's, migration 11's.
    auto function = [&](bool today) {
        for (const QString& sql :
             Brevalo::MigrationStatements(today ? 11 : 6, Brevalo::SqlDialect(Brevalo::TSqlEngine::PostgreSQL)))
            if (today || sql.startsWith(u"CREATE OR REPLACE FUNCTION nmpasal_historial_nm_pasal()")
                || sql.startsWith(u"ALTER FUNCTION nmpasal_historial_nm_pasal()")
                || sql.contains(u"'nmpasal_historial_nm_pasal()',"))
                run(sql);
    };
    const QString update =
        QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = VAL_SUBS + 1 WHERE IDE_PASA BETWEEN 1001 AND 2000");
    const QString insert = QStringLiteral(
        "INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, PAI_SREM, DTO_SREM, MPI_SREM, VAL_SRFA,"
        " PAI_SRFA, DTO_SRFA, MPI_SRFA, VAL_NOVE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE) SELECT 9, 2, 3, 'S', 169,"
        " 5, 1, 'N', 169, 76, 1, 'S', 'NOCTUR', i, 110, '2030-01-01' FROM generate_series(1, 1000) i");
    auto timed = [&](const QString& sql) {
        run(QStringLiteral("BEGIN"));
        const double us = Micro([&] { run(sql); });
        run(QStringLiteral("ROLLBACK"));
        return us / 1000.0;
    };
    std::vector<double> nowU, oldU, offU, nowI, oldI, offI;
    for (int round = 0, rounds = Rounds(7); round < rounds; ++round) {
        nowU.push_back(timed(update));
        nowI.push_back(timed(insert));
        function(false);
        oldU.push_back(timed(update));
        oldI.push_back(timed(insert));
        function(true);
        DatabaseHistory(db, false);
        offU.push_back(timed(update));
        offI.push_back(timed(insert));
        DatabaseHistory(db, true);
    }
    const double offUpdate = Median(offU), offInsert = Median(offI);
    PrintRatio("PostgreSQL: history trigger a changed amount, today vs version 10", Median(nowU) - offUpdate,
               Median(oldU) - offUpdate, 1.0);
    PrintRatio("PostgreSQL: history trigger a new record, today vs version 10", Median(nowI) - offInsert,
               Median(oldI) - offInsert, 1.0);
}

// Ten clerks, each a process of its own saving its own record as fast as it can for a while,
// all starting at the same moment: saves per second of all ten, the server's against raw libpq's, the
// history written by the database's trigger for both.
double Clerks(const QString& dbName, bool server, int ms)
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 1500;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int k = 0; k < kClerks; ++k) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("clerk"), server ? QStringLiteral("server") : QStringLiteral("raw"), dbName,
                  QString::number(100 + k), QString::number(start), QString::number(ms)});
        procs.push_back(std::move(p));
    }
    qint64 saves = 0;
    for (auto& p : procs) {
        p->waitForFinished(60000);
        saves += QString::fromLatin1(p->readAllStandardOutput()).trimmed().toLongLong();
    }
    return double(saves) * 1000.0 / ms;
}

void MeasureClerks(const QString& dbName)
{
    constexpr int kMs = 2000;
    std::vector<double> ours, raw;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(Clerks(dbName, true, kMs));
        raw.push_back(Clerks(dbName, false, kMs));
    }
    const double o = Median(ours), r = Median(raw);
    const double ratio = o / r;
    std::printf("%-62s %7.0f /s vs %7.0f /s  ratio %5.2f  (goal >= %.1f) %s\n",
                "PostgreSQL: ten clerks saving at once, saves per second", o, r, ratio, kClerksGoal,
                ratio >= kClerksGoal ? "ok" : "UNDER");
}

// A clerk's process: saves its record from the given moment for the given time and prints how
// many it saved.
int RunClerk(const QStringList& a)
{
    if (a.size() < 6)
        return 2;
    const TServerLogin login = BenchPgLogin(a[2]);
    const int key = a[3].toInt();
    const qint64 start = a[4].toLongLong(), ms = a[5].toLongLong();
    std::unique_ptr<TServerSave> ours;
    std::unique_ptr<TRawPgSave> raw;
    if (a[1] == u"server")
        ours = std::make_unique<TServerSave>(login, key);
    else {
        // The database's trigger writes the history, as for the server.
        raw = std::make_unique<TRawPgSave>(login, key);
        raw->History = false;
    }
    while (QDateTime::currentMSecsSinceEpoch() < start)
        QThread::usleep(200);
    const qint64 end = start + ms;
    qint64 saves = 0;
    while (QDateTime::currentMSecsSinceEpoch() < end)
        saves += (ours ? ours->Save() : raw->Save()) ? 1 : 0;
    std::printf("%lld\n", static_cast<long long>(saves));
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RegisterBrevaloServer();
    // bench_server [section...] [sqlite|postgresql]: pass open save clerks; all by default, on
    // both engines unless one is named.
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == u"clerk")
        return RunClerk(args);
    const bool sqliteOnly = args.removeAll(QStringLiteral("sqlite")) > 0;
    const bool pgOnly = args.removeAll(QStringLiteral("postgresql")) > 0;
    const bool sqlite = sqliteOnly || !pgOnly;
    auto wants = [&](const char* section) { return args.isEmpty() || args.contains(QString::fromLatin1(section)); };
    const TRecordCodes codes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const auto demo = Brevalo::CreateDemoDatabase(file, kRows, Brevalo::GeneratePassword());
    {
        TModuleClient client({QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});
        const auto steps = PassSteps(*client.Dtm, codes);
        TRawSqlite raw(file, steps);
        if (sqlite && wants("pass"))
            MeasurePass("SQLite", steps, raw, kPassGoalSqlite);
        if (sqlite && wants("open")) {
            MeasureOpen("SQLite", client, raw, kOpenGoalSqlite);
            MeasureCompanyOpen("SQLite", client, raw, kOpenGoalSqlite);
        }
    }
    if (sqlite && wants("save"))
        MeasureApplySqlite({QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});

    const QString host = qEnvironmentVariable("NMPASAL_PG_HOST");
    if (sqliteOnly)
        return 0;
    if (host.isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
        return 0;
    }
    const QString dbName = QStringLiteral("nmpasal_bench_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase db = MakeBenchPgDemo(dbName, kRows);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    {
        const TServerLogin login = BenchPgLogin(dbName);
        TModuleClient client(login);
        const auto steps = PassSteps(*client.Dtm, codes);
        TRawPg raw(login, steps);
        if (wants("pass")) {
            MeasurePass("PostgreSQL", steps, raw, kPassGoalPg);
            // What the read-only wrappers cost on the wire, raw against raw, both in one round trip.
            if (raw.PassReadOnly() != raw.Pass())
                std::printf("PostgreSQL: la lectura en transacción no lee los mismos nombres\n");
            auto [ro, plain] = MedianPair(
                301, [&] { Sink(raw.PassReadOnly()); }, [&] { Sink(raw.Pass()); });
            PrintRatio("PostgreSQL: ten reads, each in a read-only transaction, one round trip", ro, plain,
                       kReadOnlyGoal);
        }
        if (wants("open")) {
            MeasureOpen("PostgreSQL", client, raw, kOpenGoalPg);
            MeasureCompanyOpen("PostgreSQL", client, raw, kOpenGoalPg);
        }
        if (wants("save") || wants("clerks")) {
            QSqlDatabase db = BenchPgConnect(QStringLiteral("rawapply"), dbName);
            if (wants("save")) {
                MeasureApplyPg(login, db);
                MeasureHistoryTrigger(db);
            }
            if (wants("clerks"))
                MeasureClerks(dbName);
            db.close();
        }
    }
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    return 0;
}
