// The history of every saved change, field by field, and what a refused change brings back.
#include "fixtures/ServerFixture.h"
#include "fixtures/Deltas.h"
#include "server/Schema.h"
#include <QSqlError>
#include <QSqlQuery>

// Saves records through the server, then reads the history table over a separate seed connection
// and compares it with rows worked out by hand. The fixture turns one record's history into short
// text lines, and the tests slice that list by position, so the order of the saves matters.
// Refused saves, forbidden writes to the history and saves of several records are checked mostly
// by counting rows before and after. The last test runs on PostgreSQL alone: it replays one list
// of writes on two new databases at different schema versions and compares the two histories.
class HistoryTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it has to be asked
        // about here before seeding codes into a database that may not exist.
        if (!IsSkipped() && !HasFatalFailure())
            EnsureCodes(1, 2, 3, QStringLiteral("NOCTUR"), 110);
    }
    // "field action old→new" per history row of one record, in the order written.
    QStringList History(int key)
    {
        // Reads through the seed connection, not the server, so only what the server has really
        // committed is seen.
        QSqlQuery q(FSeed);
        EXPECT_TRUE(
            q.exec(QStringLiteral("SELECT NOM_CAMP, ACC_AUDI, VAL_ANTE, VAL_NUEV, COD_USUA, NOM_TABL FROM GN_AUDIT "
                                  "WHERE LLA_REGI = '%1' ORDER BY IDE_AUDI")
                       .arg(key)))
            << q.lastError().text().toStdString();
        QStringList rows;
        while (q.next()) {
            // Each row must carry the user in FUserCode, so a test has to set that field before it
            // calls History.
            EXPECT_EQ(q.value(4).toString(), FUserCode);
            EXPECT_EQ(q.value(5).toString(), QStringLiteral("NM_PASAL"));
            // A null value is shown as ∅, which keeps it apart from an empty text: an insert reads
            // "∅→x" and a delete "x→∅".
            rows << QStringLiteral("%1 %2 %3→%4")
                        .arg(q.value(0).toString(), q.value(1).toString(),
                             q.value(2).isNull() ? QStringLiteral("∅") : q.value(2).toString(),
                             q.value(3).isNull() ? QStringLiteral("∅") : q.value(3).toString());
        }
        return rows;
    }
    // Filled from the open server's session by the tests that call History; those that only count
    // rows leave it unset.
    QString FUserCode;
    // Counts the whole table, whatever the record, so a stray row for another key shows too.
    int HistoryCount() { return Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT")).toInt(); }
};
NMPASAL_BOTH_ENGINES(HistoryTest);

TEST_P(HistoryTest, InsertUpdateAndDeleteWriteOneRowPerChangedField)
{
    auto server = Open();
    FUserCode = server->Session().UserCode;
    TDataPacket p = Fetch(*server);
    TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Insert(p, 1)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    // The key is given during the save, so it is taken from the values the server hands back,
    // found by the packet's column position.
    const int key = r.Rows[0].StoredValues[size_t(Col(p, "IDE_PASA"))].AsInteger();
    // Every field given, none of the stamp, the key or the null remittance.
    const QStringList added = History(key);
    EXPECT_EQ(added.size(), 13) << added.join(u'\n').toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("VAL_SUBS A ∅→4321.25"))) << added.join(u'\n').toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("COD_MODD A ∅→NOCTUR")));
    EXPECT_TRUE(added.contains(QStringLiteral("FEC_NOVE A ∅→2024-03-01 00:00:00.000")))
        << added.join(u'\n').toStdString();
    // The size alone would not tell which fields were written; this rules out the stamp, the key
    // and the remittance by their name prefixes.
    for (const QString& row : added)
        EXPECT_FALSE(row.startsWith(u"ACT_") || row.startsWith(u"IDE_") || row.startsWith(u"RMT_"))
            << row.toStdString();

    // Fetched again so the delta starts from the row as stored, with its key, and not from the
    // packet read before the insert.
    p = Fetch(*server);
    r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                DeltaOf(p,
                                        {Modify(p, 0,
                                                {{"VAL_SUBS", Variant(5000.5)},
                                                 {"COD_SEDE", Variant(int16_t(3))},
                                                 {"ACT_ESTA", Variant(QStringLiteral("M"))}})}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    // The site was written with its own value: not a change.
    EXPECT_EQ(History(key).mid(13), QStringList{QStringLiteral("VAL_SUBS M 4321.25→5000.5")});

    p = Fetch(*server);
    r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Delete(p, 0)}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    // Skips the 13 rows of the insert and the single one of the update; what is left belongs to
    // the delete.
    const QStringList deleted = History(key).mid(14);
    EXPECT_EQ(deleted.size(), 13) << deleted.join(u'\n').toStdString();
    EXPECT_TRUE(deleted.contains(QStringLiteral("VAL_SUBS E 5000.5→∅")));
    EXPECT_TRUE(deleted.contains(QStringLiteral("COD_GRUN E 2→∅")));
}

