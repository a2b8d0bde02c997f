// Tests of the ordered index against Locate.
#include "DbFixture.h"
#include "db/OrderedIndex.h"
#include "sysutils/DateUtils.h"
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

// The index answers for the records it was built on; when their count changes it builds again.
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
}

}  // namespace
