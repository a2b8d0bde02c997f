// The data module's datasets against the real application server, on SQLite and PostgreSQL.
#include "fixtures/ServerFixture.h"
#include "fixtures/ModuleClient.h"
#include "server/DemoData.h"
#include "server/PasalRecord.h"
#include "platform/sysutils/DateUtils.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Drives the client's data module through a real server and then reads the database directly to
// see what was stored. The path under test is the same throughout: Post puts a record into the
// dataset's change log, ApplyUpdates sends the log, and ChangeCount tells what is still unsaved.
// The DataModule tests run on seeded companies, while the two tests at the end build their own
// database because they stop its server or fill its disk. A failed save must leave both the log
// and the typed values as they were.
class DataModule : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // checked here before seeding a database that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        SeedCompanies(TCompanies::First);
    }
};

TEST_P(DataModule, StatementsAndCommandTextOfTheLayout)
{
    TModuleClient c(Login());
    auto& d = c.D();
    EXPECT_EQ(d.QryNmPasal->CommandText, QStringLiteral("SELECT * FROM NM_PASAL\r\n"));
    EXPECT_EQ(d.QryGnDpto->CommandText,
              QStringLiteral("SELECT COD_PAIS, COD_MPIO, NOM_MPIO\r\nFROM GN_DIVIP\r\nWHERE COD_MPIO = 0\r\n"
                             "AND COD_DPTO = :P_COD_DPTO\r\nAND COD_PAIS = :P_COD_PAIS\r\n"));
    // The same statement seen as lines: the closing CR LF of the command text does not count as a
    // sixth line.
    EXPECT_EQ(d.QryGnDpto->SQL().Count(), 5);
    for (auto* ds : {d.QryNmPasal, d.QryNmGruno, d.QryNmSedes, d.QryNmModdi, d.QryNmConce})
        EXPECT_EQ(ds->Filter(), QStringLiteral("COD_EMPR > 0")) << ds->Name().toStdString();
    for (auto* ds : {d.QryGnPais, d.QryGnDpto, d.QryGnMpio})
        EXPECT_TRUE(ds->Filter().isEmpty());
    for (auto* ds : d.DataSets())
        for (int i = 0; i < ds->Params().Count(); ++i)
            EXPECT_EQ(ds->Params()[i].ParamType(), ptInput);
    // Every dataset the layout creates is connected, a lookup added there too.
    ASSERT_NE(d.QryNmPasal->RemoteServer(), nullptr);
    // Counts the datasets the module owns by walking its components, independently of DataSets().
    // A dataset that is created but left out of that list makes the two totals differ.
    int datasets = 0;
    for (int i = 0; i < d.ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<SClientDataSet*>(d.Components(i))) {
            EXPECT_EQ(ds->RemoteServer(), d.QryNmPasal->RemoteServer()) << ds->Name().toStdString();
            ++datasets;
        }
    EXPECT_EQ(int(d.DataSets().size()), datasets);
}

