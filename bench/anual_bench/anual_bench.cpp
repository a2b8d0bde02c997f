// The yearly update over 10,000 groups × sites of one company, through the connection, the server
// and the client datasets as the form and nmpasal-actualizar run it, against the same work done in
// SQL, measured interleaved in one run:
// - the preview (the records in force on the source day, the new amounts, the records already on
//   the new day) against one SELECT of the records in force with the new amount computed;
// - the apply (one change set, its history and its note for the undo) against one INSERT … SELECT
//   of the same rows in one transaction (rolled back, so every round starts alike; on SQLite it
//   writes no history, on PostgreSQL the database's triggers write it for both sides);
// - the undo (one change set again) against one DELETE of the same rows, rolled back likewise;
// - the peak memory of the process.
// Goals: preview ≤ 1 s, apply ≤ 5 s, memory ≤ 200 MB; the ratio to SQL is printed beside.
// PostgreSQL runs too when NMPASAL_PG_* point at a server.
#include "BenchPg.h"
#include "BenchUtil.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include "server/Schema.h"
#include "data/DNmPasalAnual.h"
#include "fixtures/ModuleClient.h"
#include <QApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// 100 groups by 100 sites; NMPASAL_BENCH_ROWS caps the pairs (fewer sites).
constexpr int kGrupos = 100;
const int kSedes = std::max(1, BenchRows(kGrupos * 100) / kGrupos);
constexpr double kPreviaUs = 1e6, kAplicarUs = 5e6, kMemoriaMb = 200;

double PeakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QByteArray RoundsText(const std::vector<double>& us)
{
    QByteArray out;
    for (double v : us)
        out += QByteArray::number(v / 1000, 'f', 0) + ' ';
    return out.trimmed();
}

void Run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        std::printf("SQL falló: %s\n  %s\n", q.lastError().text().toUtf8().constData(), sql.toUtf8().constData());
}

// Company 1 as a large one: every group with every site, one record each from 01/01/2025.
void Sembrar(QSqlDatabase& db)
{
    Run(db, QStringLiteral("DELETE FROM NM_PASAL WHERE COD_EMPR = 1"));
    Run(db, QStringLiteral("DELETE FROM NM_GRUNO WHERE COD_EMPR = 1"));
    Run(db, QStringLiteral("DELETE FROM NM_SEDES WHERE COD_EMPR = 1"));
    for (int g = 1; g <= kGrupos; ++g)
        Run(db,
            QStringLiteral("INSERT INTO NM_GRUNO (COD_EMPR, COD_GRUN, NOM_GRUN) VALUES (1, %1, 'Grupo %1')").arg(g));
    for (int s = 1; s <= kSedes; ++s)
        Run(db, QStringLiteral("INSERT INTO NM_SEDES (COD_EMPR, COD_SEDE, NOM_SEDE) VALUES (1, %1, 'Sede %1')").arg(s));
    Run(db,
        QStringLiteral("INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC) SELECT 1, 110, 'Auxilio' WHERE NOT "
                       "EXISTS (SELECT 1 FROM NM_CONCE WHERE COD_EMPR = 1 AND COD_CONC = 110)"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE,"
                             " VAL_SREM, VAL_SRFA, VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE) VALUES ('ANA',"
                             " '2024-12-01 10:00:00', 'A', 1, ?, ?, 'A', 'A', 'N', ?, 110, '2025-01-01 00:00:00')"));
    for (int g = 1; g <= kGrupos; ++g)
        for (int s = 1; s <= kSedes; ++s) {
            q.addBindValue(g);
            q.addBindValue(s);
            q.addBindValue(4000.0 + g * 10.5 + s);
            if (!q.exec())
                std::printf("SQL falló: %s\n", q.lastError().text().toUtf8().constData());
        }
}

QString EnVigor(bool pg)
{
    const QString dia = pg ? QStringLiteral("CAST(%1.FEC_NOVE AS DATE)") : QStringLiteral("date(%1.FEC_NOVE)");
    const QString hasta = pg ? QStringLiteral("DATE '2026-01-01'") : QStringLiteral("date('2026-01-01')");
    return QStringLiteral("FROM NM_PASAL p WHERE p.COD_EMPR = 1 AND p.IDE_PASA = (SELECT q.IDE_PASA FROM NM_PASAL q"
                          " WHERE q.COD_EMPR = 1 AND q.COD_GRUN = p.COD_GRUN AND q.COD_SEDE = p.COD_SEDE AND %1 <= %2"
                          " ORDER BY %1 DESC, q.IDE_PASA DESC LIMIT 1)")
        .arg(dia.arg(QStringLiteral("q")), hasta);
}

