// Tests of the providers' reads on both engines: columns, lookups, dates and times.
#include "fixtures/ServerFixture.h"
#include "server/BrevaloDmr.h"
#include "server/PasalRecord.h"
#include "server/Schema.h"
#include "platform/db/Params.h"
#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>

namespace {

// One expected result column. Size is a width in characters for ftString and 0 for the other types
// here; the lookup test compares it only for ftString, while the parameter table test compares it
// for each stored column.
struct TColumnExpect {
    const char* Name;
    TFieldType Type;
    int Size;
};

// One lookup: the statement a client sends to Provider, its parameters, and what must come back.
// NameColumn is a zero-based index into Columns, so it is 2 where a company or country code and a
// second code come first, and 1 for GN_PAISE, which selects only two columns.
struct TLookupCase {
    const char* Provider;
    QString Sql;
    std::vector<std::pair<const char*, Variant>> Params;
    std::vector<TColumnExpect> Columns;
    int NameColumn;
    QString ExpectedName;  // empty: no row
};

// The first two entries run the same statement with group 2 and differ only in the company: 1 must
// give "Operativo" and -3 "Grupo negativo", so a read that ignored the company would fail one of
// them. The department entry reads GN_DIVIP, the same table as the municipality entry, but fixes
// COD_MPIO = 0: country 169, department 76, municipality 0 is the row holding "Valle del Cauca".
std::vector<TLookupCase> LookupCases()
{
    // Fifty characters fill NOM_SEDE to its expected size of 50, so a name shortened anywhere on
    // the way fails the comparison.
    const QString site50 = TServerTest::Site50();
    return {
        {"DtsPNmGruno",
         SqlLines({"SELECT COD_EMPR, COD_GRUN, NOM_GRUN", "FROM NM_GRUNO", "WHERE COD_GRUN = :P_COD_GRUN",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_GRUN", Variant(int32_t(2))}, {"P_COD_EMPR", Variant(int32_t(1))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_GRUN", ftSmallint, 0}, {"NOM_GRUN", ftString, 25}},
         2,
         QStringLiteral("Operativo")},
        // Company 0 and negative companies are ordinary rows.
        {"DtsPNmGruno",
         SqlLines({"SELECT COD_EMPR, COD_GRUN, NOM_GRUN", "FROM NM_GRUNO", "WHERE COD_GRUN = :P_COD_GRUN",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_GRUN", Variant(int32_t(2))}, {"P_COD_EMPR", Variant(int32_t(-3))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_GRUN", ftSmallint, 0}, {"NOM_GRUN", ftString, 25}},
         2,
         QStringLiteral("Grupo negativo")},
        // The provider hands over the whole 50-character name; cutting it to 40 is the client's.
        {"DtsPNmSedes",
         SqlLines({"SELECT COD_EMPR, COD_SEDE, NOM_SEDE", "FROM NM_SEDES", "WHERE COD_SEDE = :P_COD_SEDE",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_SEDE", Variant(int32_t(3))}, {"P_COD_EMPR", Variant(int32_t(1))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_SEDE", ftSmallint, 0}, {"NOM_SEDE", ftString, 50}},
         2,
         site50},
        {"DtsPNmModdi",
         SqlLines({"SELECT COD_EMPR, COD_MODD, NOM_MODD", "FROM NM_MODDI", "WHERE COD_MODD = :P_COD_MODD",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_MODD", Variant(QStringLiteral("NOCTUR"))}, {"P_COD_EMPR", Variant(int32_t(1))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_MODD", ftString, 6}, {"NOM_MODD", ftString, 50}},
         2,
         QStringLiteral("Jornada nocturna")},
        // A parameter value is data, never statement text.
        {"DtsPNmModdi",
         SqlLines({"SELECT COD_EMPR, COD_MODD, NOM_MODD", "FROM NM_MODDI", "WHERE COD_MODD = :P_COD_MODD",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_MODD", Variant(QStringLiteral("X' OR '1'='1"))}, {"P_COD_EMPR", Variant(int32_t(1))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_MODD", ftString, 6}, {"NOM_MODD", ftString, 50}},
         2,
         QString()},
        {"DtsPNmConce",
         SqlLines({"SELECT COD_EMPR, COD_CONC, NOM_CONC", "FROM NM_CONCE", "WHERE COD_CONC = :P_COD_CONC",
                   "AND COD_EMPR = :P_COD_EMPR"}),
         {{"P_COD_CONC", Variant(int16_t(110))}, {"P_COD_EMPR", Variant(int16_t(1))}},
         {{"COD_EMPR", ftSmallint, 0}, {"COD_CONC", ftSmallint, 0}, {"NOM_CONC", ftString, 40}},
         2,
         QStringLiteral("Subsidio de alimentación")},
        {"DtsPGnPais",
         SqlLines({"SELECT COD_PAIS, NOM_PAIS", "FROM GN_PAISE", "WHERE COD_PAIS = :P_COD_PAIS"}),
         {{"P_COD_PAIS", Variant(int32_t(169))}},
         {{"COD_PAIS", ftSmallint, 0}, {"NOM_PAIS", ftString, 40}},
         1,
         QStringLiteral("Colombia")},
        {"DtsPGnDpto",
         SqlLines({"SELECT COD_PAIS, COD_MPIO, NOM_MPIO", "FROM GN_DIVIP", "WHERE COD_MPIO = 0",
                   "AND COD_DPTO = :P_COD_DPTO", "AND COD_PAIS = :P_COD_PAIS"}),
         {{"P_COD_DPTO", Variant(int16_t(76))}, {"P_COD_PAIS", Variant(int16_t(169))}},
         {{"COD_PAIS", ftSmallint, 0}, {"COD_MPIO", ftSmallint, 0}, {"NOM_MPIO", ftString, 30}},
         2,
         QStringLiteral("Valle del Cauca")},
        {"DtsPGnMpio",
         SqlLines({"SELECT COD_PAIS, COD_MPIO, NOM_MPIO", "FROM GN_DIVIP", "WHERE COD_MPIO = :P_COD_MPIO",
                   "AND COD_DPTO = :P_COD_DPTO", "AND COD_PAIS = :P_COD_PAIS"}),
         {{"P_COD_MPIO", Variant(int16_t(360))},
          {"P_COD_DPTO", Variant(int16_t(5))},
          {"P_COD_PAIS", Variant(int16_t(169))}},
         {{"COD_PAIS", ftSmallint, 0}, {"COD_MPIO", ftSmallint, 0}, {"NOM_MPIO", ftString, 30}},
         2,
         QStringLiteral("Itagüí")},
    };
}

// Turns name and value pairs into input parameters in the order given. A name must match the text
// after the colon in the statement, since that is how the cases pair them.
TParams MakeParams(const std::vector<std::pair<const char*, Variant>>& values)
{
    TParams p;
    for (const auto& [name, v] : values) {
        // The declared type follows the type the value already has: a varUString becomes ftString,
        // a varSmallint becomes ftSmallint, and everything else falls through to ftInteger. A
        // caller that needs a double, a date or a null must extend this choice first, or the
        // parameter is declared as an integer.
        const TFieldType t = (v.Type() == varUString) ? ftString : (v.Type() == varSmallint ? ftSmallint : ftInteger);
        p.CreateParam(t, QString::fromLatin1(name), ptInput).SetAsVariant(v);
    }
    return p;
}

}  // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own, which the macro
// below needs to run each TEST_P on both engines.
class ProviderTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(ProviderTest);

