// What a form's look for other clerks' saves costs, against the cheapest read through the same
// server (one row by key), measured interleaved in one run on each engine. The look runs every
// two seconds while a form is shown, so it must cost less than any read the form makes.
// PostgreSQL runs when NMPASAL_PG_* point at a server (./test's cluster or one of your own).
#include "BenchPg.h"
#include "BenchUtil.h"
#include "server/BrevaloDmr.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

const int kRows = BenchRows(1000);
constexpr int kRuns = 2001;
constexpr double kPollGoal = 1.0;  // cheaper than the cheapest read

void Measure(const char* engine, const TServerLogin& login)
{
    Brevalo::TBrevaloDmr server(login);
    const QString read = QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1");
    server.AS_OthersSaved();  // the first look starts listening
    Sink(server.AS_GetRecords(QStringLiteral("DtsPTemporal"), read, TParams()));
    bool seen = false;
    auto [poll, one] = MedianPair(
        kRuns, [&] { seen = server.AS_OthersSaved() || seen; },
        [&] { Sink(server.AS_GetRecords(QStringLiteral("DtsPTemporal"), read, TParams())); });
    char what[96];
    std::snprintf(what, sizeof what, "%s: one look for other clerks' saves, against a one-row read", engine);
    PrintRatio(what, poll, one, kPollGoal);
    if (seen)
        std::printf("%s: a look saw a save that nobody made\n", engine);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RegisterBrevaloServer();
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("bench.db"));
        const auto demo = Brevalo::CreateDemoDatabase(file, kRows, Brevalo::GeneratePassword());
        Measure("SQLite", {QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});
    }
    if (qEnvironmentVariable("NMPASAL_PG_HOST").isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
        return 0;
    }
    const QString dbName = QStringLiteral("nmpasal_bench_poll_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase db = MakeBenchPgDemo(dbName, kRows);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    Measure("PostgreSQL", BenchPgLogin(dbName));
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    return 0;
}
