// What the clerk feels, on the real form and dialog offscreen, against the fastest raw way to do
// the same work, measured in the same run:
// - grid PageDown (move, descriptions, repaint) against one joined page read, and against the plain
//   Qt peer (QSqlQueryModel over one joined statement in a QTableView of the same size);
// - record view Next against its ten lookups in one read transaction (SQLite) or one pipelined
//   round trip (PostgreSQL);
// - lookup dialog keystroke on 1,000,000 rows, a match and no match, against a binary search over
//   the column already sorted;
// - report of 10,000 records, prepare and PDF, time and peak memory, against one joined read and
//   QPdfWriter drawing the same texts; and the memory of a 100,000-record export;
// - reports of 100,000 and 1,000,000 records from the form and from nmpasal-report: peak memory,
//   time per record, and at 100,000 against QPdfWriter drawing the same pages as they are laid out;
// - the grid's 100,000 records to .xlsx and .csv, against the joined read's texts written straight
//   with libxlsxwriter or joined by ';', and the peak memory of our export.
// - opening the form on 10,000, 100,000 and 1,000,000 records, to its first paint with the grid and
//   "Registro 1 de N", against a QSqlQueryModel in a QTableView over the same rows, which also fetches
//   as it shows; the cost per record, and the time until every record has arrived.
// Every section runs in a child process of its own, so each peak of memory is its own.
// PostgreSQL runs too when NMPASAL_PG_* point at a server.
#include "BenchPg.h"
#include "BenchDemo.h"
#include "BenchUtil.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include "server/Schema.h"
#include "data/DNmPasal.h"
#include "form/UNmPasal.h"
#include "fixtures/HostValues.h"
#include "platform/db/OrderedIndex.h"
#include "lookup/DLLUFORM.h"
#include "platform/report/Report.h"
#include "suite/FormaMaestro.h"
#include "suite/KGrid.h"
#include "suite/KHojaCalculo.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KNavegador.h"
#include "suite/KsCmbCodigo.h"
#include "suite/Globals.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PaintCache.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

const int kGridRows = BenchRows(100000);
const int kReportRows = BenchRows(10000);
const int kBigExportRows = BenchRows(100000);
const int kLookupRows = BenchRows(1000000);
const int kOpenSizes[] = {BenchRows(10000), BenchRows(100000), BenchRows(1000000)};
constexpr double kFirstPaintGoalUs = 500000;  // at any size
constexpr int kWidth = 1024, kHeight = 700;   // the window the host gives the module

// ---- measuring ----------------------------------------------------------------------------------

// Peak resident memory since the last reset, in MB.
double PeakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Resident memory now, in MB.
double ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void PrintAbsolute(const char* what, double ours, double base, double goalUs)
{
    std::printf("%-62s %10.1f us vs %10.1f us  ratio %5.2f  (goal <= %.0f us) %s\n", what, ours, base, ours / base,
                goalUs, ours <= goalUs ? "ok" : "OVER");
}

// ---- the databases ----------------------------------------------------------------------------------

struct TTarget {
    QString Engine;  // "sqlite" or "postgresql"
    QString Alias;   // file or database
    QString Server;  // host:port on PostgreSQL
    QString User, Password;
    TServerLogin Login() const { return {Engine, Alias, Server, User, Password}; }
    bool Pg() const { return Engine == u"postgresql"; }
};

// Every record in company 1, so the form shows all of them; and a lookup table of a million rows,
// the one that matches "últ" in its last row.
void Shape(QSqlDatabase db, bool lookups)
{
    MoveRecordsToCompanyOne(db);
    QSqlQuery q(db);
    const bool pg = db.driverName() == u"QPSQL";
    if (!lookups)
        return;
    q.exec(QStringLiteral("CREATE TABLE BN_BUSQ (COD_BUSQ INTEGER NOT NULL PRIMARY KEY, NOM_BUSQ VARCHAR(40))"));
    if (pg)
        q.exec(QStringLiteral("INSERT INTO BN_BUSQ SELECT g, 'Empleado número ' || g FROM generate_series(1, %1) g")
                   .arg(kLookupRows - 1));
    else
        q.exec(QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1) "
                              "INSERT INTO BN_BUSQ SELECT n, 'Empleado número ' || n FROM g")
                   .arg(kLookupRows - 1));
    q.exec(QStringLiteral("INSERT INTO BN_BUSQ VALUES (%1, 'Último registro buscado')").arg(kLookupRows));
}

TTarget MakeSqlite(const QString& file, int rows, bool lookups)
{
    const auto demo = Brevalo::CreateDemoDatabase(file, rows, Brevalo::GeneratePassword());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shape"));
        db.setDatabaseName(file);
        db.open();
        Shape(db, lookups);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shape"));
    return {QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password};
}

