// A large read handed over a part at a time: the same rows as the whole read, in the order asked
// for, counted with them, and as they were when the read began whatever is saved meanwhile.
#include "fixtures/Deltas.h"
#include "platform/db/ClientDataSet.h"
#include <QCoreApplication>

namespace {

const QString kCompanySelect = SqlLines({"SELECT * FROM NM_PASAL", "WHERE COD_EMPR = :P_LLAVE_EMPRESA"});
const QString kOrder = QStringLiteral("COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA");

TParams Company(int empr)
{
    TParams p;
    p.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(empr);
    return p;
}

std::vector<std::vector<Variant>> Values(const TDataPacket& p, const std::vector<TPackedRow>& rows)
{
    std::vector<std::vector<Variant>> out;
    for (const TPackedRow& r : rows)
        out.push_back(r.ToValues(p.Layout()));
    return out;
}

std::vector<std::vector<Variant>> Values(const TDataPacket& p)
{
    std::vector<TPackedRow> rows;
    for (int r = 0; r < p.RowCount(); ++r)
        rows.push_back(p.Row(r));
    return Values(p, rows);
}

class PartReadTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        SeedCompanies(TCompanies::Both);
        // Stored out of key order, with another company's rows between.
        for (const auto& [empr, grun, sede, day] : std::vector<std::tuple<int, int, int, int>>{{1, 2, 4, 3},
                                                                                               {1, 1, 3, 9},
                                                                                               {2, 1, 3, 1},
                                                                                               {1, 2, 3, 5},
                                                                                               {1, 1, 3, 2},
                                                                                               {1, 2, 4, 1},
                                                                                               {2, 2, 3, 4},
                                                                                               {1, 1, 4, 7},
                                                                                               {1, 2, 3, 1},
                                                                                               {1, 1, 3, 4}})
            InsertPasal(empr, grun, sede, QStringLiteral("2021-02-%1 00:00:00.000").arg(day, 2, 10, QChar(u'0')), 100);
    }

    // The company's rows as the whole read gives them, put in the key's order here.
    std::vector<std::vector<Variant>> WholeInKeyOrder(IAppServer& server, const TDataPacket& like)
    {
        const TDataPacket whole = server.AS_GetRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1));
        EXPECT_EQ(whole.Columns().size(), like.Columns().size());
        for (size_t c = 0; c < whole.Columns().size() && c < like.Columns().size(); ++c) {
            EXPECT_EQ(whole.Columns()[c].Name, like.Columns()[c].Name);
            EXPECT_EQ(whole.Columns()[c].DataType, like.Columns()[c].DataType) << c;
            EXPECT_EQ(whole.Columns()[c].Size, like.Columns()[c].Size) << c;
            EXPECT_EQ(whole.Columns()[c].Key, like.Columns()[c].Key) << c;
        }
        auto rows = Values(whole);
        std::vector<int> keys;
        for (const char* name : {"COD_EMPR", "COD_GRUN", "COD_SEDE", "FEC_NOVE", "IDE_PASA"})
            keys.push_back(whole.IndexOfColumn(QString::fromLatin1(name)));
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            for (int k : keys) {
                const double x = a[size_t(k)].AsFloat(), y = b[size_t(k)].AsFloat();
                if (x != y)
                    return x < y;
            }
            return false;
        });
        return rows;
    }
};

TEST_P(PartReadTest, PartsAddUpToTheWholeReadInKeyOrderWithTheirCount)
{
    auto server = Open();
    int handle = 0, total = 0;
    TDataPacket first =
        server->AS_OpenRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1), kOrder, 3, handle, total);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(total, 8);
    EXPECT_EQ(first.RowCount(), 3);
    std::vector<TPackedRow> rows = first.TakeRows();
    int calls = 0;
    while (server->AS_GetNextRecords(handle, 2, rows))
        ASSERT_LT(++calls, 10);
    EXPECT_EQ(calls, 2);  // 3 + 2 + 2, and the last call brings the eighth and says it was the end
    EXPECT_EQ(Values(first, rows), WholeInKeyOrder(*server, first));
    EXPECT_THROW(
        {
            try {
                server->AS_GetNextRecords(handle, 2, rows);
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("La lectura %1 de los registros ya terminó o no existe").arg(handle));
                throw;
            }
        },
        EDatabaseError);
}