// A refused apply writes neither the change nor its history; the refusal brings the stored row.
TEST_P(HistoryTest, ARefusedApplyLeavesNoHistoryAndBringsTheStoredRecord)
{
    // Three records with one fate each: a stays as it was read, b is changed behind the reader's
    // back and c is deleted.
    const int a = InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    const int b = InsertPasal(1, 2, 3, QStringLiteral("2021-01-29 00:00:00.000"), 200);
    const int c = InsertPasal(1, 2, 3, QStringLiteral("2021-01-30 00:00:00.000"), 300);
    auto server = Open();
    // This packet must be read before the outside writes below, since the test depends on its
    // being out of date for b and c.
    const TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 3);
    // Finds a record by key, so the test does not depend on the order in which the rows come back.
    auto rowOf = [&](int key) {
        for (int i = 0; i < p.RowCount(); ++i)
            if (p.Value(i, Col(p, "IDE_PASA")).AsInteger() == key)
                return i;
        return -1;
    };
    // Another user changes b and deletes c after the read.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 222, ACT_USUA = 'OTRO' WHERE IDE_PASA = %1").arg(b));
    Exec(QStringLiteral("DELETE FROM NM_PASAL WHERE IDE_PASA = %1").arg(c));
    // On PostgreSQL the other user's writes have their own history.
    const int before = HistoryCount();
    // The change to b touches COD_CONC while the other user touched VAL_SUBS: the row is still
    // refused, although the two changes do not meet in the same field.
    const TApplyResult r =
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                DeltaOf(p,
                                        {Modify(p, rowOf(a), {{"VAL_SUBS", Variant(111.0)}}, 1),
                                         Modify(p, rowOf(b), {{"COD_CONC", Variant(int16_t(110))}}, 2),
                                         Modify(p, rowOf(c), {{"VAL_SUBS", Variant(333.0)}}, 3)}));
    // Only b and c count as errors, yet a is not saved either: one refused row holds back the
    // whole apply.
    EXPECT_EQ(r.ErrorCount, 2);
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_FALSE(r.Rows[0].Conflict);
    EXPECT_TRUE(r.Rows[1].Conflict);
    EXPECT_FALSE(r.Rows[1].Gone);
    // The stored row comes back complete, one value per packet column, so it can be indexed with
    // the same Col positions.
    ASSERT_EQ(r.Rows[1].CurrentValues.size(), size_t(p.ColumnCount()));
    EXPECT_DOUBLE_EQ(r.Rows[1].CurrentValues[size_t(Col(p, "VAL_SUBS"))].AsFloat(), 222);
    EXPECT_EQ(r.Rows[1].CurrentValues[size_t(Col(p, "ACT_USUA"))].AsString(), QStringLiteral("OTRO"));
    EXPECT_TRUE(r.Rows[1].Record.contains(u"Grupo de Nómina 2")) << r.Rows[1].Record.toStdString();
    EXPECT_TRUE(r.Rows[2].Conflict);
    EXPECT_TRUE(r.Rows[2].Gone);
    // A deleted record has no stored row to bring, so Gone has to be looked at before
    // CurrentValues is indexed.
    EXPECT_TRUE(r.Rows[2].CurrentValues.empty());
    EXPECT_EQ(HistoryCount(), before);
    // Still the 100 it was inserted with, not the 111 of the delta, although this row had no
    // conflict of its own.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(a)).toDouble(), 100);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 0);
}

