// The rules every stored parameter keeps, on both engines: checked by the server with the clerk's
// words, held by the database whoever writes; the migration that brings them to older databases;
// and the opening that writes nothing before the login.
#include "fixtures/Deltas.h"
#include "server/DemoData.h"
#include "server/Schema.h"
#include "server/Users.h"
#include "platform/db/ClientDataSet.h"
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <thread>

// Fixture for the rules on a parameter: company 1 has its codes and exactly one stored record, for
// group 2, site 3 and 1 March 2027. The tests count rows from that start, so a second record
// seeded here would shift each expected total and give the duplicate cases another day to collide
// with.
class ConstraintTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // GTEST_SKIP or a fatal failure in the base SetUp returns only from that function, so this
        // override must look for it before it touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        // The same code under another company proves that lookups go by company and code together:
        // group 7 exists, yet a record of company 1 that names it is refused just like group 1000,
        // which the test expects nowhere.
        EnsureCodes(0, 7, 3, QStringLiteral("NOCTUR"), 110);  // group 7 is company 0's only
        FExisting = InsertPasal(1, 2, 3, QStringLiteral("2027-03-01 00:00:00.000"), 100, QStringLiteral("NOCTUR"));
    }
    int FExisting = 0;
};
NMPASAL_BOTH_ENGINES(ConstraintTest);

// Each case takes a new row for company 1, group 2, site 3 and spoils a single column, so the
// refusal can only come from that column. The cases cover empty fields, codes the company does not
// have, and a repeated key.
TEST_P(ConstraintTest, EachRuleIsRefusedWithItsMessageAndNothingIsStored)
{
    auto server = Open();
    // The packet supplies the column positions and the base values the deltas are built from; it
    // stays valid through the loop because no refused save changes the table.
    const TDataPacket p = Fetch(*server);
    struct TCase {
        const char* Column;
        Variant Value;
        const char16_t* Message;
    };
    // The amount and the concept are required here by the server alone: the next test stores rows
    // without them straight into the table. The last case gives the new row the seeded record's
    // date, which completes the same company, group, site and day.
    const TCase cases[] = {
        {"COD_GRUN", Variant::Null(), u"Falta el grupo de nómina"},
        {"COD_SEDE", Variant::Null(), u"Falta la sede"},
        {"FEC_NOVE", Variant::Null(), u"Falta la fecha de novedad"},
        {"VAL_SUBS", Variant::Null(), u"Falta el valor del subsidio"},
        {"COD_CONC", Variant::Null(), u"Falta el concepto de nómina"},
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
        // Overwrites one value of the row by column name, so the cases do not depend on the order
        // of columns in the client's statement.
        row.NewValues[size_t(Col(p, c.Column))] = c.Value;
        const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {row}));
        // Fatal on purpose: with no error reported there might be no row result to read in the
        // next statement.
        ASSERT_EQ(r.ErrorCount, 1);
        // Only the first line of the error is compared, so an insert's refusal may carry further
        // lines after the rule's message.
        EXPECT_EQ(r.Rows.at(0).Error.section(u'\n', 0, 0), QString::fromUtf16(c.Message));
    }
    // A change to the stored record is held to the same rules.
    const TApplyResult m = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                   DeltaOf(p, {Modify(p, 0, {{"COD_GRUN", Variant(int16_t(1000))}})}));
    ASSERT_EQ(m.ErrorCount, 1);
    EXPECT_EQ(m.Rows.at(0).Error, QStringLiteral("El grupo de nómina 1000 no existe en la empresa 1"));
    // Clearing a value in a stored record is refused with the same words as leaving it out of a
    // new one.
    const TApplyResult sinValor = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                          DeltaOf(p, {Modify(p, 0, {{"VAL_SUBS", Variant::Null()}})}));
    ASSERT_EQ(sinValor.ErrorCount, 1);
    EXPECT_EQ(sinValor.Rows.at(0).Error, QStringLiteral("Falta el valor del subsidio"));
    // One row, still in group 2, shows that the refused inserts added nothing and the refused
    // change to group 1000 was not kept. The second query needs no WHERE because the seeded record
    // is the only one.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COD_GRUN FROM NM_PASAL")).toInt(), 2);

    // What the rules leave alone: residence codes of 0, no day modality, another date.
    TDeltaRow ok = Insert(p, 2);
    // A code of 0 in the residence columns counts as a value that needs no match, unlike the
    // group, site, modality and concept, which are looked up.
    for (const char* c : {"PAI_SREM", "DTO_SREM", "MPI_SREM"})
        ok.NewValues[size_t(Col(p, c))] = Variant(int16_t(0));
    ok.NewValues[size_t(Col(p, "COD_MODD"))] = Variant::Null();
    ok.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2027, 4, 1));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {ok}));
    // The text after << is evaluated only when the check fails, so Rows.at(0) is not reached on a
    // successful save, whatever Rows then holds.
    EXPECT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

