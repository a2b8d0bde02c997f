// Tests of splitting the host's filter-parameter text and its version-and-date text.
#include "module/SepararParametros.h"
#include "suite/Globals.h"
#include <gtest/gtest.h>

namespace {

struct Case {
    QString Text;
    QStringList Params;
    QString Condition;
};

TEST(SepararParametros, WorkedExamples)
{
    const std::vector<Case> cases = {
        {"ALFA BETA", {"ALFA", "BETA"}, ""},
        {"  ALFA   BETA  ", {"ALFA", "BETA"}, ""},
        {"01 \"AND COD_EMPR = 1\"", {"01"}, "AND COD_EMPR = 1"},
        {"X \"AND COD_SEDE IN (1, 2)\" Y", {"X", "Y"}, "AND COD_SEDE IN (1, 2)"},
        {"\"AND A = 1\" X \"and B = 2\"", {"X"}, "AND A = 1"},
        {"\"uno dos\" tres", {"uno dos", "tres"}, ""},
        {"\"  con  blancos  \"   fin", {"con  blancos", "fin"}, ""},
        {"ALFA \"BETA GAMMA\"DELTA", {"ALFA", "BETA GAMMA", "DELTA"}, ""},
        {"A  \"\"  B", {"A", "", "B"}, ""},
        {"X AND Y = 1", {"X", "Y", "=", "1"}, "AND"},
        {"ANDES 7", {"7"}, "ANDES"},
        {"andamio \"and x\"", {}, "andamio"},
        {"a\tb c", {"a\tb", "c"}, ""},
        {"\t\r\n ALFA", {"ALFA"}, ""},
        {"\"\"", {""}, ""},
        {"\"    \"", {""}, ""},
        {"\"and x = 1\"", {}, "and x = 1"},
        {"AN B", {"AN", "B"}, ""},
        {"ALFA\r\n", {"ALFA"}, ""},
        // An unclosed quote gives an empty entry, then ordinary words.
        {"\"abierto sin cierre", {"", "abierto", "sin", "cierre"}, ""},
        // A quote inside a word opens the next parameter.
        {"abc\"def\" xyz", {"abc", "def", "xyz"}, ""},
        {"abc\"de f\"", {"abc", "de f"}, ""},
    };
    for (const Case& c : cases) {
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
    TStringList* first = gSlParams;
    QString b = QStringLiteral("TRES");
    SepararParametros(b);
    EXPECT_NE(gSlParams, first);
    EXPECT_EQ(first->ToStringList(), (QStringList{"UNO", "DOS"}));
    EXPECT_EQ(gSlParams->ToStringList(), QStringList{"TRES"});
}

TEST(SepararParametros, TextBeyondTheLimitIsRefusedWhole)
{
    QString atLimit = QString(kMaxParametros - 4, u'x') + QStringLiteral(" y z");
    ASSERT_EQ(atLimit.size(), kMaxParametros);
    SepararParametros(atLimit);
    EXPECT_EQ(gSlParams->Count(), 3);

    TStringList* before = gSlParams;
    QString tooLong = QString(kMaxParametros + 1, u'x');
    EXPECT_THROW(SepararParametros(tooLong), Exception);
    EXPECT_EQ(gSlParams, before);
    EXPECT_EQ(tooLong.size(), kMaxParametros + 1) << "the text is left as handed in";
}

TEST(SepararVersion, Cases)
{
    struct V { QString Text, Version, Date; };
    for (const V& v : std::vector<V>{{"5.2;2021-01-28", "5.2", "2021-01-28"},
                                     {"5.2;2021-01-28;x", "5.2", "2021-01-28"},
                                     {"5.2", "5.2", ""},
                                     {"5.2;", "5.2", ""},
                                     {"", "", ""}}) {
        QString ver = "viejo", date = "viejo";
        SepararVersion(v.Text, ver, date);
        EXPECT_EQ(ver, v.Version) << v.Text.toStdString();
        EXPECT_EQ(date, v.Date) << v.Text.toStdString();
    }
}

} // namespace