TTarget MakePg(const QString& dbName, int rows, bool lookups)
{
    {
        QSqlDatabase db = MakeBenchPgDemo(dbName, rows, [lookups](QSqlDatabase& d) { Shape(d, lookups); },
                                          {QStringLiteral("BN_BUSQ")});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    const TServerLogin l = BenchPgLogin(dbName);
    return {l.Protocol, l.Alias, l.Server, l.User, l.Password};
}

void DropPg(const QString& dbName)
{
    QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
    QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
}

// ---- raw sides ----------------------------------------------------------------------------------------

// The page the grid shows, names joined in, as one statement; the ten joins are the ten
// descriptions of the current company.
const char* kJoined =
    "SELECT p.*, g.NOM_GRUN, s.NOM_SEDE, m.NOM_MODD, c.NOM_CONC, pe.NOM_PAIS, pf.NOM_PAIS, de.NOM_MPIO,"
    " df.NOM_MPIO, me.NOM_MPIO, mf.NOM_MPIO FROM NM_PASAL p"
    " LEFT JOIN NM_GRUNO g ON g.COD_EMPR = 1 AND g.COD_GRUN = p.COD_GRUN"
    " LEFT JOIN NM_SEDES s ON s.COD_EMPR = 1 AND s.COD_SEDE = p.COD_SEDE"
    " LEFT JOIN NM_MODDI m ON m.COD_EMPR = 1 AND m.COD_MODD = p.COD_MODD"
    " LEFT JOIN NM_CONCE c ON c.COD_EMPR = 1 AND c.COD_CONC = p.COD_CONC"
    " LEFT JOIN GN_PAISE pe ON pe.COD_PAIS = p.PAI_SREM"
    " LEFT JOIN GN_PAISE pf ON pf.COD_PAIS = p.PAI_SRFA"
    " LEFT JOIN GN_DIVIP de ON de.COD_MPIO = 0 AND de.COD_DPTO = p.DTO_SREM AND de.COD_PAIS = COALESCE(p.PAI_SREM, 0)"
    " LEFT JOIN GN_DIVIP df ON df.COD_MPIO = 0 AND df.COD_DPTO = p.DTO_SRFA AND df.COD_PAIS = COALESCE(p.PAI_SRFA, 0)"
    " LEFT JOIN GN_DIVIP me ON me.COD_MPIO = p.MPI_SREM AND me.COD_DPTO = COALESCE(p.DTO_SREM, 0)"
    "   AND me.COD_PAIS = COALESCE(p.PAI_SREM, 0)"
    " LEFT JOIN GN_DIVIP mf ON mf.COD_MPIO = p.MPI_SRFA AND mf.COD_DPTO = COALESCE(p.DTO_SRFA, 0)"
    "   AND mf.COD_PAIS = COALESCE(p.PAI_SRFA, 0)";
const char* kAll = " WHERE p.COD_EMPR = 1";
// By the key, so both engines walk the primary key instead of sorting the company's rows.
// As many rows as the grid shows.
const char* kAfter = " WHERE p.IDE_PASA > $1 AND p.COD_EMPR + 0 = 1 ORDER BY p.IDE_PASA LIMIT $2";

// The ten point lookups of one record's descriptions, in the module's own statements.
const char* kLookups[10] = {
    "SELECT COD_EMPR, COD_SEDE, NOM_SEDE FROM NM_SEDES WHERE COD_SEDE = $1 AND COD_EMPR = 1",
    "SELECT COD_EMPR, COD_CONC, NOM_CONC FROM NM_CONCE WHERE COD_CONC = $1 AND COD_EMPR = 1",
    "SELECT COD_EMPR, COD_MODD, NOM_MODD FROM NM_MODDI WHERE COD_MODD = $1 AND COD_EMPR = 1",
    "SELECT COD_EMPR, COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_GRUN = $1 AND COD_EMPR = 1",
    "SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = $1",
    "SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = $1",
    "SELECT COD_PAIS, COD_MPIO, NOM_MPIO FROM GN_DIVIP WHERE COD_MPIO = 0 AND COD_DPTO = $1 AND COD_PAIS = $2",
    "SELECT COD_PAIS, COD_MPIO, NOM_MPIO FROM GN_DIVIP WHERE COD_MPIO = 0 AND COD_DPTO = $1 AND COD_PAIS = $2",
    "SELECT COD_PAIS, COD_MPIO, NOM_MPIO FROM GN_DIVIP WHERE COD_MPIO = $1 AND COD_DPTO = $2 AND COD_PAIS = $3",
    "SELECT COD_PAIS, COD_MPIO, NOM_MPIO FROM GN_DIVIP WHERE COD_MPIO = $1 AND COD_DPTO = $2 AND COD_PAIS = $3",
};

// The codes of one record, as the parameters of the ten lookups (text, as libpq sends them).
using TCodes = std::array<std::vector<QByteArray>, 10>;

class TRaw {
public:
    explicit TRaw(const TTarget& t) : FPg(t.Pg())
    {
        if (FPg) {
            const QByteArray host = t.Server.section(u':', 0, 0).toUtf8(), port = t.Server.section(u':', 1).toUtf8(),
                             db = t.Alias.toUtf8(), user = t.User.toUtf8(), pw = t.Password.toUtf8();
            const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
            const char* vals[] = {host.constData(), port.constData(), db.constData(),
                                  user.constData(), pw.constData(),   nullptr};
            FConn = PQconnectdbParams(keys, vals, 0);
            for (int i = 0; i < 10; ++i)
                PQclear(PQprepare(FConn, ("l" + QByteArray::number(i)).constData(), kLookups[i], 0, nullptr));
            PQclear(PQprepare(FConn, "page", (std::string(kJoined) + kAfter).c_str(), 0, nullptr));
        } else {
            sqlite3_open_v2(t.Alias.toUtf8().constData(), &FDb, SQLITE_OPEN_READONLY, nullptr);
            for (int i = 0; i < 10; ++i) {
                QByteArray sql = QByteArray(kLookups[i]).replace("$1", "?1").replace("$2", "?2").replace("$3", "?3");
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v3(FDb, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
                FStmts.push_back(st);
            }
            const std::string page =
                QByteArray(kJoined).append(kAfter).replace("$1", "?1").replace("$2", "?2").toStdString();
            sqlite3_prepare_v3(FDb, page.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &FPage, nullptr);
        }
    }
    ~TRaw()
    {
        if (FConn)
            PQfinish(FConn);
        for (auto* s : FStmts)
            sqlite3_finalize(s);
        if (FPage)
            sqlite3_finalize(FPage);
        if (FDb)
            sqlite3_close(FDb);
    }

    // The ten lookups of one record: one read transaction, or one pipelined round trip.
    int Pass(const TCodes& codes)
    {
        int found = 0;
        if (FPg) {
            PQenterPipelineMode(FConn);
            for (int i = 0; i < 10; ++i) {
                std::vector<const char*> v;
                for (const QByteArray& b : codes[size_t(i)])
                    v.push_back(b.constData());
                PQsendQueryPrepared(FConn, ("l" + QByteArray::number(i)).constData(), int(v.size()), v.data(), nullptr,
                                    nullptr, 0);
            }
            PQpipelineSync(FConn);
            for (int i = 0; i < 10; ++i) {
                while (PGresult* r = PQgetResult(FConn)) {
                    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
                        found += int(PQgetlength(r, 0, PQnfields(r) - 1) > 0);
                    PQclear(r);
                }
            }
            PQclear(PQgetResult(FConn));  // the sync
            PQexitPipelineMode(FConn);
            return found;
        }
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 10; ++i) {
            sqlite3_stmt* st = FStmts[size_t(i)];
            for (size_t k = 0; k < codes[size_t(i)].size(); ++k)
                sqlite3_bind_text(st, int(k) + 1, codes[size_t(i)][k].constData(), -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW)
                found += int(sqlite3_column_bytes(st, sqlite3_column_count(st) - 1) > 0);
            sqlite3_reset(st);
        }
        sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
        return found;
    }

    // One joined page of rows after the key, every column read as the grid would show it.
    int Page(int afterKey, int limit)
    {
        int rows = 0;
        if (FPg) {
            const QByteArray k = QByteArray::number(afterKey), n = QByteArray::number(limit);
            const char* v[] = {k.constData(), n.constData()};
            PGresult* r = PQexecPrepared(FConn, "page", 2, v, nullptr, nullptr, 0);
            rows = PQntuples(r);
            for (int i = 0; i < rows; ++i)
                for (int c = 0; c < PQnfields(r); ++c)
                    Sink(PQgetvalue(r, i, c));
            PQclear(r);
            return rows;
        }
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(FPage, 1, afterKey);
        sqlite3_bind_int(FPage, 2, limit);
        while (sqlite3_step(FPage) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(FPage); ++c)
                Sink(sqlite3_column_text(FPage, c));
        }
        sqlite3_reset(FPage);
        sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
        return rows;
    }

    // Every row of the report, names joined, as display texts.
    std::vector<std::vector<QString>> ReadAll()
    {
        std::vector<std::vector<QString>> out;
        if (FPg) {
            PGresult* r = PQexec(FConn, (std::string(kJoined) + kAll).c_str());
            for (int i = 0; i < PQntuples(r); ++i) {
                std::vector<QString> row;
                for (int c = 0; c < PQnfields(r); ++c)
                    row.push_back(QString::fromUtf8(PQgetvalue(r, i, c)));
                out.push_back(std::move(row));
            }
            PQclear(r);
            return out;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, (std::string(kJoined) + kAll).c_str(), -1, &st, nullptr);
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
        return out;
    }

private:
    bool FPg;
    PGconn* FConn = nullptr;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FPage = nullptr;
    std::vector<sqlite3_stmt*> FStmts;
};

TCodes CodesOf(TDataSet* ds)
{
    auto t = [&](const char* f) { return ds->FieldByName(QString::fromLatin1(f))->AsString().toUtf8(); };
    auto n = [&](const char* f) { return QByteArray::number(ds->FieldByName(QString::fromLatin1(f))->AsInteger()); };
    return {{{t("COD_SEDE")},
             {t("COD_CONC")},
             {t("COD_MODD")},
             {t("COD_GRUN")},
             {n("PAI_SREM")},
             {n("PAI_SRFA")},
             {n("DTO_SREM"), n("PAI_SREM")},
             {n("DTO_SRFA"), n("PAI_SRFA")},
             {n("MPI_SREM"), n("DTO_SREM"), n("PAI_SREM")},
             {n("MPI_SRFA"), n("DTO_SRFA"), n("PAI_SRFA")}}};
}

// ---- the module, as the host opens it -------------------------------------------------------------

