// The client dataset's order by index fields: how values sort, where posted records go, and
// that the current record stays current when the order is set or the log is undone.
#include "fixtures/DbFixture.h"
#include "platform/sysutils/DateUtils.h"
#include <gtest/gtest.h>

namespace {

// Rows of GRP smallint, WHEN date, NAME text and the key ID, in the order given.
struct TRow {
    Variant Grp, When, Name;
    int Id;
};

TDataPacket Packet(const std::vector<TRow>& rows)
{
    TDataPacket p({{QStringLiteral("GRP"), ftSmallint, 0},
                   {QStringLiteral("WHEN"), ftDateTime, 0},
                   {QStringLiteral("NAME"), ftString, 20},
                   {QStringLiteral("ID"), ftInteger, 0, true, false}});
    for (const TRow& r : rows)
        p.AppendValues({r.Grp, r.When, r.Name, Variant(int32_t(r.Id))});
    return p;
}

// The IDs as the dataset walks them.
std::vector<int> Ids(TClientDataSet& ds)
{
    std::vector<int> ids;
    ds.First();
    while (!ds.Eof()) {
        ids.push_back(ds.FieldByName(QStringLiteral("ID"))->AsInteger());
        ds.Next();
    }
    return ids;
}

Variant G(int v) { return Variant(int16_t(v)); }
Variant D(int y, int m, int d) { return Variant(EncodeDate(y, m, d)); }
Variant S(const char* s) { return Variant(QString::fromUtf8(s)); }
const Variant N = Variant::Null();

}  // namespace

TEST(ClientIndex, OrdersEmptyFirstThenByValueOfEachType)
{
    const std::vector<TRow> rows = {
        {G(2), D(2015, 5, 1), S("beta"), 1},
        {G(1), D(2026, 1, 1), S("Alfa"), 2},
        {N, D(2015, 1, 1), S("zeta"), 3},
        {G(2), D(2015, 1, 1), S("alfa"), 4},
        {G(-3), N, N, 5},
        {G(2), D(2014, 12, 31), S("BETA"), 6},
        {G(10), D(2015, 1, 1), S("gamma"), 7},
    };
    struct TCase {
        const char* Index;
        const char* Desc;
        std::vector<int> Expected;
    };
    const TCase cases[] = {
        // Negative before positive, 10 after 2 (numbers, not texts), empty first.
        {"GRP;WHEN;ID", "", {3, 5, 2, 6, 4, 1, 7}},
        // Dates by date across years; the empty date first.
        {"WHEN;ID", "", {5, 6, 3, 4, 7, 1, 2}},
        // Texts without regard to case, then exactly (upper case first), empty first.
        {"NAME;ID", "", {5, 2, 4, 6, 1, 7, 3}},
        // Descending on one field only: the latest date of each group first.
        {"GRP;WHEN;ID", "WHEN", {3, 5, 2, 1, 4, 6, 7}},
        // Case-insensitive names in the list; equal keys keep the order the rows came in.
        {"grp", "", {3, 5, 2, 1, 4, 6, 7}},
    };
    for (const TCase& c : cases) {
        TClientDataSet ds;
        ds.SetIndexFieldNames(QString::fromLatin1(c.Index), QString::fromLatin1(c.Desc));
        ds.LoadFromPacket(Packet(rows));
        EXPECT_EQ(Ids(ds), c.Expected) << c.Index << " desc " << c.Desc;
    }
    // No index: the order the rows came in.
    TClientDataSet plain;
    plain.LoadFromPacket(Packet(rows));
    EXPECT_EQ(Ids(plain), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ClientIndex, PostedRecordsTakeTheirPlaceAndTheCursorFollowsThem)
{
    TClientDataSet ds;
    ds.SetIndexFieldNames(QStringLiteral("GRP;WHEN;ID"));
    ds.LoadFromPacket(Packet({{G(1), D(2015, 5, 1), S("a"), 1},
                              {G(1), D(2015, 1, 1), S("b"), 2},
                              {G(2), D(2015, 1, 1), S("c"), 3},
                              {G(1), D(2026, 1, 1), S("d"), 4}}));
    ASSERT_EQ(Ids(ds), (std::vector<int>{2, 1, 4, 3}));
    TField* grp = ds.FieldByName(QStringLiteral("GRP"));
    TField* id = ds.FieldByName(QStringLiteral("ID"));

    // An edit that changes the key moves the record on post, and it stays the current one.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(int32_t(2)), 0));
    ds.Edit();
    grp->SetAsInteger(3);
    EXPECT_EQ(ds.RecNo(), 1) << "the record moves when posted, not while typed";
    ds.Post();
    EXPECT_EQ(id->AsInteger(), 2);
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 4, 3, 2}));

    // An edit that leaves the key alone does not move it.
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("otro"));
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 1);

    // A new record sits where it was begun until it is posted, then goes to its place.
    ds.Last();
    ds.Insert();
    grp->SetAsInteger(1);
    ds.FieldByName(QStringLiteral("WHEN"))->SetAsDateTime(EncodeDate(2020, 1, 1));
    id->SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(id->AsInteger(), 5);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 5, 4, 3, 2}));

    // Undoing the log puts the records back in order, the current one still current.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(int32_t(4)), 0));
    ds.CancelUpdates();
    EXPECT_EQ(id->AsInteger(), 4);
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 1, 4, 3}));

    // Reverting one changed record moves it back.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(int32_t(3)), 0));
    ds.Edit();
    grp->SetAsInteger(0);
    ds.Post();
    ASSERT_EQ(ds.RecNo(), 1);
    ds.RevertRecord();
    EXPECT_EQ(id->AsInteger(), 3);
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST(ClientIndex, SetOnAnOpenDataSetKeepsTheCurrentRecordAndRefusesUnknownNames)
{
    TClientDataSet ds;
    ds.SetName(QStringLiteral("QryPrueba"));
    ds.LoadFromPacket(Packet({{G(3), N, S("c"), 1}, {G(1), N, S("a"), 2}, {G(2), N, S("b"), 3}}));
    ds.Last();
    ASSERT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    ds.SetIndexFieldNames(QStringLiteral("GRP"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    EXPECT_EQ(ds.RecNo(), 2);
    ds.SetIndexFieldNames(QStringLiteral("GRP"), QStringLiteral("GRP"));
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 2}));

    // A name that is not a column, or a descending field outside the index, changes nothing.
    for (const auto& [names, desc] : {std::pair{"GRP;NADA", ""}, std::pair{"GRP", "NAME"}}) {
        try {
            ds.SetIndexFieldNames(QString::fromLatin1(names), QString::fromLatin1(desc));
            ADD_FAILURE() << names << " / " << desc << " was accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("QryPrueba: "))) << e.Message().toStdString();
        }
        EXPECT_EQ(ds.IndexFieldNames(), QStringLiteral("GRP"));
        EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 2}));
    }
    // The same name is refused when the rows come without it, before the open replaces them.
    ds.Close();
    ds.SetIndexFieldNames(QStringLiteral("CODIGO"));
    EXPECT_THROW(ds.LoadFromPacket(Packet({{G(1), N, S("a"), 1}})), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}
