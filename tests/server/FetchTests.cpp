// Provider reads go from the engine's own statement into packed rows: every type, nulls, texts
// beyond ASCII, blobs and timestamps come back as stored, parameters of every kind bind, and a
// session that went away under a cached statement is opened and prepared again.
#include "fixtures/ServerFixture.h"
#include "server/BrevaloDmr.h"
#include "server/SqlText.h"
#include "platform/db/Params.h"
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTime>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// The CRLF must come back unchanged, and the emoji lies beyond the BMP: a surrogate pair in
// QString, four bytes in UTF-8. The accents take two bytes and the euro sign three, so each UTF-8
// length is covered.
const QString kText1 = QStringLiteral("línea 1\r\nlínea 2 😀 €");
const QString kVarchar1 = QStringLiteral("Itagüí ñ");
// The length is given because the first byte is zero: built from the pointer alone, the array
// would end there and be empty.
const QByteArray kBlob1("\x00\x01\xff\x80", 4);

// Builds an expected timestamp, whose Value the tests compare as an exact double. Day zero is
// 1899-12-30 and the fraction counts forward from midnight even on negative days, so 1899-12-29
// 18:00 is -1.75, not -0.25.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return Brevalo::DateAndTimeToDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// One expected row, filled by position in the column order of FP_TIPOS. An invalid QVariant, or an
// empty optional for Ts and B, stands for SQL null. Those two are kept out of QVariant because the
// check lambda compares just doubles, strings, booleans and integers.
struct TRowExpect {
    int Id;
    QVariant S, I, L, F, N, V, C, T;
    std::optional<TDateTime> Ts;
    std::optional<QByteArray> B;
    QVariant Bo;
};