struct TModule {
    TMessageRecorder Messages;
    explicit TModule(const TTarget& t)
    {
        SetMessagePresenter(&Messages);
        SetHostValues(t.Login(), QStringLiteral("1"));
        Application->CreateForm(DtmNmPasal);
        Application->CreateForm(FrmNmPasal);
        Application->CreateForm(Captura);
        FrmNmPasal->CambiarTamano(kWidth, kHeight);
        FrmNmPasal->Widget()->show();
        QApplication::processEvents();
    }
    ~TModule()
    {
        delete Captura;
        delete FrmNmPasal;
        delete DtmNmPasal;
        DtmNmPasal = nullptr;
    }
};

const char* EngineName(const TTarget& t) { return t.Pg() ? "PostgreSQL" : "SQLite"; }

std::string Label(const TTarget& t, const char* what) { return std::string(EngineName(t)) + ": " + what; }

// ---- sections -----------------------------------------------------------------------------------------

// The records still to come after the first packet arrive in idle turns, which a PageDown timed
// meanwhile would carry; they come in first, and the longest turn is told.
void LetTheRecordsArrive(const TTarget& t)
{
    double longest = 0;
    int turns = 0;
    for (SClientDataSet* ds = DtmNmPasal->QryNmPasal; ds->FetchingRecords(); ++turns)
        longest = std::max(longest, Micro([] { QCoreApplication::processEvents(); }));
    if (turns > 0)
        std::printf("%-62s %10.1f us  (%d turns; goal <= 15000 us)\n",
                    Label(t, "  the longest idle turn bringing in the rest").c_str(), longest, turns);
}

void GridSection(const TTarget& t)
{
    TModule m(t);
    TRaw raw(t);
    TTeruvoDBgrid* grid = FrmNmPasal->DBGFrm;
    FrmNmPasal->MostrarTabla();
    QApplication::processEvents();
    LetTheRecordsArrive(t);
    QWidget* gw = grid->Widget();
    gw->setFocus();
    SClientDataSet* ds = DtmNmPasal->QryNmPasal;

    // The plain peer: the same rows joined in one statement, in a view of the grid's size.
    QSqlDatabase db = t.Pg() ? BenchPgConnect(QStringLiteral("peer"), t.Alias)
                             : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
    if (!t.Pg()) {
        db.setDatabaseName(t.Alias);
        db.open();
    }
    QSqlQueryModel model;
    model.setQuery(QSqlQuery(QString::fromLatin1(kJoined) + QString::fromLatin1(kAll), db));
    QTableView peer;
    peer.setModel(&model);
    peer.resize(gw->size());
    peer.show();
    peer.setFocus();
    QApplication::processEvents();

    // One step: PageDown, then the painting the event loop does next.
    auto ours = [&] {
        QTest::keyClick(gw, Qt::Key_PageDown);
        QCoreApplication::sendPostedEvents();
    };
    auto plain = [&] {
        QTest::keyClick(peer.viewport(), Qt::Key_PageDown);
        QCoreApplication::sendPostedEvents();
    };
    int key = 0;
    auto base = [&] {
        const int n = raw.Page(key, grid->VisibleRowCount());
        key += n;
    };
    std::vector<double> to, tp, tb, tpaint;
    for (int i = 0, rounds = Rounds(200); i < rounds; ++i) {
        to.push_back(Micro(ours));
        tp.push_back(Micro(plain));
        tb.push_back(Micro(base));
        tpaint.push_back(Micro([&] {
            gw->update();
            QCoreApplication::sendPostedEvents();
        }));
    }
    if (qEnvironmentVariableIsSet("NMPASAL_BENCH_GRAB")) {
        ours();
        gw->grab().save(qEnvironmentVariable("NMPASAL_BENCH_GRAB"));
    }
    // Where the time goes: the move with a description pass for every new row, and the painting.
    std::vector<double> tkey, tposted;
    const int passes = ds->CalcPassCount();
    const long copies = TTeruvoDBgrid::CellCopiesDrawn();
    const int pages = Rounds(50);
    for (int i = 0; i < pages; ++i) {
        tkey.push_back(Micro([&] { QTest::keyClick(gw, Qt::Key_PageDown); }));
        tposted.push_back(Micro([] { QCoreApplication::sendPostedEvents(); }));
    }
    const double passesPerPage = (ds->CalcPassCount() - passes) / double(pages);
    std::printf("  (%d records in the grid, %d rows shown, now at record %d, %.0f description passes and %.0f cells"
                " drawn from copies a page)\n",
                ds->RecordCount(), grid->VisibleRowCount(), ds->RecNo(), passesPerPage,
                (TTeruvoDBgrid::CellCopiesDrawn() - copies) / 50.0);
    PrintAbsolute(Label(t, "grid PageDown vs one joined page read").c_str(), Median(to), Median(tb), 2000);
    PrintRatio(Label(t, "grid PageDown vs QSqlQueryModel+QTableView PageDown").c_str(), Median(to), Median(tp), 1.0);
    std::printf("%-62s %10.1f us\n", Label(t, "  of which the move and its description passes").c_str(), Median(tkey));
    std::printf("%-62s %10.1f us\n", Label(t, "  of which painting the page").c_str(), Median(tposted));
    std::printf("%-62s %10.1f us\n", Label(t, "  the grid's whole repaint alone").c_str(), Median(tpaint));
}

// Vigente al over every record: the day typed and Enter (the read of the records in force, the
// gaps, the grid painted) against the grid's PageDown over all of them, the yardstick of one page.
void VigenteSection(const TTarget& t)
{
    TModule m(t);
    TTeruvoDBgrid* grid = FrmNmPasal->DBGFrm;
    FrmNmPasal->MostrarTabla();
    QApplication::processEvents();
    LetTheRecordsArrive(t);
    QWidget* gw = grid->Widget();
    gw->setFocus();
    std::vector<double> tpage;
    for (int i = 0, rounds = Rounds(100); i < rounds; ++i)
        tpage.push_back(Micro([&] {
            QTest::keyClick(gw, Qt::Key_PageDown);
            QCoreApplication::sendPostedEvents();
        }));
    // Days inside the records' range (they start on 2200-01-01, one a day), so each is a new read.
    QLineEdit* box = FrmNmPasal->EdtVigente->LineEdit();
    FrmNmPasal->EdtVigente->SetFocus();
    std::vector<double> tday;
    int shown = 0;
    for (int i = 0, rounds = Rounds(20); i < rounds; ++i) {
        box->setText(QStringLiteral("%1/01/2300").arg(1 + i % 28, 2, 10, QChar(u'0')));
        tday.push_back(Micro([&] {
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::sendPostedEvents();
        }));
        shown = DtmNmPasal->QryNmPasal->RecordCount();
    }
    // For the record: every record read again, the box emptied, what the day's read cost while
    // the server read every row to keep those in force.
    std::vector<double> tall;
    for (int i = 0, rounds = Rounds(3); i < rounds; ++i) {
        box->setText(QString());
        tall.push_back(Micro([&] {
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::sendPostedEvents();
        }));
        box->setText(QStringLiteral("01/01/2300"));
        QTest::keyClick(box, Qt::Key_Return);
    }
    std::printf("  (%d records in force on the day, %s; every record read again: %.1f ms)\n", shown,
                qPrintable(FrmNmPasal->LblSinVigente->Caption().left(60)), Median(tall) / 1000);
    PrintRatio(Label(t, "Vigente al over 100,000 records vs grid PageDown").c_str(), Median(tday), Median(tpage), 1.0);
    // What a clerk meets most: the first days typed in a session, before a server that plans a
    // statement for its values would settle on one plan.
    const std::vector<double> first(tday.begin(), tday.begin() + std::min<std::ptrdiff_t>(5, std::ssize(tday)));
    std::printf("%-62s %10.1f us  ratio %5.2f\n", Label(t, "  of which the session's first five days").c_str(),
                Median(first), Median(first) / Median(tpage));
}

