// The server tests' fixture: a database per test on SQLite or PostgreSQL, and a PostgreSQL of its own.
#include "ServerFixture.h"
#include "Schema.h"
#include "Users.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Builds a throwaway database for each test and removes it afterwards. SetUp creates and fills it
// through the connection FSeed and records in FLogin how to reach it; Open passes that login to
// the server registry, so tests can write rows on one connection and read them through the server.
// TearDown must let go of connections before it drops databases. TOwnPgCluster instead runs a
// whole PostgreSQL server through a shell script and pg_ctl, keeping the settings the script
// prints for Login and PgCtl to use.
TPgEnv TPgEnv::FromEnvironment()
{
    TPgEnv e;
    e.Host = qEnvironmentVariable("NMPASAL_PG_HOST");
    e.Port = qEnvironmentVariable("NMPASAL_PG_PORT");
    e.Database = qEnvironmentVariable("NMPASAL_PG_DATABASE");
    e.User = qEnvironmentVariable("NMPASAL_PG_USER");
    e.Password = qEnvironmentVariable("NMPASAL_PG_PASSWORD");
    e.Data = qEnvironmentVariable("NMPASAL_PG_DATA");
    e.Bin = qEnvironmentVariable("NMPASAL_PG_BIN");
    e.RunAs = qEnvironmentVariable("NMPASAL_PG_RUNAS");
    return e;
}

namespace {
// The process id separates test programs running side by side on one cluster, and a random number
// below 10^12 separates the tests inside one process. With prefix "seed" and process 4242 a result
// may be seed_4242_730125.
QString UniqueName(const char* prefix)
{
    return QStringLiteral("%1_%2_%3").arg(QString::fromLatin1(prefix)).arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate64() % 1000000000000ULL);
}
} // namespace

// The fatal checks here return from SetUp at once, and GoogleTest still calls TearDown, so the
// fields filled so far must tell it what there is to undo.
void TServerTest::SetUp()
{
    RegisterBrevaloServer();
    FSeedName = UniqueName("seed");
    if (GetParam() == TTestEngine::SQLite) {
        ASSERT_TRUE(FDir.isValid());
        const QString file = FDir.filePath(QStringLiteral("nmpasal.db"));
        Brevalo::CreateSqliteDatabase(file);
        FSeed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FSeedName);
        FSeed.setDatabaseName(file);
        ASSERT_TRUE(FSeed.open());
        FLogin = TServerLogin{QStringLiteral("sqlite"), file, QString(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword)};
        // Few iterations: the hash is the same scheme, only cheaper to check in tests.
        Brevalo::AddUser(FSeed, Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Usuario de prueba"), 1,
                                                     QStringLiteral("A")},
                         QString::fromLatin1(kPassword), 1000);
        // FDbName stays empty on this path, which TearDown reads as no PostgreSQL database to
        // drop.
        return;
    }
    FPg = TPgEnv::FromEnvironment();
    // The macro returns from SetUp when there is no cluster. It stands before FDbName is set, so
    // TearDown then makes no attempt to connect.
    NMPASAL_REQUIRE_PG(FPg);
    FDbName = UniqueName("nmp").toLower();
    {
        // CREATE DATABASE has to be sent from a database that already exists, hence a short-lived
        // connection to the configured one. The braces destroy the handle and its query before
        // removeDatabase, which Qt requires to be called with neither still in use.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FSeedName + QStringLiteral("_admin"));
        admin.setHostName(FPg.Host);
        admin.setPort(FPg.Port.toInt());
        admin.setDatabaseName(FPg.Database);
        admin.setUserName(FPg.User);
        admin.setPassword(FPg.Password);
        ASSERT_TRUE(admin.open()) << admin.lastError().text().toStdString();
        QSqlQuery q(admin);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE %1").arg(FDbName))) << q.lastError().text().toStdString();
        admin.close();
    }
    QSqlDatabase::removeDatabase(FSeedName + QStringLiteral("_admin"));
    FSeed = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FSeedName);
    FSeed.setHostName(FPg.Host);
    FSeed.setPort(FPg.Port.toInt());
    FSeed.setDatabaseName(FDbName);
    FSeed.setUserName(FPg.User);
    FSeed.setPassword(FPg.Password);
    ASSERT_TRUE(FSeed.open()) << FSeed.lastError().text().toStdString();
    // The tables must exist before the user row below can go in.
    Brevalo::MigrateDatabase(FSeed);
    // On this engine the login carries the PostgreSQL role and its password, so the row gets no
    // password. Its code is the role in capitals: postgres becomes POSTGRES.
    Exec(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES ('%1', 'Usuario PG', 1, 'A')")
             .arg(FPg.User.toUpper()));
    FLogin = TServerLogin{QStringLiteral("postgresql"), FDbName, FPg.Host + u':' + FPg.Port, FPg.User, FPg.Password};
}

