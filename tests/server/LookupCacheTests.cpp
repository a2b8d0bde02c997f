// Names behind the codes answered from memory while the engine says nothing changed: another
// connection's commit, a lost session or a restarted server shows at the next read, an uncommitted
// change never does, companies never mix, and nothing but a lookup table's point query is kept.
#include "fixtures/ServerFixture.h"
#include "server/BrevaloDmr.h"
#include "server/LookupCache.h"
#include "server/Schema.h"
#include "platform/db/Params.h"
#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <poll.h>

using namespace Qt::StringLiterals;

using Brevalo::TBrevaloDmr;

namespace {

// The module's own statements, as its datasets send them.
const QString kSede = SqlLines({"SELECT COD_EMPR, COD_SEDE, NOM_SEDE", "FROM NM_SEDES", "WHERE COD_SEDE = :P_COD_SEDE",
                                "AND COD_EMPR = :P_COD_EMPR"});
const QString kGrupo = SqlLines({"SELECT COD_EMPR, COD_GRUN, NOM_GRUN", "FROM NM_GRUNO", "WHERE COD_GRUN = :P_COD_GRUN",
                                 "AND COD_EMPR = :P_COD_EMPR"});
const QString kMpio = SqlLines({"SELECT COD_PAIS, COD_MPIO, NOM_MPIO", "FROM GN_DIVIP", "WHERE COD_MPIO = :P_COD_MPIO",
                                "AND COD_DPTO = :P_COD_DPTO", "AND COD_PAIS = :P_COD_PAIS"});

// The first row's last column (the name), or "" when no row matched.
QString NameOf(IApplicationServer& server, const char* provider, const QString& sql,
               std::initializer_list<std::pair<const char*, Variant>> params)
{
    TParams p;
    for (const auto& [name, v] : params)
        p.CreateParam(v.Type() == varUString ? ftString : ftInteger, QString::fromLatin1(name), ptInput)
            .SetAsVariant(v);
    const TDataPacket packet = server.AS_GetRecords(QString::fromLatin1(provider), sql, p);
    return packet.RowCount() == 0 ? QString() : VarToStr(packet.Value(0, packet.ColumnCount() - 1));
}

QString Sede(IApplicationServer& s, int empr, int sede)
{
    // The site travels as text, as the module sends it.
    return NameOf(s, "DtsPNmSedes", kSede,
                  {{"P_COD_EMPR", Variant(int32_t(empr))}, {"P_COD_SEDE", Variant(QString::number(sede))}});
}

QString Grupo(IApplicationServer& s, int empr, int grun)
{
    return NameOf(s, "DtsPNmGruno", kGrupo,
                  {{"P_COD_EMPR", Variant(int32_t(empr))}, {"P_COD_GRUN", Variant(int32_t(grun))}});
}

QString Mpio(IApplicationServer& s, int pais, int dpto, int mpio)
{
    return NameOf(s, "DtsPGnMpio", kMpio,
                  {{"P_COD_MPIO", Variant(int32_t(mpio))},
                   {"P_COD_DPTO", Variant(int32_t(dpto))},
                   {"P_COD_PAIS", Variant(int32_t(pais))}});
}

TBrevaloDmr& Dmr(const std::shared_ptr<IApplicationServer>& s) { return dynamic_cast<TBrevaloDmr&>(*s); }

// A test's reads are further apart than those of a description pass: on PostgreSQL the first read
// of a burst goes to the database, so a test that counts what came from memory makes its reads
// one burst (freshness then rests on the notices alone).
TBrevaloDmr& OneBurst(const std::shared_ptr<IApplicationServer>& s)
{
    TBrevaloDmr& d = Dmr(s);
    d.Connection().SetLookupBurstGap(qint64(3600) * 1'000'000'000);
    return d;
}

// Within one burst a commit elsewhere shows once its notice has come in, and on a loaded machine
// the notice trails the commit by more than the test's next step: wait until it reaches this
// session's socket (it is read, as always, by the next lookup). SQLite's signal needs no wait.
void AwaitNotice(TBrevaloDmr& d)
{
    if (pg_conn* c = d.Connection().PgHandle()) {
        pollfd p{PQsocket(c), POLLIN, 0};
        poll(&p, 1, 5000);  // a notice that never comes shows as the stale name the test expects not
    }
}
}  // namespace

TEST(LookupPointQuery, OnlyAPlainPointQueryOfALookupTableIsKept)
{
    const QSet<QString> sedes = {u"COD_EMPR"_s, u"COD_SEDE"_s, u"NOM_SEDE"_s};
    const QSet<QString> none;
    auto columnsOf = [&](const QString& t) -> const QSet<QString>& { return t == u"NM_SEDES" ? sedes : none; };
    const struct {
        const char* Sql;
        bool Kept;
    } cases[] = {
        {"SELECT COD_EMPR, COD_SEDE, NOM_SEDE\r\nFROM NM_SEDES\r\nWHERE COD_SEDE = :P_COD_SEDE\r\nAND COD_EMPR = :P_COD_EMPR\r\n",
         true},
        {"select nom_sede from nm_sedes where cod_sede = :S and cod_empr = 1;", true},
        {"SELECT * FROM NM_SEDES -- a comment\n WHERE COD_EMPR = :E", true},
        {"SELECT NOM_SEDE FROM NM_SEDES", true},
        // What else the answer depends on: other tables, the clock, the user, functions.
        {"SELECT COD_SEDE, VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = :P", false},
        {"SELECT NOM_SEDE, CURRENT_TIMESTAMP FROM NM_SEDES WHERE COD_SEDE = :S", false},
        {"SELECT NOM_SEDE FROM NM_SEDES WHERE COD_SEDE = :S AND CURRENT_USER = :U", false},
        {"SELECT random() FROM NM_SEDES", false},
        {"SELECT NOM_SEDE FROM NM_SEDES, NM_PASAL WHERE NM_SEDES.COD_SEDE = :S", false},
        {"SELECT NOM_SEDE FROM public.NM_SEDES WHERE COD_SEDE = :S", false},
        {"SELECT NOM_SEDE FROM NM_SEDES WHERE COD_SEDE = (SELECT MAX(COD_SEDE) FROM NM_PASAL)", false},
        {"SELECT NOM_SEDE FROM NM_SEDES WHERE COD_SEDE = :S OR COD_EMPR = :E", false},
        {"SELECT NOM_SEDE FROM NM_SEDES WHERE COD_SEDE < :S", false},
        {"SELECT NOM_SEDE FROM NM_SEDES WHERE NOM_SEDE = 'x'", false},
        {"SELECT \"NOM_SEDE\" FROM NM_SEDES", false},
        {"SELECT NOM_SEDE FROM NM_SEDES LIMIT 1", false},
        {"SELECT COD_USUA FROM GN_USUAR WHERE COD_USUA = :U", false},
        {"SELECT NOM_SEDE FROM NM_SEDES; SELECT 1", false},
    };
    for (const auto& c : cases)
        for (auto engine : {Brevalo::TSqlEngine::SQLite, Brevalo::TSqlEngine::PostgreSQL})
            EXPECT_EQ(Brevalo::TLookupCache::IsPointQuery(
                          Brevalo::ParseStatement(QString::fromUtf8(c.Sql), Brevalo::SqlDialect(engine)), columnsOf),
                      c.Kept)
                << c.Sql;
    // The key holds the statement (by its own prefix) and every value with its type.
    using Brevalo::TLookupCache;
    const QString sedesKeys = TLookupCache::StatementPrefix(), grunoKeys = TLookupCache::StatementPrefix();
    const QString p = TLookupCache::StatementPrefix();
    const QString a = TLookupCache::Key(sedesKeys, {QVariant(qlonglong(1)), QVariant(QStringLiteral("3"))});
    EXPECT_NE(a, TLookupCache::Key(sedesKeys, {QVariant(qlonglong(2)), QVariant(QStringLiteral("3"))}));
    EXPECT_NE(a, TLookupCache::Key(sedesKeys, {QVariant(qlonglong(1)), QVariant(qlonglong(3))}));
    EXPECT_NE(a, TLookupCache::Key(grunoKeys, {QVariant(qlonglong(1)), QVariant(QStringLiteral("3"))}));
    EXPECT_NE(TLookupCache::Key(p, {QVariant(QString())}), TLookupCache::Key(p, {QVariant(QStringLiteral(""))}));
    EXPECT_NE(TLookupCache::Key(p, {QVariant(qlonglong(1))}),
              TLookupCache::Key(p, {QVariant(qlonglong(1) + (qlonglong(1) << 32))}));
    EXPECT_NE(TLookupCache::Key(p, {QVariant(1)}), TLookupCache::Key(p, {QVariant(qlonglong(1))}));
    EXPECT_NE(TLookupCache::Key(p, {QVariant(qlonglong(-1))}), TLookupCache::Key(p, {QVariant()}));
    EXPECT_NE(TLookupCache::Key(p, {QVariant(QStringLiteral("1")), QVariant(QStringLiteral("23"))}),
              TLookupCache::Key(p, {QVariant(QStringLiteral("12")), QVariant(QStringLiteral("3"))}));
    // A prepared statement's own prefix: one length for all, never the same twice.
    EXPECT_NE(sedesKeys, grunoKeys);
    EXPECT_EQ(sedesKeys.size(), grunoKeys.size());
}

class LookupCache : public TServerTest {};
NMPASAL_BOTH_ENGINES(LookupCache);

TEST_P(LookupCache, AnotherConnectionsCommitShowsAtTheNextReadAndAnUncommittedOneNever)
{
    SeedLookups();
    auto server = Open();
    TBrevaloDmr& dmr = OneBurst(server);
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    ASSERT_EQ(Mpio(*server, 169, 5, 360), QStringLiteral("Itagüí"));
    // Read again: from memory.
    const qint64 before = dmr.LookupAnswersFromMemory();
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    EXPECT_EQ(dmr.LookupAnswersFromMemory(), before + 2);
    // The same code in other companies is another answer.
    EXPECT_EQ(Grupo(*server, 0, 2), QStringLiteral("Grupo empresa cero"));
    EXPECT_EQ(Grupo(*server, -3, 2), QStringLiteral("Grupo negativo"));
    EXPECT_EQ(Grupo(*server, 2, 2), QString());
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    EXPECT_EQ(Grupo(*server, 0, 2), QStringLiteral("Grupo empresa cero"));

    // Changed and deleted by another process between reads.
    ASSERT_TRUE(ExecElsewhere(
        QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Norte' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    AwaitNotice(dmr);
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("DELETE FROM NM_GRUNO WHERE COD_EMPR = 1 AND COD_GRUN = 2")));
    AwaitNotice(dmr);
    EXPECT_EQ(Grupo(*server, 1, 2), QString());
    EXPECT_EQ(Grupo(*server, 0, 2), QStringLiteral("Grupo empresa cero"));
    ASSERT_TRUE(
        ExecElsewhere(QStringLiteral("UPDATE GN_DIVIP SET NOM_MPIO = 'Itagüí (Antioquia)' WHERE COD_MPIO = 360")));
    AwaitNotice(dmr);
    EXPECT_EQ(Mpio(*server, 169, 5, 360), QStringLiteral("Itagüí (Antioquia)"));
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("INSERT INTO NM_GRUNO VALUES (2, 2, 'Grupo nuevo')")));
    AwaitNotice(dmr);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 2")).toString(),
              QStringLiteral("Grupo nuevo"));
    EXPECT_EQ(Grupo(*server, 2, 2), QStringLiteral("Grupo nuevo"));

    // Not committed: the open transaction of another connection shows nowhere.
    Exec(QStringLiteral("BEGIN"));
    Exec(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sin confirmar' WHERE COD_EMPR = 1 AND COD_SEDE = 3"));
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));
    Exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));

    // And kept again once nothing changes.
    const qint64 again = dmr.LookupAnswersFromMemory();
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));
    EXPECT_EQ(dmr.LookupAnswersFromMemory(), again + 1);
}