TEST_P(ProviderTest, EveryLookupStatementReturnsItsColumnsAndRow)
{
    SeedLookups();
    auto server = Open();
    for (const auto& c : LookupCases()) {
        SCOPED_TRACE(std::string(c.Provider) + " " + c.Sql.toStdString());
        // One server handles all the cases in turn, so each statement also runs on a connection
        // that has already served the ones before it.
        const TDataPacket p = server->AS_GetRecords(QString::fromLatin1(c.Provider), c.Sql, MakeParams(c.Params));
        // This has to stop the test on a mismatch, because the loop below indexes the packet by
        // the expected count.
        ASSERT_EQ(p.ColumnCount(), int(c.Columns.size()));
        for (size_t i = 0; i < c.Columns.size(); ++i) {
            EXPECT_EQ(p.Columns()[i].Name, QString::fromLatin1(c.Columns[i].Name));
            EXPECT_EQ(p.Columns()[i].DataType, c.Columns[i].Type) << c.Columns[i].Name;
            if (c.Columns[i].Type == ftString) {
                EXPECT_EQ(p.Columns()[i].Size, c.Columns[i].Size) << c.Columns[i].Name;
            }
        }
        // The columns were already checked, so a read that finds nothing must still describe them.
        // The quoted modality code gets here: spliced into the text it would read COD_MODD = 'X'
        // OR '1'='1' AND COD_EMPR = 1, which is true for company 1's rows, but bound as a value it
        // is compared whole and matches nothing.
        if (c.ExpectedName.isEmpty()) {
            EXPECT_EQ(p.RowCount(), 0);
            continue;
        }
        ASSERT_EQ(p.RowCount(), 1);
        EXPECT_EQ(VarToStr(p.Value(0, c.NameColumn)), c.ExpectedName);
    }
}