TEST_P(PartReadTest, AReadThatFitsComesWholeWithoutAHandle)
{
    auto server = Open();
    int handle = -1, total = 0;
    const TDataPacket all =
        server->AS_OpenRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1), kOrder, 8, handle, total);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(all.RowCount(), 8);
    EXPECT_EQ(Values(all), WholeInKeyOrder(*server, all));
}

// Saved by another clerk and by this session while the read is open: the rest of it is what there
// was when it began, the save is not held up, and the next read sees the change.
TEST_P(PartReadTest, TheRestIsWhatThereWasWhenItBeganAndSavesGoOn)
{
    auto server = Open();
    int handle = 0, total = 0;
    TDataPacket first =
        server->AS_OpenRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1), kOrder, 2, handle, total);
    ASSERT_NE(handle, 0);
    const auto before = WholeInKeyOrder(*server, first);
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("DELETE FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_GRUN = 2")));

    // This session's own save of a row still to come.
    const TDataPacket now = server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1));
    ASSERT_EQ(now.RowCount(), 4);
    TDelta delta;
    delta.Columns = now.Columns();
    delta.ChangeSetId = QStringLiteral("9f1c2a70-0000-4000-8000-000000000001");
    delta.Rows.push_back(Modify(now, 0, {{"VAL_SUBS", Variant(555.0)}}));
    const TApplyResult saved = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), delta);
    ASSERT_EQ(saved.ErrorCount, 0) << (saved.Rows.empty() ? std::string() : saved.Rows[0].Error.toStdString());

    std::vector<TPackedRow> rows = first.TakeRows();
    while (server->AS_GetNextRecords(handle, 3, rows)) {}
    EXPECT_EQ(total, 8);
    EXPECT_EQ(Values(first, rows), before);
    const TDataPacket after = server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1));
    EXPECT_EQ(after.RowCount(), 4);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 555")).toInt(), 1);
}

// Closed before its end, read to its end, and opened again each time: every read starts afresh on
// the connection the previous one left, and goes a part at a time again.
TEST_P(PartReadTest, AClosedReadEndsAndTheNextBeginsAfresh)
{
    auto server = Open();
    for (int round = 0; round < 4; ++round) {
        int handle = 0, total = 0;
        TDataPacket first =
            server->AS_OpenRecords(QStringLiteral("DtsPNmPasal"), kCompanySelect, Company(1), kOrder, 3, handle, total);
        ASSERT_NE(handle, 0) << round;
        EXPECT_EQ(total, 8);
        std::vector<TPackedRow> rows = first.TakeRows();
        if (round == 0) {
            server->AS_CloseRecords(handle);
            EXPECT_THROW(server->AS_GetNextRecords(handle, 2, rows), EDatabaseError);
            continue;
        }
        while (server->AS_GetNextRecords(handle, 100, rows)) {}
        EXPECT_EQ(Values(first, rows), WholeInKeyOrder(*server, first));
    }
}

// The client dataset on a read a part at a time, against the same dataset reading whole.
class PartReadDataSetTest : public PartReadTest {
protected:
    std::unique_ptr<TClientDataSet> DataSet(int packetRecords, const char* index, const char* desc = "")
    {
        auto ds = std::make_unique<TClientDataSet>();
        ds->ProviderName = QStringLiteral("DtsPNmPasal");
        ds->CommandText = kCompanySelect;
        ds->Params().CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(1);
        ds->PacketRecords = packetRecords;
        ds->SetIndexFieldNames(QString::fromLatin1(index), QString::fromLatin1(desc));
        ds->SetRemoteServer(FConnection.get());
        return ds;
    }
    static int Id(TClientDataSet& ds) { return ds.FieldByName(QStringLiteral("IDE_PASA"))->AsInteger(); }
    static std::vector<int> Walk(TClientDataSet& ds)
    {
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids.push_back(Id(ds));
        return ids;
    }
    std::vector<int> Reference(const char* index, const char* desc = "")
    {
        auto whole = DataSet(-1, index, desc);
        whole->Open();
        return Walk(*whole);
    }
    static void Idle(TClientDataSet& ds)
    {
        for (int i = 0; i < 1000 && ds.FetchingRecords(); ++i)
            QCoreApplication::processEvents();
    }
    void SetUp() override
    {
        PartReadTest::SetUp();
        FServer = Open();
        FConnection = std::make_unique<TDirectServer>(FServer);
    }
    void TearDown() override
    {
        // Its sessions end before the test's database goes.
        FConnection.reset();
        FServer.reset();
        PartReadTest::TearDown();
    }
    std::shared_ptr<IApplicationServer> FServer;
    std::unique_ptr<TDirectServer> FConnection;
};

