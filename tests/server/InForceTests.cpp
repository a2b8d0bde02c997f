// The parameter in force on a day, from the database itself and through the server's list, against
// the answer worked out here from every stored row.
#include "server/BrevaloServer.h"
#include "server/Schema.h"
#include "fixtures/Deltas.h"
#include "fixtures/ServerFixture.h"
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace Brevalo;

namespace {

using TPair = std::tuple<int, int, int>;  // company, group, site

struct TStored {
    int Key;
    QDate Day;
    double Amount;
};

class InForceTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedCompanies(TCompanies::Both);
        std::mt19937 random(20260715);
        const QDate first(2020, 1, 1);
        QSqlQuery q(FSeed);
        q.prepare(QStringLiteral(
            "INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, VAL_SRFA,"
            " VAL_NOVE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA)"
            " VALUES ('ANA', '2021-01-28 10:11:12', 'A', ?, ?, ?, 'A', 'A', 'N', 'DIURNA', ?, 110, ?, 7)"));
        std::vector<std::pair<TPair, QDate>> days;
        Exec(IsPg() ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN"));
        AsStoredBefore([&] {
            for (int i = 0; i < 600; ++i) {
                TPair pair{1 + int(random() % 2), 1 + int(random() % 4), 1 + int(random() % 4)};
                // A third of the rows fall on a day the pair already has, at another hour: the tie.
                QDate day = first.addDays(int(random() % 2900));
                if (!days.empty() && random() % 3 == 0) {
                    const auto& earlier = days[random() % days.size()];
                    pair = earlier.first;
                    day = earlier.second;
                }
                days.emplace_back(pair, day);
                const QString time = QStringLiteral(" %1:%2:00")
                                         .arg(random() % 24, 2, 10, QChar(u'0'))
                                         .arg(random() % 60, 2, 10, QChar(u'0'));
                q.addBindValue(std::get<0>(pair));
                q.addBindValue(std::get<1>(pair));
                q.addBindValue(std::get<2>(pair));
                q.addBindValue(1000.0 + i);
                q.addBindValue(day.toString(QStringLiteral("yyyy-MM-dd")) + time);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        });
        Exec(QStringLiteral("COMMIT"));
        // Company 1's lookup lists name group 5, which has no parameter at all.
        EnsureCodes(1, 5, 1, QStringLiteral("DIURNA"), 110);
        QSqlQuery all(FSeed);
        ASSERT_TRUE(all.exec(QStringLiteral("SELECT IDE_PASA, COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS"
                                            " FROM NM_PASAL")));
        while (all.next())
            FRows[{all.value(1).toInt(), all.value(2).toInt(), all.value(3).toInt()}].push_back(
                {all.value(0).toInt(), all.value(4).toDateTime().date(), all.value(5).toDouble()});
        ASSERT_EQ(FRows.size() > 20, true);
    }

    // Worked out from every row: the latest day on or before the date, the highest key on that day.
    int Expected(const TPair& pair, const QDate& on) const
    {
        const auto it = FRows.find(pair);
        if (it == FRows.end())
            return 0;
        const TStored* best = nullptr;
        for (const TStored& r : it->second)
            if (r.Day <= on && (!best || r.Day > best->Day || (r.Day == best->Day && r.Key > best->Key)))
                best = &r;
        return best ? best->Key : 0;
    }

    // A company's groups and sites: those its records name, and every pair of its lookup lists.
    std::set<std::pair<int, int>> Pairs(int empr)
    {
        std::set<std::pair<int, int>> pairs;
        for (const auto& [pair, rows] : FRows)
            if (std::get<0>(pair) == empr)
                pairs.insert({std::get<1>(pair), std::get<2>(pair)});
        QSqlQuery q(FSeed);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT g.COD_GRUN, s.COD_SEDE FROM NM_GRUNO g, NM_SEDES s"
                                          " WHERE g.COD_EMPR = %1 AND s.COD_EMPR = %1")
                               .arg(empr)));
        while (q.next())
            pairs.insert({q.value(0).toInt(), q.value(1).toInt()});
        return pairs;
    }

    // On PostgreSQL as a clerk, whose role must be allowed to call it.
    QSqlDatabase Reader(TServerLogin& login)
    {
        login = Login();
        if (!IsPg())
            return FSeed;
        login.User = FDbName + QStringLiteral("_aux");
        login.Password = QStringLiteral("Clave auxiliar 9!");
        Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE nmpasal_auxiliares")
                 .arg(login.User, login.Password));
        FExtraRoles << login.User;
        QSqlDatabase db = FPg.AddDatabase(login.User, FDbName, login.User, login.Password);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    void TearDown() override
    {
        // The roles go with the throwaway cluster, as the other clerks' do.
        for (const QString& role : FExtraRoles)
            QSqlDatabase::removeDatabase(role);
        TServerTest::TearDown();
    }

    std::map<TPair, std::vector<TStored>> FRows;
    QStringList FExtraRoles;
};
NMPASAL_BOTH_ENGINES(InForceTest);

