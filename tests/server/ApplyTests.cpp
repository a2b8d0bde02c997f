// Tests of applying change sets on both engines: rules, conflicts, history, exactly once.
#include "fixtures/ServerFixture.h"
#include "db/Params.h"
#include <QSqlQuery>

#include "fixtures/Deltas.h"

// Applies hand-built change sets to a server and checks both its answer and the table. A test
// fetches a packet, builds delta rows from it with the Deltas.h helpers, so that the old values
// are those fetched, and passes them to AS_ApplyUpdates. The answer gives an error count and a
// result per row, while Scalar queries show what was really stored. A conflict comes back as a row
// error, whereas a read-only provider throws.
class ApplyTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or fatal failure in the base SetUp ends that function but not this one, so it is
        // checked before the database is used.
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
    // The id 41 is arbitrary: it must come back in the result, which is how a caller matches a
    // result to its own record.
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(empty, {Insert(empty, 41)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    ASSERT_EQ(r.Rows.size(), 1u);
    EXPECT_EQ(r.Rows[0].RecordId, 41);
    // StoredValues follow the packet's column order, so the caller learns the new key without
    // fetching again.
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
    // Asks the database itself, so that a null replaced by 0 or an empty value on the way in would
    // be noticed.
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
    // One row at 250.75 and one still at 100 show that the update's condition matched a single row
    // of the two.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 250.75")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 100")).toInt(), 1);

    p = Fetch(*server);
    const int keyCol = Col(p, "IDE_PASA");
    // The key is read from the same packet and row that Delete uses, so the check holds whichever
    // row the query returns second.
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
    // Both packets are fetched before either server writes, so p2 still holds 100 when the first
    // user stores 111.
    const TDataPacket p1 = Fetch(*first);
    const TDataPacket p2 = Fetch(*second);

    TApplyResult r = first->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                            DeltaOf(p1, {Modify(p1, 0, {{"VAL_SUBS", Variant(111.0)}})}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();

    // The edit and the delete both carry the outdated old values and must both be refused. The
    // first refusal leaves the row as it was, so the second meets the same conflict.
    for (const TDeltaRow& change : {Modify(p2, 0, {{"VAL_SUBS", Variant(222.0)}}, 7), Delete(p2, 0, 7)}) {
        r = second->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p2, {change}));
        ASSERT_EQ(r.ErrorCount, 1);
        ASSERT_EQ(r.Rows.size(), 1u);
        EXPECT_EQ(r.Rows[0].RecordId, 7);
        const QString& msg = r.Rows[0].Error;
        EXPECT_TRUE(msg.contains(u"fue modificado o eliminado por otro usuario")) << msg.toStdString();
        // The message must identify the record by the codes it was inserted with, 1, 2 and 3, so
        // that the user can find it.
        EXPECT_TRUE(msg.contains(u"Empresa 1") && msg.contains(u"Grupo de Nómina 2") && msg.contains(u"Sede 3"))
            << msg.toStdString();
        EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 111.0);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    }
}

TEST_P(ApplyTest, RefusedApplyLeavesTheDatabaseAsBefore)
{
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    // COD_SEDE 3 and 4 tell the rows apart, both in the error text and in the queries below.
    InsertPasal(1, 2, 4, QStringLiteral("2021-02-28 00:00:00.000"), 200);
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    // Someone else changes the second row after it was fetched.
    Exec(QStringLiteral("UPDATE NM_PASAL SET ACT_USUA = 'OTRO' WHERE COD_SEDE = 4"));
    // The conflict is put last, after an insert and an update that succeed on their own, so the
    // test shows that earlier work in the delta is undone.
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                   DeltaOf(p,
                                                           {Insert(p, 1), Modify(p, 0, {{"VAL_SUBS", Variant(5.0)}}, 2),
                                                            Modify(p, 1, {{"VAL_SUBS", Variant(6.0)}}, 3)}));
    // The count is 1 and not 3: rows undone because of another's conflict carry no error of their
    // own.
    EXPECT_EQ(r.ErrorCount, 1);
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_TRUE(r.Rows[0].Error.isEmpty());
    EXPECT_TRUE(r.Rows[1].Error.isEmpty());
    EXPECT_TRUE(r.Rows[2].Error.contains(u"Sede 4")) << r.Rows[2].Error.toStdString();
    // Still two rows, so the insert was rolled back too.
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
        // The delta has no rows, so the refusal must come from the provider itself and not from a
        // row. It arrives as an exception, not as an ErrorCount.
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmGruno"), DeltaOf(p, {}));
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"solo lectura")) << e.what();
    }
}