// In the order the server can read (the key's) and in one it cannot (a date from the latest down):
// the count from the start, and every record in the dataset's own order, whether walked before
// the rest came or after the idle time brought it.
TEST_P(PartReadDataSetTest, OpensOnItsFirstPacketAndShowsEveryRecordInItsOrder)
{
    const char* index = "COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA";
    for (const char* desc : {"", "FEC_NOVE"}) {
        SCOPED_TRACE(desc);
        const std::vector<int> expected = Reference(index, desc);
        ASSERT_EQ(expected.size(), 8u);
        for (const bool walkAtOnce : {true, false}) {
            auto ds = DataSet(3, index, desc);
            ds->Open();
            EXPECT_EQ(ds->RecordCount(), 8);
            EXPECT_EQ(ds->RecNo(), 1);
            if (!walkAtOnce)
                Idle(*ds);
            EXPECT_FALSE(walkAtOnce && *desc == 0 && !ds->FetchingRecords()) << "the first packet held everything";
            EXPECT_EQ(Walk(*ds), expected);
            EXPECT_FALSE(ds->FetchingRecords());
        }
    }
}

// A first packet of one record, the rest sorting in before it: the record shown first stays the
// current one, now in its place among all of them.
TEST_P(PartReadDataSetTest, RecordsArrivingOutOfOrderTakeTheirPlacesAndTheCurrentOneStays)
{
    const char* index = "COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA";
    const std::vector<int> expected = Reference(index, "FEC_NOVE");
    auto ds = DataSet(1, index, "FEC_NOVE");
    ds->Open();
    ASSERT_TRUE(ds->FetchingRecords());
    const int shown = Id(*ds);
    Idle(*ds);
    ASSERT_FALSE(ds->FetchingRecords());
    EXPECT_EQ(Id(*ds), shown);
    const auto at = std::find(expected.begin(), expected.end(), shown);
    ASSERT_NE(at, expected.end());
    EXPECT_EQ(ds->RecNo(), int(at - expected.begin()) + 1);
    EXPECT_NE(ds->RecNo(), 1) << "the case needs a first record that sorts later";
    EXPECT_EQ(Walk(*ds), expected);
}

// Searching, changing and saving need every record: a record not yet fetched is found, a change
// takes its place among all of them and is saved exactly once.
TEST_P(PartReadDataSetTest, SearchesAndSavesSeeEveryRecord)
{
    const char* index = "COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA";
    const std::vector<int> expected = Reference(index);
    auto ds = DataSet(2, index);
    ds->Open();
    ASSERT_TRUE(ds->FetchingRecords());
    ASSERT_TRUE(ds->Locate(QStringLiteral("IDE_PASA"), Variant(int32_t(expected.back())), TLocateOptions()));
    EXPECT_EQ(ds->RecNo(), 8);
    ds->Edit();
    ds->FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(1);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 8);
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(Id(*ds), expected.back());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_GRUN = 1")).toInt(), 5);
    ds->Close();
    ds->Open();
    EXPECT_EQ(Walk(*ds), Reference(index));
}

// Closing or refreshing before the rest came ends the server's read; the refresh shows what is
// stored now.
TEST_P(PartReadDataSetTest, ClosingOrRefreshingEndsTheReadOnTheServer)
{
    auto ds = DataSet(2, "COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA");
    ds->Open();
    ASSERT_TRUE(ds->FetchingRecords());
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("DELETE FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_GRUN = 2")));
    ds->Refresh();
    std::vector<TPackedRow> rows;
    EXPECT_THROW(FServer->AS_GetNextRecords(1, 10, rows), EDatabaseError);
    EXPECT_EQ(ds->RecordCount(), 4);
    EXPECT_EQ(Walk(*ds).size(), 4u);
    ds->Close();
    ds->Open();
    ASSERT_TRUE(ds->FetchingRecords());
    ds->Close();
    EXPECT_THROW(FServer->AS_GetNextRecords(3, 10, rows), EDatabaseError);
}

NMPASAL_BOTH_ENGINES(PartReadTest);
NMPASAL_BOTH_ENGINES(PartReadDataSetTest);

}  // namespace
