// Tests of applying change sets on both engines: rules, conflicts, history, exactly once.
#include "fixtures/ServerFixture.h"
#include "server/BrevaloDmr.h"
#include "platform/db/Params.h"
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <unistd.h>

#include "fixtures/Deltas.h"

class ApplyTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            EnsureCodes(1, 2, 3, QStringLiteral("NOCTUR"), 110);  // the codes Insert() names
    }
};
NMPASAL_BOTH_ENGINES(ApplyTest);

TEST_P(ApplyTest, InsertWithNullSequenceGetsItsKeyAndKeepsMilliseconds)
{
    auto server = Open();
    const TDataPacket empty = Fetch(*server);
    ASSERT_EQ(empty.RowCount(), 0);
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(empty, {Insert(empty, 41)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    ASSERT_EQ(r.Rows.size(), 1u);
    EXPECT_EQ(r.Rows[0].RecordId, 41);
    const auto& stored = r.Rows[0].StoredValues;
    ASSERT_EQ(int(stored.size()), empty.ColumnCount());
    const int key = stored[size_t(Col(empty, "IDE_PASA"))].AsInteger();
    EXPECT_GT(key, 0);
    EXPECT_TRUE(stored[size_t(Col(empty, "RMT_PASA"))].IsNull());

    const TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 1);
    EXPECT_EQ(p.Value(0, Col(p, "IDE_PASA")).AsInteger(), key);
    EXPECT_TRUE(p.Value(0, Col(p, "RMT_PASA")).IsNull());
    EXPECT_EQ(p.Value(0, Col(p, "ACT_HORA")).AsDateTime(), EncodeDateTime(2024, 3, 5, 14, 15, 16, 789));
    EXPECT_EQ(p.Value(0, Col(p, "FEC_NOVE")).AsDateTime(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(p.Value(0, Col(p, "COD_MODD")).AsString(), QStringLiteral("NOCTUR"));
    EXPECT_DOUBLE_EQ(p.Value(0, Col(p, "VAL_SUBS")).AsFloat(), 4321.25);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE RMT_PASA IS NULL")).toInt(), 1);
}

TEST_P(ApplyTest, ModifyAndDeleteTouchOnlyTheFetchedRow)
{
    // Two rows alike in all but the novelty date, which the unique key needs apart.
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-29 00:00:00.000"), 100);
    auto server = Open();
    TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 2);
    TApplyResult r = server->AS_ApplyUpdates(
        QStringLiteral("DtsPNmPasal"),
        DeltaOf(p, {Modify(p, 0, {{"VAL_SUBS", Variant(250.75)}, {"ACT_ESTA", Variant(QStringLiteral("M"))}})}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 250.75")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 100")).toInt(), 1);

    p = Fetch(*server);
    const int keyCol = Col(p, "IDE_PASA");
    const int victim = p.Value(1, keyCol).AsInteger();
    r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Delete(p, 1)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE IDE_PASA = %1").arg(victim)).toInt(), 0);
}

TEST_P(ApplyTest, SecondUserEditingTheSameRecordIsRefusedAndNothingIsOverwritten)
{
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    auto first = Open();
    auto second = Open();
    const TDataPacket p1 = Fetch(*first);
    const TDataPacket p2 = Fetch(*second);

    TApplyResult r = first->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                            DeltaOf(p1, {Modify(p1, 0, {{"VAL_SUBS", Variant(111.0)}})}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();

    for (const TDeltaRow& change : {Modify(p2, 0, {{"VAL_SUBS", Variant(222.0)}}, 7), Delete(p2, 0, 7)}) {
        r = second->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p2, {change}));
        ASSERT_EQ(r.ErrorCount, 1);
        ASSERT_EQ(r.Rows.size(), 1u);
        EXPECT_EQ(r.Rows[0].RecordId, 7);
        const QString& msg = r.Rows[0].Error;
        EXPECT_TRUE(msg.contains(u"fue modificado o eliminado por otro usuario")) << msg.toStdString();
        EXPECT_TRUE(msg.contains(u"Empresa 1") && msg.contains(u"Grupo de Nómina 2") && msg.contains(u"Sede 3"))
            << msg.toStdString();
        EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 111.0);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    }
}

TEST_P(ApplyTest, RefusedApplyLeavesTheDatabaseAsBefore)
{
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    InsertPasal(1, 2, 4, QStringLiteral("2021-02-28 00:00:00.000"), 200);
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    // Someone else changes the second row after it was fetched.
    Exec(QStringLiteral("UPDATE NM_PASAL SET ACT_USUA = 'OTRO' WHERE COD_SEDE = 4"));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                   DeltaOf(p,
                                                           {Insert(p, 1), Modify(p, 0, {{"VAL_SUBS", Variant(5.0)}}, 2),
                                                            Modify(p, 1, {{"VAL_SUBS", Variant(6.0)}}, 3)}));
    EXPECT_EQ(r.ErrorCount, 1);
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_TRUE(r.Rows[0].Error.isEmpty());
    EXPECT_TRUE(r.Rows[1].Error.isEmpty());
    EXPECT_TRUE(r.Rows[2].Error.contains(u"Sede 4")) << r.Rows[2].Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE COD_SEDE = 3")).toDouble(), 100.0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE COD_SEDE = 4")).toDouble(), 200.0);
    // The same server applies a sound delta afterwards.
    const TDataPacket again = Fetch(*server);
    const TApplyResult ok = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                    DeltaOf(again, {Modify(again, 0, {{"VAL_SUBS", Variant(5.0)}})}));
    EXPECT_EQ(ok.ErrorCount, 0);
}

