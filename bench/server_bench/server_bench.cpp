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
#include "BrevaloServer.h"
#include "DemoData.h"
#include "Schema.h"
#include "fixtures/ModuleClient.h"
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "ui/Forms.h"
#include <QCoreApplication>
#include <chrono>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100000;
constexpr double kPassGoalSqlite = 3.0;
constexpr double kPassGoalPg = 1.5;
constexpr double kOpenGoalSqlite = 2.0;
constexpr double kOpenGoalPg = 1.2;
constexpr double kReadOnlyGoal = 1.2;
constexpr double kApplyGoal = 1.5;    // a save with its history, against the raw update alone
constexpr double kHistoryGoal = 1.3;  // the raw update with its history row, against without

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
    int ReadAll()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db, "SELECT * FROM NM_PASAL", -1, &st, nullptr);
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
        int rows = 0;
        const int n = sqlite3_column_count(Company);
        while (sqlite3_step(Company) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(Company, c)) {
                case SQLITE_INTEGER: Sink(sqlite3_column_int64(Company, c)); break;
                case SQLITE_FLOAT: Sink(sqlite3_column_double(Company, c)); break;
                case SQLITE_NULL: break;
                default: Sink(sqlite3_column_text(Company, c)); break;
                }
            }
        }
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
    for (int i = 0; i < 15; ++i) {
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
    for (int i = 0; i < 15; ++i) {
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

// One saved change of one field, as the clerk's post sends it: through the server (change set
// and history written with it) against the same update and change-set row in one raw transaction,
// with and without the history row.
void MeasureApply(const char* engine, const TServerLogin& login, QSqlDatabase db)
{
    auto server = CreateBrevaloServer(login);
    const QString select = QStringLiteral("SELECT * FROM NM_PASAL WHERE IDE_PASA = 1");
    TDataPacket p = server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), select, TParams());
    if (p.RowCount() != 1) {
        std::printf("%s: no hay registro para grabar\n", engine);
        return;
    }
    const int subs = p.IndexOfColumn(QStringLiteral("VAL_SUBS"));
    std::vector<Variant> row = p.Row(0).ToValues(p.Layout());
    int n = 0;
    auto ours = [&] {
        TDelta d;
        d.Columns = p.Columns();
        TDeltaRow r;
        r.Kind = ukModify;
        r.RecordId = 1;
        r.OldValues = row;
        r.NewValues = row;
        r.NewValues[size_t(subs)] = Variant(double(1000 + ++n));
        r.Changed.assign(row.size(), false);
        r.Changed[size_t(subs)] = true;
        d.Rows.push_back(r);
        d.ChangeSetId = QStringLiteral("bench-%1").arg(n);
        const TApplyResult res = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d);
        if (res.ErrorCount == 0)
            row = res.Rows[0].StoredValues;
    };
    const bool pg = db.driverName() == u"QPSQL";
    QSqlQuery update(db), change(db), history(db);
    update.prepare(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = ? WHERE IDE_PASA = 1 AND VAL_SUBS = ?"));
    change.prepare(QStringLiteral(
        "INSERT INTO GN_CAMBI (ID_CAMB, NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB) VALUES (?, 'DtsPNmPasal', 'B', ?, '')"));
    history.prepare(QStringLiteral(
        "INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, ACC_AUDI)"
        " VALUES ('NM_PASAL', '1', 'VAL_SUBS', ?, ?, 'B', ?, 'M')"));
    double last = 0;
    auto raw = [&](bool withHistory) {
        QSqlQuery(db).exec(pg ? QStringLiteral("START TRANSACTION READ WRITE") : QStringLiteral("BEGIN IMMEDIATE"));
        const double next = 50000 + ++n;
        update.addBindValue(next);
        update.addBindValue(last);
        update.exec();
        change.addBindValue(QStringLiteral("raw-%1").arg(n));
        change.addBindValue(QStringLiteral("2024-01-01 00:00:00.000"));
        change.exec();
        if (withHistory) {
            history.addBindValue(QString::number(last));
            history.addBindValue(QString::number(next));
            history.addBindValue(QStringLiteral("2024-01-01 00:00:00.000"));
            history.exec();
        }
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        last = next;
    };
    // PostgreSQL writes the history itself: the raw side runs with its trigger off and writes the
    // row itself, as the server does on SQLite.
    auto databaseHistory = [&](bool on) {
        if (pg)
            QSqlQuery(db).exec(QStringLiteral("ALTER TABLE NM_PASAL %1 TRIGGER nmpasal_historial_nm_pasal")
                                   .arg(on ? QStringLiteral("ENABLE ALWAYS") : QStringLiteral("DISABLE")));
    };
    databaseHistory(false);
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = 1"));
        if (q.next())
            last = q.value(0).toDouble();
    }
    // The server's row stays as the server last stored it; the raw side works on the same row,
    // so each side reads its own value back first.
    auto [withHist, without] = MedianPair(
        201, [&] { raw(true); }, [&] { raw(false); });
    PrintRatio((std::string(engine) + ": raw save, with the history row against without").c_str(), withHist, without,
               kHistoryGoal);
    databaseHistory(true);
    if (pg) {
        std::vector<double> tt;
        for (int i = 0; i < 201; ++i)
            tt.push_back(Micro([&] { raw(false); }));
        PrintRatio((std::string(engine) + ": raw save, the history by the database's trigger against the client's row")
                       .c_str(),
                   Median(tt), withHist, kHistoryGoal);
    }
    p = server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), select, TParams());
    row = p.Row(0).ToValues(p.Layout());
    std::vector<double> to;
    for (int i = 0; i < 201; ++i)
        to.push_back(Micro([&] { ours(); }));
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = 1"));
        if (q.next())
            last = q.value(0).toDouble();
    }
    databaseHistory(false);
    std::vector<double> tr;
    for (int i = 0; i < 201; ++i)
        tr.push_back(Micro([&] { raw(false); }));
    databaseHistory(true);
    PrintRatio((std::string(engine) + ": save one field through the server, history included").c_str(), Median(to),
               Median(tr), kApplyGoal);
    if (!pg) {
        // What the save on disk costs: the same raw save acknowledged before its log is synced.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        std::vector<double> tn;
        for (int i = 0; i < 201; ++i)
            tn.push_back(Micro([&] { raw(false); }));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = FULL"));
        std::printf("%s: a save on disk (synchronous=FULL) costs the raw side %.1f us against %.1f us unsynced "
                    "(NORMAL); the server %.1f us, both sides FULL above\n",
                    engine, Median(tr), Median(tn), Median(to));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RegisterBrevaloServer();
    // bench_server [section...]: pass open save; all by default.
    const QStringList args = app.arguments().mid(1);
    auto wants = [&](const char* section) { return args.isEmpty() || args.contains(QString::fromLatin1(section)); };
    const TRecordCodes codes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const auto demo = Brevalo::CreateDemoDatabase(file, kRows, Brevalo::GeneratePassword());
    {
        TModuleClient client({QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});
        const auto steps = PassSteps(*client.Dtm, codes);
        TRawSqlite raw(file, steps);
        if (wants("pass"))
            MeasurePass("SQLite", steps, raw, kPassGoalSqlite);
        if (wants("open")) {
            MeasureOpen("SQLite", client, raw, kOpenGoalSqlite);
            MeasureCompanyOpen("SQLite", client, raw, kOpenGoalSqlite);
        }
    }
    if (wants("save")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rawapply"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        // The server's durability: a save is acknowledged once its log is on disk.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = FULL"));
        MeasureApply("SQLite", {QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password}, db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rawapply"));

    const QString host = qEnvironmentVariable("NMPASAL_PG_HOST");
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
        if (wants("save")) {
            MeasureApply("PostgreSQL", login, BenchPgConnect(QStringLiteral("rawapply"), dbName));
            QSqlDatabase::database(QStringLiteral("rawapply")).close();
        }
    }
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    return 0;
}