TEST_P(DataModule, EveryLookupQueryResolvesItsCode)
{
    TModuleClient c(Login());
    auto& d = c.D();
    // One lookup: Ds is opened with Params, then the Name field must read Expected.
    struct Case {
        SClientDataSet* Ds;
        std::vector<std::pair<const char*, Variant>> Params;
        TField* Name;
        QString Expected;
    };
    // Some codes are asked twice under another parent. Group 2 is "Operativo" in company 1 and
    // "Grupo empresa cero" in company 0, so a query that ignored its company could not satisfy
    // both rows. Department 5 is likewise asked with country 169 and with country 0.
    const std::vector<Case> cases = {
        {d.QryNmGruno, {{"P_COD_EMPR", Variant(1)}, {"P_COD_GRUN", Variant(2)}}, d.QryNmGrunoNOM_GRUN, u"Operativo"_s},
        {d.QryNmGruno,
         {{"P_COD_EMPR", Variant(0)}, {"P_COD_GRUN", Variant(2)}},
         d.QryNmGrunoNOM_GRUN,
         u"Grupo empresa cero"_s},
        // The site code travels as text although it is declared an integer.
        {d.QryNmSedes,
         {{"P_COD_EMPR", Variant(1)}, {"P_COD_SEDE", Variant(QStringLiteral("3"))}},
         d.QryNmSedesNOM_SEDE,
         TServerTest::Site50()},
        {d.QryNmSedes,
         {{"P_COD_EMPR", Variant(2)}, {"P_COD_SEDE", Variant(QStringLiteral("3"))}},
         d.QryNmSedesNOM_SEDE,
         u""_s},
        {d.QryNmModdi,
         {{"P_COD_EMPR", Variant(1)}, {"P_COD_MODD", Variant(QStringLiteral("NOCTUR"))}},
         d.QryNmModdiNOM_MODD,
         u"Jornada nocturna"_s},
        {d.QryNmConce,
         {{"P_COD_EMPR", Variant(1)}, {"P_COD_CONC", Variant(110)}},
         d.QryNmConceNOM_CONC,
         u"Subsidio de alimentación"_s},
        {d.QryGnPais, {{"P_COD_PAIS", Variant(169)}}, d.QryGnPaisNOM_PAIS, u"Colombia"_s},
        {d.QryGnDpto, {{"P_COD_DPTO", Variant(5)}, {"P_COD_PAIS", Variant(169)}}, d.QryGnDptoNOM_MPIO, u"Antioquia"_s},
        {d.QryGnDpto, {{"P_COD_DPTO", Variant(5)}, {"P_COD_PAIS", Variant(0)}}, d.QryGnDptoNOM_MPIO, u""_s},
        {d.QryGnMpio,
         {{"P_COD_MPIO", Variant(360)}, {"P_COD_DPTO", Variant(5)}, {"P_COD_PAIS", Variant(169)}},
         d.QryGnMpioNOM_MPIO,
         u"Itagüí"_s},
    };
    for (const Case& k : cases) {
        // Cases share datasets, so the previous one is closed first; the Open below then runs with
        // this case's parameters.
        k.Ds->Close();
        for (const auto& [name, value] : k.Params)
            k.Ds->Params().ParamByName(QString::fromLatin1(name)).SetAsVariant(value);
        k.Ds->Open();
        EXPECT_EQ(k.Name->AsString(), k.Expected) << k.Ds->Name().toStdString();
    }
    EXPECT_EQ(TServerTest::Site50().size(), 50) << "the server keeps the whole site name";
}

TEST_P(DataModule, ParameterDatasetFetchesEveryRowWithItsFields)
{
    // Companies 1, 0 and -3: applied as a filter, "COD_EMPR > 0" would leave one of these three
    // records.
    InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500.5, QStringLiteral("NOCTUR"));
    InsertPasal(0, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 100);
    InsertPasal(-3, 2, 3, QStringLiteral("2021-04-01 00:00:00"), 200);
    TModuleClient c(Login());
    auto& d = c.D();
    d.QryNmPasal->Open();
    EXPECT_EQ(d.QryNmPasal->RecordCount(), 3) << "the filter text excludes nothing";
    ASSERT_EQ(d.QryNmPasal->FieldCount(), Brevalo::kPasalRecord.Count());
    QList<int> companies;
    for (d.QryNmPasal->First(); !d.QryNmPasal->Eof(); d.QryNmPasal->Next())
        companies << d.QryNmPasalCOD_EMPR->AsInteger();
    // The server's row order is not part of what is tested, so the codes are sorted before the
    // comparison.
    std::sort(companies.begin(), companies.end());
    EXPECT_EQ(companies, (QList<int>{-3, 0, 1}));
    // The loop above ended past the last record; the field checks below need the cursor on company
    // 1.
    ASSERT_TRUE(d.QryNmPasal->Locate(QStringLiteral("COD_EMPR"), Variant(1), 0));
    EXPECT_EQ(d.QryNmPasalCOD_MODD->AsString(), QStringLiteral("NOCTUR"));
    EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("ANA"));
    EXPECT_EQ(d.QryNmPasalACT_ESTA->AsString(), QStringLiteral("A"));
    // Compared down to the millisecond, so a date and time that lost its fraction on the way would
    // fail.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), d.QryNmPasalACT_HORA->AsDateTime()),
              QStringLiteral("2021-01-28 10:11:12.345"));
    EXPECT_EQ(d.QryNmPasalRMT_PASA->AsInteger(), 7);
    EXPECT_EQ(d.QryNmPasalDtfNmbEmpresa->AsString(), QStringLiteral("Alimentos del Valle S.A."));
    EXPECT_DOUBLE_EQ(d.QryNmPasalVAL_SUBS->AsFloat(), 4500.5);
}