// The database binds only what every writer must give a new record; codes and repeats are the
// server's to check, and another program may delete a code a parameter names, on both engines.
TEST_P(ConstraintTest, TheDatabaseRefusesOnlyMissingKeyFieldsAndLetsPeersDeleteCodes)
{
    const QString base =
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, COD_MODD, COD_CONC) VALUES ");
    // The day in the first two tuples is free and the other two key fields are filled each time,
    // so the single NULL is what the database has to refuse.
    const char* refused[] = {
        "(1, NULL, 3, '2027-05-01', NULL, NULL)",
        "(1, 2, NULL, '2027-05-01', NULL, NULL)",
        "(1, 2, 3, NULL, NULL, NULL)",
    };
    for (const char* v : refused) {
        QSqlQuery q(FSeed);
        EXPECT_FALSE(q.exec(base + QString::fromLatin1(v))) << v;
    }
    // The update has no WHERE and hits the seeded record. The same three columns must resist being
    // emptied later, not just being left out of a new row.
    for (const char* set : {"COD_GRUN = NULL", "COD_SEDE = NULL", "FEC_NOVE = NULL"}) {
        QSqlQuery q(FSeed);
        EXPECT_FALSE(q.exec(QStringLiteral("UPDATE NM_PASAL SET %1").arg(QString::fromLatin1(set)))) << set;
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);

    // Another program, with SQLite's foreign keys on: unknown codes, the same day again, and
    // deletes of codes in use.
    const QString fk = IsPg() ? QString() : QStringLiteral("PRAGMA foreign_keys = ON; ");
    EXPECT_TRUE(ExecElsewhere(fk + base + QStringLiteral("(1, 1000, 77, '2027-05-01', 'XX', 5)")));
    // Same company, group, site and day as the seeded record but at 10:30. A unique index on the
    // day would refuse it; the database must let it in, since repeats are the server's to check.
    EXPECT_TRUE(ExecElsewhere(fk + base + QStringLiteral("(1, 2, 3, '2027-03-01 10:30:00.000', NULL, NULL)")));
    EXPECT_TRUE(ExecElsewhere(fk + QStringLiteral("DELETE FROM NM_SEDES WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    EXPECT_TRUE(ExecElsewhere(fk + QStringLiteral("DELETE FROM NM_CONCE WHERE COD_EMPR = 1 AND COD_CONC = 110")));
    EXPECT_TRUE(ExecElsewhere(fk + QStringLiteral("DELETE FROM NM_GRUNO WHERE COD_EMPR = 1")));
    // The seeded record plus the two inserted elsewhere. Deleting the site, concept and groups
    // must not cascade: the parameters stay and go on naming codes that are gone.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 3);
}

// The server checks what a change touches: the codes a peer deleted, or a repeated day, do not
// stop a change of the amount; a change of the code itself is still checked.
TEST_P(ConstraintTest, AChangeIsCheckedOnlyForWhatItTouches)
{
    // Written directly, not through the server, which would refuse it. Together with the deleted
    // site, both stored records now break a rule before the server sees any change.
    InsertPasal(1, 2, 3, QStringLiteral("2027-03-01 08:00:00.000"), 200, QStringLiteral("NOCTUR"));  // same day
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("DELETE FROM NM_SEDES WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    ASSERT_EQ(p.RowCount(), 2);
    // Both halves of the repeated pair take a new amount, 777 and 778. If the server checked the
    // whole record, the deleted site or the shared day would refuse them.
    for (int row = 0; row < 2; ++row) {
        const TApplyResult r = server->AS_ApplyUpdates(
            QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Modify(p, row, {{"VAL_SUBS", Variant(777.0 + row)}})}));
        EXPECT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS >= 777")).toInt(), 2);

    // The amounts have just changed, so the next deltas are built from a fresh packet; the first
    // one still holds the old amounts.
    const TDataPacket again = Fetch(*server);
    struct TCase {
        const char* Column;
        Variant Value;
        const char16_t* Message;
    };
    // Site 3 is the value the record already has, yet putting the column in the change counts as
    // touching it, so the deleted site is now reported. The date case moves the record to 09:00 of
    // the same day: the other record of the pair still has that day, and the time does not make
    // the key different.
    const TCase cases[] = {
        {"COD_SEDE", Variant(int16_t(3)), u"La sede 3 no existe en la empresa 1"},
        {"COD_CONC", Variant(int16_t(5)), u"El concepto 5 no existe en la empresa 1"},
        {"COD_GRUN", Variant::Null(), u"Falta el grupo de nómina"},
        {"FEC_NOVE", Variant(EncodeDateTime(2027, 3, 1, 9, 0, 0, 0)),
         u"Ya existe un parámetro para la empresa 1, el grupo de nómina 2, la sede 3 y la fecha 01/03/2027"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Column);
        const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                       DeltaOf(again, {Modify(again, 0, {{c.Column, c.Value}})}));
        ASSERT_EQ(r.ErrorCount, 1);
        EXPECT_EQ(r.Rows.at(0).Error, QString::fromUtf16(c.Message));
    }
    // Moving one of the pair to a free day is a mend, and takes the other day nobody has.
    EnsureCodes(1, 2, 3, QStringLiteral("NOCTUR"), 110);
    // The site is back by now, so only the day is in question. One record moves to 2 March, the
    // pair stops sharing a key, and the change passes although the record broke the rule before
    // it.
    const TApplyResult moved =
        server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                DeltaOf(again, {Modify(again, 1, {{"FEC_NOVE", Variant(EncodeDate(2027, 3, 2))}})}));
    EXPECT_EQ(moved.ErrorCount, 0) << moved.Rows.at(0).Error.toStdString();
}