TEST_P(ProviderTest, ParameterTableHasEveryFieldInOrderWithTheHiddenKey)
{
    // The key the insert returns is kept, to be compared with IDE_PASA in the row read back.
    const int key = InsertPasal(0, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 12345.5, QStringLiteral("DOMFES"));
    InsertPasal(-7, 1, 1, QStringLiteral("2020-02-29 00:00:00.000"), 0, QStringLiteral("A"));
    auto server = Open();
    const TDataPacket p =
        server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), QStringLiteral("SELECT * FROM NM_PASAL\r\n"), TParams());
    // The record's stored columns, sized as it says, and the database's key, the one column the
    // client may not write. The first table's columns come in the record's order, the key last of
    // them; a column added later follows the key, wherever the record lists it.
    std::vector<TColumnExpect> expected;
    // The expectation is derived from the record itself, so a stored column added there is
    // demanded here without editing the test. Columns that are not stored are left out.
    for (const Brevalo::TRecordColumn& c : Brevalo::kPasalRecord)
        if (c.IsStored())
            expected.push_back({c.Name, c.Type, c.Type == ftString ? c.Size : 0});
    // The extra one is IDE_PASA, which the expected list does not hold.
    ASSERT_EQ(p.ColumnCount(), int(expected.size()) + 1);
    const int keyAt = p.IndexOfColumn(QStringLiteral("IDE_PASA"));
    // At least twenty columns must come before the key. The check also ends the test before keyAt
    // is used as an index if the key is absent.
    ASSERT_GE(keyAt, 20);
    EXPECT_EQ(p.Columns()[size_t(keyAt)].DataType, ftInteger);
    EXPECT_TRUE(p.Columns()[size_t(keyAt)].Key);
    EXPECT_TRUE(p.Columns()[size_t(keyAt)].ReadOnly);
    // Positions of the record's columns that come before the key, gathered in the record's order.
    std::vector<int> beforeKey;
    for (const TColumnExpect& e : expected) {
        const int at = p.IndexOfColumn(QString::fromLatin1(e.Name));
        ASSERT_GE(at, 0) << e.Name;
        const TColumnDef& c = p.Columns()[size_t(at)];
        EXPECT_EQ(c.DataType, e.Type) << e.Name;
        EXPECT_EQ(c.Size, e.Size) << e.Name;
        EXPECT_FALSE(c.Key) << e.Name;
        EXPECT_FALSE(c.ReadOnly) << e.Name;
        if (at < keyAt)
            beforeKey.push_back(at);
    }
    // With as many columns found before the key as there are positions there, no foreign column
    // can sit among them. The list was filled in the record's order, so it is sorted exactly when
    // the table agrees: 0, 1, 2 passes and 0, 2, 1 fails. Columns after the key are exempt from
    // the order check.
    EXPECT_EQ(int(beforeKey.size()), keyAt);
    EXPECT_TRUE(std::is_sorted(beforeKey.begin(), beforeKey.end()));
    ASSERT_EQ(p.RowCount(), 2);
    // Finds cells by column name, because positions after the key depend on which columns were
    // added later.
    auto at = [&](int row, const char* column) { return p.Value(row, p.IndexOfColumn(QString::fromLatin1(column))); };
    // Company 0 and a negative company both come back; a text day-modality code of 6 characters.
    EXPECT_EQ(at(0, "COD_EMPR").AsInteger(), 0);
    EXPECT_EQ(at(1, "COD_EMPR").AsInteger(), -7);
    EXPECT_EQ(at(0, "COD_MODD").AsString(), QStringLiteral("DOMFES"));
    EXPECT_EQ(at(1, "COD_MODD").AsString(), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(at(0, "VAL_SUBS").AsFloat(), 12345.5);
    EXPECT_EQ(at(0, "IDE_PASA").AsInteger(), key);
    // The time must survive its conversion to the date-time type and back down to the millisecond,
    // not just to the second.
    EXPECT_EQ(DateTimeToQDateTime(at(0, "ACT_HORA").AsDateTime()).toString(u"yyyy-MM-dd HH:mm:ss.zzz"),
              QStringLiteral("2021-01-28 10:11:12.345"));
    // A leap day, which exists in 2020, must not slide to 1 March or 28 February.
    EXPECT_EQ(DateTimeToQDateTime(at(1, "FEC_NOVE").AsDateTime()).date(), QDate(2020, 2, 29));
    // A column without a value must come back as null, not as 0 or an empty text.
    EXPECT_TRUE(at(0, "PAI_SREM").IsNull());
}