TEST_P(LookupCache, AMomentAsksOnceAndAChangeBetweenTwoMomentsShowsInTheNext)
{
    SeedLookups();
    auto server = Open();
    TBrevaloDmr& dmr = Dmr(server);
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));

    // Within one moment a change committed meanwhile does not show: its names are those of its start.
    server->AS_BeginReadMoment();
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_TRUE(ExecElsewhere(
        QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Norte' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    AwaitNotice(dmr);
    const qint64 hits = dmr.LookupAnswersFromMemory();
    server->AS_BeginReadMoment();  // a nested one joins it
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    server->AS_EndReadMoment();
    EXPECT_EQ(dmr.LookupAnswersFromMemory(), hits + 2);
    server->AS_EndReadMoment();

    // The next moment shows it, and so does a read outside any moment.
    server->AS_BeginReadMoment();
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Norte"));
    server->AS_EndReadMoment();
    ASSERT_TRUE(
        ExecElsewhere(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Sur' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    AwaitNotice(dmr);
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Sur"));

    // Committed right before a moment, its notice maybe still on the way: the moment's first read
    // brings it in, and what it tells holds for the moment's other names too, not only the first.
    for (const char* name : {"Administrativo", "Directivo", "Temporal"}) {
        ASSERT_TRUE(
            ExecElsewhere(QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = '%1' WHERE COD_EMPR = 1 AND COD_GRUN = 2")
                              .arg(QLatin1String(name))));
        server->AS_BeginReadMoment();
        EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Sur"));
        EXPECT_EQ(Grupo(*server, 1, 2), QLatin1String(name));
        server->AS_EndReadMoment();
    }
    // An end without a beginning is no moment.
    server->AS_EndReadMoment();
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("DELETE FROM NM_GRUNO WHERE COD_EMPR = 1 AND COD_GRUN = 2")));
    AwaitNotice(dmr);
    EXPECT_EQ(Grupo(*server, 1, 2), QString());
}

TEST_P(LookupCache, TheMomentAfterALostSessionReadsAfreshOnTheNewOne)
{
    if (!IsPg())
        GTEST_SKIP() << "SQLite has no session to lose";
    SeedLookups();
    auto server = Open();
    TBrevaloDmr& dmr = Dmr(server);
    server->AS_BeginReadMoment();
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    const int pid = PQbackendPID(dmr.Connection().PgHandle());
    ASSERT_TRUE(Scalar(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid)).toBool());
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = 'Directivo' WHERE COD_GRUN = 2")));
    AwaitNotice(dmr);
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));  // the name of the moment's start
    server->AS_EndReadMoment();
    // Changed while nobody listened: the next moment finds the session gone and reads afresh.
    server->AS_BeginReadMoment();
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Directivo"));
    EXPECT_NE(PQbackendPID(dmr.Connection().PgHandle()), pid);
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    server->AS_EndReadMoment();
    // And the new session listens.
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = 'Temporal' WHERE COD_GRUN = 2")));
    AwaitNotice(dmr);
    server->AS_BeginReadMoment();
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Temporal"));
    server->AS_EndReadMoment();
}