// Base fixture for the tests that hold on both engines. The engine-specific fixtures further down
// derive from it to share its helpers.
class FetchTest : public TServerTest {
protected:
    // Creates FP_TIPOS and fills it through the seed connection, not through the server under
    // test. Row 1 has a value in each column, row 2 has nulls in all but ID, row 3 has negatives,
    // zero and empty values, and rows 4 to 6 have just a timestamp. It returns void because
    // ASSERT_TRUE leaves the function with a plain return.
    void CreateTypes()
    {
        Exec(QStringLiteral("CREATE TABLE FP_TIPOS (ID INTEGER, S SMALLINT, I INTEGER, L BIGINT, F DOUBLE PRECISION,"
                            " N NUMERIC(12,2), V VARCHAR(20), C CHAR(3), T TEXT, TS %1, B %2, BO BOOLEAN)")
                 .arg(IsPg() ? u"TIMESTAMP(3)"_qs : u"TIMESTAMP"_qs, IsPg() ? u"BYTEA"_qs : u"BLOB"_qs));
        QSqlQuery q(FSeed);
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO FP_TIPOS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        // An invalid QVariant binds as SQL NULL.
        const QVariant null;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: a BIGINT that passed through
        // one would come back as ...992. QByteArray("") is empty but not null, so row 3 stores an
        // empty blob. The ".5" in row 6 is a one-digit fraction that has to read as 500 ms, not 5.
        const std::vector<std::vector<QVariant>> rows = {
            {1, -32768, 2147483647, qlonglong(9007199254740993LL), 0.1, 12345.67, kVarchar1, u"ABC"_qs, kText1,
             u"2021-01-28 10:11:12.345"_qs, kBlob1, true},
            {2, null, null, null, null, null, null, null, null, null, null, null},
            {3, 0, -1, qlonglong(-9007199254740993LL), -1e300, -0.01, u""_qs, u"A"_qs, u"ascii"_qs,
             u"1899-12-29 18:00:00.000"_qs, QByteArray(""), false},
            {4, null, null, null, null, null, null, null, null, u"2020-02-29 23:59:59.999"_qs, null, null},
            {5, null, null, null, null, null, null, null, null, u"0001-01-01 00:00:00.000"_qs, null, null},
            {6, null, null, null, null, null, null, null, null, u"9999-12-31 00:00:00.5"_qs, null, null},
        };
        // The insert is prepared once and run for each row. A row gives all twelve positions, so
        // no binding of the row before is left over.
        for (const auto& r : rows) {
            for (size_t i = 0; i < r.size(); ++i)
                q.bindValue(int(i), r[i]);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    // Reads through the server's public call under one fixed provider name. With no params given,
    // the statement runs with an empty list.
    TDataPacket Read(IApplicationServer& s, const QString& sql, const TParams& params = TParams())
    {
        return s.AS_GetRecords(QStringLiteral("DtsPTemporal"), sql, params);
    }
};
NMPASAL_BOTH_ENGINES(FetchTest);

TEST_P(FetchTest, EveryTypeComesBackAsStored)
{
    CreateTypes();
    auto server = Open();
    // The columns are listed by name because the checks below address them by position: 0 is ID, 9
    // is TS, 10 is B and 11 is BO.
    const TDataPacket p =
        Read(*server, QStringLiteral("SELECT ID, S, I, L, F, N, V, C, T, TS, B, BO FROM FP_TIPOS ORDER BY ID"));
    // NUMERIC is described as a float, and TEXT as a memo, while VARCHAR and CHAR are plain
    // strings.
    const std::vector<std::pair<const char*, TFieldType>> types = {
        {"ID", ftInteger}, {"S", ftSmallint}, {"I", ftInteger}, {"L", ftLargeint},  {"F", ftFloat}, {"N", ftFloat},
        {"V", ftString},   {"C", ftString},   {"T", ftMemo},    {"TS", ftDateTime}, {"B", ftBlob},  {"BO", ftBoolean},
    };
    // Fatal, because the loop indexes the packet's columns by the size of the expected list.
    ASSERT_EQ(p.ColumnCount(), int(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(p.Columns()[i].Name, QString::fromLatin1(types[i].first));
        EXPECT_EQ(p.Columns()[i].DataType, types[i].second) << types[i].first;
    }
    // Size carries the declared length, VARCHAR(20) and CHAR(3), not the length of a value that
    // was read.
    EXPECT_EQ(p.Columns()[6].Size, 20);
    EXPECT_EQ(p.Columns()[7].Size, 3);

    const QVariant null;
    // PostgreSQL pads CHAR(3) with blanks, so "A" comes back as "A  " there, while SQLite keeps
    // the text as it was inserted.
    const std::vector<TRowExpect> expected = {
        {1, -32768, 2147483647, qlonglong(9007199254740993LL), 0.1, 12345.67, kVarchar1, u"ABC"_qs, kText1,
         At(2021, 1, 28, 10, 11, 12, 345), kBlob1, true},
        {2, null, null, null, null, null, null, null, null, std::nullopt, std::nullopt, null},
        // Empty text and empty blob are values, not nulls; a time before the epoch keeps its
        // fraction as the time of day.
        {3, 0, -1, qlonglong(-9007199254740993LL), -1e300, -0.01, u""_qs, IsPg() ? u"A  "_qs : u"A"_qs, u"ascii"_qs,
         At(1899, 12, 29, 18, 0, 0, 0), QByteArray(), false},
        {4, null, null, null, null, null, null, null, null, At(2020, 2, 29, 23, 59, 59, 999), std::nullopt, null},
        {5, null, null, null, null, null, null, null, null, At(1, 1, 1, 0, 0, 0, 0), std::nullopt, null},
        {6, null, null, null, null, null, null, null, null, At(9999, 12, 31, 0, 0, 0, 500), std::nullopt, null},
    };
    ASSERT_EQ(p.RowCount(), int(expected.size()));
    for (int r = 0; r < p.RowCount(); ++r) {
        const TRowExpect& e = expected[size_t(r)];
        SCOPED_TRACE("fila " + std::to_string(e.Id));
        EXPECT_EQ(p.Value(r, 0).AsInteger(), e.Id);
        // Compares one cell by the type of the wanted value, not of the column; int and qlonglong
        // both take the default branch and compare as 64-bit integers. The ASSERT and the early
        // return leave just the lambda, so the remaining columns of the row are still checked.
        auto check = [&](int col, const QVariant& want) {
            const Variant got = p.Value(r, col);
            if (!want.isValid()) {
                EXPECT_TRUE(got.IsNull()) << types[size_t(col)].first;
                return;
            }
            ASSERT_FALSE(got.IsNull()) << types[size_t(col)].first;
            switch (want.metaType().id()) {
            case QMetaType::Double: EXPECT_EQ(got.AsFloat(), want.toDouble()) << types[size_t(col)].first; break;
            case QMetaType::QString: EXPECT_EQ(got.AsString(), want.toString()) << types[size_t(col)].first; break;
            case QMetaType::Bool: EXPECT_EQ(got.AsBoolean(), want.toBool()) << types[size_t(col)].first; break;
            default: EXPECT_EQ(got.AsInt64(), want.toLongLong()) << types[size_t(col)].first; break;
            }
        };
        check(1, e.S);
        check(2, e.I);
        check(3, e.L);
        check(4, e.F);
        check(5, e.N);
        check(6, e.V);
        check(7, e.C);
        check(8, e.T);
        if (e.Ts) {
            ASSERT_FALSE(p.Value(r, 9).IsNull());
            EXPECT_EQ(p.Value(r, 9).AsDateTime().Value, e.Ts->Value);
        } else {
            EXPECT_TRUE(p.Value(r, 9).IsNull());
        }
        if (e.B) {
            // This check is what tells an empty blob from a null one: QByteArray() equals any
            // empty array, so the byte comparison alone could not.
            ASSERT_FALSE(p.Value(r, 10).IsNull());
            EXPECT_EQ(p.Value(r, 10).AsBytes(), *e.B);
        } else {
            EXPECT_TRUE(p.Value(r, 10).IsNull());
        }
        check(11, e.Bo);
    }
}

TEST_P(FetchTest, ParametersOfEveryKindBind)
{
    CreateTypes();
    auto server = Open();
    // One condition on P_X, the declared type and value of the parameter, and the IDs it must
    // select, in ascending order.
    struct TCase {
        QString Where;
        TFieldType Type;
        Variant Value;
        QList<int> Ids;
    };
    // "S = NULL" is never true in SQL, so the null case needs each engine's null-safe comparison.
    const QString isNull = IsPg() ? u"IS NOT DISTINCT FROM"_qs : u"IS"_qs;
    // The values are chosen so that a lossy binding misses its row: 0.1 must arrive as the same
    // double, and 9007199254740993 without rounding. The empty string selects row 3 and not the
    // rows where V is null. S is null in rows 2, 4, 5 and 6, and "TS IS NULL" narrows that to row
    // 2. In the last case the first condition is true for all rows, so it filters nothing.
    const std::vector<TCase> cases = {
        {u"I = :P_X"_qs, ftInteger, Variant(int32_t(-1)), {3}},
        {u"L = :P_X"_qs, ftLargeint, Variant(int64_t(9007199254740993LL)), {1}},
        {u"F = :P_X"_qs, ftFloat, Variant(0.1), {1}},
        {u"F = :P_X"_qs, ftFloat, Variant(-1e300), {3}},
        {u"V = :P_X"_qs, ftString, Variant(kVarchar1), {1}},
        {u"V = :P_X"_qs, ftString, Variant(u""_qs), {3}},
        // A value is data: quotes and markers inside it change nothing.
        {u"V = :P_X"_qs, ftString, Variant(u"x' OR '1'='1 ?"_qs), {}},
        {u"TS = :P_X"_qs, ftDateTime, Variant(At(2021, 1, 28, 10, 11, 12, 345)), {1}},
        {u"TS = :P_X"_qs, ftDateTime, Variant(At(1899, 12, 29, 18, 0, 0, 0)), {3}},
        {u"B = :P_X"_qs, ftBlob, Variant(kBlob1), {1}},
        {u"S "_qs + isNull + u" :P_X AND TS IS NULL"_qs, ftSmallint, Variant::Null(), {2}},
        // A site code set as text against a number column, as the calculated descriptions set it.
        {u"S = :P_X"_qs, ftString, Variant(u"0"_qs), {3}},
        // The same name twice, and a '?' inside a string before it.
        {u"'¿?' <> '' AND (I = :P_X OR S = :P_X)"_qs, ftInteger, Variant(int32_t(0)), {3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where.toStdString());
        TParams params;
        params.CreateParam(c.Type, u"P_X"_qs, ptInput).SetAsVariant(c.Value);
        // Twice: the second run reuses the prepared statement with its bindings replaced.
        for (int run = 0; run < 2; ++run) {
            const TDataPacket p =
                Read(*server, u"SELECT ID FROM FP_TIPOS WHERE "_qs + c.Where + u" ORDER BY ID"_qs, params);
            // The statement orders by ID, so the lists can be compared element by element.
            QList<int> ids;
            for (int r = 0; r < p.RowCount(); ++r)
                ids << p.Value(r, 0).AsInteger();
            EXPECT_EQ(ids, c.Ids);
        }
    }
}

TEST_P(FetchTest, ExpressionsAndEmptyResultsAreDescribed)
{
    CreateTypes();
    auto server = Open();
    // An aggregate has no declared column type to take its description from. COUNT(*) counts all
    // six rows, nulls included, while MAX(V) passes over the nulls and picks the longer of the two
    // stored texts over the empty one.
    const TDataPacket agg = Read(*server, QStringLiteral("SELECT COUNT(*) AS N, MAX(V) AS M FROM FP_TIPOS"));
    ASSERT_EQ(agg.RowCount(), 1);
    EXPECT_EQ(agg.Columns()[0].DataType, ftLargeint);
    EXPECT_EQ(agg.Value(0, 0).AsInteger(), 6);
    EXPECT_EQ(agg.Value(0, 1).AsString(), kVarchar1);
    // No row comes back, so the column types have to be known without looking at a value.
    const TDataPacket none = Read(*server, QStringLiteral("SELECT ID, V, TS FROM FP_TIPOS WHERE 1 = 0"));
    EXPECT_EQ(none.RowCount(), 0);
    ASSERT_EQ(none.ColumnCount(), 3);
    EXPECT_EQ(none.Columns()[2].DataType, ftDateTime);
}

// Tests written for this fixture run on SQLite alone. googletest ties a TEST_P to the fixture it
// names, so the tests of FetchTest are not repeated here.
class SqliteFetchTest : public FetchTest {};
INSTANTIATE_TEST_SUITE_P(Engines, SqliteFetchTest, ::testing::Values(TTestEngine::SQLite), EngineName);
class PgFetchTest : public FetchTest {};
INSTANTIATE_TEST_SUITE_P(Engines, PgFetchTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

// SQLite keeps any value in any column: cells of another storage class read as Qt Sql read them.
TEST_P(SqliteFetchTest, CellsOfAnotherStorageClass)
{
    Exec(
        u"CREATE TABLE FP_SUELTOS (ID INTEGER, I INTEGER, F DOUBLE PRECISION, V VARCHAR(10), TS TIMESTAMP, B BLOB)"_qs);
    // SQLite converts on insert where the column's affinity allows it and otherwise keeps the
    // value's own class. So 12 and 1.5 become text in V and 3 becomes 3.0 in F, but 'abc' stays
    // text in I, 2.5 stays a real there, 44224.5 stays a number in TS, and 7 stays an integer in
    // B. The X'..' literals stay blobs in whichever column they land.
    Exec(u"INSERT INTO FP_SUELTOS VALUES (1, 'abc', 'x', 12, '2021-01-28T10:11:12', 'hola'),"
         " (2, 2.5, 3, 1.5, 44224.5, 7), (3, X'01', X'02', X'4142', 'no es fecha', NULL),"
         " (4, 7, 1.25, 'ok', '2021-01-28 10:11', X'00')"_qs);
    auto server = Open();
    const TDataPacket p = Read(*server, u"SELECT I, F, V, TS, B FROM FP_SUELTOS ORDER BY ID"_qs);
    ASSERT_EQ(p.RowCount(), 4);
    // The expected value is computed with QVariant so that the test follows Qt's own conversion;
    // "abc" is no number and gives 0.
    EXPECT_EQ(p.Value(0, 0).AsInt64(), QVariant(u"abc"_qs).toLongLong());
    EXPECT_EQ(p.Value(0, 1).AsFloat(), QVariant(u"x"_qs).toDouble());
    EXPECT_EQ(p.Value(0, 2).AsString(), u"12"_qs);
    EXPECT_EQ(p.Value(0, 3).AsDateTime().Value, At(2021, 1, 28, 10, 11, 12, 0).Value);
    EXPECT_EQ(p.Value(0, 4).AsBytes(), QByteArray("hola"));
    EXPECT_EQ(p.Value(1, 0).AsInt64(), QVariant(2.5).toLongLong());
    EXPECT_EQ(p.Value(1, 1).AsFloat(), 3.0);
    EXPECT_EQ(p.Value(1, 2).AsString(), QVariant(1.5).toString());
    // A number in a timestamp column is taken as the date value itself: day 44224 is 2021-01-28,
    // and .5 is noon.
    EXPECT_EQ(p.Value(1, 3).AsDateTime().Value, 44224.5);
    // The integer becomes its decimal text, the character "7", not a byte of value 7.
    EXPECT_EQ(p.Value(1, 4).AsBytes(), QByteArray("7"));
    // The bytes are parsed as digits, not as a binary number: 0x01 is no digit, so the result is 0
    // rather than 1.
    EXPECT_EQ(p.Value(2, 0).AsInt64(), QVariant(QByteArray("\x01")).toLongLong());
    EXPECT_EQ(p.Value(2, 2).AsString(), u"AB"_qs);
    // Text that cannot be read as a date gives null, not an error.
    EXPECT_TRUE(p.Value(2, 3).IsNull());
    EXPECT_EQ(p.Value(3, 0).AsInt64(), 7);
    EXPECT_EQ(p.Value(3, 1).AsFloat(), 1.25);
    EXPECT_EQ(p.Value(3, 4).AsBytes(), QByteArray("\x00", 1));
    // Whether a time without seconds is readable is left open here. What is fixed is that the read
    // agrees with SqlTextToDateTime: the same value if it accepts the text, null if it does not.
    TDateTime shortForm;
    const bool readable = Brevalo::SqlTextToDateTime(u"2021-01-28 10:11"_qs, shortForm);
    EXPECT_EQ(p.Value(3, 3).IsNull(), !readable);
    if (readable) {
        EXPECT_EQ(p.Value(3, 3).AsDateTime().Value, shortForm.Value);
    }
}

// Types without a reader of the server's own still come back, through Qt Sql, and stay usable.
TEST_P(PgFetchTest, SpecialNumbersAndOtherTypes)
{
    auto server = Open();
    const TDataPacket n =
        Read(*server,
             u"SELECT CAST('NaN' AS DOUBLE PRECISION) AS A, CAST('Infinity' AS DOUBLE PRECISION) AS B,"
             " CAST('-Infinity' AS NUMERIC) AS C, CAST(-0.5 AS REAL) AS D, CAST(DATE '2021-02-03' AS DATE) AS E"_qs);
    ASSERT_EQ(n.RowCount(), 1);
    // NaN is not equal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(n.Value(0, 0).AsFloat()));
    EXPECT_EQ(n.Value(0, 1).AsFloat(), HUGE_VAL);
    EXPECT_EQ(n.Value(0, 2).AsFloat(), -HUGE_VAL);
    EXPECT_EQ(n.Value(0, 3).AsFloat(), -0.5);
    EXPECT_EQ(n.Value(0, 4).AsDateTime().Value, At(2021, 2, 3, 0, 0, 0, 0).Value);
    // The same statement is read twice, so these types also have to work when it is run again. K
    // comes after them to show that the column that follows is still read correctly.
    for (int run = 0; run < 2; ++run) {
        const TDataPacket o =
            Read(*server, u"SELECT CAST('1 day' AS INTERVAL) AS IV, CAST('nombre' AS NAME) AS NM, 5 AS K"_qs);
        ASSERT_EQ(o.RowCount(), 1);
        EXPECT_EQ(o.Columns()[0].DataType, ftString);
        EXPECT_EQ(o.Value(0, 0).AsString(), u"1 day"_qs);
        EXPECT_EQ(o.Value(0, 1).AsString(), u"nombre"_qs);
        EXPECT_EQ(o.Columns()[2].Name, u"K"_qs);
        EXPECT_EQ(o.Value(0, 2).AsInteger(), 5);
    }
}

// Rows come from PostgreSQL in binary form: each value must be the one its text form gives, as
// it always was read (shortest REAL, NUMERIC rounded from its decimal digits, dates outside years
// 1 to 9999 empty, fractions of a millisecond cut). Every cell is checked against the text the
// server writes for it.
class PgValuesTest : public PgFetchTest {
protected:
    // The value the text form gives for a column of this type; null when the text was never read.
    static Variant FromText(TFieldType type, const QVariant& text)
    {
        if (text.isNull())
            return Variant::Null();
        // std::from_chars works on bytes and ignores the locale, so a decimal comma setting cannot
        // change the expected values.
        const QByteArray t = text.toString().toUtf8();
        switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint: {
            int64_t v = 0;
            std::from_chars(t.constData(), t.constData() + t.size(), v);
            return Variant(v);
        }
        // PostgreSQL writes booleans as "t" and "f", not as the words.
        case ftBoolean: return Variant(t == "t");
        case ftFloat: {
            double d = 0;
            // Text that from_chars rejects goes on to the lines below. A NUMERIC of 1e400 is out
            // of range for a double and matches none of the names there, so its expected value is
            // 0.0.
            if (std::from_chars(t.constData(), t.constData() + t.size(), d).ec == std::errc())
                return Variant(d);
            if (t == "NaN")
                return Variant(std::nan(""));
            return Variant(t == "Infinity" ? HUGE_VAL : t == "-Infinity" ? -HUGE_VAL : 0.0);
        }
        case ftDateTime: {
            TDateTime dt;
            // Text the parser refuses, such as "infinity" or a BC date, is expected as null.
            return Brevalo::StoredTextToDateTime(t.constData(), t.size(), dt) ? Variant(dt) : Variant::Null();
        }
        case ftBlob:
        // Drops the leading "\x" and decodes the rest as hex. This relies on the bytea_output
        // setting made in ExpectAsTheirText.
        case ftGraphic: return Variant(QByteArray::fromHex(t.mid(2)));
        default: return Variant(QString::fromUtf8(t));
        }
    }
    static void ExpectSame(const Variant& got, const Variant& want, TFieldType type, const std::string& what)
    {
        SCOPED_TRACE(what);
        // Nullness is settled first and fatally, so the typed comparisons below run on two real
        // values.
        ASSERT_EQ(got.IsNull(), want.IsNull());
        if (want.IsNull())
            return;
        switch (type) {
        case ftFloat: {
            const double g = got.AsFloat(), w = want.AsFloat();
            // A NaN need not have the same bits on both sides, so being NaN is enough. Other
            // values are compared by bit pattern, because == would accept 0 where -0 was expected.
            if (std::isnan(w))
                EXPECT_TRUE(std::isnan(g));
            else
                EXPECT_EQ(std::bit_cast<uint64_t>(g), std::bit_cast<uint64_t>(w)) << g << " " << w;
            break;
        }
        case ftDateTime: EXPECT_EQ(got.AsDateTime().Value, want.AsDateTime().Value); break;
        case ftBlob:
        case ftGraphic: EXPECT_EQ(got.AsBytes(), want.AsBytes()); break;
        case ftString:
        case ftMemo: EXPECT_EQ(got.AsString(), want.AsString()); break;
        case ftBoolean: EXPECT_EQ(got.AsBoolean(), want.AsBoolean()); break;
        default: EXPECT_EQ(got.AsInt64(), want.AsInt64()); break;
        }
    }
    // Reads the statement through the server, and its cells in their text form on another connection.
    void ExpectAsTheirText(const QString& select, const QStringList& names)
    {
        // The names must be the aliases of the select, in its column order. Rows are matched by
        // position, so the select has to give them in the same order on both connections.
        auto server = Open();
        const TDataPacket p = Read(*server, select);
        QStringList asText;
        // format('%s', x) writes a value with its type's output function, but turns NULL into an
        // empty string; the CASE keeps nulls as nulls.
        for (const QString& n : names)
            asText << QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE format('%s', %1) END")
                          .arg(n);  // its output form
        QSqlQuery q(FSeed);
        // Set for this session, because FromText decodes blobs from the hex form.
        ASSERT_TRUE(q.exec(u"SET bytea_output = 'hex'"_qs));
        // The two-argument arg() fills both places in one pass, so a percent sign within the
        // inserted SQL is not taken for a marker.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM (%2) AS X").arg(asText.join(u", "), select)))
            << q.lastError().text().toStdString();
        ASSERT_EQ(p.ColumnCount(), int(names.size()));
        int r = 0;
        for (; q.next(); ++r) {
            // Stops before a row the packet does not have. The comparison after the loop covers
            // the opposite case, a packet with more rows than the text query.
            ASSERT_LT(r, p.RowCount());
            for (int c = 0; c < p.ColumnCount(); ++c) {
                // The type the packet reports decides both how the text is parsed and how the two
                // values are compared.
                const TFieldType type = p.Columns()[size_t(c)].DataType;
                ExpectSame(
                    p.Value(r, c), FromText(type, q.value(c)), type,
                    QStringLiteral("fila %1, %2 = %3").arg(r).arg(names[c], q.value(c).toString()).toStdString());
            }
        }
        EXPECT_EQ(r, p.RowCount());
    }
};
INSTANTIATE_TEST_SUITE_P(Engines, PgValuesTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(PgValuesTest, EdgeValuesReadAsTheirText)
{
    // Each literal sits at an edge of its type. REAL 1.1 must read as the double 1.1, not as the
    // widened float 1.10000002.... NUMERIC travels in groups of four decimal digits, which
    // 9999.9999, -10000 and 0.00010 probe at their borders. For TIMESTAMP, .999999 is cut to .999,
    // while TIMESTAMP(3) has the server itself round .3456 to .346 before it is read.
    const std::vector<std::pair<const char*, std::vector<const char*>>> cases = {
        {"SMALLINT", {"-32768", "32767", "0"}},
        {"INTEGER", {"-2147483648", "2147483647"}},
        {"BIGINT", {"-9223372036854775808", "9223372036854775807"}},
        {"OID", {"12345"}},
        {"BOOLEAN", {"true", "false"}},
        {"DOUBLE PRECISION",
         {"0.1", "0.30000000000000004", "1.7976931348623157e308", "4.9e-324", "-2.2250738585072014e-308", "-0",
          "123456789.123456789", "NaN", "Infinity", "-Infinity"}},
        {"REAL", {"1.1", "0.1", "-0.5", "3.4028235e38", "1e-45", "16777217", "NaN", "-Infinity"}},
        {"NUMERIC",
         {"0", "12345.67", "-0.01", "0.000000000000000000001", "123456789012345678901234567890.123456789", "9999.9999",
          "-10000", "0.00010", "1e400", "1e-400", "0.1", "NaN", "Infinity", "-Infinity"}},
        {"NUMERIC(20,10)", {"1", "-3.1415926536"}},
        {"DATE",
         {"2000-01-01", "1999-12-31", "0001-01-01", "9999-12-31", "1899-12-30", "1899-12-29", "2020-02-29", "infinity",
          "-infinity", "0044-03-15 BC", "10000-01-01"}},
        {"TIMESTAMP",
         {"2000-01-01 00:00:00", "1999-12-31 23:59:59.999999", "1899-12-29 18:00:00.5", "0001-01-01 00:00:00",
          "9999-12-31 23:59:59.999999", "1970-01-01 00:00:00.0005", "1960-06-15 12:34:56.789", "infinity", "-infinity",
          "0044-03-15 10:00:00 BC", "12000-01-01 00:00:00"}},
        {"TIMESTAMP(3)", {"2021-01-28 10:11:12.3456", "1899-12-30 00:00:00.0004"}},
        {"VARCHAR(20)", {"", "Itagüí ñ", "😀 €", "ascii"}},
        {"CHAR(3)", {"A", "ñ"}},
        {"TEXT", {"línea 1\r\nlínea 2"}},
        {"BYTEA", {"\\x00ff80", "", "\\x7f"}},
    };
    QStringList columns, names;
    for (const auto& [typeName, values] : cases) {
        const QString type = QString::fromLatin1(typeName);
        // Adds one column to the single-row select. The alias C0, C1 and so on comes from the
        // count of names so far, and the name goes in first because the column text takes it from
        // names.last().
        auto add = [&](const QString& literal) {
            names << QStringLiteral("C%1").arg(names.size());
            columns << QStringLiteral("CAST(%1 AS %2) AS %3").arg(literal, type, names.last());
        };
        for (const char* v : values)
            add(u'\'' + QString::fromUtf8(v).replace(u'\'', u"''"_qs) + u'\'');
        // Each type also gets a null, which still has to carry that type's description.
        add(u"NULL"_qs);
    }
    // Every byte value, and a text long enough to span many network reads.
    names << u"ALLBYTES"_qs << u"LONG"_qs;
    // The first column joins 256 one-byte values in ascending order. The second repeats a text of
    // 1 + 2 + 4 = 7 UTF-8 bytes 20000 times, 140000 bytes in all, so a multi-byte character may be
    // split between two reads.
    columns
        << u"(SELECT string_agg(set_byte('\\x00'::bytea, 0, b), ''::bytea ORDER BY b) FROM generate_series(0, 255) b) AS ALLBYTES"_qs
        << u"repeat('añ😀', 20000) AS LONG"_qs;
    ExpectAsTheirText(u"SELECT "_qs + columns.join(u", "), names);
}

// Many rows, each read on its own as it arrives: every cell of every row as its text gives it.
TEST_P(PgValuesTest, ManyRowsReadAsTheirText)
{
    // The timestamps start two seconds before 2000-01-01, the day PostgreSQL's binary form counts
    // from, and step by 1.5 ms, so the count passes from negative to positive between rows 1333
    // and 1334. Odd rows end in half a millisecond that must be cut: row 1 is .0015 and reads as
    // .001. T is null on each fifth row, and empty on row 7, for instance.
    ExpectAsTheirText(u"SELECT I, CAST(I AS SMALLINT) AS S, I * 0.1 AS N, CAST(I AS DOUBLE PRECISION) / 7 AS F,"
                      " TIMESTAMP '1999-12-31 23:59:58' + I * INTERVAL '1.5 millisecond' AS TS,"
                      " CASE WHEN I % 5 = 0 THEN NULL ELSE repeat('é', I % 7) END AS T,"
                      " CAST(I % 2 = 0 AS BOOLEAN) AS B FROM generate_series(1, 5000) I"_qs,
                      {u"I"_qs, u"S"_qs, u"N"_qs, u"F"_qs, u"TS"_qs, u"T"_qs, u"B"_qs});
}

// A statement that fails after its first rows were sent: the read is refused as a whole, in the
// clerk's words, and the session reads on.
TEST_P(PgValuesTest, AFailureAfterTheFirstRowsRefusesTheRead)
{
    // The division by zero comes at I = 3000, after 2999 good rows. They must not be handed over
    // as a short result.
    auto server = Open();
    try {
        Read(*server, u"SELECT I, 10 / (3000 - I) AS Q FROM generate_series(1, 5000) I"_qs);
        ADD_FAILURE() << "se aceptó";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"Error al consultar en el proveedor")) << e.what();
    }
    // The same server object reads again, so the failed statement must leave nothing pending on
    // its session.
    const TDataPacket p = Read(*server, u"SELECT COUNT(*) AS N FROM generate_series(1, 5000)"_qs);
    ASSERT_EQ(p.RowCount(), 1);
    EXPECT_EQ(p.Value(0, 0).AsInt64(), 5000);
    EXPECT_EQ(Read(*server, u"SELECT 1 AS K"_qs).Value(0, 0).AsInteger(), 1);
}

// The server's session ends under a cached statement: the read opens the session again,
// prepares again and answers.
TEST_P(PgFetchTest, ReadAfterTheSessionWasEndedPreparesAgain)
{
    SeedLookups();
    auto server = Open();
    const QString sql = u"SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = :P_COD_PAIS"_qs;
    TParams params;
    params.CreateParam(ftInteger, u"P_COD_PAIS"_qs, ptInput).SetAsInteger(169);
    // The first read leaves the statement cached, which sets up the case under test.
    ASSERT_EQ(server->AS_GetRecords(u"DtsPGnPais"_qs, sql, params).RowCount(), 1);
    // Asked through the server itself, so the number is that of the session it reads on.
    const int pid = Read(*server, u"SELECT pg_backend_pid() AS P"_qs).Value(0, 0).AsInteger();
    // A true result says that the signal was sent, not that the session has ended. The loop
    // therefore waits until the process leaves pg_stat_activity, for at most 100 waits of 20 ms,
    // about two seconds.
    ASSERT_TRUE(Scalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)).toBool());
    for (int i = 0;
         i < 100 && Scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)).toInt() > 0;
         ++i)
        QThread::msleep(20);
    const TDataPacket p = server->AS_GetRecords(u"DtsPGnPais"_qs, sql, params);
    ASSERT_EQ(p.RowCount(), 1);
    EXPECT_EQ(p.Value(0, 1).AsString(), u"Colombia"_qs);
    // A different process number shows that the answer came from a new session.
    EXPECT_NE(Read(*server, u"SELECT pg_backend_pid() AS P"_qs).Value(0, 0).AsInteger(), pid);
    // The new session is read-only too.
    try {
        // The DELETE sits in a CTE under an outer SELECT, so the statement returns rows like a
        // query and still has to be refused.
        Read(*server, u"WITH d AS (DELETE FROM GN_PAISE RETURNING *) SELECT * FROM d"_qs);
        ADD_FAILURE() << "se aceptó";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"solo acepta una consulta de lectura")) << e.what();
    }
}

}  // namespace