// The ten lookups as the description pass makes them: one moment of reads; close, set the
// parameters, open, read.
void ModulePass(const TCodes& c)
{
    TDtmNmPasal& d = *DtmNmPasal;
    const TReadMoment moment(d.QryNmSedes->RemoteServer());
    struct TStep {
        SClientDataSet* Ds;
        std::vector<const char*> Params;
        TField* Name;
    };
    const TStep steps[10] = {
        {d.QryNmSedes, {"P_COD_SEDE"}, d.QryNmSedesNOM_SEDE},
        {d.QryNmConce, {"P_COD_CONC"}, d.QryNmConceNOM_CONC},
        {d.QryNmModdi, {"P_COD_MODD"}, d.QryNmModdiNOM_MODD},
        {d.QryNmGruno, {"P_COD_GRUN"}, d.QryNmGrunoNOM_GRUN},
        {d.QryGnPais, {"P_COD_PAIS"}, d.QryGnPaisNOM_PAIS},
        {d.QryGnPais, {"P_COD_PAIS"}, d.QryGnPaisNOM_PAIS},
        {d.QryGnDpto, {"P_COD_DPTO", "P_COD_PAIS"}, d.QryGnDptoNOM_MPIO},
        {d.QryGnDpto, {"P_COD_DPTO", "P_COD_PAIS"}, d.QryGnDptoNOM_MPIO},
        {d.QryGnMpio, {"P_COD_MPIO", "P_COD_DPTO", "P_COD_PAIS"}, d.QryGnMpioNOM_MPIO},
        {d.QryGnMpio, {"P_COD_MPIO", "P_COD_DPTO", "P_COD_PAIS"}, d.QryGnMpioNOM_MPIO},
    };
    for (int i = 0; i < 10; ++i) {
        const TStep& s = steps[i];
        s.Ds->Close();
        if (i < 4)
            s.Ds->Params().ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(1);
        for (size_t k = 0; k < s.Params.size(); ++k)
            s.Ds->Params()
                .ParamByName(QString::fromLatin1(s.Params[k]))
                .SetAsString(QString::fromUtf8(c[size_t(i)][k]));
        s.Ds->Open();
        Sink(s.Name->AsString());
    }
}

// The plain peer of a Next: a window of the form's size with plain Qt group boxes and edits where
// the record view has them, whose texts change from one record's to the next one's, painted by
// the event loop. What Qt itself costs to show the values that change, with no data behind them.
class TPlainRecordView {
public:
    explicit TPlainRecordView(QWidget* form)
    {
        FWindow.resize(form->window()->size());
        QHash<const QWidget*, QWidget*> peers{{form->window(), &FWindow}};
        // Parents before children: a group box's edits go into its peer.
        for (QWidget* w : form->window()->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            auto* group = qobject_cast<QGroupBox*>(w);
            auto* edit = qobject_cast<QLineEdit*>(w);
            if (!group && !edit)
                continue;
            QWidget* parent = &FWindow;
            for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
                if (peers.contains(a)) {
                    parent = peers.value(a);
                    break;
                }
            const QPoint at = w->mapTo(form->window(), QPoint(0, 0)) - parent->mapTo(&FWindow, QPoint(0, 0));
            QWidget* made = group ? static_cast<QWidget*>(new QGroupBox(group->title(), parent))
                                  : static_cast<QWidget*>(new QLineEdit(parent));
            made->setGeometry(QRect(at, w->size()));
            if (edit) {
                auto* e = static_cast<QLineEdit*>(made);
                e->setAlignment(edit->alignment());
                e->setReadOnly(edit->isReadOnly());
                FEdits.push_back({edit, e, {}, {}});
            }
            peers.insert(w, made);
        }
    }
    // The texts of the record shown now, and of the next one.
    void Take(bool next)
    {
        for (TEdit& e : FEdits)
            (next ? e.Next : e.Now) = e.Ours->text();
    }
    void Show()
    {
        FWindow.show();
        QApplication::processEvents();
    }
    int Changing() const
    {
        return int(std::count_if(FEdits.begin(), FEdits.end(), [](const TEdit& e) { return e.Now != e.Next; }));
    }
    // One step: the edits whose value differs take the other record's text.
    void Step()
    {
        FForward = !FForward;
        for (TEdit& e : FEdits)
            if (e.Now != e.Next)
                e.Peer->setText(FForward ? e.Next : e.Now);
    }

private:
    struct TEdit {
        QLineEdit* Ours;
        QLineEdit* Peer;
        QString Now, Next;
    };
    QWidget FWindow;
    std::vector<TEdit> FEdits;
    bool FForward = false;
};

// What is timed: the click on the navigator's Next, with the move, the description pass and the
// data links updating the controls, and then the painting that the event loop does next, into the
// window the clerk sees. The ten fetches of the description pass are timed apart, as the pass
// makes them (ModulePass), so that what Next costs beyond them shows on its own; that is the goal.
void NextSection(const TTarget& t)
{
    TModule m(t);
    TRaw raw(t);
    FrmNmPasal->MostrarRegistro();
    QApplication::processEvents();
    SClientDataSet* ds = DtmNmPasal->QryNmPasal;
    TSpeedButton* next = FrmNmPasal->KNvgdrFrm->Button(nbNext);
    auto click = [&] { QTest::mouseClick(next->Widget(), Qt::LeftButton); };
    auto paint = [] { QCoreApplication::sendPostedEvents(); };
    // What the clerk sees after each of three Nexts, as painted step by step into the window (not
    // a fresh render), to compare before and after a change of the painting.
    if (qEnvironmentVariableIsSet("NMPASAL_BENCH_GRAB_NEXT")) {
        QWidget* top = FrmNmPasal->Widget()->window();
        for (int i = 1; i <= 3; ++i) {
            click();
            paint();
            top->screen()
                ->grabWindow(top->winId())
                .save(qEnvironmentVariable("NMPASAL_BENCH_GRAB_NEXT") + QStringLiteral("-%1.png").arg(i));
        }
    }
    TPlainRecordView plainView(FrmNmPasal->Widget());
    plainView.Take(false);
    click();
    paint();
    plainView.Take(true);
    plainView.Show();
    FrmNmPasal->Widget()->window()->activateWindow();
    QApplication::processEvents();
    const int rounds = Rounds(500);
    std::vector<double> whole, moves, paints, fetches, beyond, base, plain;
    const long copies = PaintCacheCopiesDrawn();
    for (int i = 0; i < rounds; ++i) {
        const double tm = Micro(click);
        const double tp = Micro(paint);
        const TCodes c = CodesOf(ds);
        const double tf = Micro([&] { ModulePass(c); });
        base.push_back(Micro([&] { Sink(raw.Pass(c)); }));
        plain.push_back(Micro([&] {
            plainView.Step();
            paint();
        }));
        whole.push_back(tm + tp);
        moves.push_back(tm);
        paints.push_back(tp);
        fetches.push_back(tf);
        beyond.push_back(tm + tp - tf);
    }
    std::printf("  (now at record %d; %d Nexts; %.1f frames and indicators a Next drawn from copies)\n", ds->RecNo(),
                rounds, double(PaintCacheCopiesDrawn() - copies) / rounds);
    // The whole against the raw way to read the same ten names; the goal is on what lies beyond them.
    const std::string what = Label(
        t, t.Pg() ? "record view Next vs ten lookups pipelined" : "record view Next vs ten lookups in one transaction");
    std::printf("%-62s %10.1f us vs %10.1f us  ratio %5.2f\n", what.c_str(), Median(whole), Median(base),
                Median(whole) / Median(base));
    std::printf("%-62s %10.1f us\n", Label(t, "  of which the ten fetches of the descriptions").c_str(),
                Median(fetches));
    std::printf("%-62s %10.1f us\n", Label(t, "  of which the move, the pass and the controls").c_str(), Median(moves));
    std::printf("%-62s %10.1f us\n", Label(t, "  of which painting the record view").c_str(), Median(paints));
    PrintAbsolute(Label(t, "record view Next beyond its ten fetches").c_str(), Median(beyond), Median(fetches), 200);
    // Qt's own floor for the same change on the screen: the goal is to come near it.
    constexpr double kNextFloorGoal = 1.2;
    std::printf("  (%d edits change from one record to the next)\n", plainView.Changing());
    PrintRatio(Label(t, "Next beyond its fetches vs plain Qt edits taking the values").c_str(), Median(beyond),
               Median(plain), kNextFloorGoal);
}