TEST_P(LookupCache, OnlyLookupPointQueriesAreKeptAndTheGuardStillRefuses)
{
    SeedLookups();
    const int id = InsertPasal(1, 2, 3, QStringLiteral("2024-01-01 00:00:00.000"), 100);
    auto server = Open();
    TBrevaloDmr& dmr = Dmr(server);
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    const int kept = dmr.LookupAnswersKept();
    EXPECT_EQ(kept, 1);

    // A lookup provider asked for the parameter table: read every time, so another connection's
    // change (which no lookup trigger signals) shows.
    const QString pasal = QStringLiteral("SELECT COD_EMPR, VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = :P_ID");
    auto subsidy = [&] { return NameOf(*server, "DtsPNmSedes", pasal, {{"P_ID", Variant(int32_t(id))}}); };
    EXPECT_EQ(subsidy(), QStringLiteral("100"));
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 250 WHERE IDE_PASA = %1").arg(id));
    EXPECT_EQ(subsidy(), QStringLiteral("250"));
    // (On SQLite any other connection's commit counts as a change: the site is read again.)
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_EQ(dmr.LookupAnswersKept(), kept);
    // The clock is no lookup either.
    const QString clock = IsPg()
        ? QStringLiteral("SELECT NOM_SEDE, clock_timestamp() FROM NM_SEDES WHERE COD_SEDE = 3")
        : QStringLiteral("SELECT NOM_SEDE, strftime('%f', 'now') FROM NM_SEDES WHERE COD_SEDE = 3");
    NameOf(*server, "DtsPNmSedes", clock, {});
    EXPECT_EQ(dmr.LookupAnswersKept(), kept);

    // What the read guard refuses is refused every time.
    for (int i = 0; i < 2; ++i) {
        try {
            NameOf(*server, "DtsPNmSedes", QStringLiteral("SELECT COD_USUA, CLA_USUA FROM GN_USUAR"), {});
            if (!IsPg())
                ADD_FAILURE() << "the credential column was read";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(u"CLA_USUA")) << e.Message().toStdString();
        }
        EXPECT_THROW(NameOf(*server, "DtsPNmSedes", QStringLiteral("DELETE FROM NM_SEDES"), {}), Exception);
    }
    EXPECT_EQ(Sede(*server, 1, 3), Site50());
    EXPECT_EQ(dmr.LookupAnswersKept(), kept);
}

