// The rules every stored parameter keeps, on both engines: checked by the server with the clerk's
// words, held by the database whoever writes; the migration that brings them to older databases;
// and the opening that writes nothing before the login.
#include "fixtures/Deltas.h"
#include "DemoData.h"
#include "Schema.h"
#include "Users.h"
#include "db/ClientDataSet.h"
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

class ConstraintTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        EnsureCodes(0, 7, 3, QStringLiteral("NOCTUR"), 110);  // group 7 is company 0's only
        FExisting = InsertPasal(1, 2, 3, QStringLiteral("2027-03-01 00:00:00.000"), 100, QStringLiteral("NOCTUR"));
    }
    int FExisting = 0;
};
NMPASAL_BOTH_ENGINES(ConstraintTest);

TEST_P(ConstraintTest, EachRuleIsRefusedWithItsMessageAndNothingIsStored)
{
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    struct TCase {
        const char* Column;
        Variant Value;
        const char16_t* Message;
    };
    const TCase cases[] = {
        {"COD_GRUN", Variant::Null(), u"Falta el grupo de nómina"},
        {"COD_SEDE", Variant::Null(), u"Falta la sede"},
        {"FEC_NOVE", Variant::Null(), u"Falta la fecha de novedad"},
        {"COD_GRUN", Variant(int16_t(1000)), u"El grupo de nómina 1000 no existe en la empresa 1"},
        {"COD_GRUN", Variant(int16_t(7)), u"El grupo de nómina 7 no existe en la empresa 1"},
        {"COD_SEDE", Variant(int16_t(77)), u"La sede 77 no existe en la empresa 1"},
        {"COD_MODD", Variant(QStringLiteral("XX")), u"La modalidad de día «XX» no existe en la empresa 1"},
        {"COD_CONC", Variant(int16_t(5)), u"El concepto 5 no existe en la empresa 1"},
        {"FEC_NOVE", Variant(EncodeDate(2027, 3, 1)),
         u"Ya existe un parámetro para la empresa 1, el grupo de nómina 2, la sede 3 y la fecha 01/03/2027"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Message).toStdString());
        TDeltaRow row = Insert(p, 1);
        row.NewValues[size_t(Col(p, c.Column))] = c.Value;
        const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {row}));
        ASSERT_EQ(r.ErrorCount, 1);
        EXPECT_EQ(r.Rows.at(0).Error.section(u'\n', 0, 0), QString::fromUtf16(c.Message));
    }
    // A change to the stored record is held to the same rules.
    const TApplyResult m = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                   DeltaOf(p, {Modify(p, 0, {{"COD_GRUN", Variant(int16_t(1000))}})}));
    ASSERT_EQ(m.ErrorCount, 1);
    EXPECT_EQ(m.Rows.at(0).Error, QStringLiteral("El grupo de nómina 1000 no existe en la empresa 1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COD_GRUN FROM NM_PASAL")).toInt(), 2);

    // What the rules leave alone: residence codes of 0, no day modality, another date.
    TDeltaRow ok = Insert(p, 2);
    for (const char* c : {"PAI_SREM", "DTO_SREM", "MPI_SREM"})
        ok.NewValues[size_t(Col(p, c))] = Variant(int16_t(0));
    ok.NewValues[size_t(Col(p, "COD_MODD"))] = Variant::Null();
    ok.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2027, 4, 1));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {ok}));
    EXPECT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