void Medir(const char* motor, const TServerLogin& login, QSqlDatabase& raw, bool pg)
{
    TModuleClient client(login);
    TOpcionesAnual o;
    o.Empresas = {1};
    o.Desde = QDate(2026, 1, 1);
    o.FechaNueva = QDate(2027, 1, 1);
    o.Cambio = 95000;
    o.Redondeo = TRedondeoAnual::Cien;
    const QString seleccion =
        QStringLiteral("SELECT p.COD_GRUN, p.COD_SEDE, p.VAL_SUBS, ROUND(p.VAL_SUBS * 1.095 / 100) * 100 ")
        + EnVigor(pg);
    const QString insercion =
        QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
                       " PAI_SREM, DTO_SREM, MPI_SREM, VAL_SRFA, PAI_SRFA, DTO_SRFA, MPI_SRFA, VAL_NOVE, COD_MODD,"
                       " VAL_SUBS, COD_CONC, FEC_NOVE) SELECT 'BENCH', '2026-12-20 10:00:00', 'A', p.COD_EMPR,"
                       " p.COD_GRUN, p.COD_SEDE, p.VAL_SREM, p.PAI_SREM, p.DTO_SREM, p.MPI_SREM, p.VAL_SRFA,"
                       " p.PAI_SRFA, p.DTO_SRFA, p.MPI_SRFA, p.VAL_NOVE, p.COD_MODD,"
                       " ROUND(p.VAL_SUBS * 1.095 / 100) * 100, p.COD_CONC, '2027-01-01 00:00:00' ")
        + EnVigor(pg);
    const QString borrado = QStringLiteral("DELETE FROM NM_PASAL WHERE COD_EMPR = 1 AND %1 = %2")
                                .arg(pg ? QStringLiteral("CAST(FEC_NOVE AS DATE)") : QStringLiteral("date(FEC_NOVE)"),
                                     pg ? QStringLiteral("DATE '2027-01-01'") : QStringLiteral("'2027-01-01'"));
    int filas = 0;
    const int rounds = Rounds(3);
    std::vector<double> previa, select, aplicar, insert, deshacer, borrar;
    for (int i = 0; i < rounds; ++i) {
        previa.push_back(Micro([&] {
            TActualizacionAnual a(client.Cnx);
            a.VistaPrevia(o);
            filas = int(a.Filas().size());
        }));
        select.push_back(Micro([&] {
            QSqlQuery q(raw);
            q.setForwardOnly(true);
            q.exec(seleccion);
            double suma = 0;
            while (q.next())
                suma += q.value(3).toDouble();
            Sink(suma);
        }));
        TActualizacionAnual a(client.Cnx);
        a.VistaPrevia(o);
        aplicar.push_back(Micro([&] { a.Aplicar(); }));
        borrar.push_back(Micro([&] {
            Run(raw, pg ? QStringLiteral("START TRANSACTION READ WRITE") : QStringLiteral("BEGIN IMMEDIATE"));
            Run(raw, borrado);
            Run(raw, QStringLiteral("ROLLBACK"));
        }));
        deshacer.push_back(Micro([&] { TActualizacionAnual::DeshacerUltima(client.Cnx, {1}); }));
        insert.push_back(Micro([&] {
            Run(raw, pg ? QStringLiteral("START TRANSACTION READ WRITE") : QStringLiteral("BEGIN IMMEDIATE"));
            Run(raw, insercion);
            Run(raw, QStringLiteral("ROLLBACK"));
        }));
    }
    std::printf("%s: %d groups × sites in force, %d rounds\n", motor, filas, rounds);
    const double p = Median(previa), s = Median(select), a = Median(aplicar), n = Median(insert);
    std::printf("%-62s %10.0f ms (goal <= %.0f ms) %s; ratio to one SELECT %.1f\n",
                (QByteArray(motor) + ": yearly update, preview").constData(), p / 1000, kPreviaUs / 1000,
                p <= kPreviaUs ? "ok" : "OVER", p / s);
    std::printf("%-62s %10.0f ms (goal <= %.0f ms) %s; ratio to one INSERT … SELECT %.1f\n",
                (QByteArray(motor) + ": yearly update, apply (one change set)").constData(), a / 1000,
                kAplicarUs / 1000, a <= kAplicarUs ? "ok" : "OVER", a / n);
    const double d = Median(deshacer), b = Median(borrar);
    std::printf("%-62s %10.0f ms; ratio to one DELETE %.1f\n",
                (QByteArray(motor) + ": yearly update, undo (one change set)").constData(), d / 1000, d / b);
    std::printf("%-62s %s\n", (QByteArray(motor) + ": apply, each round (ms)").constData(),
                RoundsText(aplicar).constData());
}

}  // namespace

int main(int argc, char** argv)
{
    // The form's datasets need the application object; no window is opened.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    RegisterBrevaloServer();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("anual.db"));
    const auto demo = Brevalo::CreateDemoDatabase(file, 0, Brevalo::GeneratePassword());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        db.open();
        Run(db, QStringLiteral("PRAGMA busy_timeout = 5000"));
        Run(db, QStringLiteral("BEGIN"));
        Sembrar(db);
        Run(db, QStringLiteral("COMMIT"));
        Run(db, QStringLiteral("PRAGMA synchronous = FULL"));
        Medir("SQLite", {QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password}, db, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    const QString host = qEnvironmentVariable("NMPASAL_PG_HOST");
    if (host.isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
    } else {
        const QString dbName = QStringLiteral("nmpasal_anual_%1").arg(QCoreApplication::applicationPid());
        {
            QSqlDatabase db = MakeBenchPgDemo(dbName, 0, [](QSqlDatabase& d) { Sembrar(d); });
            Medir("PostgreSQL", BenchPgLogin(dbName), db, true);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    const double mb = PeakMb();
    std::printf("%-62s %10.0f MB (goal <= %.0f MB) %s\n", "yearly update: peak memory of the process", mb, kMemoriaMb,
                mb <= kMemoriaMb ? "ok" : "OVER");
    return 0;
}