TEST_P(LookupCache, ALostSessionForgetsWhatItKept)
{
    if (!IsPg())
        GTEST_SKIP() << "SQLite has no session to lose";
    SeedLookups();
    auto server = Open();
    TBrevaloDmr& dmr = OneBurst(server);
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    ASSERT_EQ(Sede(*server, 1, 3), Site50());
    const int pid = PQbackendPID(dmr.Connection().PgHandle());
    ASSERT_GT(pid, 0);
    // Ended from another session; the change commits while nobody listens for this server.
    ASSERT_TRUE(Scalar(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid)).toBool());
    ASSERT_TRUE(
        ExecElsewhere(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Sur' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    AwaitNotice(dmr);
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Sur"));
    EXPECT_NE(PQbackendPID(dmr.Connection().PgHandle()), pid);
    // The new session listens too.
    const qint64 hits = dmr.LookupAnswersFromMemory();
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Sur"));
    EXPECT_EQ(dmr.LookupAnswersFromMemory(), hits + 1);
    ASSERT_TRUE(ExecElsewhere(
        QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Este' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    AwaitNotice(dmr);
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Este"));
}

TEST(LookupCachePg, AServerStoppedAndStartedStillAnswersFresh)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();
    const TServerLogin login = cluster.Login();
    PrepareSuiteDatabase(login, {QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')")});
    RegisterBrevaloServer();
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    OneBurst(server);
    ASSERT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    ASSERT_EQ(Grupo(*server, 1, 2), QStringLiteral("Operativo"));
    ASSERT_GT(Dmr(server).LookupAnswersFromMemory(), 0);
    ASSERT_TRUE(cluster.Stop());
    ASSERT_TRUE(cluster.Start());
    PrepareSuiteDatabase(login, {QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = 'Administrativo' WHERE COD_GRUN = 2")});
    EXPECT_EQ(Grupo(*server, 1, 2), QStringLiteral("Administrativo"));
}

TEST(LookupCachePg, TheTriggersAreTheOwnersAndTheClerksNeedNoGrant)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();
    const TServerLogin owner = cluster.Login();
    PrepareSuiteDatabase(
        owner,
        {QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 3, 'Sede Centro')"),
         QStringLiteral("CREATE ROLE clerk_cache LOGIN PASSWORD 'Clave de prueba 7!' IN ROLE nmpasal_auxiliares"),
         QStringLiteral(
             "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES ('CLERK_CA', 'Auxiliar', 1, 'U')")});
    TServerLogin clerk = owner;
    clerk.User = QStringLiteral("clerk_cache");
    clerk.Password = QStringLiteral("Clave de prueba 7!");
    RegisterBrevaloServer();
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), clerk);
    TBrevaloDmr& dmr = OneBurst(server);
    ASSERT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Centro"));
    ASSERT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Centro"));
    EXPECT_GT(dmr.LookupAnswersFromMemory(), 0) << "the clerk listens without any grant";
    // Committed in this process a moment ago, its notice maybe still on the way: the first read of
    // the next burst goes to the database, which brings the notice in.
    dmr.Connection().SetLookupBurstGap(Brevalo::TSqlConnection::kLookupBurstGapNs);
    PrepareSuiteDatabase(owner, {QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Oriente' WHERE COD_SEDE = 3")});
    EXPECT_EQ(Sede(*server, 1, 3), QStringLiteral("Sede Oriente"));
    EXPECT_EQ(Grupo(*server, 1, 2), QString());
}

TEST_P(LookupCache, OpeningAnotherConnectionLeavesTheFirstSeeingOtherProcessesCommits)
{
    // Reading the file's header with a descriptor of its own once dropped this process's locks on
    // the file: another process then took the log away and the open connections read an old one.
    if (IsPg())
        GTEST_SKIP() << "about SQLite's file locks";
    SeedLookups();
    auto first = Open();
    Dmr(first).SetLookupCache(false);
    ASSERT_EQ(Sede(*first, 1, 3), Site50());
    auto second = Open();
    for (const char* name : {"Sede Uno", "Sede Dos", "Sede Tres"}) {
        ASSERT_TRUE(ExecElsewhere(
            QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = '%1' WHERE COD_SEDE = 3").arg(QLatin1String(name))));
        EXPECT_EQ(Sede(*first, 1, 3), QLatin1String(name));
        EXPECT_EQ(Sede(*second, 1, 3), QLatin1String(name));
    }
}