TEST_P(InForceTest, TheDatabaseAnswersAsEveryRowSays)
{
    TServerLogin login;
    QSqlDatabase db = Reader(login);
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(PasalInForceStatement(SqlDialect(IsPg() ? TSqlEngine::PostgreSQL : TSqlEngine::SQLite))))
        << q.lastError().text().toStdString();
    std::mt19937 random(7);
    int found = 0;
    for (int i = 0; i < 800; ++i) {
        // Companies, groups and sites with no rows too, and days before the first and after the last.
        const TPair pair{int(random() % 3), int(random() % 6), int(random() % 6)};
        const QDate on = QDate(2019, 6, 1).addDays(int(random() % 3400));
        q.addBindValue(std::get<0>(pair));
        q.addBindValue(std::get<1>(pair));
        q.addBindValue(std::get<2>(pair));
        q.addBindValue(on.toString(QStringLiteral("yyyy-MM-dd")));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        const int want = Expected(pair, on);
        const bool row = q.next();
        ASSERT_EQ(row ? q.value(QStringLiteral("IDE_PASA")).toInt() : 0, want)
            << std::get<0>(pair) << "/" << std::get<1>(pair) << "/" << std::get<2>(pair) << " "
            << on.toString(Qt::ISODate).toStdString();
        if (row) {
            ++found;
            EXPECT_FALSE(q.next()) << "one row at most";
        }
    }
    // The draw reached both sides: rows in force and none.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 700);
    q.finish();
    if (IsPg()) {
        // The day a row starts counts from its first hour; a day is also read from a typed date.
        QSqlQuery start(db);
        const auto& [pair, rows] = *FRows.begin();
        const TStored& r = rows.front();
        ASSERT_TRUE(start.exec(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL_VIGENTE(%1, %2, %3, DATE '%4')")
                                   .arg(std::get<0>(pair))
                                   .arg(std::get<1>(pair))
                                   .arg(std::get<2>(pair))
                                   .arg(r.Day.toString(Qt::ISODate))));
        ASSERT_TRUE(start.next());
        EXPECT_EQ(start.value(0).toInt(), 1);
    }
}