// Nobody rewrites the history: the database refuses changing or deleting its rows, even to the
// owner; on PostgreSQL a clerk's role may only read it (the database writes it).
TEST_P(HistoryTest, HistoryRowsCannotBeChangedOrDeleted)
{
    auto server = Open();
    TDataPacket p = Fetch(*server);
    ASSERT_EQ(server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Insert(p, 1)})).ErrorCount, 0);
    const int rows = HistoryCount();
    // There must be a row to protect: on an empty table a refusal raised row by row would have
    // nothing to act on, and the statements below would succeed.
    ASSERT_GT(rows, 0);
    for (const char* sql : {"UPDATE GN_AUDIT SET VAL_NUEV = 'x'", "DELETE FROM GN_AUDIT"}) {
        QSqlQuery q(FSeed);
        EXPECT_FALSE(q.exec(QString::fromLatin1(sql))) << sql;
        // The text shows that the history's own rule refused the statement, not some other error
        // such as a misspelt column.
        EXPECT_TRUE(q.lastError().text().contains(u"historial")) << q.lastError().text().toStdString();
    }
    EXPECT_EQ(HistoryCount(), rows);
    if (!IsPg())
        return;
    // TRUNCATE does not fire row triggers in PostgreSQL, so a refusal of DELETE proves nothing
    // about it and it is tried apart.
    QSqlQuery t(FSeed);
    EXPECT_FALSE(t.exec(QStringLiteral("TRUNCATE GN_AUDIT")));

    // Roles belong to the whole PostgreSQL cluster, not to one database, so the database's name
    // goes into the role's.
    const QString clerk = FDbName + QStringLiteral("_hist");
    const QString password = QStringLiteral("Clave auxiliar 9!");
    Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE nmpasal_auxiliares").arg(clerk, password));
    FExtraConnections << clerk;
    TServerLogin login = Login();
    login.User = clerk;
    login.Password = password;
    {
        // The clerk's saves through the server are in the history.
        auto own = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                           QString::fromUtf16(kBrevaloServerGUID), login);
        // Read again through the clerk's own session, which also shows that the role may read the
        // records.
        p = Fetch(*own);
        const TApplyResult r = own->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                    DeltaOf(p, {Modify(p, 0, {{"VAL_SUBS", Variant(9.5)}})}));
        ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
        // One changed field adds one row. It is counted through the clerk's session, so the role
        // can read the history that its save caused.
        EXPECT_EQ(own->AS_GetRecords(QStringLiteral("DtsPGnAudit"), QStringLiteral("SELECT * FROM GN_AUDIT"), TParams())
                      .RowCount(),
                  rows + 1);
    }
    QSqlDatabase direct = FPg.AddDatabase(clerk, FDbName, clerk, password);
    ASSERT_TRUE(direct.open()) << direct.lastError().text().toStdString();
    // Besides changing rows, the clerk must not be able to remove or switch off the trigger that
    // guards them; either would open the way to the first three statements.
    for (const char* sql :
         {"UPDATE GN_AUDIT SET VAL_NUEV = 'x'", "DELETE FROM GN_AUDIT", "TRUNCATE GN_AUDIT",
          "DROP TRIGGER GN_AUDIT_INMUTABLE ON GN_AUDIT", "ALTER TABLE GN_AUDIT DISABLE TRIGGER ALL"}) {
        QSqlQuery q(direct);
        EXPECT_FALSE(q.exec(QString::fromLatin1(sql))) << sql;
    }
    QSqlQuery read(direct);
    EXPECT_TRUE(read.exec(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT"))) << read.lastError().text().toStdString();
    direct.close();
    // QSqlDatabase is a handle to a named connection, and Qt warns when a connection is removed
    // while handles to it remain, so this one is let go.
    direct = QSqlDatabase();
    // The same count as after the clerk's save: none of the refused statements took effect.
    EXPECT_EQ(HistoryCount(), rows + 1);
}

// A save whose history needs more than one statement (13 fields a record, four records) keeps
// every record and every field of each.
TEST_P(HistoryTest, ASaveLargerThanOneHistoryStatementKeepsEveryRow)
{
    auto server = Open();
    FUserCode = server->Session().UserCode;
    const TDataPacket p = Fetch(*server);
    std::vector<TDeltaRow> rows;
    for (int i = 0; i < 4; ++i) {
        TDeltaRow row = Insert(p, i + 1);
        // Each record gets its own day and amount, 2024-03-01 with 1000 up to 2024-03-04 with
        // 1003, so history rows filed under the wrong key would show.
        row.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2024, 3, 1 + i));
        row.NewValues[size_t(Col(p, "VAL_SUBS"))] = Variant(1000.0 + i);
        rows.push_back(row);
    }
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, rows));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Results come in the order of the delta, so result i gives the key of the record built
        // with day 1 + i and amount 1000 + i.
        const int key = r.Rows.at(size_t(i)).StoredValues[size_t(Col(p, "IDE_PASA"))].AsInteger();
        const QStringList added = History(key);
        EXPECT_EQ(added.size(), 13) << added.join(u'\n').toStdString();
        EXPECT_TRUE(added.contains(QStringLiteral("VAL_SUBS A ∅→%1").arg(1000 + i))) << added.join(u'\n').toStdString();
        EXPECT_TRUE(added.contains(QStringLiteral("FEC_NOVE A ∅→2024-03-0%1 00:00:00.000").arg(1 + i)));
    }
    // 4 records of 13 fields make 52, counted over the whole table, so no row is lost or doubled
    // where the statements split.
    EXPECT_EQ(HistoryCount(), 52);
}

