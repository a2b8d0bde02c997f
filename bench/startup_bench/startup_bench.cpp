// What a clerk waits for before the form shows, measured in one run:
// - login: opening the server on SQLite with the demo user (the file, the schema check, the users
//   table, the password check), a right password and an unknown user, each against one
//   PKCS5_PBKDF2_HMAC at the iteration count the users table stores, interleaved;
// - start: the host started as a new process (bench_startup_host: nmpasal-host's main watching its
//   first paint) on 100,000 records of the shown company, to the first paint of its window with
//   the module in it, with the part before the application object exists apart; on SQLite, and
//   on PostgreSQL when NMPASAL_PG_* name a server.
// bench_startup [login] [start] [start-1000000]; the last, the same start at 1,000,000 records,
// runs only when named. NMPASAL_BENCH_ROUNDS=N sets the rounds.
#include "BenchDemo.h"
#include "BenchPg.h"
#include "BenchUtil.h"
#include "server/BrevaloServer.h"
#include "server/DemoData.h"
#include "server/Users.h"
#include "platform/sysutils/Exception.h"
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <ctime>

namespace {

constexpr double kLoginGoal = 1.2;
constexpr double kStartGoalUs = 300000;
// A large table's first paint, whatever its size.
constexpr double kLargeStartGoalUs = 500000;

long long Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The demo database with every record in company 1, the one the host shows.
TServerLogin MakeDatabase(const QString& file, int rows)
{
    const auto demo = Brevalo::CreateDemoDatabase(file, rows, Brevalo::GeneratePassword());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shape"));
        db.setDatabaseName(file);
        db.open();
        MoveRecordsToCompanyOne(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shape"));
    return {QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password};
}

void Login(const QTemporaryDir& dir)
{
    const TServerLogin right = MakeDatabase(dir.filePath(QStringLiteral("login.db")), 300);
    TServerLogin unknown = right;
    unknown.User = QStringLiteral("NADIE");
    const QByteArray password = right.Password.toUtf8();
    const QByteArray salt(16, 's');
    unsigned char out[32];
    auto derive = [&] {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          Brevalo::kPasswordIterations, EVP_sha256(), int(sizeof out), out);
        Sink(out);
    };
    auto open = [](const TServerLogin& login, bool refused) {
        return [login, refused] {
            try {
                auto server = CreateBrevaloServer(login);
                Sink(server);
                if (refused)
                    qFatal("an unknown user was let in");
            } catch (const Exception& e) {
                if (!refused)
                    qFatal("login refused: %s", qPrintable(e.Message()));
            }
        };
    };
    const int rounds = Rounds(9);
    std::printf("login on SQLite, %d iterations, %d rounds\n", Brevalo::kPasswordIterations, rounds);
    const auto [known, d1] = MedianPair(rounds, open(right, false), derive);
    PrintRatio("login, right password, vs one libcrypto PBKDF2", known, d1, kLoginGoal);
    const auto [nobody, d2] = MedianPair(rounds, open(unknown, true), derive);
    PrintRatio("login, unknown user, vs one libcrypto PBKDF2", nobody, d2, kLoginGoal);
    std::printf("%-62s %10.2f\n", "unknown user against right password (1.0: the same cost)", nobody / known);
}

// One start of the host on login to its first paint: the microseconds from the start of the
// process to the application object and to the paint.
std::pair<double, double> StartOnce(const QString& host, const TServerLogin& login)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NMPASAL_PASSWORD"), login.Password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--protocolo"), login.Protocol, QStringLiteral("--alias"), login.Alias,
                     QStringLiteral("--usuario"),   login.User};
    if (!login.Server.isEmpty())
        args << QStringLiteral("--servidor") << login.Server;
    const long long t0 = Now();
    p.start(host, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("%s ended badly (%d)", qPrintable(host), p.exitCode());
    long long app = 0, painted = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("app "))
            app = line.mid(4).toLongLong();
        else if (line.startsWith("pintado "))
            painted = line.mid(8).toLongLong();
    }
    if (!app || !painted)
        qFatal("%s did not paint", qPrintable(host));
    return {double(app - t0) / 1000.0, double(painted - t0) / 1000.0};
}

// The host started on each engine's database. NMPASAL_BENCH_HOST_ANTES names another build's
// bench_startup_host, started in turn with this one, for a before and after of one run.
void StartOn(const QString& engine, const TServerLogin& login, int rows)
{
    const QString host = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_host");
    const QString before = qEnvironmentVariable("NMPASAL_BENCH_HOST_ANTES");
    const int rounds = Rounds(7);
    std::printf("host start to first paint, %d records on %s, %d rounds\n", rows, qPrintable(engine), rounds);
    std::vector<double> total, beforeApp, earlier;
    for (int i = 0; i < rounds; ++i) {
        if (!before.isEmpty())
            earlier.push_back(StartOnce(before, login).second);
        const auto [app, painted] = StartOnce(host, login);
        total.push_back(painted);
        beforeApp.push_back(app);
    }
    const std::string label =
        QStringLiteral("host start -> first paint, %1 records (%2)").arg(rows).arg(engine).toStdString();
    PrintGoal(label.c_str(), Median(total), rows > 100000 ? kLargeStartGoalUs : kStartGoalUs);
    std::printf("%-62s %10.1f us\n", "  of which: process start to the application object", Median(beforeApp));
    if (!earlier.empty())
        std::printf("%-62s %10.1f us  now/before %.2f\n",
                    "  the same start, the build named by NMPASAL_BENCH_HOST_ANTES", Median(earlier),
                    Median(total) / Median(earlier));
}

void Start(const QTemporaryDir& dir, int rows)
{
    StartOn(QStringLiteral("SQLite"), MakeDatabase(dir.filePath(QStringLiteral("start-%1.db").arg(rows)), rows), rows);
    if (qEnvironmentVariableIsEmpty("NMPASAL_PG_HOST")) {
        std::printf("host start on PostgreSQL: NMPASAL_PG_HOST is not set, skipped\n");
        return;
    }
    const QString dbName = QStringLiteral("nmpasal_bench_start_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase db = MakeBenchPgDemo(dbName, rows, [](QSqlDatabase& d) { MoveRecordsToCompanyOne(d); });
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    StartOn(QStringLiteral("PostgreSQL"), BenchPgLogin(dbName), rows);
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterBrevaloServer();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList sections = app.arguments().mid(1);
    if (sections.isEmpty())
        sections = {QStringLiteral("login"), QStringLiteral("start")};
    QTemporaryDir dir;
    for (const QString& s : sections) {
        if (s == u"login")
            Login(dir);
        else if (s == u"start")
            Start(dir, BenchRows(100000));
        else if (s == u"start-1000000")
            Start(dir, 1000000);
        else {
            std::fprintf(stderr, "bench_startup: sección desconocida «%s» (login, start, start-1000000)\n",
                         qPrintable(s));
            return 2;
        }
    }
    return 0;
}