// The database holds the same rules against anyone who writes past the server.
TEST_P(ConstraintTest, TheDatabaseItselfRefusesWhatTheServerWould)
{
    if (!IsPg())
        Exec(QStringLiteral("PRAGMA foreign_keys = ON"));  // per connection on SQLite; the server sets it on its own
    const QString base =
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, COD_MODD, COD_CONC) VALUES ");
    const char* refused[] = {
        "(1, NULL, 3, '2027-05-01', NULL, NULL)",
        "(1, 2, NULL, '2027-05-01', NULL, NULL)",
        "(1, 2, 3, NULL, NULL, NULL)",
        "(1, 1000, 3, '2027-05-01', NULL, NULL)",
        "(1, 7, 3, '2027-05-01', NULL, NULL)",
        "(1, 2, 77, '2027-05-01', NULL, NULL)",
        "(1, 2, 3, '2027-05-01', 'XX', NULL)",
        "(1, 2, 3, '2027-05-01', NULL, 5)",
        "(1, 2, 3, '2027-03-01 00:00:00.000', NULL, NULL)",
        "(1, 2, 3, '2027-03-01 10:30:00.000', NULL, NULL)",  // the same day at another hour
    };
    for (const char* v : refused) {
        QSqlQuery q(FSeed);
        EXPECT_FALSE(q.exec(base + QString::fromLatin1(v))) << v;
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
}

