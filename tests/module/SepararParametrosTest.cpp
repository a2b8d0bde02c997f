// Tests of splitting the host's filter-parameter text and its version-and-date text.
#include "module/SepararParametros.h"
#include "suite/Globals.h"
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Text goes in, Params is what gSlParams must hold afterwards, and Condition is what must be left
// in the text variable itself, because SepararParametros overwrites its argument.
struct Case {
    QString Text;
    QStringList Params;
    QString Condition;
};

TEST(SepararParametros, WorkedExamples)
{
    // A piece that starts with "and", in either case and quoted or not, becomes the condition
    // instead of a parameter, and the first such piece wins. Without quotes it ends at the blank:
    // "X AND Y = 1" leaves only "AND" as the condition, with "Y", "=" and "1" as parameters. A tab
    // inside a word does not split it.
    const std::vector<Case> cases = {
        {u"ALFA BETA"_s, {u"ALFA"_s, u"BETA"_s}, u""_s},
        {u"  ALFA   BETA  "_s, {u"ALFA"_s, u"BETA"_s}, u""_s},
        {u"01 \"AND COD_EMPR = 1\""_s, {u"01"_s}, u"AND COD_EMPR = 1"_s},
        {u"X \"AND COD_SEDE IN (1, 2)\" Y"_s, {u"X"_s, u"Y"_s}, u"AND COD_SEDE IN (1, 2)"_s},
        {u"\"AND A = 1\" X \"and B = 2\""_s, {u"X"_s}, u"AND A = 1"_s},
        {u"\"uno dos\" tres"_s, {u"uno dos"_s, u"tres"_s}, u""_s},
        {u"\"  con  blancos  \"   fin"_s, {u"con  blancos"_s, u"fin"_s}, u""_s},
        {u"ALFA \"BETA GAMMA\"DELTA"_s, {u"ALFA"_s, u"BETA GAMMA"_s, u"DELTA"_s}, u""_s},
        {u"A  \"\"  B"_s, {u"A"_s, u""_s, u"B"_s}, u""_s},
        {u"X AND Y = 1"_s, {u"X"_s, u"Y"_s, u"="_s, u"1"_s}, u"AND"_s},
        {u"ANDES 7"_s, {u"7"_s}, u"ANDES"_s},
        {u"andamio \"and x\""_s, {}, u"andamio"_s},
        {u"a\tb c"_s, {u"a\tb"_s, u"c"_s}, u""_s},
        {u"\t\r\n ALFA"_s, {u"ALFA"_s}, u""_s},
        {u"\"\""_s, {u""_s}, u""_s},
        {u"\"    \""_s, {u""_s}, u""_s},
        {u"\"and x = 1\""_s, {}, u"and x = 1"_s},
        {u"AN B"_s, {u"AN"_s, u"B"_s}, u""_s},
        {u"ALFA\r\n"_s, {u"ALFA"_s}, u""_s},
        // An unclosed quote gives an empty entry, then ordinary words.
        {u"\"abierto sin cierre"_s, {u""_s, u"abierto"_s, u"sin"_s, u"cierre"_s}, u""_s},
        // A quote inside a word opens the next parameter.
        {u"abc\"def\" xyz"_s, {u"abc"_s, u"def"_s, u"xyz"_s}, u""_s},
        {u"abc\"de f\""_s, {u"abc"_s, u"de f"_s}, u""_s},
    };
    for (const Case& c : cases) {
        // The call changes its argument, so it works on a copy and c.Text stays intact for the
        // failure messages.
        QString text = c.Text;
        SepararParametros(text);
        ASSERT_NE(gSlParams, nullptr);
        EXPECT_EQ(gSlParams->ToStringList(), c.Params) << c.Text.toStdString();
        EXPECT_EQ(text, c.Condition) << c.Text.toStdString();
    }
}

TEST(SepararParametros, EveryRunMakesANewListAndLeavesTheOldOneAlone)
{
    QString a = QStringLiteral("UNO DOS");
    SepararParametros(a);
    // The caller keeps the first list by pointer. The second call must neither free nor refill it,
    // since its two entries are read again below.
    TStringList* first = gSlParams;
    QString b = QStringLiteral("TRES");
    SepararParametros(b);
    EXPECT_NE(gSlParams, first);
    EXPECT_EQ(first->ToStringList(), (QStringList{u"UNO"_s, u"DOS"_s}));
    EXPECT_EQ(gSlParams->ToStringList(), QStringList{u"TRES"_s});
}

TEST(SepararParametros, TextBeyondTheLimitIsRefusedWhole)
{
    // The four characters of " y z" fill the text up to exactly the limit, which is still accepted
    // and gives three parameters.
    QString atLimit = QString(kMaxParametros - 4, u'x') + QStringLiteral(" y z");
    ASSERT_EQ(atLimit.size(), kMaxParametros);
    SepararParametros(atLimit);
    EXPECT_EQ(gSlParams->Count(), 3);

    // One character more must throw before gSlParams is replaced, so the earlier list stays in
    // force.
    TStringList* before = gSlParams;
    QString tooLong = QString(kMaxParametros + 1, u'x');
    EXPECT_THROW(SepararParametros(tooLong), Exception);
    EXPECT_EQ(gSlParams, before);
    EXPECT_EQ(tooLong.size(), kMaxParametros + 1) << "the text is left as handed in";
}

TEST(SepararVersion, Cases)
{
    struct V {
        QString Text, Version, Date;
    };
    // Only the first two pieces between semicolons count: a third is dropped, and a missing date
    // comes back empty.
    for (const V& v : std::vector<V>{{u"5.2;2021-01-28"_s, u"5.2"_s, u"2021-01-28"_s},
                                     {u"5.2;2021-01-28;x"_s, u"5.2"_s, u"2021-01-28"_s},
                                     {u"5.2"_s, u"5.2"_s, u""_s},
                                     {u"5.2;"_s, u"5.2"_s, u""_s},
                                     {u""_s, u""_s, u""_s}}) {
        // Both outputs start with old text, so a row with an empty expectation passes only if the
        // call really clears them.
        QString ver = u"viejo"_s, date = u"viejo"_s;
        SepararVersion(v.Text, ver, date);
        EXPECT_EQ(ver, v.Version) << v.Text.toStdString();
        EXPECT_EQ(date, v.Date) << v.Text.toStdString();
    }
}

}  // namespace
