// What a clerk's own login can do with direct SQL on PostgreSQL, and two saves of one change set
// racing each other on both engines.
#include "fixtures/Deltas.h"
#include "fixtures/ServerFixture.h"
#include "server/Schema.h"
#include "platform/sysutils/Exception.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

// Checks what a PostgreSQL login in the group nmpasal_auxiliares may do without the server in
// between, then how the server and both engines behave on refusals, repeated saves and history
// text. SetUp stores two rows and opens FDirect as a role made for the test; AsClerk sends
// statements through it, while Scalar, Exec and HistorySince work through the fixture's own
// connection, so the clerk's rights never colour the evidence. The usual path is to note the last
// history id, act as the clerk, then read rows, totals and newer history. TearDown closes FDirect
// before the base fixture cleans up and drops the roles last.
class ClerkLoginTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so the flags
        // are tested here before anything touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        // The amounts 100 and 200 are the baseline: refused writes must leave their sum at 300,
        // and they come back as old values in the history lines.
        FKey = InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
        FOther = InsertPasal(1, 2, 3, QStringLiteral("2021-02-28 00:00:00.000"), 200);
        // Roles belong to the whole PostgreSQL cluster, not to one database, so the name is built
        // from the test database's name to keep it apart from other roles.
        FClerk = FDbName + QStringLiteral("_aux");
        // The login gets its rights through the group alone; nothing is granted to it directly.
        // The name goes unquoted and PostgreSQL folds such names to lower case, while connecting
        // and comparing COD_USUA use FClerk as written, so FClerk has to be lower case already.
        Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE nmpasal_auxiliares")
                 .arg(FClerk, kClerkPassword));
        FExtraConnections << FClerk;
        FDirect = FPg.AddDatabase(FClerk, FDbName, FClerk, kClerkPassword);
        ASSERT_TRUE(FDirect.open()) << FDirect.lastError().text().toStdString();
    }
    void TearDown() override
    {
        // After a skipped or failed SetUp this is still a default handle with no driver, which
        // isValid tells apart.
        if (FDirect.isValid())
            FDirect.close();
        // Qt wants no QSqlDatabase copy left when a connection is removed by name, so the member
        // lets go before the base cleans up.
        FDirect = QSqlDatabase();
        TServerTest::TearDown();
        // Roles outlive the test's database: a role of its own goes with it.
        if (!FClerk.isEmpty() && FPg.Available()) {
            // Connects to FPg.Database instead of the test's own database, since the base TearDown
            // has already run by now.
            QSqlDatabase admin = FPg.AddDatabase(FSeedName + QStringLiteral("_roles"), FPg.Database);
            // The _fuera role is made by one test only; IF EXISTS lets the same loop run after the
            // others too.
            if (admin.open())
                for (const QString& role : {FClerk, FClerk + QStringLiteral("_fuera")})
                    QSqlQuery(admin).exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
            admin.close();
            // The handle must be emptied before removeDatabase, which otherwise warns that the
            // connection is still in use.
            admin = QSqlDatabase();
            QSqlDatabase::removeDatabase(FSeedName + QStringLiteral("_roles"));
        }
    }
    // Runs as the clerk; the engine's text when refused, empty when it passed.
    QString AsClerk(const QString& sql)
    {
        // Without an explicit transaction each statement commits or rolls back alone, so one
        // refusal does not spoil the next attempt.
        QSqlQuery q(FDirect);
        if (q.exec(sql))
            return QString();
        const QString text = q.lastError().databaseText();
        // Empty means success to the callers, so a refusal that carries no text is given a
        // placeholder.
        return text.isEmpty() ? QStringLiteral("(rechazada)") : text;
    }
    // "field action old→new user" of the history rows after the given one.
    QStringList HistorySince(int lastId)
    {
        QSqlQuery q(FSeed);
        // EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function that
        // returns a value.
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT NOM_CAMP, ACC_AUDI, VAL_ANTE, VAL_NUEV, COD_USUA, LLA_REGI FROM "
                                          "GN_AUDIT WHERE IDE_AUDI > %1 ORDER BY IDE_AUDI")
                               .arg(lastId)))
            << q.lastError().text().toStdString();
        // LLA_REGI is selected last but written first, so a line starts with the row's key: for
        // key 7, "7 VAL_SUBS M 100→77.5 user". The sign ∅ stands for SQL NULL and keeps it apart
        // from an empty text.
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1 %2 %3 %4→%5 %6")
                        .arg(q.value(5).toString(), q.value(0).toString(), q.value(1).toString(),
                             q.value(2).isNull() ? QStringLiteral("∅") : q.value(2).toString(),
                             q.value(3).isNull() ? QStringLiteral("∅") : q.value(3).toString(), q.value(4).toString());
        return rows;
    }
    // COALESCE gives 0 on an empty history, so HistorySince then returns all of it. The mark has
    // to be taken just before the action under test.
    int LastHistoryId() { return Scalar(QStringLiteral("SELECT COALESCE(MAX(IDE_AUDI), 0) FROM GN_AUDIT")).toInt(); }

    // Must hold no single quote, since it is pasted between quotes into CREATE ROLE.
    static inline const QString kClerkPassword = QStringLiteral("Clave auxiliar 9!");
    int FKey = 0, FOther = 0;
    QString FClerk;
    QSqlDatabase FDirect;
};
// SQLite has no logins or roles, so these rules can only be tried on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, ClerkLoginTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(ClerkLoginTest, WritesThatBreakTheRulesOrReachTheHistoryAreRefused)
{
    // The markers stand for ACT_ESTA, VAL_SREM, VAL_SRFA, VAL_NOVE and VAL_SUBS, in that order.
    // Against the pattern A, A, A, N, 10 each insert below changes one value, for example Z in
    // VAL_NOVE, so the refusal must name that field.
    const QString insert = QStringLiteral(
        "INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, VAL_SRFA, VAL_NOVE,"
        " VAL_SUBS, FEC_NOVE) VALUES ('OTRO', '2020-01-01', %1, 1, 2, 3, %2, %3, %4, %5, '2030-01-01')");
    // The word matters as much as the failure: a mistyped column would be refused too and prove
    // nothing. Spanish words come from the table's rules, English ones from PostgreSQL's own
    // permission checks, so those need a server with English messages. NaN has its own case
    // because PostgreSQL sorts it above every number, and a lower limit alone would let it in.
    const struct {
        QString Sql;
        const char* Why;  // a word of the refusal
    } attempts[] = {
        {QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = -999999, ACT_USUA = 'OTRO'"), "subsidio"},
        {QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 1e300 WHERE IDE_PASA = %1").arg(FKey), "subsidio"},
        {QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 'NaN' WHERE IDE_PASA = %1").arg(FKey), "subsidio"},
        {insert.arg(u"'A'", u"'A'", u"'A'", u"'Z'", u"10"), "novedad"},
        {insert.arg(u"'A'", u"'X'", u"'A'", u"'N'", u"10"), "empleado"},
        {insert.arg(u"'A'", u"'A'", u"'s'", u"'N'", u"10"), "familia"},
        {insert.arg(u"'B'", u"'A'", u"'A'", u"'N'", u"10"), "estado"},
        // A forged, back-dated history row naming another user.
        {QStringLiteral("INSERT INTO GN_AUDIT (NOM_TABL, LLA_REGI, NOM_CAMP, VAL_ANTE, VAL_NUEV, COD_USUA, FEC_AUDI, "
                        "ACC_AUDI) VALUES ('NM_PASAL', '%1', 'VAL_SUBS', '100', '1', 'OTRO', '2001-01-01', 'M')")
             .arg(FKey),
         "permission"},
        {QStringLiteral("UPDATE GN_AUDIT SET COD_USUA = 'OTRO'"), "permission"},
        // A planted change-set identifier, or reading others' ones.
        {QStringLiteral("INSERT INTO GN_CAMBI (ID_CAMB, NOM_PROV, COD_USUA, FEC_CAMB, LLA_CAMB) VALUES "
                        "('plantado', 'DtsPNmPasal', 'OTRO', '2001-01-01', '')"),
         "permission"},
        {QStringLiteral("UPDATE GN_CAMBI SET COD_USUA = 'OTRO'"), "permission"},
        {QStringLiteral("SELECT * FROM GN_CAMBI"), "permission"},
        // Switching the history off, or shadowing its table with a temporary one.
        {QStringLiteral("ALTER TABLE NM_PASAL DISABLE TRIGGER nmpasal_historial_nm_pasal"), "owner"},
        {QStringLiteral("SET session_replication_role = replica"), "permission"},
        {QStringLiteral("CREATE TEMP TABLE GN_AUDIT (NOM_TABL text)"), "permission"},
        {QStringLiteral("SELECT nmpasal_historial_nm_pasal()"), "permission"},
    };
    // Taken after the seeding, so history left by the two inserts does not count.
    const int last = LastHistoryId();
    for (const auto& a : attempts) {
        const QString refusal = AsClerk(a.Sql);
        EXPECT_FALSE(refusal.isEmpty()) << "pasó: " << a.Sql.toStdString();
        EXPECT_TRUE(refusal.contains(QString::fromLatin1(a.Why))) << a.Sql.toStdString() << "\n"
                                                                  << refusal.toStdString();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SUM(VAL_SUBS) FROM NM_PASAL")).toDouble(), 300.0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 0);
    // A refused statement rolls back whole, with any history its triggers wrote, so even one line
    // here means that something got through.
    EXPECT_EQ(HistorySince(last), QStringList());
}

// What the clerks may do, they may do with psql too, but the history names them whatever the
// statement says.
TEST_P(ClerkLoginTest, AllowedWritesAreAuditedUnderTheRealLogin)
{
    int last = LastHistoryId();
    ASSERT_EQ(AsClerk(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 77.5, ACT_USUA = 'OTRO', ACT_HORA = '2001-01-01'"
                                     " WHERE IDE_PASA = %1")
                          .arg(FKey)),
              QString());
    // One line only: the statement also changed ACT_USUA and ACT_HORA, but those leave no history,
    // and the user shown is the login, not OTRO.
    EXPECT_EQ(HistorySince(last), QStringList{QStringLiteral("%1 VAL_SUBS M 100→77.5 %2").arg(FKey).arg(FClerk)});
    // The history's clock is the database's, not the statement's stamp.
    EXPECT_TRUE(
        Scalar(QStringLiteral("SELECT FEC_AUDI > localtimestamp - interval '1 day' FROM GN_AUDIT WHERE IDE_AUDI > %1")
                   .arg(last))
            .toBool());

    // A new mark, so the update's line above is not read among the deletions.
    last = LastHistoryId();
    ASSERT_EQ(AsClerk(QStringLiteral("DELETE FROM NM_PASAL")), QString());
    const QStringList deleted = HistorySince(last);
    // The old value is 77.5 and not the seeded 100, because the update came first.
    EXPECT_TRUE(deleted.contains(QStringLiteral("%1 VAL_SUBS E 77.5→∅ %2").arg(FKey).arg(FClerk)))
        << deleted.join(u'\n').toStdString();
    EXPECT_TRUE(deleted.contains(QStringLiteral("%1 VAL_SUBS E 200→∅ %2").arg(FOther).arg(FClerk)))
        << deleted.join(u'\n').toStdString();
    for (const QString& row : deleted)
        EXPECT_TRUE(row.endsWith(FClerk) && row.contains(u" E ")) << row.toStdString();

    // A change set the clerk records is the clerk's own: another login's lookup does not see it.
    ASSERT_EQ(AsClerk(QStringLiteral("SELECT nmpasal_anotar_cambio('plantado', 'DtsPNmPasal', '')")), QString());
    // This lookup runs on the fixture's login and finds nothing; the next check shows that the row
    // does exist, under the clerk's name.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM nmpasal_buscar_cambio('plantado')")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COD_USUA FROM GN_CAMBI WHERE ID_CAMB = 'plantado'")).toString(), FClerk);
}

// Only the clerks' group and the owner connect to the suite's database.
TEST_P(ClerkLoginTest, ALoginOutsideTheClerksCannotConnect)
{
    // TearDown drops this role by the same suffix, so the two must stay alike.
    const QString outsider = FClerk + QStringLiteral("_fuera");
    Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(outsider, kClerkPassword));
    FExtraConnections << outsider;
    QSqlDatabase db = FPg.AddDatabase(outsider, FDbName, outsider, kClerkPassword);
    EXPECT_FALSE(db.open());
    // A wrong password would also stop the connection; this text shows that the login was accepted
    // and the database itself refused it.
    EXPECT_TRUE(db.lastError().text().contains(u"permission denied")) << db.lastError().text().toStdString();
    // Frees the local handle before teardown removes the connection by name.
    db = QSqlDatabase();
}

// Through the server, the database's refusal reaches the clerk in Spanish and nothing is stored.
TEST_P(ClerkLoginTest, TheServerShowsTheDatabaseRefusalInSpanish)
{
    auto server = Open();
    const TDataPacket p = Fetch(*server);
    TDeltaRow row = Insert(p, 1);
    // Only this field is spoiled, so the refusal can be traced to it.
    row.NewValues[size_t(Col(p, "VAL_NOVE"))] = Variant(QStringLiteral("Z"));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {row}));
    // The refusal comes back inside the result, not as an exception. ASSERT stops here if no error
    // was reported, before Rows is read.
    ASSERT_EQ(r.ErrorCount, 1);
    const QString error = r.Rows.at(0).Error;
    EXPECT_TRUE(error.contains(u"La validación de la novedad debe ser S (sí) o N (no), no «Z».", Qt::CaseInsensitive))
        << error.toStdString();
    // The rule's own sentence is enough for the clerk, so no engine text is attached.
    EXPECT_FALSE(error.contains(u"Detalle")) << error.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

// A row stored before the rules stays as it is and its other fields can still be changed; a new
// bad value is refused.
TEST_P(ClerkLoginTest, RulesBindNewValuesOnly)
{
    TServerLogin login;
    QSqlDatabase old = FreshDatabase(QStringLiteral("viejo"), login);
    // Migrating only as far as 4 leaves the rules out, so the bad row below can be stored; the
    // later call adds them over it.
    Brevalo::MigrateDatabase(old, 4);
    QSqlQuery q(old);
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'G')")))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'S')")));
    // Z, ? and -5 are all values that the later rules would refuse in a new row.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, VAL_NOVE, VAL_SREM, "
                                      "VAL_SUBS, FEC_NOVE) VALUES (1, 2, 3, 'Z', '?', -5, '2020-01-01')")))
        << q.lastError().text().toStdString();
    Brevalo::MigrateDatabase(old);
    // Touches none of the bad fields, so their old values must not block the change.
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE NM_PASAL SET PAI_SREM = 169"))) << q.lastError().text().toStdString();
    // Replacing one bad value with another is still refused: having been wrong before gives no
    // licence, and the same goes for -5 to -6 below.
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE NM_PASAL SET VAL_NOVE = 'Q'")));
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = -6")));
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE NM_PASAL SET VAL_NOVE = 'N', VAL_SUBS = 6")))
        << q.lastError().text().toStdString();
    // VAL_SREM is still ?, so neither the migration nor the later updates rewrote the old value.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT VAL_SREM, PAI_SREM FROM NM_PASAL")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("?"));
    EXPECT_EQ(q.value(1).toInt(), 169);
    q = QSqlQuery();
}