// The tag names both the connection and the database, so it must differ between calls in one test.
// It also goes unquoted into CREATE DATABASE, so keep to letters, digits and underscores. The
// login is a copy of the test's own with only Alias changed. Let go of the returned handle before
// TearDown removes its connection.
QSqlDatabase TServerTest::FreshDatabase(const QString& tag, TServerLogin& login)
{
    const QString conn = FSeedName + u'_' + tag;
    // Noted before anything can fail, so TearDown also removes a connection that never opened.
    FExtraConnections << conn;
    login = FLogin;
    if (GetParam() == TTestEngine::SQLite) {
        login.Alias = FDir.filePath(tag + QStringLiteral(".db"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(login.Alias);
        EXPECT_TRUE(db.open());
        return db;
    }
    // PostgreSQL folds unquoted names to lower case in CREATE DATABASE but compares the name given
    // at connection exactly. A tag "Copy" left as it is would create ..._copy and then fail to
    // open ..._Copy.
    login.Alias = (FDbName + u'_' + tag).toLower();
    FExtraDatabases << login.Alias;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn + QStringLiteral("_admin"));
        admin.setHostName(FPg.Host);
        admin.setPort(FPg.Port.toInt());
        admin.setDatabaseName(FPg.Database);
        admin.setUserName(FPg.User);
        admin.setPassword(FPg.Password);
        // EXPECT rather than ASSERT, because the fatal macros use a bare return and this method
        // returns a value.
        EXPECT_TRUE(admin.open());
        QSqlQuery q(admin);
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE DATABASE %1").arg(login.Alias))) << q.lastError().text().toStdString();
        admin.close();
    }
    QSqlDatabase::removeDatabase(conn + QStringLiteral("_admin"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
    db.setHostName(FPg.Host);
    db.setPort(FPg.Port.toInt());
    db.setDatabaseName(login.Alias);
    db.setUserName(FPg.User);
    db.setPassword(FPg.Password);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
}

void TServerTest::TearDown()
{
    for (const QString& c : FExtraConnections) {
        // The false keeps Qt from opening a closed connection just to close it. The temporary
        // handle dies with the statement, before the name is removed.
        QSqlDatabase::database(c, false).close();
        QSqlDatabase::removeDatabase(c);
    }
    if (FSeed.isValid()) {
        FSeed.close();
        // Assigning an empty handle releases the fixture's own reference; otherwise removeDatabase
        // would find the connection still in use.
        FSeed = QSqlDatabase();
        QSqlDatabase::removeDatabase(FSeedName);
    }
    if (!FDbName.isEmpty()) {
        // A database can't be dropped from a session connected to it, so this goes through the
        // configured one.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FSeedName + QStringLiteral("_drop"));
        admin.setHostName(FPg.Host);
        admin.setPort(FPg.Port.toInt());
        admin.setDatabaseName(FPg.Database);
        admin.setUserName(FPg.User);
        admin.setPassword(FPg.Password);
        const QStringList names = FExtraDatabases + QStringList{FDbName};
        // FORCE ends sessions still connected to a database, which would otherwise make the drop
        // fail. IF EXISTS covers names recorded before a creation that failed.
        if (admin.open())
            for (const QString& name : names)
                QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(FSeedName + QStringLiteral("_drop"));
    }
}

std::shared_ptr<IApplicationServer> TServerTest::Open()
{
    return TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), FLogin);
}

// A failure returns only from this method: the test is marked failed, but the caller carries on
// with its next statement unless it checks.
void TServerTest::Exec(const QString& sql)
{
    QSqlQuery q(FSeed);
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

bool TServerTest::ExecElsewhere(const QString& sql)
{
    QProcess p;
    if (GetParam() == TTestEngine::SQLite) {
        // With -bail the first error ends sqlite3 with a non-zero code. The timeout makes it wait
        // up to 5000 ms for a lock held by another connection instead of failing immediately.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), FLogin.Alias});
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // psql reads the password from this variable, so it has no need to prompt for it.
        env.insert(QStringLiteral("PGPASSWORD"), FPg.Password);
        p.setProcessEnvironment(env);
        const QString psql = FPg.Bin.isEmpty() ? QStringLiteral("psql") : FPg.Bin + QStringLiteral("/psql");
        // -X ignores any personal psqlrc, and ON_ERROR_STOP makes a failed statement show in the
        // exit code, which is 0 otherwise.
        p.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                       QStringLiteral("-h"), FPg.Host, QStringLiteral("-p"), FPg.Port, QStringLiteral("-U"), FPg.User,
                       QStringLiteral("-d"), FDbName});
    }
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "could not start the other process: " << p.errorString().toStdString();
        return false;
    }
    // The semicolon is added here, so callers pass the statement without one. Closing the channel
    // signals the end of input; without it the client would keep waiting until the time limit
    // below.
    p.write((sql + QStringLiteral(";\n")).toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << sql.toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// No row counts as a failure and gives an invalid QVariant, which toInt turns into 0. A row
// holding NULL passes without failure, as with MAX over an empty table.
QVariant TServerTest::Scalar(const QString& sql)
{
    QSqlQuery q(FSeed);
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return QVariant();
    }
    return q.value(0);
}