TEST_P(ProviderTest, CompanyProviderReturnsThePicture)
{
    // The length is given because the bytes include a zero: measured as a C string, the picture
    // would end after 8 of its 12 bytes.
    const QByteArray picture("\x89PNG\r\n\x1a\n\x00\x01\x02\xff", 12);
    QSqlQuery q(FSeed);
    q.prepare(
        QStringLiteral("INSERT INTO GN_EMPRE VALUES (1, 'IASA', 'Industrias Andinas S.A.', ?, '890.903.407-9', 169)"));
    q.addBindValue(picture);
    ASSERT_TRUE(q.exec());
    auto server = Open();
    const TDataPacket p = server->AS_GetRecords(
        QStringLiteral("DtsPGnEmpre"),
        QStringLiteral(
            "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR\r\n"),
        MakeParams({{"P_COD_EMPR", Variant(int32_t(1))}}));
    ASSERT_EQ(p.RowCount(), 1);
    // Indexes follow the SELECT list: 3 is BMP_REPO and 2 is NOM_EMPR.
    EXPECT_EQ(p.Columns()[3].DataType, ftGraphic);
    // Size describes the column, not the value in it, which has only 23 characters.
    EXPECT_EQ(p.Columns()[2].Size, 80);
    EXPECT_EQ(p.Value(0, 3).AsBytes(), picture);
    EXPECT_EQ(p.Value(0, 2).AsString(), QStringLiteral("Industrias Andinas S.A."));
}