// The history function of today against the one of version 10, the same writes on two new
// databases: the same rows, each field's text and the order included, and the same settings (the
// clock's zone, the amount's digits). The writes change every field alone, into and out of null,
// to values whose history text does not change (the amount's 15 digits, a year BC), several
// fields and rows at once, nothing at all.
class HistoryFunctionTest : public TServerTest {};
// The test reads the history function from pg_proc, which only PostgreSQL has.
INSTANTIATE_TEST_SUITE_P(Engines, HistoryFunctionTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(HistoryFunctionTest, WritesTheSameRowsAsTheFunctionOfVersion10)
{
    // An entry is a whole statement or just the SET part of an update to record 1. Order matters,
    // as each write starts from the value the last one left. The first amount, 0.1 + 0.2, differs
    // from 0.3 as a float but reads the same at 15 digits, so the later "VAL_SUBS = 0.3" writes no
    // history.
    const QStringList writes = {
        QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
                       " PAI_SREM, DTO_SREM, MPI_SREM, VAL_SRFA, PAI_SRFA, DTO_SRFA, MPI_SRFA, VAL_NOVE, COD_MODD,"
                       " VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA) VALUES ('X', '2024-01-01', 'A', 1, 2, 3, 'S', 169,"
                       " 5, 1, 'N', 169, 76, 1, 'S', 'NOCTUR', 0.1::float8 + 0.2::float8, 110,"
                       " '2024-03-01 10:20:30.456', 4)"),
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS)"
                       " VALUES (1, 2, 3, '2024-03-02', 1234567.891)"),
        QStringLiteral("COD_EMPR = 7"),
        QStringLiteral("COD_GRUN = 8"),
        QStringLiteral("COD_SEDE = 9"),
        QStringLiteral("VAL_SREM = 'A'"),
        QStringLiteral("PAI_SREM = NULL"),
        QStringLiteral("PAI_SREM = 57"),
        QStringLiteral("DTO_SREM = 6"),
        QStringLiteral("MPI_SREM = 2"),
        QStringLiteral("VAL_SRFA = NULL"),
        QStringLiteral("VAL_SRFA = 'S'"),
        QStringLiteral("PAI_SRFA = 58"),
        QStringLiteral("DTO_SRFA = NULL"),
        QStringLiteral("MPI_SRFA = 3"),
        QStringLiteral("VAL_NOVE = 'N'"),
        QStringLiteral("COD_MODD = 'DIURNO'"),
        QStringLiteral("COD_MODD = NULL"),
        QStringLiteral("VAL_SUBS = 0.3"),
        QStringLiteral("VAL_SUBS = '-0'"),
        QStringLiteral("VAL_SUBS = 0"),
        QStringLiteral("VAL_SUBS = 1234.5678"),
        QStringLiteral("COD_CONC = 111"),
        QStringLiteral("FEC_NOVE = FEC_NOVE + interval '1 millisecond'"),
        QStringLiteral("FEC_NOVE = '0044-03-15 BC'"),
        QStringLiteral("FEC_NOVE = '0044-03-15'"),
        QStringLiteral("RMT_PASA = NULL"),
        QStringLiteral("RMT_PASA = 5"),
        QStringLiteral("ACT_ESTA = 'M', ACT_USUA = 'Y'"),
        QStringLiteral("VAL_SUBS = VAL_SUBS"),
        QStringLiteral("VAL_SUBS = 99.5, COD_MODD = 'NOCTUR', FEC_NOVE = '2025-01-01'"),
        QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = VAL_SUBS + 1"),
        QStringLiteral("DELETE FROM NM_PASAL WHERE IDE_PASA = 2"),
    };
    // StampedElsewhere starts at -1 so that a count that was never read cannot pass for the
    // expected 0.
    struct THistory {
        QStringList Rows, Settings;
        int StampedElsewhere = -1;
    };
    auto historyOf = [&](const QString& tag, int version) {
        THistory h;
        TServerLogin login;
        QSqlDatabase db = FreshDatabase(tag, login);
        Brevalo::MigrateDatabase(db, version);
        QSqlQuery q(db);
        // A zone of its own, so a history clock that followed the session would show.
        EXPECT_TRUE(q.exec(QStringLiteral("SET TimeZone = 'Pacific/Kiritimati'")));
        // now() stands still within a transaction, so every history row and the check below share
        // one instant; with a commit after each write the stamps could not be compared exactly.
        EXPECT_TRUE(q.exec(QStringLiteral("BEGIN")));
        for (const QString& w : writes) {
            // "COD_EMPR = 7" becomes "UPDATE NM_PASAL SET COD_EMPR = 7 WHERE IDE_PASA = 1", while
            // an entry that starts with a statement's keyword runs as it stands.
            const QString sql =
                w.contains(u' ') && (w.startsWith(u"INSERT") || w.startsWith(u"UPDATE") || w.startsWith(u"DELETE"))
                ? w
                : QStringLiteral("UPDATE NM_PASAL SET %1 WHERE IDE_PASA = 1").arg(w);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        // Counts rows whose stamp is not the transaction's time in the function's own zone. The
        // zone is cut from its "TimeZone=..." setting: the prefix has 9 characters, so the name
        // starts at the 10th. It has to run before the COMMIT, after which now() moves on.
        EXPECT_TRUE(q.exec(QStringLiteral(
            "SELECT COUNT(*) FROM GN_AUDIT WHERE FEC_AUDI IS DISTINCT FROM (now() AT TIME ZONE (SELECT substr(c, 10)"
            " FROM pg_proc, unnest(proconfig) c WHERE proname = 'nmpasal_historial_nm_pasal'"
            " AND c LIKE 'TimeZone=%'))::timestamp(3)")));
        if (q.next())
            h.StampedElsewhere = q.value(0).toInt();
        EXPECT_TRUE(q.exec(QStringLiteral("COMMIT")));
        // FEC_AUDI is left out because the two databases are written at different moments;
        // IDE_AUDI stays in, so the numbering must match as well.
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT IDE_AUDI, NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV,"
                                          " COD_USUA, ACC_AUDI FROM GN_AUDIT ORDER BY IDE_AUDI")));
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < 8; ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("∅") : q.value(i).toString());
            h.Rows << fields.join(u'|');
        }
        // The prosecdef filter leaves the list empty if the function does not run with its owner's
        // rights, and the count of settings below then fails.
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT unnest(proconfig) FROM pg_proc WHERE proname = "
                                          "'nmpasal_historial_nm_pasal' AND prosecdef")));
        while (q.next())
            h.Settings << q.value(0).toString();
        return h;
    };
    const THistory before = historyOf(QStringLiteral("v10"), 10);
    const THistory now = historyOf(QStringLiteral("hoy"), Brevalo::CurrentSchemaVersion());
    // Compared as one text, so a failure shows the rows that differ and not just that the lists
    // do.
    EXPECT_EQ(now.Rows.join(u'\n').toStdString(), before.Rows.join(u'\n').toStdString());
    // Two inserts (17 and 5 fields), 24 single changes of a history field (two that leave its text as it was
    // and the stamp write none), three fields at once, both rows, the delete of the sparse one.
    EXPECT_EQ(now.Rows.size(), 22 + 24 + 3 + 2 + 5) << now.Rows.join(u'\n').toStdString();
    EXPECT_EQ(now.Settings, before.Settings);
    // Two empty lists would also be equal, so the number of settings is checked by itself.
    EXPECT_EQ(now.Settings.size(), 3) << now.Settings.join(u' ').toStdString();
    EXPECT_EQ(now.StampedElsewhere, 0);
    EXPECT_EQ(before.StampedElsewhere, 0);
}