TEST_P(InForceTest, TheServersListKeepsTheGridToTheRowsInForceAndNamesTheGaps)
{
    // Records stored before the rules without a group or a site are never in force; the walk over
    // the pairs steps past them, within a company and between companies.
    Exec(IsPg() ? QStringLiteral("ALTER TABLE NM_PASAL DISABLE TRIGGER NM_PASAL_REQUERIDOS")
                : QStringLiteral("DROP TRIGGER NM_PASAL_REQUERIDOS_NUEVO"));
    AsStoredBefore([&] {
        Exec(QStringLiteral("INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS) VALUES"
                            " (1, NULL, 2, '2020-01-01', 1), (1, 2, NULL, '2020-01-01', 1),"
                            " (2, NULL, NULL, '2020-01-01', 1), (3, 1, NULL, '2020-01-01', 1)"));
    });
    TServerLogin login;
    Reader(login);
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    std::mt19937 random(11);
    for (int i = 0; i < 12; ++i) {
        const QDate on = QDate(2019, 6, 1).addDays(int(random() % 3400));
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(1);
        params.CreateParam(ftString, QStringLiteral("P_FEC_VIGE"), ptInput)
            .SetAsString(on.toString(QStringLiteral("yyyy-MM-dd")));
        const TDataPacket grid =
            server->AS_GetRecords(QStringLiteral("DtsPNmPasalVigente"),
                                  QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_EMPR = :P_LLAVE_EMPRESA"), params);
        params.CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(1);
        const TDataPacket list = server->AS_GetRecords(QStringLiteral("DtsPNmVigente"), QString(), params);
        std::set<int> want, shown, listed;
        std::set<std::pair<int, int>> gaps;
        for (const auto& [g, s] : Pairs(1)) {
            if (const int key = Expected({1, g, s}, on))
                want.insert(key);
            else
                gaps.insert({g, s});
        }
        ASSERT_TRUE(gaps.count({5, 1}));
        const int k = grid.IndexOfColumn(QStringLiteral("IDE_PASA"));
        for (int r = 0; r < grid.RowCount(); ++r)
            shown.insert(grid.Value(r, k).AsInteger());
        EXPECT_EQ(shown, want) << on.toString(Qt::ISODate).toStdString();
        // A read of every company keeps each one's records in force.
        std::set<int> wantAll, shownAll;
        for (const auto& [pair, rows] : FRows)
            if (const int key = Expected(pair, on))
                wantAll.insert(key);
        const TDataPacket all = server->AS_GetRecords(QStringLiteral("DtsPNmPasalVigente"),
                                                      QStringLiteral("SELECT * FROM NM_PASAL -- todas"), params);
        for (int r = 0; r < all.RowCount(); ++r)
            shownAll.insert(all.Value(r, all.IndexOfColumn(QStringLiteral("IDE_PASA"))).AsInteger());
        EXPECT_EQ(shownAll, wantAll) << on.toString(Qt::ISODate).toStdString();
        std::set<std::pair<int, int>> listedGaps;
        const int lk = list.IndexOfColumn(QStringLiteral("IDE_PASA"));
        const int lg = list.IndexOfColumn(QStringLiteral("COD_GRUN"));
        const int ls = list.IndexOfColumn(QStringLiteral("COD_SEDE"));
        for (int r = 0; r < list.RowCount(); ++r) {
            const Variant v = list.Value(r, lk);
            if (v.IsNull() || v.IsEmpty())
                listedGaps.insert({list.Value(r, lg).AsInteger(), list.Value(r, ls).AsInteger()});
            else
                listed.insert(v.AsInteger());
        }
        EXPECT_EQ(listed, want);
        EXPECT_EQ(listedGaps, gaps) << on.toString(Qt::ISODate).toStdString();
    }
}

// The list of pairs with nothing in force can come in the same read as the rows (when the read
// names the company): it must be the day's and the company's, and a save in between reads it anew.
TEST_P(InForceTest, TheListReadWithTheRowsIsTheOneOfItsDayAndASaveReadsItAgain)
{
    auto server = Open();
    auto read = [&](const QDate& rowsDay, const QDate& listDay) {
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(1);
        params.CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(1);
        params.CreateParam(ftString, QStringLiteral("P_FEC_VIGE"), ptInput)
            .SetAsString(rowsDay.toString(QStringLiteral("yyyy-MM-dd")));
        server->AS_GetRecords(QStringLiteral("DtsPNmPasalVigente"),
                              QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_EMPR = :P_LLAVE_EMPRESA"), params);
        params.ParamByName(QStringLiteral("P_FEC_VIGE")).SetAsString(listDay.toString(QStringLiteral("yyyy-MM-dd")));
        const TDataPacket list = server->AS_GetRecords(QStringLiteral("DtsPNmVigente"), QString(), params);
        std::set<std::pair<int, int>> gaps;
        for (int r = 0; r < list.RowCount(); ++r)
            if (list.Value(r, list.IndexOfColumn(QStringLiteral("IDE_PASA"))).IsNull())
                gaps.insert({list.Value(r, list.IndexOfColumn(QStringLiteral("COD_GRUN"))).AsInteger(),
                             list.Value(r, list.IndexOfColumn(QStringLiteral("COD_SEDE"))).AsInteger()});
        return gaps;
    };
    auto expected = [&](const QDate& on) {
        std::set<std::pair<int, int>> gaps;
        for (const auto& [g, s] : Pairs(1))
            if (!Expected({1, g, s}, on))
                gaps.insert({g, s});
        return gaps;
    };
    const QDate early(2020, 3, 1), late(2031, 1, 1);
    ASSERT_NE(expected(early), expected(late));
    EXPECT_EQ(read(early, early), expected(early));
    EXPECT_EQ(read(late, late), expected(late));
    // Read after the rows of another day, the list is its own day's.
    EXPECT_EQ(read(early, late), expected(late));
    EXPECT_EQ(read(late, early), expected(early));

    // Group 5, site 1 has nothing in force until a record is saved for it between the two reads.
    ASSERT_TRUE(read(late, late).count({5, 1}));
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(1);
    params.CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(1);
    params.CreateParam(ftString, QStringLiteral("P_FEC_VIGE"), ptInput).SetAsString(QStringLiteral("2031-01-01"));
    const TDataPacket rows =
        server->AS_GetRecords(QStringLiteral("DtsPNmPasalVigente"),
                              QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_EMPR = :P_LLAVE_EMPRESA"), params);
    TDeltaRow added = Insert(rows, 7);
    added.NewValues[size_t(Col(rows, "COD_GRUN"))] = Variant(int16_t(5));
    added.NewValues[size_t(Col(rows, "COD_SEDE"))] = Variant(int16_t(1));
    added.NewValues[size_t(Col(rows, "COD_MODD"))] = Variant(QStringLiteral("DIURNA"));
    const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(rows, {added}));
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    const TDataPacket list = server->AS_GetRecords(QStringLiteral("DtsPNmVigente"), QString(), params);
    bool found = false;
    for (int i = 0; i < list.RowCount(); ++i)
        if (list.Value(i, list.IndexOfColumn(QStringLiteral("COD_GRUN"))).AsInteger() == 5
            && list.Value(i, list.IndexOfColumn(QStringLiteral("COD_SEDE"))).AsInteger() == 1)
            found = !list.Value(i, list.IndexOfColumn(QStringLiteral("IDE_PASA"))).IsNull();
    EXPECT_TRUE(found) << "the list still shows the pair saved since as one with nothing in force";
}

// A session plans the two walks once: a custom plan for each of their first reads cost more than
// the reads themselves. The setting stays inside their own read.
TEST_P(InForceTest, TheWalksArePlannedOnceAndOtherReadsKeepTheirPlans)
{
    if (!IsPg())
        GTEST_SKIP() << "SQLite prepares each statement once, without plans per value";
    auto server = Open();
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(1);
    params.CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(1);
    params.CreateParam(ftString, QStringLiteral("P_FEC_VIGE"), ptInput);
    for (const char* day : {"2021-05-01", "2024-02-29", "2031-01-01"}) {
        params.ParamByName(QStringLiteral("P_FEC_VIGE")).SetAsString(QString::fromLatin1(day));
        const TDataPacket rows =
            server->AS_GetRecords(QStringLiteral("DtsPNmPasalVigente"),
                                  QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_EMPR = :P_LLAVE_EMPRESA"), params);
        std::set<int> expected, got;
        for (const auto& [g, s] : Pairs(1))
            if (const int key = Expected({1, g, s}, QDate::fromString(QString::fromLatin1(day), Qt::ISODate)))
                expected.insert(key);
        for (int r = 0; r < rows.RowCount(); ++r)
            got.insert(int(rows.Value(r, rows.IndexOfColumn(QStringLiteral("IDE_PASA"))).AsInteger()));
        EXPECT_EQ(got, expected) << day;
        server->AS_GetRecords(QStringLiteral("DtsPNmVigente"), QString(), params);
    }
    // The server's own session, asked through a plain read of its own.
    const TDataPacket plans = server->AS_GetRecords(
        QStringLiteral("DtsPNmPasal"),
        QStringLiteral("SELECT CAST(custom_plans AS INTEGER) AS CUSTOM, CAST(generic_plans AS INTEGER) AS GENERIC,"
                       " current_setting('plan_cache_mode') AS MODE FROM pg_prepared_statements"
                       " WHERE statement LIKE 'WITH RECURSIVE%'"),
        TParams());
    ASSERT_EQ(plans.RowCount(), 2);
    for (int r = 0; r < plans.RowCount(); ++r) {
        EXPECT_EQ(plans.Value(r, plans.IndexOfColumn(QStringLiteral("CUSTOM"))).AsInteger(), 0);
        EXPECT_EQ(plans.Value(r, plans.IndexOfColumn(QStringLiteral("GENERIC"))).AsInteger(), 3);
        EXPECT_EQ(plans.Value(r, plans.IndexOfColumn(QStringLiteral("MODE"))).AsString(), QStringLiteral("auto"));
    }
}

}  // namespace
