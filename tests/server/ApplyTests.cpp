// Tests of applying change sets on both engines: rules, conflicts, history, exactly once.
#include "fixtures/ServerFixture.h"
#include "server/BrevaloDmr.h"
#include "platform/db/Params.h"
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <thread>
#include <unistd.h>

#include "fixtures/Deltas.h"

class ApplyTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so control
        // still comes back here. Without this test the codes would be written with no database
        // ready.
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
    // 41 is the client's own number for the row. The server hands it back in the result, which is
    // how a client matches an answer to its record before it knows the key.
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(empty, {Insert(empty, 41)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    ASSERT_EQ(r.Rows.size(), 1u);
    EXPECT_EQ(r.Rows[0].RecordId, 41);
    const auto& stored = r.Rows[0].StoredValues;
    // The answer carries the whole stored row in the packet's column order, so the column indexes
    // of the empty packet also serve for StoredValues.
    ASSERT_EQ(int(stored.size()), empty.ColumnCount());
    const int key = stored[size_t(Col(empty, "IDE_PASA"))].AsInteger();
    EXPECT_GT(key, 0);
    EXPECT_TRUE(stored[size_t(Col(empty, "RMT_PASA"))].IsNull());

    const TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 1);
    EXPECT_EQ(p.Value(0, Col(p, "IDE_PASA")).AsInteger(), key);
    EXPECT_TRUE(p.Value(0, Col(p, "RMT_PASA")).IsNull());
    // The literals from here on are the ones Insert() puts in the record. The 789 ms would be lost
    // if the time went through text or a column of whole seconds.
    EXPECT_EQ(p.Value(0, Col(p, "ACT_HORA")).AsDateTime(), EncodeDateTime(2024, 3, 5, 14, 15, 16, 789));
    EXPECT_EQ(p.Value(0, Col(p, "FEC_NOVE")).AsDateTime(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(p.Value(0, Col(p, "COD_MODD")).AsString(), QStringLiteral("NOCTUR"));
    EXPECT_DOUBLE_EQ(p.Value(0, Col(p, "VAL_SUBS")).AsFloat(), 4321.25);
    // Asks the table itself, so that an empty text or a zero stored in place of null would be
    // noticed.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE RMT_PASA IS NULL")).toInt(), 1);
}

TEST_P(ApplyTest, ModifyAndDeleteTouchOnlyTheFetchedRow)
{
    // Two rows alike in all but the novelty date, which the unique key needs apart.
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    // With the dates one day apart and the amounts equal, an update that matched on too few
    // columns would hit both rows: the first count below would be 2 and the second 0.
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

    // Read again so that the delete is built on the rows as they now stand. The victim's key comes
    // from the same packet as the delete, so row 1 means the same record in both.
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
    // Both users read before either saves, so p2 keeps 100 as the old amount when the first user
    // has already stored 111.
    const TDataPacket p1 = Fetch(*first);
    const TDataPacket p2 = Fetch(*second);

    TApplyResult r = first->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                            DeltaOf(p1, {Modify(p1, 0, {{"VAL_SUBS", Variant(111.0)}})}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();

    // A change and a delete built on the stale packet must both be refused. Each goes in a delta
    // of its own, because the first refusal must leave the row for the second to meet in the same
    // state.
    for (const TDeltaRow& change : {Modify(p2, 0, {{"VAL_SUBS", Variant(222.0)}}, 7), Delete(p2, 0, 7)}) {
        r = second->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p2, {change}));
        ASSERT_EQ(r.ErrorCount, 1);
        ASSERT_EQ(r.Rows.size(), 1u);
        EXPECT_EQ(r.Rows[0].RecordId, 7);
        const QString& msg = r.Rows[0].Error;
        EXPECT_TRUE(msg.contains(u"fue modificado o eliminado por otro usuario")) << msg.toStdString();
        // The message names the record by its company, payroll group and site, the 1, 2 and 3
        // given to InsertPasal, so that the user can tell which record was refused.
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
    // The other user's change touches ACT_USUA, while the delta below changes VAL_SUBS. The
    // conflict is still expected, so it does not depend on both having edited the same column.
    const TDataPacket p = Fetch(*server);
    // Someone else changes the second row after it was fetched.
    Exec(QStringLiteral("UPDATE NM_PASAL SET ACT_USUA = 'OTRO' WHERE COD_SEDE = 4"));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                   DeltaOf(p,
                                                           {Insert(p, 1), Modify(p, 0, {{"VAL_SUBS", Variant(5.0)}}, 2),
                                                            Modify(p, 1, {{"VAL_SUBS", Variant(6.0)}}, 3)}));
    // The delta mixes an insert, a good change and a stale one. The result has one entry per row
    // and an error on the third alone, yet the first two are not kept either.
    EXPECT_EQ(r.ErrorCount, 1);
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_TRUE(r.Rows[0].Error.isEmpty());
    EXPECT_TRUE(r.Rows[1].Error.isEmpty());
    EXPECT_TRUE(r.Rows[2].Error.contains(u"Sede 4")) << r.Rows[2].Error.toStdString();
    // Had the good rows been stored, there would be three records here and site 3 would hold 5
    // instead of 100.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE COD_SEDE = 3")).toDouble(), 100.0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE COD_SEDE = 4")).toDouble(), 200.0);
    // The same server applies a sound delta afterwards.
    const TDataPacket again = Fetch(*server);
    // Uses the same session on purpose: a transaction left open or failed by the refusal would
    // make this save fail.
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
        // The delta has no rows, so the refusal comes from the provider itself and not from a
        // check on some row. It arrives as an exception, unlike the refusals of single rows, which
        // are counted in ErrorCount.
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmGruno"), DeltaOf(p, {}));
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"solo lectura")) << e.what();
    }
}