// The same change set sent twice at once, the first held inside its transaction: the second
// waits for it and is told it was stored, never that its own record already exists.
class ResendRaceTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(ResendRaceTest);

TEST_P(ResendRaceTest, ASecondSendWaitsForTheFirstAndIsToldItWasStored)
{
    SeedLookups();
    EnsureCodes(1, 2, 3, QStringLiteral("NOCTUR"), 110);
    TDelta delta;
    {
        // This server only supplies the column layout for the delta and is gone before the race
        // starts.
        auto server = Open();
        const TDataPacket p = Fetch(*server);
        delta = DeltaOf(p, {Insert(p, 1)});
    }
    delta.ChangeSetId = QStringLiteral("c0ffee00-0000-4000-8000-000000000001");
    // Copied after the identifier is set, so both sends carry the same rows and the same
    // ChangeSetId and differ only in Resend.
    TDelta resent = delta;
    resent.Resend = true;

    TSaveOutcome first, second;
    EXPECT_TRUE(SaveTwoAtOnce(delta, resent, first, second));

    for (const TSaveOutcome* s : {&first, &second}) {
        EXPECT_EQ(s->Error, QString());
        EXPECT_EQ(s->Result.ErrorCount, 0)
            << (s->Result.Rows.empty() ? std::string() : s->Result.Rows[0].Error.toStdString());
    }
    // Exactly one of the two wrote the rows and the other was told they were there already; which
    // one is left open.
    EXPECT_NE(first.Result.AlreadyApplied, second.Result.AlreadyApplied);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 1);
    // A second write would show here as a second line.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE NOM_CAMP = 'VAL_SUBS'")).toInt(), 1);
}

}  // namespace

