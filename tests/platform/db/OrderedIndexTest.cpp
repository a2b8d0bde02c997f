// Tests of the ordered index against Locate.
#include "fixtures/DbFixture.h"
#include "platform/db/OrderedIndex.h"
#include "platform/sysutils/DateUtils.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Texts that test the folding and the order: letter case, accents, a sharp s, a Greek final sigma,
// a letter outside the basic plane, prefixes of one another, empty text and no value at all.
const QStringList kNames = {
    QStringLiteral("Zeta"),
    QStringLiteral("ábaco"),
    QStringLiteral("ÁBACO final"),
    QStringLiteral("abaco"),
    QStringLiteral("aBasto central"),
    QStringLiteral("Abierto"),
    QStringLiteral("ABC"),
    QStringLiteral("ab"),
    QStringLiteral("Straße"),
    QStringLiteral("STRASSE"),
    QStringLiteral("ΣΟΦΙΑ"),
    QStringLiteral("σοφία"),
    QStringLiteral("ς final"),
    QString::fromUtf16(u"\U00010400 deseret"),
    QString::fromUtf16(u"\U00010428 deseret"),
    QString(),
    QStringLiteral("Ñandú"),
    QStringLiteral("ñu"),
    QStringLiteral("  con blancos"),
    QStringLiteral("Zeta"),
    QStringLiteral("İstanbul"),
    QStringLiteral("istanbul"),
    QStringLiteral("0012"),
    QStringLiteral("12"),
    // Long common beginnings, sorted four characters at a time.
    QStringLiteral("Empleado número 10"),
    QStringLiteral("Empleado número 2"),
    QStringLiteral("EMPLEADO NÚMERO 1"),
    QStringLiteral("Empleado número"),
    QStringLiteral("Empleado número 1 bis"),
    QStringLiteral("empleado númerO 1"),
};

struct TIndexedData {
    TTestData Data{false};
    TIndexedData()
    {
        TDataPacket p({{QStringLiteral("NAME"), ftString, 50},
                       {QStringLiteral("CODE"), ftSmallint, 0},
                       {QStringLiteral("AMOUNT"), ftFloat, 0},
                       {QStringLiteral("WHEN"), ftDateTime, 0}});
        for (int i = 0; i < kNames.size(); ++i) {
            const bool none = i == 5 || i == 17;  // rows without a value in every column
            p.AppendValues({none ? Variant::Null() : Variant(kNames[i]),
                            none ? Variant::Null() : Variant(int16_t((i * 7) % 5)),
                            none ? Variant::Null() : Variant(double(i % 4) * 1.5),
                            none ? Variant::Null() : Variant(EncodeDate(2024, 1, 1 + i % 3))});
        }
        Data.Ds->LoadFromPacket(std::move(p));
    }
};

// For every key, the index finds the record that a scanning Locate finds, and moves there the
// same way; keys that match nothing leave the current record alone.
TEST(OrderedIndex, FindsWhatLocateFindsOnEveryKindOfColumn)
{
    TIndexedData d;
    TClientDataSet& ds = *d.Data.Ds;
    QStringList keys = {QString(),
                        QStringLiteral("a"),
                        QStringLiteral("ab"),
                        QStringLiteral("ÁB"),
                        QStringLiteral("abac"),
                        QStringLiteral("ABACO F"),
                        QStringLiteral("abx"),
                        QStringLiteral("strasse"),
                        QStringLiteral("STRAßE"),
                        QStringLiteral("σοφ"),
                        QStringLiteral("ΣΟΦΊ"),
                        QStringLiteral("σ"),
                        QStringLiteral("Σ final"),
                        QString::fromUtf16(u"\U00010428"),
                        QString::fromUtf16(u"\U00010400 D"),
                        QStringLiteral("ñ"),
                        QStringLiteral("Ñ"),
                        QStringLiteral("  c"),
                        QStringLiteral(" "),
                        QStringLiteral("zeta"),
                        QStringLiteral("zetas"),
                        QStringLiteral("i"),
                        QStringLiteral("İ"),
                        QStringLiteral("0"),
                        QStringLiteral("1"),
                        QStringLiteral("~"),
                        QStringLiteral("\U0010FFFF"),
                        QStringLiteral("empleado número 1"),
                        QStringLiteral("EMPLEADO NÚMERO 2"),
                        QStringLiteral("empleado número"),
                        QStringLiteral("Empleado número 1 b"),
                        QStringLiteral("empleado número 3"),
                        QStringLiteral("empleado n")};
    struct TColumn {
        TField* Field;
        std::vector<Variant> Keys;
    };
    std::vector<TColumn> columns = {{d.Data.Name, {}}, {d.Data.Code, {}}, {d.Data.Amount, {}}, {d.Data.When, {}}};
    for (const QString& k : keys)
        columns[0].Keys.push_back(Variant(k));
    for (int v = -1; v <= 5; ++v)
        columns[1].Keys.push_back(Variant(int16_t(v)));
    for (double v : {0.0, 1.5, 3.0, 4.5, 2.0})
        columns[2].Keys.push_back(Variant(v));
    for (int day = 1; day <= 4; ++day)
        columns[3].Keys.push_back(Variant(EncodeDate(2024, 1, day)));
    // Keys the index leaves to Locate: no value, and text against a number column.
    for (TColumn& c : columns)
        c.Keys.push_back(Variant::Null());
    columns[1].Keys.push_back(Variant(QStringLiteral("3")));

    for (const TColumn& c : columns) {
        TOrderedIndex index(ds, c.Field);
        EXPECT_TRUE(index.Indexed()) << qPrintable(c.Field->FieldName());
        for (const Variant& key : c.Keys) {
            SCOPED_TRACE(qPrintable(c.Field->FieldName() + QStringLiteral(" = ")
                                    + (key.IsNull() ? QStringLiteral("(nulo)") : key.AsString())));
            ds.SetRecNo(3);
            const bool scanned = ds.Locate(c.Field->FieldName(), key, loCaseInsensitive | loPartialKey);
            const int expected = scanned ? ds.RecNo() : -1;
            ds.SetRecNo(3);
            const bool indexed = index.Locate(key);
            EXPECT_EQ(indexed, scanned);
            EXPECT_EQ(indexed ? ds.RecNo() : -1, expected);
            if (!indexed) {
                EXPECT_EQ(ds.RecNo(), 3) << "without a match the current record stays";
            }
        }
    }
}