// Two clerks save new records with one key in common while the first is held inside its
// transaction: the key ends up stored once, the other save is refused whole with the clerk's
// sentence and writes nothing.
TEST_P(ApplyTest, TwoSavesOfOneKeyAtOnceStoreItOnce)
{
    // Declared outside the block so that the packet outlives the server it was read from; the
    // deltas below need its columns.
    TDataPacket p;
    {
        auto server = Open();
        p = Fetch(*server);
    }
    auto onDay = [&](int recordId, int day) {
        TDeltaRow r = Insert(p, recordId);
        r.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2024, 3, day));
        return r;
    };
    // The first save holds 10 and 11 March and the second holds 11 March, so the 11th is the key
    // in common. It is the last row of both deltas, and the check on the refused save relies on
    // that by reading Rows.back().
    TDelta two = DeltaOf(p, {onDay(1, 10), onDay(2, 11)}), one = DeltaOf(p, {onDay(1, 11)});
    // The two identifiers differ because a save that repeats one is answered as already applied,
    // not checked as a new one.
    two.ChangeSetId = QStringLiteral("c0ffee00-0000-4000-8000-0000000000a1");
    one.ChangeSetId = QStringLiteral("c0ffee00-0000-4000-8000-0000000000a2");

    TSaveOutcome first, second;
    EXPECT_TRUE(SaveTwoAtOnce(two, one, first, second));

    // Either outcome must come as a result, not as an exception: a clash of keys that surfaced as
    // a raw database error would show here.
    EXPECT_EQ(first.Error + second.Error, QString());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_GRUN = 2 AND COD_SEDE = 3 AND %1")
                         .arg(IsPg() ? QStringLiteral("CAST(FEC_NOVE AS DATE) = DATE '2024-03-11'")
                                     : QStringLiteral("date(FEC_NOVE) = '2024-03-11'")))
                  .toInt(),
              1);
    ASSERT_NE(first.Result.ErrorCount == 0, second.Result.ErrorCount == 0) << "exactly one is stored";
    const TSaveOutcome& refused = first.Result.ErrorCount ? first : second;
    const QString why = refused.Result.Rows.empty() ? QString() : refused.Result.Rows.back().Error;
    EXPECT_TRUE(why.startsWith(u"Ya existe un parámetro para la empresa 1")) << why.toStdString();
    // Which save wins is left open. If the first is refused, the one row of the second remains;
    // otherwise the two rows of the first do. The refused save leaves no row in GN_CAMBI, hence
    // one record there.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), first.Result.ErrorCount ? 1 : 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 1);
}