namespace {

// The history reads the same whoever writes it: the server on SQLite, the database on PostgreSQL.
class HistoryTextTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(HistoryTextTest);

TEST_P(HistoryTextTest, AmountsAndDatesReadTheSameOnBothEngines)
{
    SeedLookups();
    EnsureCodes(1, 2, 3, QStringLiteral("NOCTUR"), 110);
    auto server = Open();
    TDataPacket p = Fetch(*server);
    TDeltaRow row = Insert(p, 1);
    // In binary this sum is 0.30000000000000004; the history must still read 0.3.
    row.NewValues[size_t(Col(p, "VAL_SUBS"))] = Variant(0.1 + 0.2);
    row.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(EncodeDateTime(2024, 3, 1, 13, 45, 30, 250));
    ASSERT_EQ(server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {row})).ErrorCount, 0);
    // Fetched again so that Modify starts from the row as stored, which is the only one and so has
    // index 0.
    p = Fetch(*server);
    ASSERT_EQ(
        server
            ->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(p, {Modify(p, 0, {{"VAL_SUBS", Variant(1e-5)}})}))
            .ErrorCount,
        0);
    QSqlQuery q(FSeed);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT NOM_CAMP, ACC_AUDI, VAL_ANTE, VAL_NUEV FROM GN_AUDIT WHERE NOM_CAMP IN "
                                      "('VAL_SUBS', 'FEC_NOVE') ORDER BY IDE_AUDI")));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3→%4")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    // NULL turns into empty text here, hence nothing before the arrow in the added lines. The
    // second save changed only VAL_SUBS, so FEC_NOVE has no M line.
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("VAL_SUBS A →0.3"), QStringLiteral("FEC_NOVE A →2024-03-01 13:45:30.250"),
                           QStringLiteral("VAL_SUBS M 0.3→1e-05")}));
}

}  // namespace