// Where a scanning Locate lands for key on field, from the third record, or -1.
int Scanned(TClientDataSet& ds, TField* field, const Variant& key)
{
    ds.SetRecNo(3);
    return ds.Locate(field->FieldName(), key, loCaseInsensitive | loPartialKey) ? ds.RecNo() : -1;
}

// The index answers for the records it was built on; when their count or their order changes
// it builds again.
TEST(OrderedIndex, BuildsAgainWhenTheRecordsChange)
{
    TIndexedData d;
    TClientDataSet& ds = *d.Data.Ds;
    TOrderedIndex index(ds, d.Data.Name);
    EXPECT_FALSE(index.Locate(Variant(QStringLiteral("nuevo"))));
    ds.Append();
    d.Data.Name->SetAsString(QStringLiteral("Nuevo registro"));
    ds.Post();
    ds.First();
    EXPECT_TRUE(index.Locate(Variant(QStringLiteral("nuevo"))));
    EXPECT_EQ(d.Data.Name->AsString(), QStringLiteral("Nuevo registro"));

    // Sorted by another column, the same records lie elsewhere: the first "ab" is another one.
    TOrderedIndex code(ds, d.Data.Code);
    for (const QString& order : {QStringLiteral("NAME"), QStringLiteral("CODE;NAME")}) {
        SCOPED_TRACE(order.toStdString());
        ds.SetIndexFieldNames(order, order);
        for (const Variant& key : {Variant(QStringLiteral("ab")), Variant(QStringLiteral("empleado"))}) {
            const int expected = Scanned(ds, d.Data.Name, key);
            ds.SetRecNo(3);
            EXPECT_TRUE(index.Locate(key));
            EXPECT_EQ(ds.RecNo(), expected);
        }
        const int expected = Scanned(ds, d.Data.Code, Variant(int16_t(2)));
        ds.SetRecNo(3);
        EXPECT_TRUE(code.Locate(Variant(int16_t(2))));
        EXPECT_EQ(ds.RecNo(), expected);
    }
}

// Indexes sorted on another thread answer as Locate does while they are being sorted, once they
// are, after the records are sorted again and after they grow; a field never prepared is indexed
// when it is searched.
TEST(OrderedIndex, SortedAheadTheyAnswerAsLocateAtEveryStage)
{
    TIndexedData d;
    TClientDataSet& ds = *d.Data.Ds;
    TOrderedIndexes indexes;
    const std::vector<std::pair<TField*, Variant>> searches = {
        {d.Data.Name, Variant(QStringLiteral("ab"))},
        {d.Data.Name, Variant(QStringLiteral("σοφ"))},
        {d.Data.Name, Variant(QStringLiteral("nada"))},
        {d.Data.Code, Variant(int16_t(3))},
        {d.Data.Code, Variant(int16_t(9))},
        {d.Data.Amount, Variant(4.5)},
        {d.Data.When, Variant(EncodeDate(2024, 1, 2))},
    };
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (const auto& [field, key] : searches) {
            SCOPED_TRACE(qPrintable(field->FieldName() + u' ' + key.AsString()));
            const int expected = Scanned(ds, field, key);
            ds.SetRecNo(3);
            EXPECT_EQ(indexes.Locate(field, key), expected >= 0);
            EXPECT_EQ(ds.RecNo(), expected >= 0 ? expected : 3);
        }
    };
    indexes.Prepare(ds, {d.Data.Name, d.Data.Code, d.Data.Amount});
    EXPECT_FALSE(indexes.Ready(d.Data.When));
    check("mientras se ordenan");
    indexes.WaitUntilSorted();
    EXPECT_TRUE(indexes.Ready(d.Data.Name));
    EXPECT_TRUE(indexes.Ready(d.Data.Amount));
    check("ordenados");
    EXPECT_TRUE(indexes.Ready(d.Data.When));

    ds.SetIndexFieldNames(QStringLiteral("NAME"), QStringLiteral("NAME"));
    check("la primera búsqueda tras ordenar los registros de otro modo");
    indexes.WaitUntilSorted();
    check("preparados de nuevo");

    ds.Append();
    d.Data.Name->SetAsString(QStringLiteral("Abacería"));
    d.Data.Code->SetAsInteger(9);
    ds.Post();
    check("con un registro más");
    indexes.WaitUntilSorted();
    check("con un registro más, preparados de nuevo");

    // Made while the program is idle, as a dialog's event loop runs.
    indexes.Prepare(ds, {d.Data.Name, d.Data.Code});
    QElapsedTimer waited;
    waited.start();
    while ((!indexes.Ready(d.Data.Name) || !indexes.Ready(d.Data.Code)) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(indexes.Ready(d.Data.Name) && indexes.Ready(d.Data.Code)) << "never made while idle";
    check("hechos en los ratos libres");

    // Dropped while sorting: nothing is left to answer, and nothing waits.
    indexes.Prepare(ds, {d.Data.Name, d.Data.Code});
    indexes.Clear();
    EXPECT_FALSE(indexes.Ready(d.Data.Name));
}

}  // namespace