// PostgreSQL: what a save asks of the database, from libpq's own trace of the server's session.
class PgSaveTripsTest : public ApplyTest {
protected:
    // The messages the session sent while call ran, by name ("Parse", "Sync", "Query" …) with the
    // rest of their line.
    static QStringList Sent(IApplicationServer& server, const std::function<void()>& call)
    {
        // The trace needs the session's libpq handle, which the interface does not offer, so the
        // server has to be a TBrevaloDmr in this process.
        auto* dmr = dynamic_cast<Brevalo::TBrevaloDmr*>(&server);
        EXPECT_NE(dmr, nullptr);
        if (!dmr)
            return {};
        PGconn* pg = dmr->Connection().PgHandle();
        QTemporaryFile file;
        EXPECT_TRUE(file.open());
        // The stream gets a duplicate of the descriptor, so that fclose below closes the copy and
        // leaves the temporary file open for reading.
        FILE* out = fdopen(dup(file.handle()), "w");
        PQtrace(pg, out);
        // Has to follow PQtrace, which resets the flags. Without the timestamps each line begins
        // with its direction, and the filter below depends on that.
        PQsetTraceFlags(pg, PQTRACE_SUPPRESS_TIMESTAMPS);
        call();
        // Tracing stops before the stream is closed, or libpq would go on writing to a closed
        // FILE. fclose then flushes what is buffered, so the file is complete when it is read from
        // the start.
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
        // Sync and Query are the messages after which the client waits for the server to be ready
        // again; Bind and Execute are just queued. Two Bind and Execute pairs, a Sync and a Query
        // with COMMIT therefore count as 2 trips.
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
        // Guards the indexing below: a fatal assertion cannot be used in a lambda that returns a
        // value. A change answers with the row as stored, a delete with no values.
        if (r.Rows.size() == 2) {
            EXPECT_DOUBLE_EQ(r.Rows[0].StoredValues.at(size_t(subs)).AsFloat(), amount);
            EXPECT_TRUE(r.Rows[1].StoredValues.empty());
        }
        return sent;
    };
    save(150, QStringLiteral("viajes-1"));  // the session prepares its statements
    p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 3);
    // The keys are noted before the measured save, since afterwards the deleted row can no longer
    // be read.
    const int changed = p.Value(0, key).AsInteger(), gone = p.Value(1, key).AsInteger();
    // Read rather than assumed: the row may still hold 100, or 150 if it is the one the first save
    // changed. The history check below expects this value as the old amount.
    const double before = p.Value(0, subs).AsFloat();
    const QStringList sent = save(175, QStringLiteral("viajes-2"));
    // One Sync for the batch and one Query for the commit.
    EXPECT_EQ(Trips(sent), 2) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.filter(QStringLiteral("Query")).join(u' ').contains(u"COMMIT")) << sent.join(u'\n').toStdString();

    EXPECT_EQ(Fetch(*server).RowCount(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(changed)).toDouble(),
              175.0);
    // The row may have an entry from the first save as well, so the newest one is taken. With an
    // old amount of 150 it reads "150>175".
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

// New records go the same way: their keys and stored values come back in the batch's answers,
// and the change set's record with those keys goes in one go after them, then the commit. A
// resend finds it.
TEST_P(PgSaveTripsTest, NewRecordsAreOneBatchAndTheirCommit)
{
    auto server = Open();
    const TDataPacket empty = Fetch(*server);
    // The empty packet gives the columns; the day sets the records apart, since the rest of their
    // key is the same.
    auto insert = [&](int recordId, int day) {
        TDeltaRow r = Insert(empty, recordId);
        r.NewValues[size_t(Col(empty, "FEC_NOVE"))] = Variant(EncodeDate(2024, 3, day));
        return r;
    };
    auto save = [&](const QString& id, int firstDay) {
        TDelta d = DeltaOf(empty, {insert(7, firstDay), insert(8, firstDay + 1)});
        d.ChangeSetId = id;
        TApplyResult r;
        const QStringList sent = Sent(*server, [&] { r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d); });
        EXPECT_EQ(r.ErrorCount, 0) << (r.Rows.empty() ? std::string() : r.Rows[0].Error.toStdString());
        return std::make_pair(r, sent);
    };
    // Takes 1 and 2 March, so that the measured save on the 10th and 11th meets no repeated key.
    save(QStringLiteral("nuevos-1"), 1);  // the session prepares its statements
    const auto [r, sent] = save(QStringLiteral("nuevos-2"), 10);
    // One trip more than for changes and deletes. The change set's record holds the new keys,
    // which are known after the batch has answered, so it needs a Sync of its own before the
    // commit.
    EXPECT_EQ(Trips(sent), 3) << sent.join(u'\n').toStdString();
    ASSERT_EQ(r.Rows.size(), 2u);
    const int key = Col(empty, "IDE_PASA");
    const int first = r.Rows[0].StoredValues.at(size_t(key)).AsInteger();
    const int second = r.Rows[1].StoredValues.at(size_t(key)).AsInteger();
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    // Record 8 was sent with the second day, 11 March, so this also shows that the answers are not
    // swapped between the two rows.
    EXPECT_EQ(r.Rows[1].StoredValues.at(size_t(Col(empty, "FEC_NOVE"))).AsDateTime(), EncodeDate(2024, 3, 11));
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT CAST(FEC_NOVE AS DATE) || '/' || VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1")
                   .arg(second))
            .toString(),
        QStringLiteral("2024-03-11/4321.25"));
    EXPECT_GT(
        Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE LLA_REGI = '%1' AND ACC_AUDI = 'A'").arg(first))
            .toInt(),
        0);
    // The record pairs each client number with its key: for keys 3 and 4 it would read "7=3;8=4".
    // It is from this that a resend can be given its keys.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LLA_CAMB FROM GN_CAMBI WHERE ID_CAMB = 'nuevos-2'")).toString(),
              QStringLiteral("7=%1;8=%2").arg(first).arg(second));

    // Sent again (its answer lost): the same keys, nothing written twice.
    TDelta again = DeltaOf(empty, {insert(7, 10), insert(8, 11)});
    // The repeated identifier is what marks the resend. The rows are the same too, and without the
    // record they would be refused as repeated keys.
    again.ChangeSetId = QStringLiteral("nuevos-2");
    const TApplyResult twice = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), again);
    EXPECT_TRUE(twice.AlreadyApplied);
    ASSERT_EQ(twice.Rows.size(), 2u);
    EXPECT_EQ(twice.Rows[1].StoredValues.at(size_t(key)).AsInteger(), second);
    // Two saves of two rows each; the resend adds none.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 4);
}