void LookupSection(const TTarget& t)
{
    TModule m(t);
    // A lookup button of its own over the million rows, opened as the form's buttons open theirs.
    TComponent owner;
    auto* kpf = new TKPField(&owner);
    kpf->SetName(QStringLiteral("KpfBusqueda"));
    kpf->SetConexion(FrmNmPasal->DCOMCnction);
    kpf->SQL().SetStrings({QStringLiteral("SELECT COD_BUSQ, NOM_BUSQ FROM BN_BUSQ")});
    kpf->Variables().SetStrings({QStringLiteral("COD_BUSQ")});
    kpf->Destino().SetStrings({QStringLiteral("COD_BUSQ")});
    kpf->Titulo = QStringLiteral("Búsqueda");
    // Runs once the dialog shows every row and its field list.
    std::function<void()> measure;
    std::function<void()> whenShown = [&] {
        TCaptura& c = *Captura;
        if (!c.Widget()->isVisible() || !c.CdsTmp->Active() || c.CdsTmp->RecordCount() < kLookupRows
            || c.CmbCampos->Items().Count() < 2) {
            static int tries = 0;
            if (++tries % 500 == 0)
                std::printf("  (esperando la búsqueda: visible %d, activa %d, filas %d, campos %d, mensajes %s)\n",
                            c.Widget()->isVisible(), c.CdsTmp->Active(),
                            c.CdsTmp->Active() ? c.CdsTmp->RecordCount() : -1, c.CmbCampos->Items().Count(),
                            qPrintable(m.Messages.Texts().join(u'|')));
            QTimer::singleShot(10, whenShown);
            return;
        }
        Guard(measure);
    };
    QTimer::singleShot(10, whenShown);
    measure = [&] {
        TCaptura& c = *Captura;
        QLineEdit* edit = c.edtBusqueda->LineEdit();
        std::printf("  (%d rows in the lookup)\n", c.CdsTmp->RecordCount());
        TField* nombre = c.CdsTmp->FieldByName(QStringLiteral("NOM_BUSQ"));
        TField* codigo = c.CdsTmp->FieldByName(QStringLiteral("COD_BUSQ"));
        // The first key on a column, right after choosing it: what the clerk waits for.
        auto firstKey = [&](int column, Qt::Key key) {
            c.CmbCampos->UserSelect(column);
            c.CmbCamposClick(c.CmbCampos);
            c.edtBusqueda->SetFocus();
            return Micro([&] {
                QTest::keyClick(edit, key);
                QCoreApplication::sendPostedEvents();
            });
        };
        // As soon as the rows show: the indexes may still be being made, and the key scans; one
        // that matches nothing scans every row.
        const bool sortedAtOnce = c.Indices().Ready(nombre);
        const double atOnce = firstKey(1, Qt::Key_X);
        c.CmbCamposClick(c.CmbCampos);
        // The floor: the column already folded and sorted, one binary search per key.
        std::vector<QString> sorted;
        {
            c.CdsTmp->DisableControls();
            for (c.CdsTmp->First(); !c.CdsTmp->Eof(); c.CdsTmp->Next())
                sorted.push_back(nombre->AsString().toCaseFolded());
            c.CdsTmp->First();
            c.CdsTmp->EnableControls();
            std::sort(sorted.begin(), sorted.end());
        }
        // What reading both columns for their indexes costs in all, spread over idle moments.
        const double gather = Micro([&] {
            Sink(TOrderedIndex::Gather(*c.CdsTmp, codigo));
            Sink(TOrderedIndex::Gather(*c.CdsTmp, nombre));
        });
        // The keys below as before: with both indexes made (here at once, not in idle moments).
        c.Indices().WaitUntilSorted();
        const double code = firstKey(0, Qt::Key_5);
        const double name = firstKey(1, Qt::Key_E);
        c.CmbCamposClick(c.CmbCampos);
        constexpr double kFirstKeyGoalUs = 50000;
        std::printf("%-62s %10.1f us  (goal <= %.0f us) %s\n",
                    Label(t,
                          sortedAtOnce ? "first key as the rows show, no match (index ready)"
                                       : "first key as the rows show, no match (not ready: scans)")
                        .c_str(),
                    atOnce, kFirstKeyGoalUs, atOnce <= kFirstKeyGoalUs ? "ok" : "OVER");
        for (const auto& [what, us] : {std::pair{"first key after choosing the code column", code},
                                       std::pair{"first key after choosing the name column", name}})
            std::printf("%-62s %10.1f us  (goal <= %.0f us) %s\n", Label(t, what).c_str(), us, kFirstKeyGoalUs,
                        us <= kFirstKeyGoalUs ? "ok" : "OVER");
        QLineEdit bare;
        bare.show();
        QObject::connect(&bare, &QLineEdit::textChanged, [&](const QString& s) {
            const QString k = s.toCaseFolded();
            auto it = std::lower_bound(sorted.begin(), sorted.end(), k);
            Sink(it != sorted.end() && it->startsWith(k));
        });
        auto typeAll = [&](QLineEdit* e, const QString& text, std::vector<double>& out) {
            for (int rep = 0, reps = Rounds(15); rep < reps; ++rep) {
                e->clear();
                for (QChar ch : text)
                    out.push_back(Micro([&] {
                        QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                        QCoreApplication::sendPostedEvents();
                    }));
            }
            e->clear();
        };
        for (const auto& [what, text] :
             {std::pair{"lookup keystroke, 1,000,000 rows, match in the last row", QStringLiteral("último reg")},
              std::pair{"lookup keystroke, 1,000,000 rows, no match", QStringLiteral("xyzwvutsrq")}}) {
            std::vector<double> to, tb;
            typeAll(edit, text, to);
            typeAll(&bare, text, tb);
            PrintAbsolute(Label(t, what).c_str(), Median(to), Median(tb), 1000);
        }
        for (QChar ch : QStringLiteral("últ"))
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        if (c.CdsTmp->FieldByName(QStringLiteral("COD_BUSQ"))->AsInteger() != kLookupRows)
            std::printf("  la búsqueda no llegó a la última fila\n");
        // For the record: the query run again, and how soon the event loop has made its indexes.
        const double again = Micro([&] { c.KSDBQbe1->Kquery(QString()); });
        const double untilReady = Micro([&] {
            while (!c.Indices().Ready(codigo) || !c.Indices().Ready(nombre))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        std::printf("%-62s %10.1f ms; both indexes ready %.1f ms later, their reading %.1f ms of "
                    "idle time\n",
                    Label(t, "  the query run again").c_str(), again / 1000, untilReady / 1000, gather / 1000);
        c.SetModalResult(mrCancel);
    };
    AbrirCaptura(kpf);
}

// One page of our texts, lines and pictures drawn with QPdfWriter; fonts are made once in fonts.
void DrawRawPage(QPdfWriter& w, QPainter& p, const std::vector<TfrxPrimitive>& items, bool first,
                 std::map<std::pair<int, int>, QFont>& fonts)
{
    if (!first)
        w.newPage();
    const double s = w.width() / 215.9;
    for (const TfrxPrimitive& it : items) {
        const QRectF r(it.Rect.left() * s, it.Rect.top() * s, it.Rect.width() * s, it.Rect.height() * s);
        if (it.Kind == pkText) {
            QFont& f = fonts[{it.Font.Height, int(it.Font.Style)}];
            if (f.family() != it.Font.Name) {
                f = QFont(it.Font.Name);
                f.setPixelSize(int(std::lround(it.Font.Height * s * 25.4 / 96)));
                f.setBold(it.Font.Style & fsBold);
                f.setItalic(it.Font.Style & fsItalic);
            }
            p.setFont(f);
            p.drawText(r, (it.HAlign == haRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextWordWrap, it.Text);
        } else if (it.Kind == pkLine) {
            p.drawLine(r.topLeft(), r.bottomRight());
        } else if (it.Kind == pkRect) {
            p.drawRect(r);
        } else if (!it.Image.isNull()) {
            p.drawImage(r, it.Image);
        }
    }
}

// Draws the same texts, lines and pictures as our pages with QPdfWriter, fonts made once.
void DrawRaw(const std::vector<std::vector<TfrxPrimitive>>& pages, const QString& file)
{
    QPdfWriter w(file);
    w.setResolution(600);
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter p(&w);
    std::map<std::pair<int, int>, QFont> fonts;
    for (size_t i = 0; i < pages.size(); ++i)
        DrawRawPage(w, p, pages[i], i == 0, fonts);
}

void ReportSection(const TTarget& t, int rows, bool withBaseline)
{
    QTemporaryDir dir;
    const double startMb = PeakMb();
    TModule m(t);
    TfrxReport* rpt = DtmNmPasal->frxReporte;
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    if (DtmNmPasal->QryNmPasal->RecordCount() != rows)
        std::printf("  QryNmPasal tiene %d registros\n", DtmNmPasal->QryNmPasal->RecordCount());
    const double openMb = PeakMb();
    ResetPeak();
    // What the preview's save and the form's print do: each page written as it is prepared.
    auto export_ = [&] {
        rpt->ClearPreparedPages();
        rpt->ExportToPdf(ours);
    };
    const double oursUs = Micro(export_);
    const double peak = PeakMb();
    std::printf("  (%d pages; %.0f MB before opening the module, %.0f MB open)\n", rpt->PagesWritten(), startMb,
                openMb);
    char what[128];
    std::snprintf(what, sizeof what, "report of %d records, peak memory", rows);
    const double goalMb = rows <= kReportRows ? 150 : 300;
    std::printf("%-62s %10.1f MB                   (goal <= %.0f MB) %s\n", Label(t, what).c_str(), peak, goalMb,
                peak <= goalMb ? "ok" : "OVER");
    if (!withBaseline) {
        // The peak is the first run's; further rounds only time it again.
        std::vector<double> to{oursUs};
        for (int i = 1, rounds = Rounds(1); i < rounds; ++i)
            to.push_back(Micro([&] {
                rpt->PrepareReport(true);
                rpt->ExportToPdf(ours);
            }));
        std::snprintf(what, sizeof what, "report of %d records, prepare + PDF", rows);
        std::printf("%-62s %10.1f us\n", Label(t, what).c_str(), Median(to));
        return;
    }
    // The raw side: one joined read, then the same texts drawn straight with QPdfWriter.
    std::vector<std::vector<TfrxPrimitive>> pages;
    rpt->PrepareReport(true);
    for (const TfrxPreparedPage& p : rpt->PreparedPages())
        pages.push_back(p.Items());
    rpt->ClearPreparedPages();
    TRaw raw(t);
    std::vector<double> to{oursUs}, tb;
    for (int i = 0, rounds = Rounds(3); i < rounds; ++i) {
        tb.push_back(Micro([&] {
            Sink(raw.ReadAll());
            DrawRaw(pages, dir.filePath(QStringLiteral("raw.pdf")));
        }));
        if (i + 1 < rounds)
            to.push_back(Micro(export_));
    }
    std::snprintf(what, sizeof what, "report of %d records, prepare + PDF vs QPdfWriter", rows);
    PrintRatio(Label(t, what).c_str(), Median(to), Median(tb), 1.3);
    std::printf("%-62s %10.1f ms\n", Label(t, "  (time of the report, for the engines' comparison)").c_str(),
                Median(to) / 1000);
}

// Reports of 100,000 and 1,000,000 records, in a process of their own each, so the peak is the
// report's: the form's save (the records the form holds, each page written as it is prepared)
// and nmpasal-report (its own read, its own process). At 100,000 the time goes against the same
// pages drawn by QPdfWriter as they are laid out; the per-record cost shows the growth.

void BigReportSection(const TTarget& t, int rows)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    char what[128];
    double formUs = 0;
    // NMPASAL_BENCH_REPORT=command times nmpasal-report alone.
    if (qEnvironmentVariable("NMPASAL_BENCH_REPORT") != u"command") {
        TModule m(t);
        TfrxReport* rpt = DtmNmPasal->frxReporte;
        if (DtmNmPasal->QryNmPasal->RecordCount() != rows)
            std::printf("  QryNmPasal tiene %d registros\n", DtmNmPasal->QryNmPasal->RecordCount());
        const double openMb = ResidentMb();
        ResetPeak();
        rpt->ClearPreparedPages();
        formUs = Micro([&] { rpt->ExportToPdf(ours); });
        const double peak = PeakMb();
        std::printf("  (%d pages, %.1f MB of PDF; %.0f MB with the form open)\n", rpt->PagesWritten(),
                    QFileInfo(ours).size() / 1e6, openMb);
        std::snprintf(what, sizeof what, "report of %d records from the form, peak memory", rows);
        std::printf("%-62s %10.1f MB                   (goal <= 150 MB) %s\n", Label(t, what).c_str(), peak,
                    peak <= 150 ? "ok" : "OVER");
        std::snprintf(what, sizeof what, "  (the same, above the open form)");
        std::printf("%-62s %10.1f MB\n", Label(t, what).c_str(), peak - openMb);
        std::snprintf(what, sizeof what, "report of %d records from the form, prepare + PDF", rows);
        std::printf("%-62s %10.1f ms   %6.1f us a record\n", Label(t, what).c_str(), formUs / 1000, formUs / rows);
        if (rows <= kBigExportRows) {
            // The raw side: the same pages, laid out as ours are and drawn straight with QPdfWriter.
            const double layoutUs = Micro([&] { rpt->StreamReport([](const TfrxPreparedPage& p) { Sink(p.Width); }); });
            const double rawUs = Micro([&] {
                QPdfWriter w(dir.filePath(QStringLiteral("raw.pdf")));
                w.setResolution(600);
                w.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
                QPainter p(&w);
                std::map<std::pair<int, int>, QFont> fonts;
                bool first = true;
                rpt->StreamReport([&](const TfrxPreparedPage& page) {
                    DrawRawPage(w, p, page.Items(), first, fonts);
                    first = false;
                });
            });
            std::snprintf(what, sizeof what, "report of %d records, prepare + PDF vs QPdfWriter", rows);
            PrintRatio(Label(t, what).c_str(), formUs, rawUs, 1.0);
            std::printf("  (the layout alone %.1f ms of both)\n", layoutUs / 1000);
        }
        // For the record: what the form itself holds once every record has arrived, as they do
        // while the clerk looks at the first ones; the report adds to that, it cannot go below.
        DtmNmPasal->QryNmPasal->FetchAll();
        std::snprintf(what, sizeof what, "  (the form with all %d records fetched, resident)", rows);
        std::printf("%-62s %10.1f MB\n", Label(t, what).c_str(), ResidentMb());
    }
    // NMPASAL_BENCH_REPORT=form times the form's alone.
    if (qEnvironmentVariable("NMPASAL_BENCH_REPORT") == u"form")
        return;
    // nmpasal-report over the same records; its peak read from its own status while it runs (the
    // kernel's account of a child would count this process's pages it was forked with).
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NMPASAL_PASSWORD"), t.Password);
    p.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--protocolo"),  t.Engine,
                     QStringLiteral("--alias"),      t.Alias,
                     QStringLiteral("--usuario"),    t.User,
                     QStringLiteral("--empresa"),    QStringLiteral("1"),
                     QStringLiteral("--pdf"),        dir.filePath(QStringLiteral("cmd.pdf")),
                     QStringLiteral("--silencioso"), QStringLiteral("--sobrescribir")};
    if (!t.Server.isEmpty())
        args << QStringLiteral("--servidor") << t.Server;
    QElapsedTimer clock;
    clock.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/nmpasal-report"), args);
    double peak = 0;
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    while (!p.waitForFinished(20)) {
        QFile f(status);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peak = std::max(peak, line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0);
    }
    const double cmdMs = double(clock.nsecsElapsed()) / 1e6;
    if (p.exitCode() != 0)
        std::printf("  nmpasal-report terminó con %d: %s\n", p.exitCode(), p.readAllStandardError().constData());
    std::snprintf(what, sizeof what, "nmpasal-report of %d records, peak memory", rows);
    std::printf("%-62s %10.1f MB                   (goal <= 150 MB) %s\n", Label(t, what).c_str(), peak,
                peak <= 150 ? "ok" : "OVER");
    std::snprintf(what, sizeof what, "nmpasal-report of %d records, whole run", rows);
    std::printf("%-62s %10.1f ms   %6.1f us a record\n", Label(t, what).c_str(), cmdMs, cmdMs * 1000 / rows);
}

// ---- spreadsheet ------------------------------------------------------------------------------------------

// The raw side: the joined read's texts, every cell a string, with no types, formats or quoting.
void RawHoja(const std::vector<std::vector<QString>>& rows, const QString& file, bool xlsx)
{
    if (!xlsx) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray buf;
        for (const auto& row : rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                if (c)
                    buf += ';';
                buf += row[c].toUtf8();
            }
            buf += "\r\n";
        }
        f.write(buf);
        return;
    }
    lxw_workbook_options o{};
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &o);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr);
    workbook_close(wb);
}