// Two clerks saving the same new key at once: one of them is told it exists. The first save is
// held inside its transaction (a peer locks the table against inserts) until the second is waiting.
TEST_P(ConstraintTest, TwoClerksCannotBothStoreTheSameKey)
{
    if (!IsPg())
        GTEST_SKIP() << "SQLite writes one transaction at a time (BEGIN IMMEDIATE)";
    // The lock needs a connection of its own: taken on the seeding connection it would share that
    // session with the query that watches the waiting saves.
    QSqlDatabase peer = FPg.AddDatabase(FSeedName + QStringLiteral("_peer"), FDbName);
    FExtraConnections << FSeedName + QStringLiteral("_peer");
    ASSERT_TRUE(peer.open());
    QSqlQuery lock(peer);
    TApplyResult results[2];
    // Runs whole inside its thread, because a Qt database connection may be used only by the
    // thread that made it. Each call builds its own server and writes only its own element of
    // results, so the two need no mutex.
    auto save = [&](int i) {
        auto server = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                              QString::fromUtf16(kBrevaloServerGUID), Login());
        const TDataPacket p = Fetch(*server);
        TDeltaRow row = Insert(p, 1);
        row.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDate(2027, 8, 1));
        results[i] = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {row}));
    };
    // LOCK TABLE lasts until its transaction ends, so the explicit BEGIN is what keeps the table
    // held until the COMMIT below.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
    // SHARE mode conflicts with the lock an INSERT takes but not with reading. Both saves can
    // therefore fetch their packet and look for the key, and are stopped only where they would
    // write.
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE NM_PASAL IN SHARE MODE")));
    std::thread first([&] { save(0); });
    std::thread second([&] { save(1); });
    // Both sessions wait: one for the table, the other for the first one.
    QSqlQuery waiting(FSeed);
    // Polls every 10 ms, at most 1000 times, so about 10 seconds of sleep. It leaves early once
    // two sessions of this database wait on a lock. If that never happens the test still goes on
    // to release the table, so the threads are not left hanging.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waiting.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                        " AND datname = current_database()"))
            && waiting.next() && waiting.value(0).toInt() == 2)
            break;
    }
    // Not an ASSERT: returning here would destroy two threads that have not been joined, and
    // std::thread ends the whole program in that case.
    EXPECT_TRUE(lock.exec(QStringLiteral("COMMIT")));
    first.join();
    second.join();
    // Which clerk wins is left open; the sum only demands that exactly one save is refused. Two
    // successes would give 0 and a double refusal 2.
    EXPECT_EQ(results[0].ErrorCount + results[1].ErrorCount, 1);
    for (const TApplyResult& r : results) {
        if (r.ErrorCount == 1) {
            EXPECT_EQ(r.Rows.at(0).Error,
                      QStringLiteral("Ya existe un parámetro para la empresa 1, el grupo de "
                                     "nómina 2, la sede 3 y la fecha 01/08/2027"));
        }
    }
    // Counts by day rather than by exact time, as the key does, so a second record at another hour
    // of 1 August would be noticed.
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE CAST(FEC_NOVE AS DATE) = '2027-08-01'")).toInt(), 1);
}