TEST_P(ProviderTest, RepeatedLookupReusesOnePreparedStatement)
{
    SeedLookups();
    auto server = Open();
    // Counting on SQLite needs the server's own connection handle, which is reached through the
    // concrete class and not through the interface.
    auto* dmr = dynamic_cast<Brevalo::TBrevaloDmr*>(server.get());
    ASSERT_NE(dmr, nullptr);
    const QString sql = SqlLines({"SELECT COD_PAIS, NOM_PAIS", "FROM GN_PAISE", "WHERE COD_PAIS = :P_COD_PAIS"});
    // Counts the statements held by the server's own connection. pg_prepared_statements lists only
    // those of the session that asks, so the query must go through the server and not the seeding
    // connection. SQLite has no such table, so its open statements are walked one by one from the
    // handle.
    auto count = [&]() -> int {
        if (IsPg()) {
            const TDataPacket p =
                server->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                      QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements"), TParams());
            return p.Value(0, 0).AsInteger();
        }
        int n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(dmr->Connection().SqliteHandle(), nullptr); s;
             s = sqlite3_next_stmt(dmr->Connection().SqliteHandle(), s))
            ++n;
        return n;
    };
    server->AS_GetRecords(QStringLiteral("DtsPGnPais"), sql, MakeParams({{"P_COD_PAIS", Variant(int32_t(1))}}));
    // The result is dropped on purpose: on PostgreSQL the counting query is itself run by the
    // server, and a first run lets any statement kept for it be present in both counts compared
    // below.
    count();
    const int before = count();
    // The values vary while the text and the parameter type stay the same. They include a repeat,
    // a zero and a negative code, and rows left from one run must not show up in the next: 169
    // gives one row, then 170 gives none.
    for (int code : {169, 170, 169, 0, -1}) {
        const TDataPacket p = server->AS_GetRecords(QStringLiteral("DtsPGnPais"), sql,
                                                    MakeParams({{"P_COD_PAIS", Variant(int32_t(code))}}));
        EXPECT_EQ(p.RowCount(), code == 169 ? 1 : 0);
    }
    // Preparing and keeping a new statement per call would raise the count by five here.
    EXPECT_EQ(count(), before);
}

TEST_P(ProviderTest, MissingParameterAndUnknownProviderAreClearErrors)
{
    auto server = Open();
    // Only EDatabaseError is caught, so an error of another type would escape and fail the test.
    // The message must name the parameter that was not supplied.
    try {
        server->AS_GetRecords(QStringLiteral("DtsPGnPais"),
                              QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = :P_COD_PAIS"), TParams());
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"P_COD_PAIS")) << e.what();
    }
    try {
        server->AS_GetRecords(QStringLiteral("DtsPNoExiste"), QStringLiteral("SELECT 1"), TParams());
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"DtsPNoExiste")) << e.what();
    }
}

class TemporalTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(TemporalTest);

TEST_P(TemporalTest, RunsTheLookupDialogsQueries)
{
    SeedLookups();
    auto server = Open();
    // The line break at the end matters: the text appended below starts on a new line and
    // continues the WHERE clause.
    const QString base = QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1\r\n");
    EXPECT_EQ(
        server->AS_GetRecords(QStringLiteral("DtsPTemporal"), base + QStringLiteral(" AND 1=0"), TParams()).RowCount(),
        0);
    const TDataPacket all = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), base, TParams());
    // Only company 1's group may come back, although the seed also holds groups of other
    // companies.
    ASSERT_EQ(all.RowCount(), 1);
    EXPECT_EQ(all.Columns()[1].Size, 25);
    // A closing semicolon followed by a line break is still a single statement and must be
    // accepted, unlike a semicolon with another statement behind it.
    EXPECT_EQ(
        server->AS_GetRecords(QStringLiteral("DtsPTemporal"), base + QStringLiteral(";\r\n"), TParams()).RowCount(), 1);
}

// The record's codes and the server's lookups agree: each lookup table names some code of the
// record, and each code names a lookup the server serves, but the company, which the form looks up
// in its own company list.
TEST(PasalRecord, EveryCodeNamesALookupTheServerServes)
{
    // May hold the same table several times, since several columns can share a lookup; only
    // membership is tested.
    QStringList named;
    for (const Brevalo::TRecordColumn& c : Brevalo::kPasalRecord)
        if (c.Lookup && qstrcmp(c.Lookup, "GN_EMPRE") != 0) {
            EXPECT_TRUE(Brevalo::LookupTables().contains(QLatin1String(c.Lookup))) << c.Name << " " << c.Lookup;
            named << QString::fromLatin1(c.Lookup);
        }
    // The opposite direction: a table the server lists but no column of the record uses fails
    // here.
    for (const QString& t : Brevalo::LookupTables())
        EXPECT_TRUE(named.contains(t)) << t.toStdString();
}