void HojaSection(const TTarget& t)
{
    QTemporaryDir dir;
    TModule m(t);
    TTeruvoDBgrid* grid = FrmNmPasal->DBGFrm;
    const int rows = DtmNmPasal->QryNmPasal->RecordCount();
    TRaw raw(t);
    // For the record: the walk over the records alone, every shown cell read as text, which any
    // export of the grid pays whatever it writes.
    TDataSet* ds = DtmNmPasal->QryNmPasal;
    std::vector<TField*> fields;
    for (int c = 0; c < grid->VisibleColumnCount(); ++c)
        fields.push_back(grid->ColumnField(c));
    const double walkUs = Micro([&] {
        ds->DisableControls();
        for (ds->First(); !ds->Eof(); ds->Next())
            for (TField* f : fields)
                Sink(f->DisplayText());
        ds->EnableControls();
    });
    std::printf("%-62s %10.1f us\n", Label(t, "  (the walk over the records alone)").c_str(), walkUs);
    for (const bool xlsx : {true, false}) {
        const TFormatoHoja formato = xlsx ? TFormatoHoja::Xlsx : TFormatoHoja::Csv;
        const QString ours = dir.filePath(xlsx ? QStringLiteral("ours.xlsx") : QStringLiteral("ours.csv"));
        const QString base = dir.filePath(xlsx ? QStringLiteral("raw.xlsx") : QStringLiteral("raw.csv"));
        auto exportar = [&] {
            QFile f(ours);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            Sink(EscribirGrid(grid, QStringLiteral("Hoja"), formato, f));
        };
        ResetPeak();
        std::vector<double> to{Micro(exportar)}, tb;
        const double peak = PeakMb();
        for (int i = 0, rounds = Rounds(3); i < rounds; ++i) {
            tb.push_back(Micro([&] { RawHoja(raw.ReadAll(), base, xlsx); }));
            if (i + 1 < rounds)
                to.push_back(Micro(exportar));
        }
        char what[128];
        std::snprintf(what, sizeof what, "%d records to %s vs joined read written raw", rows, xlsx ? ".xlsx" : ".csv");
        PrintRatio(Label(t, what).c_str(), Median(to), Median(tb), 2.0);
        std::snprintf(what, sizeof what, "%d records to %s, peak memory", rows, xlsx ? ".xlsx" : ".csv");
        std::printf("%-62s %10.1f MB                   (goal <= 300 MB) %s\n", Label(t, what).c_str(), peak,
                    peak <= 300 ? "ok" : "OVER");
        std::printf("  (%s: %.1f MB ours, %.1f MB raw)\n", xlsx ? "xlsx" : "csv", QFileInfo(ours).size() / 1e6,
                    QFileInfo(base).size() / 1e6);
    }
}