// Through the client: the refusal reaches whoever saved, and the change stays to be mended.
TEST_P(ConstraintTest, ARefusedSaveKeepsTheChangeInTheLog)
{
    TDirectServer remote(Open());
    TClientDataSet d;
    d.SetRemoteServer(&remote);
    d.ProviderName = QStringLiteral("DtsPNmPasal");
    d.CommandText = kSelect;
    d.Open();
    d.Append();
    d.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
    d.FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(2);
    d.FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(3);
    d.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 3, 1));
    d.Post();
    try {
        d.ApplyUpdates(0);
        ADD_FAILURE() << "se grabó un duplicado";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            u"Ya existe un parámetro para la empresa 1, el grupo de nómina 2, la sede 3 y la fecha 01/03/2027"))
            << e.what();
    }
    EXPECT_EQ(d.ChangeCount(), 1);
    d.Edit();
    d.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 4, 1));
    d.Post();
    EXPECT_EQ(d.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

class MigrationTest : public TServerTest {
protected:
    // A database as version 1 left it, with parameter rows that break the new rules.
    QSqlDatabase OldDatabase(TServerLogin& login)
    {
        QSqlDatabase db = FreshDatabase(QStringLiteral("v1"), login);
        Brevalo::MigrateDatabase(db, 1);
        Run(db, QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"));
        Run(db, QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"));
        const char* rows[] = {
            "(1, 2, 3, '2027-03-01 00:00:00.000', 100)",
            "(1, 2, 3, '2027-03-01 00:00:00.000', 200)",  // the same key twice
            "(1, NULL, 3, '2027-04-01 00:00:00.000', 300)",
            "(1, 2, 9, '2027-05-01 00:00:00.000', 400)",  // a site company 1 does not have
            "(1, 2, 3, '2027-06-01 00:00:00.000', 500)",  // sound
        };
        for (const char* r : rows)
            Run(db,
                QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS) VALUES ")
                    + QString::fromLatin1(r));
        return db;
    }
    void Run(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    int Count(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
};
NMPASAL_BOTH_ENGINES(MigrationTest);

TEST_P(MigrationTest, StopsOnRowsThatBreakTheRulesListsThemAndChangesNothing)
{
    TServerLogin login;
    QSqlDatabase db = OldDatabase(login);
    try {
        Brevalo::MigrateDatabase(db);
        ADD_FAILURE() << "la migración siguió";
    } catch (const EDatabaseError& e) {
        const QString m = e.Message();
        EXPECT_TRUE(m.contains(u"No se cambió nada")) << e.what();
        EXPECT_TRUE(m.contains(u"registros 1, 2 (empresa 1, grupo de nómina 2, sede 3, fecha 01/03/2027): repetidos"))
            << e.what();
        EXPECT_TRUE(m.contains(
            u"registro 3 (empresa 1, grupo de nómina (vacío), sede 3, fecha 01/04/2027): falta el grupo de nómina"))
            << e.what();
        EXPECT_TRUE(m.contains(
            u"registro 4 (empresa 1, grupo de nómina 2, sede 9, fecha 01/05/2027): la sede 9 no existe en la empresa 1"))
            << e.what();
        EXPECT_FALSE(m.contains(u"registro 5")) << e.what();
    }
    EXPECT_EQ(Brevalo::SchemaVersion(db), 1);
    EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")), 5);
    QSqlQuery noTable(db);
    EXPECT_FALSE(noTable.exec(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")));

    // Mended, the same migration goes through and the keys go on from where they were.
    Run(db, QStringLiteral("DELETE FROM NM_PASAL WHERE IDE_PASA IN (2, 3, 4)"));
    Brevalo::MigrateDatabase(db);
    EXPECT_EQ(Brevalo::SchemaVersion(db), Brevalo::CurrentSchemaVersion());
    EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")), 2);
    Run(db,
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE) VALUES (1, 2, 3, '2027-07-01')"));
    EXPECT_EQ(Count(db, QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")), 6);
    QSqlQuery dup(db);
    EXPECT_FALSE(dup.exec(QStringLiteral(
        "INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE) VALUES (1, 2, 3, '2027-07-01')")));
}

// The server on an old database with rows that break the rules: the clerk reads the same list.
TEST_P(MigrationTest, OpeningAnOldDatabaseShowsTheRowsToMend)
{
    TServerLogin login;
    QSqlDatabase db = OldDatabase(login);
    if (!IsPg())
        Brevalo::AddUser(
            db, Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Prueba"), 1, QStringLiteral("A")},
            QString::fromLatin1(kPassword), 1000);
    try {
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
        ADD_FAILURE() << "se abrió";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"registros 1, 2 (empresa 1")) << e.what();
    }
    EXPECT_EQ(Brevalo::SchemaVersion(db), 1);
}

// The demo data keeps every rule (it is made under them).
TEST(DemoData, KeepsTheRules)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.db"));
    const auto r = Brevalo::CreateDemoDatabase(file, 2000, QStringLiteral("clave de demostración"));
    EXPECT_EQ(r.Records, 2000);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-rules"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA foreign_key_check")));
    EXPECT_FALSE(q.next()) << "a parameter names a code its company does not have";
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2000);
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo-rules"));
}

// Nothing is written to a file before the login is checked; only the demo program makes one.
class OpeningTest : public TServerTest {
protected:
    static QByteArray Hash(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }
    QString OpenError(const TServerLogin& login)
    {
        try {
            TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID),
                                    login);
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return QString();
    }
};
INSTANTIATE_TEST_SUITE_P(Engines, OpeningTest, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(OpeningTest, EmptyAndForeignFilesAreRefusedAndLeftAsTheyWere)
{
    const QString foreignDb = FDir.filePath(QStringLiteral("ajena.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ajena"));
        db.setDatabaseName(foreignDb);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE CLIENTES (ID INTEGER, NOMBRE TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ajena"));
    struct TFile {
        const char* Name;
        QByteArray Bytes;
    };
    const TFile files[] = {{"vacio.db", QByteArray()},
                           {"texto.db", QByteArray("Nombre;Valor\nuno;1\n")},
                           {"basura.db", QByteArray(4096, 'x')}};
    QStringList paths{foreignDb};
    for (const TFile& f : files) {
        QFile out(FDir.filePath(QString::fromLatin1(f.Name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.Bytes);
        paths << out.fileName();
    }
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = Hash(path);
        const qint64 size = QFileInfo(path).size();
        TServerLogin login = Login();
        login.Alias = path;
        EXPECT_EQ(OpenError(login), QStringLiteral("El archivo «%1» no es una base de datos de Teruvo").arg(path));
        EXPECT_EQ(Hash(path), before);
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
    }
}

TEST_P(OpeningTest, AWrongLoginLeavesAnOldDatabaseUntouchedAndTheRightOneMigratesIt)
{
    TServerLogin login;
    QSqlDatabase db = FreshDatabase(QStringLiteral("v1"), login);
    Brevalo::MigrateDatabase(db, 1);
    Brevalo::AddUser(db,
                     Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Prueba"), 1, QStringLiteral("A")},
                     QString::fromLatin1(kPassword), 1000);
    db.close();
    const QByteArray before = Hash(login.Alias);
    TServerLogin wrong = login;
    wrong.Password = QStringLiteral("otra");
    EXPECT_EQ(OpenError(wrong), Brevalo::WrongLoginMessage());
    EXPECT_EQ(Hash(login.Alias), before);
    EXPECT_FALSE(QFile::exists(login.Alias + QStringLiteral("-wal")));

    EXPECT_EQ(OpenError(login), QString());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(Brevalo::SchemaVersion(db), Brevalo::CurrentSchemaVersion());
}

// The demo on PostgreSQL: the same data as on SQLite, and its user logs in with a clerk's role
// and saves a record.
TEST(DemoData, OnPostgreSqlTheDemoUserOpensAndSaves)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    Brevalo::TPgDemoTarget target;
    target.Host = env.Host;
    target.Port = env.Port.toInt();
    target.Database = QStringLiteral("nmpasal_demo_%1").arg(QCoreApplication::applicationPid());
    target.Admin = env.User;
    target.AdminPassword = env.Password;
    const auto r = Brevalo::CreatePgDemoDatabase(target, 90, QString());
    EXPECT_TRUE(r.PasswordGenerated);
    try {
        Brevalo::CreatePgDemoDatabase(target, 90, QString());
        ADD_FAILURE() << "se sobrescribió la demostración";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"ya tiene las tablas de Teruvo")) << e.what();
    }
    const TServerLogin login{QStringLiteral("postgresql"), target.Database, env.Host + u':' + env.Port, r.UserCode,
                             r.Password};
    {
        auto server = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                              QString::fromUtf16(kBrevaloServerGUID), login);
        EXPECT_EQ(server->Session().UserCode, QStringLiteral("DEMO"));
        auto count = [&](const char* sql) {
            return server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), TParams())
                .RowCount();
        };
        EXPECT_EQ(count("SELECT * FROM GN_EMPRE"), 3);
        EXPECT_EQ(count("SELECT * FROM NM_GRUNO"), 15);
        EXPECT_EQ(count("SELECT * FROM GN_DIVIP"), 25);
        const TDataPacket p = Fetch(*server);
        ASSERT_EQ(p.RowCount(), 90);
        TDeltaRow row = Modify(p, 0, {{"VAL_SUBS", Variant(4321.0)}});
        TDelta d = DeltaOf(p, {row});
        d.ChangeSetId = QStringLiteral("demo-change-1");
        const TApplyResult a = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d);
        EXPECT_EQ(a.ErrorCount, 0) << (a.Rows.empty() ? std::string() : a.Rows[0].Error.toStdString());
        EXPECT_EQ(count("SELECT * FROM NM_PASAL WHERE VAL_SUBS = 4321"), 1);
        // The demo's records start without history; the database writes the clerk's change.
        const TDataPacket h =
            server->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                  QStringLiteral("SELECT COD_USUA, NOM_CAMP, ACC_AUDI FROM GN_AUDIT"), TParams());
        ASSERT_EQ(h.RowCount(), 1);
        EXPECT_EQ(h.Value(0, 0).AsString(), QStringLiteral("DEMO"));
        EXPECT_EQ(h.Value(0, 1).AsString(), QStringLiteral("VAL_SUBS"));
        EXPECT_EQ(h.Value(0, 2).AsString(), QStringLiteral("M"));
    }
    QSqlDatabase admin = env.AddDatabase(QStringLiteral("demo-drop"), env.Database);
    if (admin.open())
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(target.Database));
    admin.close();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo-drop"));
}