// A large change set goes in slices, each waiting for its answers before the next, all in one
// transaction: a repeat near its end refuses the whole save with the clerk's message, and the
// same save without it stores every row.
TEST_P(PgSaveTripsTest, ALargeChangeSetGoesInBoundedSlicesOfOneTransaction)
{
    InsertPasal(1, 2, 3, QStringLiteral("2030-01-01 00:00:00.000"), 100);
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 1);
    constexpr int kRows = 400;  // several checks each: more calls than one slice holds
    auto delta = [&](bool withRepeat, const QString& id) {
        std::vector<TDeltaRow> rows;
        for (int i = 0; i < kRows; ++i) {
            TDeltaRow r = Insert(p, i + 1);
            // The repeat is row 397 of 0 to 399, so many slices' worth of rows have gone out
            // before it is met. It takes the date of the seeded record, 1 January 2030. The other
            // rows run day by day from 1 January 2025 to 4 February 2026 and so clash neither with
            // it nor with each other.
            const bool repeat = withRepeat && i == kRows - 3;
            r.NewValues[size_t(Col(p, "FEC_NOVE"))] =
                Variant(repeat ? EncodeDate(2030, 1, 1) : TDateTime(EncodeDate(2025, 1, 1).Value + i));
            rows.push_back(std::move(r));
        }
        TDelta d = DeltaOf(p, std::move(rows));
        d.ChangeSetId = id;
        return d;
    };
    const TApplyResult refused =
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), delta(true, QStringLiteral("grande-1")));
    EXPECT_EQ(refused.ErrorCount, 1);
    // Fatal, because the next check indexes row 397.
    ASSERT_EQ(refused.Rows.size(), size_t(kRows));
    EXPECT_TRUE(refused.Rows[kRows - 3].Error.startsWith(u"Ya existe un parámetro para la empresa 1"))
        << refused.Rows[kRows - 3].Error.toStdString();
    // The seeded record alone: the rows sent ahead of the repeat were undone with it, which would
    // not hold if each slice had its own commit.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI WHERE ID_CAMB = 'grande-1'")).toInt(), 0);

    TApplyResult stored;
    const QStringList sent = Sent(*server, [&] {
        stored = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), delta(false, QStringLiteral("grande-2")));
    });
    EXPECT_EQ(stored.ErrorCount, 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), kRows + 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI WHERE ID_CAMB = 'grande-2'")).toInt(), 1);
    // No slice holds more calls than the bound before its sync.
    qsizetype executes = 0, slices = 0, most = 0;
    for (const QString& line : sent) {
        if (line.startsWith(u"Execute"))
            ++executes;
        if (line.startsWith(u"Sync")) {
            ++slices;
            most = std::max(most, executes);
            executes = 0;
        }
    }
    // More than 2, because a save that fitted in one slice would already have two Syncs: the
    // batch's and that of the change set's record.
    EXPECT_GT(slices, 2) << "one slice only";
    EXPECT_LE(most, qsizetype(Brevalo::TSqlConnection::kPgSliceCalls));
    // Leaves room for one Query, the commit. A statement sent by itself, outside the slices, would
    // add another and break the equality.
    EXPECT_EQ(Trips(sent), slices + 1) << "a step-by-step statement";
}