// When the next paint of a widget ends: the filter paints it itself and notes the time.
class TPaintClock : public QObject {
public:
    explicit TPaintClock(QWidget* w) : FWidget(w) { w->installEventFilter(this); }
    ~TPaintClock() override
    {
        if (FWidget)
            FWidget->removeEventFilter(this);
    }
    // Runs what starts the work, then the event loop until the widget has been painted.
    double Micro(const std::function<void()>& start)
    {
        FPainted = false;
        FClock.start();
        start();
        while (!FPainted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return FAt;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != FWidget || e->type() != QEvent::Paint || FPainted)
            return false;
        static_cast<QObject*>(FWidget)->event(e);  // the widget's own painting, timed to its end
        FAt = double(FClock.nsecsElapsed()) / 1000.0;
        FPainted = true;
        return true;
    }

private:
    QPointer<QWidget> FWidget;
    QElapsedTimer FClock;
    bool FPainted = false;
    double FAt = 0;
};

// The form opened on every record of the company, as the host opens it, to its first paint: timed
// from the start (login included) and, the form up, its dataset opened again (close, open, the
// painting the event loop does next). Against the plain Qt peer showing its first page of the same
// rows in the same order. Then the time until the rest of the records have come in idle time.
void AbrirSection(const TTarget& t)
{
    QElapsedTimer clock;
    clock.start();
    auto m = std::make_unique<TModule>(t);
    QCoreApplication::sendPostedEvents();
    const double startUs = double(clock.nsecsElapsed()) / 1000.0;
    SClientDataSet* ds = DtmNmPasal->QryNmPasal;
    const int rows = ds->RecordCount();
    auto settle = [&] {
        while (ds->FetchingRecords())
            QCoreApplication::processEvents();
    };
    settle();
    const QString position = FrmNmPasal->LblPosicion->Caption();
    if (position != QStringLiteral("Registro 1 de %1").arg(rows))
        std::printf("%s: la forma muestra «%s» con %d registros\n", EngineName(t), qPrintable(position), rows);

    QSqlDatabase db = t.Pg() ? BenchPgConnect(QStringLiteral("peer"), t.Alias)
                             : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
    if (!t.Pg()) {
        db.setDatabaseName(t.Alias);
        db.open();
    }
    FrmNmPasal->MostrarTabla();
    QApplication::processEvents();
    QWidget* gw = FrmNmPasal->DBGFrm->Widget();
    TPaintClock gridPainted(gw);
    const QString select = QStringLiteral(
        "SELECT * FROM NM_PASAL WHERE COD_EMPR = 1 ORDER BY COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, IDE_PASA");
    // Closing frees the previous records: not part of the opening.
    auto ours = [&] { return gridPainted.Micro([&] { ds->Open(); }); };
    auto peer = [&] {
        QSqlQueryModel model;
        QTableView view;
        view.resize(gw->size());
        view.show();
        QApplication::processEvents();
        TPaintClock viewPainted(view.viewport());
        return viewPainted.Micro([&] {
            model.setQuery(QSqlQuery(select, db));
            view.setModel(&model);
        });
    };
    std::vector<double> to, tp, tall;
    for (int i = 0, rounds = Rounds(rows >= 1000000 ? 5 : 15); i < rounds; ++i) {
        ds->Close();
        QApplication::processEvents();
        QElapsedTimer all;
        all.start();
        to.push_back(ours());
        settle();
        tall.push_back(double(all.nsecsElapsed()) / 1000.0);
        tp.push_back(peer());
    }
    // The same open reading every record before the first paint, as it did before it went by packets.
    std::vector<double> twhole;
    const int packet = ds->PacketRecords;
    ds->PacketRecords = -1;
    for (int i = 0, rounds = Rounds(rows >= 1000000 ? 3 : 7); i < rounds; ++i) {
        ds->Close();
        QApplication::processEvents();
        twhole.push_back(ours());
    }
    ds->PacketRecords = packet;
    char what[128];
    std::snprintf(what, sizeof what, "start to first paint, %d records (login included)", rows);
    std::printf("%-62s %10.1f us\n", Label(t, what).c_str(), startUs);
    std::snprintf(what, sizeof what, "open to first paint, %d records", rows);
    PrintAbsolute(Label(t, what).c_str(), Median(to), Median(tp), kFirstPaintGoalUs);
    std::printf("%-62s %10.3f us a record\n", Label(t, "  the open's cost per record").c_str(), Median(to) / rows);
    std::snprintf(what, sizeof what, "  read whole before the first paint, %d records", rows);
    std::printf("%-62s %10.1f us  %.3f us a record\n", Label(t, what).c_str(), Median(twhole), Median(twhole) / rows);
    std::snprintf(what, sizeof what, "  every record in, %d records", rows);
    std::printf("%-62s %10.1f us  %.3f us a record\n", Label(t, what).c_str(), Median(tall), Median(tall) / rows);
    ds->Close();
    m.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
}