// The text every timestamp is bound and stored as: days either side of the epoch, the fraction
// always the time of day, milliseconds rounded (into the next day too), four-digit years.
TEST(SqlText, TimestampsAreWrittenInTheStoredForm)
{
    // Worked values: -1.25 is day -1 with a quarter day elapsed, 06:00 on 1899-12-29.
    // 2.99999999999 lies less than a microsecond before midnight and rounds up to day 3,
    // 1900-01-02. In 36526.123456 the fraction is 10666.5984 seconds, which gives 02:57:46.598.
    const struct {
        double Value;
        const char16_t* Text;
    } cases[] = {
        {0.0, u"1899-12-30 00:00:00.000"},          {45000.5, u"2023-03-15 12:00:00.000"},
        {-1.25, u"1899-12-29 06:00:00.000"},        {2.99999999999, u"1900-01-02 00:00:00.000"},
        {1.0000000001, u"1899-12-31 00:00:00.000"}, {44224.4237268519, u"2021-01-28 10:10:10.000"},
        {36526.123456, u"2000-01-01 02:57:46.598"}, {-693593.0, u"0001-01-01 00:00:00.000"},
        {2958465.999, u"9999-12-31 23:58:33.600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const QString text = Brevalo::DateTimeToSqlText(TDateTime(c.Value));
        EXPECT_EQ(text, QString::fromUtf16(c.Text));
        TDateTime back;
        // The round trip is compared as text, not as a double: rounding to milliseconds has
        // already dropped part of values such as 1.0000000001, so the number read back may differ
        // from the original.
        ASSERT_TRUE(Brevalo::SqlTextToDateTime(text, back));
        EXPECT_EQ(Brevalo::DateTimeToSqlText(back), text);
    }
}