// Through the client: the refusal reaches whoever saved, and the change stays to be mended.
TEST_P(ConstraintTest, ARefusedSaveKeepsTheChangeInTheLog)
{
    // Puts the client data set directly on the server object, so the test covers the path from
    // Post through ApplyUpdates to the table and the error's way back.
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
    d.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(100);
    d.FieldByName(QStringLiteral("COD_CONC"))->SetAsInteger(110);
    // Post only places the new record in the data set's change log; nothing reaches the server
    // until ApplyUpdates.
    d.Post();
    try {
        // Zero is the number of errors tolerated, so the single refusal has to surface as an
        // exception. The failure on the next line is reached only if the duplicate went through.
        d.ApplyUpdates(0);
        ADD_FAILURE() << "se grabó un duplicado";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            u"Ya existe un parámetro para la empresa 1, el grupo de nómina 2, la sede 3 y la fecha 01/03/2027"))
            << e.what();
    }
    // The refused insert is still pending, which is what lets the user correct the date in place.
    // Had the log been emptied, the second ApplyUpdates would have nothing to send and the final
    // count would stay at 1.
    EXPECT_EQ(d.ChangeCount(), 1);
    d.Edit();
    d.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 4, 1));
    d.Post();
    // After the date moves to 1 April the pending record no longer shares a day with the seeded
    // one, and the same log entry is stored as a single new row.
    EXPECT_EQ(d.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

// Builds databases as earlier versions left them, then lets the server's login bring them up to
// date. The tests keep their own connection beside the server's, so that they can compare the raw
// stored values before and after.
class MigrationTest : public TServerTest {
protected:
    // A database as version 1 left it, with parameter rows that break each rule added since.
    QSqlDatabase OldDatabase(TServerLogin& login)
    {
        // FreshDatabase also fills in the login, with which the tests later open this same
        // database through the server. Migrating to 1 and no further leaves the parameter table
        // without the later rules, so the broken rows below can be inserted.
        QSqlDatabase db = FreshDatabase(QStringLiteral("v1"), login);
        Brevalo::MigrateDatabase(db, 1);
        Run(db, QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"));
        Run(db, QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"));
        Run(db, QStringLiteral("INSERT INTO NM_MODDI VALUES (1, 'NOCTUR', 'Nocturna')"));
        Run(db, QStringLiteral("INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio')"));
        // Keys are given in this order from 1, and the expected list relies on it: keys 1 and 2
        // share a day, 3 to 5 each lack a key field, 6 names site 9, and 7 has three unknown codes
        // at once. The distinct amounts tell the rows apart.
        const char* rows[] = {
            "(1, 2, 3, '2027-03-01 00:00:00.000', 100, NULL, NULL)",
            "(1, 2, 3, '2027-03-01 09:15:00.000', 200, NULL, NULL)",  // the same day twice
            "(1, NULL, 3, '2027-04-01 00:00:00.000', 300, NULL, NULL)",
            "(1, 2, NULL, '2027-04-02 00:00:00.000', 310, NULL, NULL)",
            "(1, 2, 3, NULL, 320, NULL, NULL)",
            "(1, 2, 9, '2027-05-01 00:00:00.000', 400, NULL, NULL)",     // a site company 1 does not have
            "(1, 8, 3, '2027-05-02 00:00:00.000', 410, 'XX', 5)",        // no such group, modality, concept
            "(1, 2, 3, '2027-06-01 00:00:00.000', 500, 'NOCTUR', 110)",  // sound
        };
        for (const char* r : rows)
            Run(db,
                QStringLiteral(
                    "INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS, COD_MODD, COD_CONC) VALUES ")
                    + QString::fromLatin1(r));
        // The sound row first gets key 8; deleted and inserted again it gets 9. The table then
        // holds eight rows, keys 1 to 7 and 9, with a gap the migration must keep.
        Run(db, QStringLiteral("DELETE FROM NM_PASAL WHERE VAL_SUBS = 500"));  // its key is not handed out again
        Run(db,
            QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS, COD_MODD,"
                           " COD_CONC) VALUES (1, 2, 3, '2027-06-01 00:00:00.000', 500, 'NOCTUR', 110)"));
        // On SQLite the login is checked against a user kept in the file itself, so the server
        // could not open this database without one.
        if (!IsPg())
            Brevalo::AddUser(
                db, Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Prueba"), 1, QStringLiteral("A")},
                QString::fromLatin1(kPassword), 1000);
        return db;
    }
    // Returns void because ASSERT_TRUE requires it. A failure ends only this helper; the calling
    // test goes on and is marked as failed.
    void Run(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Every stored value with its type, row by row.
    QStringList Rows(QSqlDatabase& db)
    {
        // The columns the first version made; a column added later is no change to stored values.
        const QString columns = QStringLiteral(
            "ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, PAI_SREM, DTO_SREM, MPI_SREM,"
            " VAL_SRFA, PAI_SRFA, DTO_SRFA, MPI_SRFA, VAL_NOVE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA,"
            " IDE_PASA");
        // On SQLite the column list becomes quote(ACT_USUA) || quote(ACT_HORA) and so on. quote()
        // keeps the number 1 and the text '1' apart and writes an empty field as NULL; joined
        // bare, one empty field would turn the whole line into NULL. PostgreSQL gets the same
        // effect by casting the row to text. The order by key makes two lists comparable.
        const QString sql = IsPg()
            ? QStringLiteral("SELECT CAST(ROW(%1) AS TEXT) FROM NM_PASAL ORDER BY IDE_PASA").arg(columns)
            : QStringLiteral("SELECT %1 || typeof(FEC_NOVE) FROM NM_PASAL ORDER BY IDE_PASA")
                  .arg(QStringLiteral("quote(")
                       + columns.split(QStringLiteral(", ")).join(QStringLiteral(") || quote(")) + u')');
        QSqlQuery q(db);
        // ASSERT cannot be used in a function that returns a value, so a failed query is recorded
        // here and the list comes back empty.
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Gives -1 when the query fails or returns no row. No COUNT can equal that, so an error in the
    // statement cannot pass for an empty table.
    int Count(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    static TParams Company(int empr)
    {
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
        params.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(empr);
        return params;
    }
};
NMPASAL_BOTH_ENGINES(MigrationTest);

// An old database opens: the server migrates it without touching a stored row, lists what to
// mend with the reason, and each listed record is mended with an ordinary save.
TEST_P(MigrationTest, AnOldDatabaseOpensUnchangedAndListsTheRecordsToMend)
{
    TServerLogin login;
    QSqlDatabase db = OldDatabase(login);
    const QStringList before = Rows(db);
    ASSERT_EQ(before.size(), 8);
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    EXPECT_EQ(Brevalo::SchemaVersion(db), Brevalo::CurrentSchemaVersion());
    // Compares the stored values row by row: bringing the schema up to date must not fill, correct
    // or delete any of the broken records.
    EXPECT_EQ(Rows(db), before);

    const TDataPacket list = server->AS_GetRecords(QStringLiteral("DtsPNmRevisar"), QString(), Company(1));
    QStringList reasons;
    for (int r = 0; r < list.RowCount(); ++r)
        reasons << QStringLiteral("%1: %2").arg(VarToStr(list.Value(r, 0)), VarToStr(list.Value(r, 1)));
    const QString same = QStringLiteral("hay otro parámetro con la misma empresa, grupo de nómina, sede y fecha");
    // Both records of a repeated day are listed, since either could be the one to change. Key 7
    // shows that all its reasons go in one line, joined by semicolons. The sound record, key 9, is
    // absent.
    EXPECT_EQ(reasons,
              QStringList({QStringLiteral("1: ") + same, QStringLiteral("2: ") + same,
                           QStringLiteral("3: falta el grupo de nómina"), QStringLiteral("4: falta la sede"),
                           QStringLiteral("5: falta la fecha de novedad"),
                           QStringLiteral("6: la sede 9 no existe en la empresa"),
                           QStringLiteral("7: el grupo de nómina 8 no existe en la empresa; la modalidad de día «XX» "
                                          "no existe en la empresa; el concepto 5 no existe en la empresa")}))
        << reasons.join(u'\n').toStdString();
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("DtsPNmRevisar"), QString(), Company(2)).RowCount(), 0);

    // The list as the grid reads it: the client's statement, only the listed rows.
    const QString provider = QStringLiteral("DtsPNmPasalRevisar");
    // Takes no company parameter, unlike the list of reasons. The seven rows are the eight stored
    // less the sound one.
    const TDataPacket p = server->AS_GetRecords(provider, kSelect, TParams());
    ASSERT_EQ(p.RowCount(), 7);
    // Finds a record's position in a packet by its key, because the deltas are built from
    // positions. When the key is absent it records a failure and returns 0, so that the test can
    // go on.
    auto at = [](const TDataPacket& packet, int key) {
        for (int r = 0; r < packet.RowCount(); ++r)
            if (packet.Value(r, Col(packet, "IDE_PASA")).AsInteger() == key)
                return r;
        ADD_FAILURE() << "no está el registro " << key;
        return 0;
    };
    // What leaves a record as it was is saved: an amount, beside a repeat, a missing group, a
    // site that does not exist.
    for (int key : {1, 3, 6}) {
        const TApplyResult r =
            server->AS_ApplyUpdates(provider, DeltaOf(p, {Modify(p, at(p, key), {{"VAL_SUBS", Variant(1.5)}})}));
        EXPECT_EQ(r.ErrorCount, 0) << key << ": " << r.Rows.at(0).Error.toStdString();
    }
    // What makes it worse is not.
    const TDataPacket now = server->AS_GetRecords(provider, kSelect, TParams());
    // The record had no group, and group 8 is not one of company 1's. Filling an empty field with
    // an unknown code is refused, so key 3 still needs its mend below.
    const TApplyResult worse =
        server->AS_ApplyUpdates(provider, DeltaOf(now, {Modify(now, at(now, 3), {{"COD_GRUN", Variant(int16_t(8))}})}));
    ASSERT_EQ(worse.ErrorCount, 1);
    EXPECT_EQ(worse.Rows.at(0).Error, QStringLiteral("El grupo de nómina 8 no existe en la empresa 1"));

    // Mends, one per record, in one save.
    const std::vector<std::pair<int, std::vector<std::pair<const char*, Variant>>>> mends = {
        {2, {{"FEC_NOVE", Variant(EncodeDate(2027, 3, 2))}}},
        {3, {{"COD_GRUN", Variant(int16_t(2))}}},
        {4, {{"COD_SEDE", Variant(int16_t(3))}}},
        {5, {{"FEC_NOVE", Variant(EncodeDate(2027, 4, 3))}}},
        {6, {{"COD_SEDE", Variant(int16_t(3))}}},
        {7,
         {{"COD_GRUN", Variant(int16_t(2))},
          {"COD_MODD", Variant(QStringLiteral("NOCTUR"))},
          {"COD_CONC", Variant(int16_t(110))}}},
    };
    // Key 1 needs no change: moving key 2 to 2 March ends the repeat for both. All the records end
    // in group 2 and site 3, so their days must differ: 1 and 2 March, 1 to 3 April, 1 and 2 May
    // and 1 June.
    std::vector<TDeltaRow> rows;
    for (const auto& [key, changes] : mends)
        rows.push_back(Modify(now, at(now, key), changes, key));
    const TApplyResult mended = server->AS_ApplyUpdates(provider, DeltaOf(now, rows));
    EXPECT_EQ(mended.ErrorCount, 0) << (mended.Rows.empty() ? std::string() : mended.Rows[0].Error.toStdString());
    // The list is worked out from the records as they stand, so mending them empties it with no
    // mark to clear. The count of eight below shows that none was removed to get there.
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("DtsPNmRevisar"), QString(), Company(1)).RowCount(), 0);
    EXPECT_EQ(server->AS_GetRecords(provider, kSelect, TParams()).RowCount(), 0);
    EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")), 8);

    // New records go on after the highest key ever given.
    const TDataPacket all = Fetch(*server);
    TDeltaRow add = Insert(all, 1);
    add.NewValues[size_t(Col(all, "FEC_NOVE"))] = Variant(EncodeDate(2027, 7, 1));
    const TApplyResult added = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(all, {add}));
    EXPECT_EQ(added.ErrorCount, 0) << (added.Rows.empty() ? std::string() : added.Rows[0].Error.toStdString());
    // The highest key given so far is 9, so the new record takes 10; the gap at 8 is not filled.
    EXPECT_EQ(Count(db, QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")), 10);
}

// A database the rules came to as constraints (the earlier form of this migration) ends the
// same as one that never had them: peers are not blocked, stored rows are untouched.
TEST_P(MigrationTest, ConstraintsOfAnEarlierVersionAreUndone)
{
    TServerLogin login;
    QSqlDatabase db = FreshDatabase(QStringLiteral("v4"), login);
    Brevalo::MigrateDatabase(db, 1);
    Run(db, QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"));
    Run(db, QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"));
    Run(db,
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS) VALUES"
                       " (1, 2, 3, '2027-03-01 00:00:00.000', 100), (1, 2, 3, '2027-04-01 00:00:00.000', 200)"));
    // Leaves one row with key 1 while key 2 has already been given. The rebuild and the migration
    // must remember that, as the keys checked at the end show.
    Run(db, QStringLiteral("DELETE FROM NM_PASAL WHERE VAL_SUBS = 200"));
    // What version 2 used to add.
    if (IsPg()) {
        // PostgreSQL can add these rules to the table in place, so the rows and the key sequence
        // stay where they are.
        Run(db,
            QStringLiteral("ALTER TABLE NM_PASAL ALTER COLUMN COD_GRUN SET NOT NULL, ADD CONSTRAINT NM_PASAL_SEDE"
                           " FOREIGN KEY (COD_EMPR, COD_SEDE) REFERENCES NM_SEDES (COD_EMPR, COD_SEDE)"));
        Run(db, QStringLiteral("DROP INDEX NM_PASAL_EMPR"));
        Run(db,
            QStringLiteral(
                "CREATE UNIQUE INDEX NM_PASAL_LLAVE ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, CAST(FEC_NOVE AS DATE))"));
    } else {
        // SQLite cannot add a foreign key or NOT NULL to the columns of an existing table, so the
        // table is made anew, filled, and put in the old one's place.
        Run(db,
            QStringLiteral(
                "CREATE TABLE NM_PASAL_NUEVA (ACT_USUA VARCHAR(8), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1),"
                " COD_EMPR SMALLINT, COD_GRUN SMALLINT NOT NULL, COD_SEDE SMALLINT NOT NULL, VAL_SREM CHAR(1),"
                " PAI_SREM SMALLINT, DTO_SREM SMALLINT, MPI_SREM SMALLINT, VAL_SRFA CHAR(1), PAI_SRFA SMALLINT,"
                " DTO_SRFA SMALLINT, MPI_SRFA SMALLINT, VAL_NOVE CHAR(1), COD_MODD VARCHAR(6),"
                " VAL_SUBS DOUBLE PRECISION, COD_CONC SMALLINT, FEC_NOVE TIMESTAMP NOT NULL, RMT_PASA SMALLINT,"
                " IDE_PASA INTEGER PRIMARY KEY AUTOINCREMENT, CONSTRAINT NM_PASAL_SEDE FOREIGN KEY (COD_EMPR,"
                " COD_SEDE) REFERENCES NM_SEDES (COD_EMPR, COD_SEDE))"));
        // SELECT * copies by position, so the new table must declare its columns in the same order
        // as the old one.
        Run(db, QStringLiteral("INSERT INTO NM_PASAL_NUEVA SELECT * FROM NM_PASAL"));
        // The copy contains only key 1, which would leave the counter at 1 and hand out key 2
        // again. Setting it to 2 keeps the deleted record's key used. It must follow the copy,
        // which creates the counter's row, and the rename carries it over to the final name.
        Run(db, QStringLiteral("UPDATE sqlite_sequence SET seq = 2 WHERE name = 'NM_PASAL_NUEVA'"));
        Run(db, QStringLiteral("DROP TABLE NM_PASAL"));
        Run(db, QStringLiteral("ALTER TABLE NM_PASAL_NUEVA RENAME TO NM_PASAL"));
        Run(db,
            QStringLiteral(
                "CREATE UNIQUE INDEX NM_PASAL_LLAVE ON NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, date(FEC_NOVE))"));
    }
    // The statements above do not touch the recorded version, which is still 1, so the steps up to
    // 4 run over a table that already has the constraints. What remains up to the current version
    // is left to the login.
    Brevalo::MigrateDatabase(db, 4);
    // Leaves a parameter whose site is gone, so the migration at login also meets a record that
    // breaks the foreign key. PostgreSQL would refuse this delete while the constraint stands,
    // hence SQLite only.
    if (!IsPg()) {
        // A program with SQLite's foreign keys off deleted a site in use.
        Run(db, QStringLiteral("DELETE FROM NM_SEDES"));
        Brevalo::AddUser(
            db, Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Prueba"), 1, QStringLiteral("A")},
            QString::fromLatin1(kPassword), 1000);
    }
    const QStringList before = Rows(db);
    // The login migrates, as the server's own connection sets it up.
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    EXPECT_EQ(Brevalo::SchemaVersion(db), Brevalo::CurrentSchemaVersion());
    EXPECT_EQ(Rows(db), before);
    // The setting belongs to this connection, so it is turned on here to make any foreign key
    // still on the table act on the inserts and the delete that follow.
    if (!IsPg())
        Run(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    // Another day the same, a code nobody has, a site deleted under a record: all pass.
    Run(db,
        QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE) VALUES"
                       " (1, 2, 3, '2027-03-01 10:00:00.000'), (1, 2, 99, '2027-03-05 00:00:00.000')"));
    Run(db, QStringLiteral("DELETE FROM NM_SEDES"));
    // Key 1 was stored and 2 was given and deleted, so the two inserts take 3 and 4. A counter
    // lost in a rebuild would have given 2 and 3.
    EXPECT_EQ(Count(db, QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")), 4);
    // Undoing the constraints does not go as far as the key fields: a new record without a group
    // is still refused by the database.
    QSqlQuery noGroup(db);
    EXPECT_FALSE(noGroup.exec(QStringLiteral(
        "INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE) VALUES (1, NULL, 3, '2027-03-09')")));
}

// The demo data keeps every rule (it is made under them): nothing to mend in any company.
TEST(DemoData, KeepsTheRules)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.db"));
    // The result carries the user code and password, and the login below is built from them, so
    // the test enters as the demo's own user.
    const auto r = Brevalo::CreateDemoDatabase(file, 2000, QStringLiteral("clave de demostración"));
    EXPECT_EQ(r.Records, 2000);
    const TServerLogin login{QStringLiteral("sqlite"), file, QString(), r.UserCode, r.Password};
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    EXPECT_EQ(Fetch(*server).RowCount(), 2000);
    const TDataPacket companies = server->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                                        QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), TParams());
    // Without this, an empty list of companies would let the loop below pass having checked
    // nothing.
    ASSERT_GT(companies.RowCount(), 0);
    for (int c = 0; c < companies.RowCount(); ++c) {
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
        params.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(companies.Value(c, 0).AsInteger());
        EXPECT_EQ(server->AS_GetRecords(QStringLiteral("DtsPNmRevisar"), QString(), params).RowCount(), 0);
    }
}