// The yearly update's notes are written by the clerk's own save: the clerk may add them and mark
// them undone, nothing else.
TEST_P(ClerkLoginTest, AClerkAddsYearlyUpdateNotesAndMarksThemUndoneOnly)
{
    EXPECT_EQ(AsClerk(QStringLiteral("INSERT INTO NM_PASAL_ANUAL (ID_CAMB, COD_EMPR, FEC_NOVE, IDE_PASA, ACC_ANUA,"
                                     " VAL_NUEV) VALUES ('c1', 1, '2027-01-01', %1, 'A', 110)")
                          .arg(FKey)),
              QString());
    // Besides the right to update ID_DESH, PostgreSQL asks for the right to read ID_CAMB because
    // of the WHERE clause.
    EXPECT_EQ(AsClerk(QStringLiteral("UPDATE NM_PASAL_ANUAL SET ID_DESH = 'c2' WHERE ID_CAMB = 'c1'")), QString());
    // Same table as the accepted update but another column, so the right to update is given column
    // by column.
    EXPECT_TRUE(AsClerk(QStringLiteral("UPDATE NM_PASAL_ANUAL SET VAL_ANTE = 1")).contains(u"permission"));
    EXPECT_TRUE(AsClerk(QStringLiteral("DELETE FROM NM_PASAL_ANUAL")).contains(u"permission"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ID_DESH FROM NM_PASAL_ANUAL")).toString(), QStringLiteral("c2"));
}