TEST_P(DataModule, InsertReachesTheServerWithRmtPasaNull)
{
    TModuleClient c(Login());
    auto& d = c.D();
    d.QryNmPasal->Open();
    // RMT_PASA is not assigned below, and the query after the save checks that it arrives as NULL
    // and not as 0.
    d.QryNmPasal->Insert();
    d.QryNmPasalCOD_EMPR->SetAsInteger(1);
    d.QryNmPasalCOD_GRUN->SetAsInteger(2);
    d.QryNmPasalCOD_SEDE->SetAsInteger(3);
    d.QryNmPasalCOD_MODD->SetAsString(QStringLiteral("NOCTURNA"));  // cut to its six characters
    d.QryNmPasalVAL_SUBS->SetAsFloat(3200);
    d.QryNmPasalCOD_CONC->SetAsInteger(110);
    d.QryNmPasalACT_ESTA->SetAsString(QStringLiteral("A"));
    d.QryNmPasalFEC_NOVE->SetAsDateTime(EncodeDate(2021, 5, 1));
    d.QryNmPasal->Post();
    EXPECT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), 0);
    // One count covers both facts: the row is found only if RMT_PASA is NULL and the modality was
    // stored as "NOCTUR".
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE RMT_PASA IS NULL AND COD_MODD = 'NOCTUR'")).toInt(),
        1);

    // The generated key came back, so the same record can be changed again right away.
    d.QryNmPasal->Edit();
    d.QryNmPasalVAL_SUBS->SetAsFloat(3300);
    d.QryNmPasal->Post();
    EXPECT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 3300.0);
    // Still a single row: the second save updated the record and did not insert another.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
}

TEST_P(DataModule, SecondEditorOfTheSameRecordIsRefusedAndKeepsItsChange)
{
    InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 1000);
    // Both clients load the record at 1000 before either saves, so b goes on working from values
    // that a is about to replace.
    TModuleClient a(Login()), b(Login());
    a.D().QryNmPasal->Open();
    b.D().QryNmPasal->Open();

    a.D().QryNmPasal->Edit();
    a.D().QryNmPasalVAL_SUBS->SetAsFloat(1111);
    a.D().QryNmPasal->Post();
    // The database now holds 1111, while b's copy still starts from 1000.
    EXPECT_EQ(a.D().QryNmPasal->ApplyUpdates(0), 0);

    b.D().QryNmPasal->Edit();
    b.D().QryNmPasalVAL_SUBS->SetAsFloat(2222);
    b.D().QryNmPasal->Post();
    try {
        b.D().QryNmPasal->ApplyUpdates(0);
        // FAIL also leaves the test, since the checks below make sense only after a refusal.
        FAIL() << "the second apply was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("otro usuario"))) << e.Message().toStdString();
    }
    // The refused change stays pending, so the user can decide what to do with it.
    EXPECT_EQ(b.D().QryNmPasal->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(b.D().QryNmPasalVAL_SUBS->AsFloat(), 2222) << "what the user typed is still there";
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 1111.0) << "nothing overwritten";

    // The same for a delete of a record the other user changed.
    b.D().QryNmPasal->CancelUpdates();
    // The cancel above took the refused edit out of the log, which leaves this delete as the only
    // pending change. It still rests on the record as b first fetched it, so it must be refused
    // too.
    b.D().QryNmPasal->Delete();
    EXPECT_THROW(b.D().QryNmPasal->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(b.D().QryNmPasal->ChangeCount(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);

    // After fetching again the change goes through.
    b.D().QryNmPasal->CancelUpdates();
    // The pending delete was dropped first; fetching again brings 1111, and the new edit starts
    // from what is really stored.
    b.D().QryNmPasal->Refresh();
    b.D().QryNmPasal->Edit();
    b.D().QryNmPasalVAL_SUBS->SetAsFloat(2222);
    b.D().QryNmPasal->Post();
    EXPECT_EQ(b.D().QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 2222.0);
}

// The TEST_P bodies run only for the parameters they are instantiated with.
NMPASAL_BOTH_ENGINES(DataModule);

}  // namespace