// Nothing is written to a file before the login is checked; only the demo program makes one.
class OpeningTest : public TServerTest {
protected:
    // An empty file still gives a 32-byte digest, while a file that cannot be opened gives an
    // empty array, so the two are told apart.
    static QByteArray Hash(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }
    // Returns the refusal's message, or a null string when the server opens. The server made on
    // success is discarded at once, so its connection does not outlive the call. Only
    // EDatabaseError is caught; anything else ends the test.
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
// Only SQLite, because these tests look at the bytes of a database file and the files beside it.
INSTANTIATE_TEST_SUITE_P(Engines, OpeningTest, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(OpeningTest, EmptyAndForeignFilesAreRefusedAndLeftAsTheyWere)
{
    // A sound SQLite file with somebody else's table: the engine opens it without complaint, so it
    // can be refused only for lacking Teruvo's own tables.
    const QString foreignDb = FDir.filePath(QStringLiteral("ajena.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ajena"));
        db.setDatabaseName(foreignDb);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE CLIENTES (ID INTEGER, NOMBRE TEXT)"));
        db.close();
    }
    // Must come after the inner block: Qt wants every QSqlDatabase and query on a connection gone
    // before the connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("ajena"));
    struct TFile {
        const char* Name;
        QByteArray Bytes;
    };
    // SQLite takes a file of zero bytes for a new, empty database and would fill it on the first
    // write, so the empty one is a case apart. The other two lack the header of a SQLite file.
    const TFile files[] = {{"vacio.db", QByteArray()},
                           {"texto.db", QByteArray("Nombre;Valor\nuno;1\n")},
                           {"basura.db", QByteArray(4096, 'x')}};
    QStringList paths{foreignDb};
    for (const TFile& f : files) {
        // Destroyed at the end of each pass, which flushes and closes the file before the checks
        // below read it.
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
        // SQLite puts its write-ahead log and rollback journal beside the database under these
        // endings. The main file could be unchanged while a new one of these gives away an attempt
        // to write.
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
    // Closed before hashing, so the file is compared with no connection of the test's own open on
    // it.
    db.close();
    const QByteArray before = Hash(login.Alias);
    TServerLogin wrong = login;
    wrong.Password = QStringLiteral("otra");
    EXPECT_EQ(OpenError(wrong), Brevalo::WrongLoginMessage());
    EXPECT_EQ(Hash(login.Alias), before);
    EXPECT_FALSE(QFile::exists(login.Alias + QStringLiteral("-wal")));

    // The same file and user with the right password: a null string means it opened. The version
    // is then read over the test's connection, which has to be reopened first.
    EXPECT_EQ(OpenError(login), QString());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(Brevalo::SchemaVersion(db), Brevalo::CurrentSchemaVersion());
}

// The demo on PostgreSQL: the same data as on SQLite, and its user logs in with a clerk's role
// and saves a record. A second demo database on the same server leaves the user's login, which
// the first one uses, as it was. On a cluster of the test's own: the login role is cluster-wide.
TEST(DemoData, OnPostgreSqlTheDemoUserOpensAndSaves)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();
    const TServerLogin admin = cluster.Login();
    Brevalo::TPgDemoTarget target;
    // The cluster gives its server as host and port in one text, while the demo target wants them
    // apart. Logins further down use the joined form again.
    target.Host = admin.Server.section(u':', 0, 0);
    target.Port = admin.Server.section(u':', 1).toInt();
    target.Database = QStringLiteral("nmpasal_demo");
    target.Admin = admin.User;
    target.AdminPassword = admin.Password;
    try {
        // Five characters against a minimum of eight. The refusal must not leave demo tables
        // behind, because the next call creates the demo in this same database and expects to
        // succeed.
        Brevalo::CreatePgDemoDatabase(target, 90, QStringLiteral("corta"));
        ADD_FAILURE() << "se aceptó una contraseña corta";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"al menos 8 caracteres")) << e.what();
    }
    // With no password given, one is generated and returned. It is kept in r, since the logins
    // below depend on it.
    const auto r = Brevalo::CreatePgDemoDatabase(target, 90, QString());
    EXPECT_TRUE(r.PasswordGenerated);
    EXPECT_FALSE(r.ExistingUser);
    try {
        // The database now holds the tables, so a repeat must stop instead of replacing them.
        Brevalo::CreatePgDemoDatabase(target, 90, QString());
        ADD_FAILURE() << "se sobrescribió la demostración";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"ya tiene las tablas de Teruvo")) << e.what();
    }
    Brevalo::TPgDemoTarget second = target;
    second.Database = QStringLiteral("nmpasal_demo_2");
    // The role already exists in the cluster, so the password offered here is not applied. The
    // result says so by reporting an existing user and returning no password.
    const auto r2 = Brevalo::CreatePgDemoDatabase(second, 10, QStringLiteral("otra clave larga"));
    EXPECT_TRUE(r2.ExistingUser);
    EXPECT_FALSE(r2.PasswordGenerated);
    EXPECT_TRUE(r2.Password.isEmpty());
    // The first database's password still opens it, and opens the second one too.
    for (const QString& database : {target.Database, second.Database}) {
        SCOPED_TRACE(database.toStdString());
        const TServerLogin login{QStringLiteral("postgresql"), database, admin.Server, r.UserCode, r.Password};
        auto server = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                              QString::fromUtf16(kBrevaloServerGUID), login);
        EXPECT_EQ(server->Session().UserCode, QStringLiteral("DEMO"));
    }
    const TServerLogin login{QStringLiteral("postgresql"), target.Database, admin.Server, r.UserCode, r.Password};
    {
        auto server = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                              QString::fromUtf16(kBrevaloServerGUID), login);
        EXPECT_EQ(server->Session().UserCode, QStringLiteral("DEMO"));
        // Counts the rows that reach the client, so the totals also show that the demo user's role
        // may read those tables.
        auto count = [&](const char* sql) {
            return server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), TParams())
                .RowCount();
        };
        EXPECT_EQ(count("SELECT * FROM GN_EMPRE"), 3);
        EXPECT_EQ(count("SELECT * FROM NM_GRUNO"), 15);
        EXPECT_EQ(count("SELECT * FROM GN_DIVIP"), 25);
        const TDataPacket p = Fetch(*server);
        ASSERT_EQ(p.RowCount(), 90);
        // The amount 4321 serves as a marker: the count by that value below finds the changed
        // record and would exceed 1 if the change had reached others.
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
        // One changed column in one record gives one entry, naming the user, the field and the
        // kind of change. Any entry left by the creation of the 90 records would raise the count.
        ASSERT_EQ(h.RowCount(), 1);
        EXPECT_EQ(h.Value(0, 0).AsString(), QStringLiteral("DEMO"));
        EXPECT_EQ(h.Value(0, 1).AsString(), QStringLiteral("VAL_SUBS"));
        EXPECT_EQ(h.Value(0, 2).AsString(), QStringLiteral("M"));
    }
}