TEST_P(ApplyTest, ReadOnlyProvidersRefuseChanges)
{
    auto server = Open();
    const TDataPacket p =
        server->AS_GetRecords(QStringLiteral("DtsPNmGruno"), QStringLiteral("SELECT * FROM NM_GRUNO"), TParams());
    try {
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmGruno"), DeltaOf(p, {}));
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"solo lectura")) << e.what();
    }
}

// PostgreSQL: what a save asks of the database, from libpq's own trace of the server's session.
class PgSaveTripsTest : public ApplyTest {
protected:
    // The messages the session sent while call ran, by name ("Parse", "Sync", "Query" …) with the
    // rest of their line.
    static QStringList Sent(IApplicationServer& server, const std::function<void()>& call)
    {
        auto* dmr = dynamic_cast<Brevalo::TBrevaloDmr*>(&server);
        EXPECT_NE(dmr, nullptr);
        if (!dmr)
            return {};
        PGconn* pg = dmr->Connection().PgHandle();
        QTemporaryFile file;
        EXPECT_TRUE(file.open());
        FILE* out = fdopen(dup(file.handle()), "w");
        PQtrace(pg, out);
        PQsetTraceFlags(pg, PQTRACE_SUPPRESS_TIMESTAMPS);
        call();
        PQuntrace(pg);
        fclose(out);
        file.seek(0);
        QStringList sent;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(u"F\t"))
                sent << line.section(u'\t', 2);
        return sent;
    }
    static qsizetype Trips(const QStringList& sent)
    {
        return sent.filter(QRegularExpression(QStringLiteral("^(Sync|Query)\\b"))).size();
    }
};
INSTANTIATE_TEST_SUITE_P(Engines, PgSaveTripsTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

// Changes and deletes go out together and their commit after the answer: two round trips
// whatever the number of rows, once the session has its statements. What is stored, the history
// and the change set's record are what the save step by step writes.
TEST_P(PgSaveTripsTest, ChangesAndDeletesAreOneBatchAndItsCommit)
{
    for (const char* day : {"2021-01-28", "2021-01-29", "2021-01-30", "2021-01-31"})
        InsertPasal(1, 2, 3, QStringLiteral("%1 00:00:00.000").arg(QLatin1String(day)), 100);
    auto server = Open();
    TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 4);
    const int key = Col(p, "IDE_PASA"), subs = Col(p, "VAL_SUBS");
    // The first row of the read changes its amount, the second goes.
    auto save = [&](double amount, const QString& id) {
        TDelta d = DeltaOf(p, {Modify(p, 0, {{"VAL_SUBS", Variant(amount)}}, 1), Delete(p, 1, 2)});
        d.ChangeSetId = id;
        TApplyResult r;
        const QStringList sent = Sent(*server, [&] { r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d); });
        EXPECT_EQ(r.ErrorCount, 0) << (r.Rows.empty() ? std::string() : r.Rows[0].Error.toStdString());
        EXPECT_FALSE(r.AlreadyApplied);
        if (r.Rows.size() == 2) {
            EXPECT_DOUBLE_EQ(r.Rows[0].StoredValues.at(size_t(subs)).AsFloat(), amount);
            EXPECT_TRUE(r.Rows[1].StoredValues.empty());
        }
        return sent;
    };
    save(150, QStringLiteral("viajes-1"));  // the session prepares its statements
    p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 3);
    const int changed = p.Value(0, key).AsInteger(), gone = p.Value(1, key).AsInteger();
    const double before = p.Value(0, subs).AsFloat();
    const QStringList sent = save(175, QStringLiteral("viajes-2"));
    EXPECT_EQ(Trips(sent), 2) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.filter(QStringLiteral("Query")).join(u' ').contains(u"COMMIT")) << sent.join(u'\n').toStdString();

    EXPECT_EQ(Fetch(*server).RowCount(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(changed)).toDouble(),
              175.0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_ANTE || '>' || VAL_NUEV FROM GN_AUDIT WHERE LLA_REGI = '%1'"
                                    " AND NOM_CAMP = 'VAL_SUBS' AND ACC_AUDI = 'M' ORDER BY IDE_AUDI DESC LIMIT 1")
                         .arg(changed))
                  .toString(),
              QStringLiteral("%1>175").arg(before));
    EXPECT_GT(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE LLA_REGI = '%1' AND ACC_AUDI = 'E'").arg(gone))
                  .toInt(),
              0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI WHERE ID_CAMB LIKE 'viajes-%'")).toInt(), 2);
}