namespace {

// The server stopped in the middle of a session: a clear error, the change log intact, and the
// same save going through once it is back.
TEST(DataModuleOutage, ChangeLogSurvivesAStoppedServer)
{
    NMPASAL_REQUIRE_PG(TPgEnv::FromEnvironment());
    // The test stops and restarts the database server, so it uses a cluster of its own.
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();
    // The rows behind the codes used below: group 2, site 3 and concept 110. The modality is left
    // unset, so it needs none.
    PrepareSuiteDatabase(cluster.Login(),
                         {QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"),
                          QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"),
                          QStringLiteral("INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio')")});
    TModuleClient c(cluster.Login());
    auto& d = c.D();
    d.QryNmPasal->Open();
    d.QryNmPasal->Insert();
    d.QryNmPasalCOD_EMPR->SetAsInteger(1);
    d.QryNmPasalCOD_GRUN->SetAsInteger(2);
    d.QryNmPasalCOD_SEDE->SetAsInteger(3);
    d.QryNmPasalFEC_NOVE->SetAsDateTime(EncodeDate(2024, 1, 1));
    d.QryNmPasalVAL_SUBS->SetAsFloat(321.5);
    d.QryNmPasalCOD_CONC->SetAsInteger(110);
    // Posted while the server still runs; from here on the record exists only in the client's
    // change log.
    d.QryNmPasal->Post();

    ASSERT_TRUE(cluster.Stop());
    try {
        d.QryNmPasal->ApplyUpdates(0);
        // ADD_FAILURE lets the test go on, so the state of the log is still reported after a
        // wrongly accepted save.
        ADD_FAILURE() << "the save was taken with the server stopped";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(d.QryNmPasalVAL_SUBS->AsFloat(), 321.5);

    ASSERT_TRUE(cluster.Start());
    // The same client and the same log as before the stop: the test does not log in or enter the
    // record again.
    EXPECT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), 0);
    // Reopening reads the table from the server. One record means the save arrived, and that the
    // failed attempt did not leave a second copy.
    d.QryNmPasal->Close();
    d.QryNmPasal->Open();
    EXPECT_EQ(d.QryNmPasal->RecordCount(), 1);
}

}  // namespace

// A disk that fills up at the commit fails the whole save: the clerk is told once, not once per
// record, and every record stays to be saved once there is room.
TEST(DataModuleDiskFull, TheFullDiskIsSaidOncePerSave)
{
    // Mounting needs root, and even root may be refused, as in a container; both cases skip the
    // test instead of failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "sin permiso para montar un disco pequeño (tmpfs)";
    QTemporaryDir dir;
    const QString disk = dir.filePath(u"disco"_s);
    QDir().mkpath(disk);
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, disk}) != 0)
        GTEST_SKIP() << "no se pudo montar un disco pequeño (tmpfs)";
    // Locals are destroyed in reverse order: the client declared below goes first, then this
    // unmounts, and only then does the temporary directory remove itself. The -l option detaches
    // the disk even if something still holds a file on it.
    struct TUnmount {
        QString Path;
        ~TUnmount() { QProcess::execute(u"umount"_s, {u"-l"_s, Path}); }
    } unmount{disk};
    const QString file = QDir(disk).filePath(u"llena.db"_s);
    const auto demo = Brevalo::CreateDemoDatabase(file, 0, u"clave de la prueba"_s);
    const TServerLogin login{u"sqlite"_s, file, QString(), demo.UserCode, demo.Password};
    TModuleClient c(login);
    auto& d = c.D();
    d.QryNmPasal->Open();
    constexpr int kRecords = 40;
    for (int i = 0; i < kRecords; ++i) {
        d.QryNmPasal->Insert();
        d.QryNmPasalCOD_EMPR->SetAsInteger(1);
        d.QryNmPasalCOD_GRUN->SetAsInteger(1);
        d.QryNmPasalCOD_SEDE->SetAsInteger(1);
        d.QryNmPasalCOD_MODD->SetAsString(u"DIURNA"_s);
        d.QryNmPasalVAL_SUBS->SetAsFloat(3000 + i);
        d.QryNmPasalCOD_CONC->SetAsInteger(110);
        d.QryNmPasalACT_ESTA->SetAsString(u"A"_s);
        // TDateTime counts in days, so record i falls i days after 1 January 2030 and no two
        // records share a date.
        d.QryNmPasalFEC_NOVE->SetAsDateTime(TDateTime(EncodeDate(2030, 1, 1).Value + i));
        d.QryNmPasal->Post();
    }
    // What is left of the disk goes to a filler; the records' pages wait in memory for the commit.
    const QString filler = QDir(disk).filePath(u"relleno"_s);
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Flushing after each block hands it to the system at once, so a full disk ends the loop
        // instead of going unnoticed in QFile's buffer. With 1 MiB in all, it ends after at most
        // 256 blocks of 4096 bytes.
        while (f.write(block) == block.size() && f.flush()) {}
    }
    // Stays empty if the save is wrongly accepted, and the count of 1 below then fails.
    QString message;
    try {
        d.QryNmPasal->ApplyUpdates(0);
    } catch (const EDatabaseError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message.count(u"No queda espacio en el disco"_s), 1) << message.toStdString();
    // None of the 40 records may leave the log, since the commit failed for all of them together.
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), kRecords);

    // Deleting the filler makes room, and the second apply sends the same 40 records without
    // entering them again.
    QFile::remove(filler);
    EXPECT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), 0);
}