// The rows give values by position, so they depend on the column order of the schema. They include
// edge cases on purpose: group 2 exists under companies 1, 0 and -3, and one code is a single
// letter.
void TServerTest::SeedLookups()
{
    const QString site50 = Site50();
    Exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo'), (0, 2, 'Grupo empresa cero'), (-3, 2, 'Grupo negativo')"));
    Exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, '%1')").arg(site50));
    Exec(QStringLiteral("INSERT INTO NM_MODDI VALUES (1, 'NOCTUR', 'Jornada nocturna'), (1, 'A', 'Una letra')"));
    Exec(QStringLiteral("INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio de alimentación')"));
    Exec(QStringLiteral("INSERT INTO GN_PAISE VALUES (169, 'Colombia')"));
    Exec(QStringLiteral("INSERT INTO GN_DIVIP VALUES (169, 5, 0, 'Antioquia'), (169, 5, 360, 'Itagüí'), (169, 76, 0, 'Valle del Cauca')"));
    // The paths contain a backslash, a space, a comma and double quotes. Each doubled backslash is
    // a C++ escape and reaches SQL as one.
    Exec(QStringLiteral("INSERT INTO GN_PROGR VALUES ('Dastemi', 'Grupos', 'nomina/Dastemi'), ('Folmaru', 'Sedes', 'C:\\Programas Teruvo\\Folmaru, v2.exe'),"
                        " ('Hulpera', 'Conceptos', 'nomina/\"Hulpera\"')"));
}

void TServerTest::EnsureCodes(int empr, int grun, int sede, const QString& codModd, int codConc)
{
    // Parameters name only codes of their company: the ones a test row uses are made when missing.
    const struct { const char* Table; const char* Column; QString Value; } codes[] = {
        {"NM_GRUNO", "COD_GRUN", QString::number(grun)}, {"NM_SEDES", "COD_SEDE", QString::number(sede)},
        {"NM_MODDI", "COD_MODD", u'\'' + QString(codModd).replace(u'\'', QStringLiteral("''")) + u'\''}, {"NM_CONCE", "COD_CONC", QString::number(codConc)}};
    // The first arg call fills %1 and %2 together, and the next two fill %3 and %4. Company 1 and
    // group 2 give INSERT INTO NM_GRUNO (COD_EMPR, COD_GRUN) SELECT 1, 2 unless that pair exists.
    // Values go in as SQL text, so codModd arrives already quoted, with inner quotes doubled.
    for (const auto& c : codes)
        Exec(QStringLiteral("INSERT INTO %1 (COD_EMPR, %2) SELECT %3, %4 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE COD_EMPR = %3 AND %2 = %4)")
                 .arg(QString::fromLatin1(c.Table), QString::fromLatin1(c.Column)).arg(empr).arg(c.Value));
}

int TServerTest::InsertPasal(int empr, int grun, int sede, const QString& fecNove, double valSubs, const QString& codModd)
{
    // The 110 must match the concept written into the INSERT below.
    EnsureCodes(empr, grun, sede, codModd, 110);
    QSqlQuery q(FSeed);
    q.prepare(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
                             " VAL_SRFA, VAL_NOVE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA)"
                             " VALUES ('ANA', '2021-01-28 10:11:12.345', 'A', ?, ?, ?, 'A', 'S', 'N', ?, ?, 110, ?, 7)"));
    // Values bind by position, following the column list rather than the parameter list: codModd
    // and valSubs come before fecNove.
    q.addBindValue(empr);
    q.addBindValue(grun);
    q.addBindValue(sede);
    q.addBindValue(codModd);
    q.addBindValue(valSubs);
    q.addBindValue(fecNove);
    if (!q.exec()) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return -1;
    }
    // The highest key is the new row's only while keys rise and nobody else inserts in between.
    return Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
}

