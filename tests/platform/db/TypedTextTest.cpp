// What an amount or a date typed into a field stores under the clerk's region, and the refusals.
#include "fixtures/DbFixture.h"
#include <QLocale>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Runs the test under a region's settings and gives the process its own back afterwards.
class TypedText : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // FormatSettings() is state shared by the process, so it has to be saved before the next
        // line overwrites it.
        FSaved = FormatSettings();
        FormatSettings() = TFormatSettings::FromLocale(QLocale(QString::fromLatin1(GetParam())));
        T.Ds->LoadFromPacket(MakePacket(1));
        // The refusal messages quote these labels, not the column names, and the tests compare the
        // messages whole.
        T.Amount->SetDisplayLabel(QStringLiteral("Valor Subsidio"));
        T.When->SetDisplayLabel(QStringLiteral("Fecha de Novedad"));
        T.Ds->Edit();
    }
    void TearDown() override { FormatSettings() = FSaved; }
    // Any region other than es_CO takes the en_US expectations, so a third one would need its own
    // column in the case tables.
    bool Colombian() const { return QString::fromLatin1(GetParam()) == u"es_CO"; }

    // The message of a refused text, or nothing when the field took it.
    std::optional<QString> Refusal(TField* f, const QString& text)
    {
        // Only EConvertError counts as a refusal; another exception escapes and fails the test. A
        // text that is accepted stays stored in the field.
        try {
            f->SetText(text);
        } catch (const EConvertError& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    TFormatSettings FSaved;
    TTestData T{false};
};

// nullopt: refused.
struct TAmountCase {
    const char16_t* Text;
    std::optional<double> Colombia, UnitedStates;
};

TEST_P(TypedText, AmountsStoreWhatTheRegionReads)
{
    const std::optional<double> no;
    // es_CO groups with the point and takes the comma as decimal mark; en_US does the reverse. A
    // lone decimal mark followed by exactly three digits is refused when it could be a thousands
    // mark, as "12.500" is in en_US. "0.125", "1234.567" and "12.5000" pass there, because none of
    // them is a well-formed group of thousands.
    const TAmountCase cases[] = {
        {u"12.500", 12500, no},  // en_US: 12.5 or twelve thousand five hundred
        {u"12.500,50", 12500.5, no},
        {u"12500", 12500, 12500},
        {u"12500,5", 12500.5, no},
        {u"12,500", no, 12500},  // es_CO: 12,5 or twelve thousand five hundred
        {u"12,500.50", no, 12500.5},
        {u"12500.5", no, 12500.5},
        {u"1.5", no, 1.5},
        {u"1,5", 1.5, no},
        {u"0,125", 0.125, no},
        {u"0.125", no, 0.125},
        {u"1.250.000", 1250000, no},
        {u"1,250,000", no, 1250000},
        {u"1.25.000", no, no},
        {u"1234.567", no, 1234.567},  // four digits before the point are no thousands
        {u"12.5000", no, 12.5},
        {u"1,2,3", no, no},
        {u"1.2.3", no, no},
        {u"-250", -250, -250},
        {u" 4500 ", 4500, 4500},
        {u"$ 10.600,00", 10600, no},  // what the display format writes reads back
        {u"$ 10,600.00", no, 10600},
        {u"-$ 5,00", -5, no},
        {u"1e3", no, no},
        {u"12 500", no, no},
        {u"abc", no, no},
        {u"$", no, no},
    };
    for (const TAmountCase& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        const std::optional<double> expected = Colombian() ? c.Colombia : c.UnitedStates;
        // No case expects 777, so it shows both an accepted text that stored nothing and a refused
        // one that changed the field. It is set again each time because the cases share one field.
        T.Amount->SetAsFloat(777);
        const std::optional<QString> refusal = Refusal(T.Amount, text);
        if (expected) {
            EXPECT_FALSE(refusal) << text.toStdString() << ": " << refusal.value_or(QString()).toStdString();
            EXPECT_DOUBLE_EQ(T.Amount->AsFloat(), *expected) << text.toStdString();
        } else {
            EXPECT_TRUE(refusal) << text.toStdString() << " was taken as " << T.Amount->AsFloat();
            EXPECT_DOUBLE_EQ(T.Amount->AsFloat(), 777) << text.toStdString() << ": a refusal keeps the value";
        }
    }
    // Blanks alone clear the field to null, whereas "$" without digits is refused above.
    T.Amount->SetText(QStringLiteral("  "));
    EXPECT_TRUE(T.Amount->IsNull());
}

// The refusal says what is wrong and shows the form the region expects.
TEST_P(TypedText, RefusedAmountsShowTheExpectedForm)
{
    const QString example = Colombian() ? QStringLiteral("12.500,50") : QStringLiteral("12,500.50");
    // Each region is given the other's grouping mark, which is its own decimal mark, before three
    // digits.
    const QString ambiguous = Colombian() ? QStringLiteral("12,500") : QStringLiteral("12.500");
    EXPECT_EQ(Refusal(T.Amount, ambiguous),
              QStringLiteral("«%1» se puede leer de dos maneras en el campo «Valor Subsidio». Escriba el valor como %2")
                  .arg(ambiguous, example));
    // Here the region's grouping mark is followed by a single digit, which has no second reading,
    // so the message says invalid instead of ambiguous.
    const QString badGroup = Colombian() ? QStringLiteral("1.5") : QStringLiteral("1,5");
    EXPECT_EQ(Refusal(T.Amount, badGroup),
              QStringLiteral("«%1» no es un valor numérico válido para el campo «Valor Subsidio». Escriba el valor "
                             "como %2")
                  .arg(badGroup, example));
}

struct TDateCase {
    const char16_t* Text;
    std::optional<QDate> Colombia, UnitedStates;
};

TEST_P(TypedText, DatesStoreWhatTheRegionReads)
{
    const std::optional<QDate> no;
    const QDate jun1(2026, 6, 1), jan6(2026, 1, 6);
    // Day and month order comes from the region and is never swapped to rescue a text:
    // "13/06/2026" is refused in en_US, where 13 would be the month. Without separators, eight or
    // six digits are split by position, so "010626" reads as 01, 06 and 26. 31 June fails in es_CO
    // because the day does not exist.
    const TDateCase cases[] = {
        {u"01/06/2026", jun1, jan6},
        {u"1/6/2026", jun1, jan6},
        {u"01062026", jun1, jan6},
        {u"010626", jun1, jan6},
        {u"1/6/26", jun1, jan6},
        {u"13/06/2026", QDate(2026, 6, 13), no},
        {u"06/13/2026", no, QDate(2026, 6, 13)},
        {u"31062026", no, no},
        {u"0106202", no, no},  // seven digits: no split is sure
        {u"0106", no, no},
        {u"01-06-2026", no, no},
        {u"2026-06-01", no, no},
    };
    for (const TDateCase& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        const std::optional<QDate> expected = Colombian() ? c.Colombia : c.UnitedStates;
        // A date that no case expects, playing the part 777 plays for the amounts.
        T.When->SetAsDateTime(EncodeDate(2000, 1, 1));
        const std::optional<QString> refusal = Refusal(T.When, text);
        if (expected) {
            EXPECT_FALSE(refusal) << text.toStdString() << ": " << refusal.value_or(QString()).toStdString();
            EXPECT_EQ(T.When->AsDateTime(), EncodeDate(expected->year(), expected->month(), expected->day()))
                << text.toStdString();
        } else {
            EXPECT_TRUE(refusal) << text.toStdString();
            EXPECT_EQ(T.When->AsDateTime(), EncodeDate(2000, 1, 1)) << text.toStdString();
        }
    }
    // 31 can't be a month in either order, so one text serves both regions and only the suggested
    // form differs.
    EXPECT_EQ(Refusal(T.When, QStringLiteral("31/31/2026")),
              QStringLiteral("«31/31/2026» no es un valor de fecha válido para el campo «Fecha de Novedad». Escriba "
                             "la fecha como %1")
                  .arg(Colombian() ? QStringLiteral("dd/mm/aaaa") : QStringLiteral("mm/dd/aaaa")));
    // What the field shows, it takes back.
    T.When->SetAsDateTime(EncodeDate(2026, 6, 1));
    // Day and month are both below 13, so showing in one order and reading in the other would
    // store 6 January instead of being refused.
    EXPECT_EQ(T.When->Text(), Colombian() ? QStringLiteral("01/06/2026") : QStringLiteral("06/01/2026"));
    T.When->SetText(T.When->Text());
    EXPECT_EQ(T.When->AsDateTime(), EncodeDate(2026, 6, 1));
}

// A stored amount is the number, whatever region shows it; the field's plain text reads back.
TEST_P(TypedText, ShownAmountsReadBack)
{
    // The comma and point in the pattern stand for the region's own marks, so es_CO shows 10600 as
    // "$ 10.600,00".
    T.Amount->SetDisplayFormat(QStringLiteral("$ #,##0.00"));
    // None of these has more than two decimals, so the format drops nothing and the shown text can
    // give back the exact number.
    for (double v : {10600.0, 12500.5, 0.75, 1234567.0}) {
        T.Amount->SetAsFloat(v);
        const QString shown = T.Amount->DisplayText();
        T.Amount->SetText(shown);
        EXPECT_DOUBLE_EQ(T.Amount->AsFloat(), v) << shown.toStdString();
        // The second round trip goes through the plain text, without the display format.
        T.Amount->SetText(T.Amount->Text());
        EXPECT_DOUBLE_EQ(T.Amount->AsFloat(), v) << T.Amount->Text().toStdString();
    }
    T.Amount->SetAsFloat(10600);
    EXPECT_EQ(T.Amount->DisplayText(), Colombian() ? QStringLiteral("$ 10.600,00") : QStringLiteral("$ 10,600.00"));
}

std::string RegionName(const ::testing::TestParamInfo<const char*>& p)
{
    // The parameter is a C string, and without std::string the comparison would be between
    // addresses. Names must be unique within a suite, so a third region can't fall through to
    // "US".
    return std::string(p.param) == "es_CO" ? "Colombia" : "US";
}

// Runs each TEST_P above once per region.
INSTANTIATE_TEST_SUITE_P(Regions, TypedText, ::testing::Values("es_CO", "en_US"), RegionName);

}  // namespace