// ---- driver -----------------------------------------------------------------------------------------------

TTarget TargetFrom(const QStringList& a)
{
    return {a.value(0), a.value(1), a.value(2), a.value(3), qEnvironmentVariable("NMPASAL_BENCH_PASSWORD")};
}

int RunSection(const QString& section, const TTarget& t)
{
    if (section == u"grid")
        GridSection(t);
    else if (section == u"next")
        NextSection(t);
    else if (section == u"vigente")
        VigenteSection(t);
    else if (section == u"lookup")
        LookupSection(t);
    else if (section == u"report")
        ReportSection(t, kReportRows, true);
    else if (section.startsWith(u"report-"))
        BigReportSection(t, BenchRows(section.mid(7).toInt()));
    else if (section == u"export")
        ReportSection(t, kBigExportRows, false);
    else if (section == u"hoja")
        HojaSection(t);
    else if (section == u"abrir")
        AbrirSection(t);
    std::fflush(stdout);
    return 0;
}

void Child(const QString& section, const TTarget& t)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NMPASAL_BENCH_PASSWORD"), t.Password);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--section"), section, t.Engine, t.Alias, t.Server, t.User});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::printf("%s: la sección %s terminó mal (%d)\n", qPrintable(t.Engine), qPrintable(section), p.exitCode());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    RegisterBrevaloServer();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"--section")
        return RunSection(args.value(1), TargetFrom(args.mid(2)));

    // bench_form [section...]: abrir grid vigente next lookup report export hoja; all by default.
    // report-100000 and report-1000000 (a report's memory at size; tens of minutes each) run only
    // when named.
    QStringList sections = args.isEmpty()
        ? QStringList{QStringLiteral("abrir"),  QStringLiteral("grid"),   QStringLiteral("vigente"),
                      QStringLiteral("next"),   QStringLiteral("lookup"), QStringLiteral("report"),
                      QStringLiteral("export"), QStringLiteral("hoja")}
        : args;
    // A database of its own for each size of report, made just before its run and dropped after.
    auto bigReport = [](const QString& s) { return s.startsWith(u"report-") ? BenchRows(s.mid(7).toInt()) : 0; };
    auto wants = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (sections.contains(QString::fromLatin1(n)))
                return true;
        return false;
    };
    QTemporaryDir dir;
    // Opening: a database of its own for each size, made, measured and dropped one after another.
    const bool abrir = sections.removeAll(QStringLiteral("abrir")) > 0;
    if (abrir) {
        std::printf("opening the form: first paint <= %.1f s at any size\n", kFirstPaintGoalUs / 1e6);
        for (const int n : kOpenSizes) {
            const QString file = dir.filePath(QStringLiteral("abrir-%1.db").arg(n));
            Child(QStringLiteral("abrir"), MakeSqlite(file, n, false));
            QFile::remove(file);
        }
        if (!qEnvironmentVariable("NMPASAL_PG_HOST").isEmpty())
            for (const int n : kOpenSizes) {
                const QString name =
                    QStringLiteral("nmpasal_abrir_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
                Child(QStringLiteral("abrir"), MakePg(name, n, false));
                DropPg(name);
            }
        if (sections.isEmpty())
            return 0;
    }
    std::printf("form benchmarks: %d records in the grid, %d in the report, %d in the lookup\n", kGridRows, kReportRows,
                kLookupRows);
    // NMPASAL_BENCH_ENGINE=postgresql runs PostgreSQL alone.
    if (qEnvironmentVariable("NMPASAL_BENCH_ENGINE") != u"postgresql") {
        const bool big = wants({"grid", "vigente", "next", "lookup", "export", "hoja"});
        const TTarget bigDb = big ? MakeSqlite(dir.filePath(QStringLiteral("big.db")), kGridRows, true) : TTarget{};
        const TTarget repDb =
            wants({"report"}) ? MakeSqlite(dir.filePath(QStringLiteral("rep.db")), kReportRows, false) : TTarget{};
        for (const QString& s : sections) {
            if (const int n = bigReport(s)) {
                const QString file = dir.filePath(QStringLiteral("rep-%1.db").arg(n));
                Child(s, MakeSqlite(file, n, false));
                QFile::remove(file);
                continue;
            }
            Child(s, s == u"report" ? repDb : bigDb);
        }
    }
    if (qEnvironmentVariable("NMPASAL_PG_HOST").isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
        return 0;
    }
    const QString stem = QStringLiteral("nmpasal_fbench_%1").arg(QCoreApplication::applicationPid());
    const bool big = wants({"grid", "vigente", "next", "lookup", "export", "hoja"});
    const TTarget bigPg = big ? MakePg(stem + QStringLiteral("_big"), kGridRows, true) : TTarget{};
    const TTarget repPg = wants({"report"}) ? MakePg(stem + QStringLiteral("_rep"), kReportRows, false) : TTarget{};
    for (const QString& s : sections) {
        if (const int n = bigReport(s)) {
            const QString name = stem + QStringLiteral("_rep%1").arg(n);
            Child(s, MakePg(name, n, false));
            DropPg(name);
            continue;
        }
        Child(s, s == u"report" ? repPg : bigPg);
    }
    DropPg(stem + QStringLiteral("_big"));
    DropPg(stem + QStringLiteral("_rep"));
    return 0;
}