// The yearly update and its undo go the same way, their notes in one go after their records.
TEST_P(PgSaveTripsTest, TheYearlyUpdateAndItsUndoAreOneBatchAndTheirCommit)
{
    const int old = InsertPasal(1, 2, 3, QStringLiteral("2026-01-01 00:00:00.000"), 1000);
    auto server = Open();
    // The column index is taken once and used on later packets and on StoredValues, which share
    // the same columns.
    const int key = Col(Fetch(*server), "IDE_PASA");
    // The first save of each shape prepares the session's statements; the second is counted.
    auto apply = [&](const char* provider, TDelta d, const QString& id, bool counted) {
        d.ChangeSetId = id;
        TApplyResult r;
        const QStringList sent = Sent(*server, [&] { r = server->AS_ApplyUpdates(QString::fromLatin1(provider), d); });
        EXPECT_EQ(r.ErrorCount, 0) << (r.Rows.empty() ? std::string() : r.Rows[0].Error.toStdString());
        if (counted) {
            EXPECT_EQ(Trips(sent), 3) << provider << '\n' << sent.join(u'\n').toStdString();
        }
        // The first row's key as stored (none for a delete).
        return r.Rows.empty() || r.Rows[0].StoredValues.empty() ? -1
                                                                : r.Rows[0].StoredValues.at(size_t(key)).AsInteger();
    };
    // Finds a record by its key, because rows may change place between one fetch and the next.
    // When it is missing the test is marked as failed and 0 is returned so that the lambda still
    // has a value.
    auto rowOf = [&](const TDataPacket& p, int ide) {
        for (int i = 0; i < p.RowCount(); ++i)
            if (p.Value(i, key).AsInteger() == ide)
                return i;
        ADD_FAILURE() << ide;
        return 0;
    };
    // A new record on the new day, and the old one's amount changed.
    auto yearly = [&](int day, double amount, const QString& id, bool counted) {
        // Fetched on each call, since the old record's amount moves from 1000 to 990 and then to
        // 980, and a delta built on an earlier read would be refused as a conflict.
        const TDataPacket p = Fetch(*server);
        TDeltaRow n = Insert(p, 1);
        n.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2027, 1, day));
        n.NewValues[size_t(Col(p, "VAL_SUBS"))] = Variant(1095.0);
        return apply("DtsPNmPasalAnual", DeltaOf(p, {n, Modify(p, rowOf(p, old), {{"VAL_SUBS", Variant(amount)}}, 2)}),
                     id, counted);
    };
    const int first = yearly(1, 990, QStringLiteral("anual-1"), false);
    const int added = yearly(2, 980, QStringLiteral("anual-2"), true);
    // One note per row, in the order of the delta. The new record has no earlier amount and shows
    // "-"; the change shows both. With keys 5 and 1 the text is "A:->1095:5,M:990>980:1".
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT STRING_AGG(ACC_ANUA || ':' || COALESCE(CAST(VAL_ANTE AS VARCHAR), '-') || '>'"
                              " || VAL_NUEV || ':' || CAST(IDE_PASA AS VARCHAR), ',' ORDER BY IDE_ANUA)"
                              " FROM NM_PASAL_ANUAL WHERE ID_CAMB = 'anual-2'"))
            .toString(),
        QStringLiteral("A:->1095:%1,M:990>980:%2").arg(added).arg(old));

    // The undo takes the new records away and notes them given back.
    auto undo = [&](int ide, const QString& id, bool counted) {
        const TDataPacket p = Fetch(*server);
        apply("DtsPNmPasalDeshacer", DeltaOf(p, {Delete(p, rowOf(p, ide))}), id, counted);
    };
    // The first undo prepares the statements, as the first yearly save did, and the second is the
    // one whose trips are counted.
    undo(first, QStringLiteral("deshacer-1"), false);
    undo(added, QStringLiteral("deshacer-2"), true);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE IDE_PASA IN (%1, %2)").arg(first).arg(added))
                  .toInt(),
              0);
    // The note of the added record now carries the undo's identifier. The note of the changed
    // amount stays unmarked, because the undo's delta held the delete alone.
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT STRING_AGG(COALESCE(ID_DESH, '-'), ',' ORDER BY IDE_ANUA) FROM NM_PASAL_ANUAL"
                              " WHERE ID_CAMB = 'anual-2'"))
            .toString(),
        QStringLiteral("deshacer-2,-"));
}