TOwnPgCluster::TOwnPgCluster()
{
    // FDir is still empty here, so the destructor won't ask the script to stop anything.
    if (!FParent.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return;
    }
    // The postgres user must reach the cluster's folder inside ours.
    QFile::setPermissions(FParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    // Set before the script runs, so a start that fails halfway is still followed by a stop in the
    // destructor.
    FDir = FParent.filePath(QStringLiteral("pg"));
    QProcess start;
    start.start(QStringLiteral("bash"), {QStringLiteral(NMPASAL_SOURCE_DIR "/scripts/pg-test-cluster.sh"),
                                         QStringLiteral("start"), FDir});
    if (!start.waitForFinished(120000) || start.exitCode() != 0) {
        FError = QString::fromUtf8(start.readAllStandardError());
        return;
    }
    // The script prints lines such as export NMPASAL_PG_PORT=5433, stored as name and value. Only
    // the first equals sign splits, so a value a=b stays whole; lines without one are ignored.
    for (const QString& line : QString::fromUtf8(start.readAllStandardOutput()).split(u'\n')) {
        const QString l = line.trimmed().remove(QStringLiteral("export "));
        if (l.contains(u'='))
            FVars.insert(l.section(u'=', 0, 0), l.section(u'=', 1));
    }
    FStarted = true;
}

// The body runs before FParent is destroyed, so the stop comes before the temporary folder is
// deleted.
TOwnPgCluster::~TOwnPgCluster()
{
    if (!FDir.isEmpty())
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral(NMPASAL_SOURCE_DIR "/scripts/pg-test-cluster.sh"),
                                                   QStringLiteral("stop"), FDir});
}

// Server is split at the colon, so localhost:5433 gives host localhost and port 5433; the host
// itself can't contain a colon. Failures are reported without stopping, so each failing statement
// shows up.
void PrepareSuiteDatabase(const TServerLogin& login, const QStringList& statements)
{
    // The address of the login makes the connection name distinct among logins alive at the same
    // time.
    const QString name = QStringLiteral("prepare_%1").arg(quintptr(&login));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(login.Server.section(u':', 0, 0));
        db.setPort(login.Server.section(u':', 1).toInt());
        db.setDatabaseName(login.Alias);
        db.setUserName(login.User);
        db.setPassword(login.Password);
        if (!db.open())
            ADD_FAILURE() << db.lastError().text().toStdString();
        else
            Brevalo::MigrateDatabase(db);
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Meaningful only once Started() is true; before that the values are empty and the server is just
// a colon.
TServerLogin TOwnPgCluster::Login() const
{
    return TServerLogin{QStringLiteral("postgresql"), FVars.value(QStringLiteral("NMPASAL_PG_DATABASE")),
                        FVars.value(QStringLiteral("NMPASAL_PG_HOST")) + u':' + FVars.value(QStringLiteral("NMPASAL_PG_PORT")),
                        FVars.value(QStringLiteral("NMPASAL_PG_USER")), FVars.value(QStringLiteral("NMPASAL_PG_PASSWORD"))};
}

// PostgreSQL refuses to run as root, so when an account is named the command is prefixed with
// runuser -u account --.
int TOwnPgCluster::PgCtl(const QStringList& args) const
{
    QStringList cmd;
    if (!FVars.value(QStringLiteral("NMPASAL_PG_RUNAS")).isEmpty())
        cmd << QStringLiteral("runuser") << QStringLiteral("-u") << FVars.value(QStringLiteral("NMPASAL_PG_RUNAS")) << QStringLiteral("--");
    cmd << FVars.value(QStringLiteral("NMPASAL_PG_BIN")) + QStringLiteral("/pg_ctl") << QStringLiteral("-D")
        << FVars.value(QStringLiteral("NMPASAL_PG_DATA")) << args;
    QProcess p;
    // start takes the list by reference, so it sees it after takeFirst has removed the program
    // name, leaving only the arguments.
    p.start(cmd.takeFirst(), cmd);
    p.waitForFinished(60000);
    return p.exitCode();
}

// Fast mode disconnects clients and rolls back their open transactions; -w returns once the server
// is down.
bool TOwnPgCluster::Stop() { return PgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}) == 0; }

// -W returns without waiting, so true means the stop was requested, not that the server has ended.
bool TOwnPgCluster::BeginSmartStop()
{
    return PgCtl({QStringLiteral("-m"), QStringLiteral("smart"), QStringLiteral("-W"), QStringLiteral("stop")}) == 0;
}

// Uses the same data folder, so what was committed before a stop is there again. -w waits until
// the server accepts connections.
bool TOwnPgCluster::Start()
{
    return PgCtl({QStringLiteral("-l"), FDir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")}) == 0;
}
