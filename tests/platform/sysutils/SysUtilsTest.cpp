// Tests of the number and date texts and the exceptions.
#include "fixtures/QtPrinters.h"
#include "platform/sysutils/SysUtils.h"
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Starts from the C locale and fixes the patterns, so results do not depend on the region of the
// machine. Only the two number separators vary between callers.
TFormatSettings Settings(QChar decimal, QChar thousands)
{
    TFormatSettings fs = TFormatSettings::FromLocale(QLocale::c());
    fs.DecimalSeparator = decimal;
    fs.ThousandSeparator = thousands;
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    fs.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    return fs;
}

// Restores the process-wide settings that a test changes.
class ProcessSettings : public ::testing::Test {
protected:
    void SetUp() override { FSaved = FormatSettings(); }
    // FormatSettings() returns a reference, so this puts the whole set back. It runs even when an
    // assertion has ended the test early, which keeps later tests from seeing changed separators.
    void TearDown() override { FormatSettings() = FSaved; }
    TFormatSettings FSaved;
};

}  // namespace

TEST(Trim, RemovesCodesUpTo32AtBothEndsOnly)
{
    // The limit is tested from both sides: codes 0, 31 and 32 go, 33 stays. Blanks between other
    // characters are kept, as in "x y".
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral(" \t\r\nabc \x01"), QStringLiteral("abc")},
        {QString(QChar(0)) + QStringLiteral("x y") + QChar(31), QStringLiteral("x y")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
        {QStringLiteral("\u00a0a\u00a0"), QStringLiteral("\u00a0a\u00a0")},  // code 160 is not trimmed
        {QStringLiteral("!a!"), QStringLiteral("!a!")},                      // code 33 is not trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(TrimLeft(QStringLiteral(" \ta ")), QStringLiteral("a "));
    EXPECT_EQ(TrimRight(QStringLiteral(" a\r\n")), QStringLiteral(" a"));
}

// The fast path for names must say what Qt's case-insensitive comparison says, also where a
// character is not ASCII or is ASCII but no letter.
TEST(SameText, AgreesWithQtCaseInsensitiveComparison)
{
    // "@" and "`" are 32 codes apart, as are "[" and "{", just like a capital and its small
    // letter. A shortcut that ignored that one bit without checking for a letter would call them
    // equal. COD_SEDE against COD_SEDES guards against comparing only the common prefix.
    const char16_t* pairs[][2] = {
        {u"P_COD_SEDE", u"p_cod_sede"},
        {u"P_COD_SEDE", u"P_COD_EMPR"},
        {u"COD_SEDE", u"COD_SEDES"},
        {u"", u""},
        {u"@", u"`"},
        {u"[", u"{"},
        {u"A_1", u"a_1"},
        {u"NOM_AÑO", u"nom_año"},
        {u"NOM_AÑO", u"NOM_ANO"},
        {u"Émile", u"éMILE"},
        {u"ß", u"SS"},
        {u"DtsPNmSedes", u"DTSPNMSEDES"},
    };
    for (const auto& p : pairs) {
        const QString a = QString::fromUtf16(p[0]), b = QString::fromUtf16(p[1]);
        // The expected answer is asked of Qt on each run, so the table needs no verdicts of its
        // own.
        EXPECT_EQ(SameText(a, b), a.compare(b, Qt::CaseInsensitive) == 0)
            << a.toStdString() << " / " << b.toStdString();
    }
    // Fixed answers this time, with literals passed directly instead of QString objects.
    EXPECT_TRUE(SameText(u"P_COD_SEDE", u"p_Cod_Sede"));
    EXPECT_FALSE(SameText(u"P_COD_SEDE", u"P_COD_EMPR"));
}

TEST(StrToInt, AcceptsStrictIntegerLiterals)
{
    // Both ends of the int range are accepted. The smallest value is written as a subtraction
    // because 2147483648 by itself does not fit an int. A dollar sign or 0x marks hexadecimal: $1F
    // is 16 + 15 = 31.
    const struct {
        const char16_t* in;
        int out;
    } ok[] = {
        {u"12", 12},
        {u"-12", -12},
        {u"+7", 7},
        {u"0", 0},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"$1F", 31},
        {u"0x10", 16},
    };
    for (const auto& c : ok)
        EXPECT_EQ(StrToInt(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
}

TEST(StrToInt, RejectsAnythingElseNamingTheText)
{
    // Blanks are not trimmed here, and a sign or prefix without digits is no number. The numbers
    // just past either limit must fail instead of wrapping round, and so must one too long for 64
    // bits. The last entry uses full-width digits, which are digits in Unicode but not ASCII.
    const char16_t* bad[] = {u"8x0", u"",    u" 12",        u"12 ",         u"-",
                             u"+",   u"1.5", u"2147483648", u"-2147483649", u"99999999999999999999",
                             u"$",   u"１２"};
    for (const char16_t* b : bad) {
        const QString text = QString::fromUtf16(b);
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const EConvertError& e) {
            // The message quotes the text exactly as given, blanks included.
            EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" no es un valor entero válido").arg(text));
        }
    }
    EXPECT_EQ(StrToIntDef(QStringLiteral("8x0"), -5), -5);
    // Starts at a value the call would not produce, to show that a failed conversion leaves the
    // variable untouched.
    int v = 99;
    EXPECT_FALSE(TryStrToInt(QStringLiteral("8x0"), v));
    EXPECT_EQ(v, 99);
}

TEST(FormatFloat, MoneyFormatUnderBothSeparatorConventions)
{
    // The comma and the point in the pattern only mark grouping and the decimal place; the
    // characters printed come from the settings. One pattern therefore serves both conventions.
    const QString money = QStringLiteral("$ #,##0.00");
    // Rounding must come before grouping: 999.995 becomes 1000.00 and only then needs a thousands
    // separator. 1.005 is stored as slightly less than that, yet must give 1.01, so rounding goes
    // by the decimal digits and not the exact binary value. A minus sign stands before the literal
    // "$ ".
    const struct {
        double value;
        const char16_t* dot;
        const char16_t* comma;
    } cases[] = {
        {1234567.891, u"$ 1,234,567.89", u"$ 1.234.567,89"},
        {0.0, u"$ 0.00", u"$ 0,00"},
        {5.0, u"$ 5.00", u"$ 5,00"},
        {999.0, u"$ 999.00", u"$ 999,00"},
        {1000.0, u"$ 1,000.00", u"$ 1.000,00"},
        {999.995, u"$ 1,000.00", u"$ 1.000,00"},
        {1.005, u"$ 1.01", u"$ 1,01"},
        {-1234.5, u"-$ 1,234.50", u"-$ 1.234,50"},
        {-0.004, u"$ 0.00", u"$ 0,00"},  // rounds to zero: no minus sign
    };
    const TFormatSettings dot = Settings(u'.', u','), comma = Settings(u',', u'.');
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFloat(money, c.value, dot), QString::fromUtf16(c.dot)) << c.value;
        EXPECT_EQ(FormatFloat(money, c.value, comma), QString::fromUtf16(c.comma)) << c.value;
    }
}

TEST_F(ProcessSettings, FormatFloatUsesTheProcessWideSeparators)
{
    FormatSettings().DecimalSeparator = u',';
    FormatSettings().ThousandSeparator = u'.';
    EXPECT_EQ(FormatFloat(QStringLiteral("$ #,##0.00"), 12345.6), QStringLiteral("$ 12.345,60"));
    // Changed between two calls with the same pattern and number, so the separators must be read
    // at each call.
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().ThousandSeparator = u',';
    EXPECT_EQ(FormatFloat(QStringLiteral("$ #,##0.00"), 12345.6), QStringLiteral("$ 12,345.60"));
}

// Semicolons part the sections for positive, negative and zero values. A negative section supplies
// its own marks, so -1234 gives (1,234) without a minus. The zero section is chosen after
// rounding: 0.2 has no whole digits to show and prints "cero".
TEST(FormatFloat, PatternRules)
{
    const TFormatSettings fs = Settings(u'.', u',');
    // A 0 always prints a digit and a # only a needed one, so 1.0 under "0.##" loses the decimal
    // point too, and 0 under "#" prints nothing. Halves round away from zero: 2.5 gives 3, where
    // rounding to even would give 2. In "0.00E+00" the number is scaled to 1.2345 and cut to two
    // decimals, with an exponent of at least two digits.
    const struct {
        const char16_t* format;
        double value;
        const char16_t* out;
    } cases[] = {
        {u"0.##", 1.5, u"1.5"},
        {u"0.##", 1.0, u"1"},
        {u"0.0#", 1.0, u"1.0"},
        {u"000", 7.0, u"007"},
        {u"#", 0.0, u""},
        {u"#.##", 0.5, u".5"},
        {u"0", 2.5, u"3"},
        {u"0.00", 2.675, u"2.68"},
        {u"#,##0;(#,##0);\"cero\"", -1234.0, u"(1,234)"},
        {u"#,##0;(#,##0);\"cero\"", 0.0, u"cero"},
        {u"#,##0;(#,##0);\"cero\"", 0.2, u"cero"},  // rounds to zero: zero section
        {u"0.00;;'nada'", -3.0, u"-3.00"},          // empty negative section: positive with a sign
        {u"'Total: '0", 42.0, u"Total: 42"},
        {u"0.00E+00", 12345.0, u"1.23E+04"},
        {u"0.0E-0", 0.00012, u"1.2E-4"},
        {u"#,##0", 123456789.0, u"123,456,789"},
        {u"", 1.25, u"1.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf16(c.format), c.value, fs), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.format).toStdString() << " " << c.value;
}

TEST(FloatText, GeneralFormatAndParsingFollowTheSettings)
{
    const TFormatSettings dot = Settings(u'.', u','), comma = Settings(u',', u'.');
    EXPECT_EQ(FloatToStr(1.5, dot), QStringLiteral("1.5"));
    EXPECT_EQ(FloatToStr(1.5, comma), QStringLiteral("1,5"));
    // The sum is really a little over 0.3; the text keeps few enough digits to hide that error.
    EXPECT_EQ(FloatToStr(0.1 + 0.2, dot), QStringLiteral("0.3"));
    EXPECT_EQ(FloatToStr(-250.0, dot), QStringLiteral("-250"));
    EXPECT_EQ(FloatToStr(1e20, dot), QStringLiteral("1E20"));
    EXPECT_EQ(FloatToStr(0.0001, dot), QStringLiteral("0.0001"));
    // One place smaller than the line above, and the text changes to an exponent, written without
    // padding zeros.
    EXPECT_EQ(FloatToStr(0.00001, dot), QStringLiteral("1E-5"));

    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1.5"), dot), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5"), comma), 1.5);
    // Blanks around the number are accepted here, unlike in StrToInt.
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral(" -2.5e3 "), dot), -2500.0);
    EXPECT_THROW(StrToFloat(QStringLiteral("1,5"), dot), EConvertError);
    // The comma is the thousands separator of these settings, yet it is refused on input: grouped
    // output from FormatFloat cannot be read back.
    EXPECT_THROW(StrToFloat(QStringLiteral("1,234.5"), dot), EConvertError);
    EXPECT_THROW(StrToFloat(QString(), dot), EConvertError);
    try {
        StrToFloat(QStringLiteral("abc"), dot);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("\"abc\" no es un valor numérico válido"));
    }
}

TEST(FormatDateTime, YearMonthDayAndTimeTokens)
{
    TFormatSettings fs = Settings(u'.', u',');
    // Day, month, hour, minute and second are all single digits and all different, so both padding
    // and a mix-up of fields would show.
    const TDateTime dt = EncodeDateTime(2013, 7, 4, 9, 5, 3, 0);
    // Letters count in either case, and text in single or double quotes is copied as it stands, so
    // 'dd' stays dd. The token c joins the short date and the long time.
    const struct {
        const char16_t* format;
        const char16_t* out;
    } cases[] = {
        {u"YY", u"13"},
        {u"yy", u"13"},
        {u"yyyy", u"2013"},
        {u"YYYY", u"2013"},
        {u"dd/MM/yyyy hh:nn:ss", u"04/07/2013 09:05:03"},
        {u"d/m/yy", u"4/7/13"},
        {u"hh:mm", u"09:05"},  // m after h means minutes
        {u"mm", u"07"},
        {u"HH:NN:SS", u"09:05:03"},
        {u"h:nn am/pm", u"9:05 am"},
        {u"\"Versión \"yy\".0 \"yyyy", u"Versión 13.0 2013"},
        {u"'dd' dd", u"dd 04"},
        {u"c", u"04/07/2013 09:05:03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf16(c.format), dt, fs), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.format).toStdString();
    // The output takes the case of the marker in the pattern, and 21 hours becomes 9.
    EXPECT_EQ(FormatDateTime(QStringLiteral("h:nn AM/PM"), EncodeDateTime(2013, 7, 4, 21, 0, 0, 0), fs),
              QStringLiteral("9:00 PM"));
    // At midnight exactly, c leaves the time out.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeDate(2013, 7, 4), fs), QStringLiteral("04/07/2013"));
    fs.DateSeparator = u'-';
    // The slash in the pattern stands for DateSeparator and is not printed literally.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/MM/yyyy"), dt, fs), QStringLiteral("04-07-2013"));
}

TEST(StrToDateTime, ReadsByTheShortDateFieldOrder)
{
    TFormatSettings fs = Settings(u'.', u',');
    EXPECT_EQ(StrToDate(QStringLiteral("04/07/2013"), fs), EncodeDate(2013, 7, 4));
    EXPECT_EQ(StrToDateTime(QStringLiteral("4/7/2013 9:05:03"), fs), EncodeDateTime(2013, 7, 4, 9, 5, 3, 0));
    // A time alone is accepted and leaves the day part at zero.
    EXPECT_EQ(StrToDateTime(QStringLiteral("9:05"), fs), EncodeTime(9, 5, 0, 0));
    fs.ShortDateFormat = QStringLiteral("M/d/yyyy");
    // The fields are swapped in both the text and the pattern, so the result is still 4 July.
    EXPECT_EQ(StrToDate(QStringLiteral("07/04/2013"), fs), EncodeDate(2013, 7, 4));
    fs.ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    EXPECT_EQ(StrToDate(QStringLiteral("2013/07/04"), fs), EncodeDate(2013, 7, 4));

    fs.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    // The first has the right shape but names a day that does not exist, and 25:00 an hour that
    // does not. Text left over after a complete date is refused, not ignored.
    for (const char16_t* bad : {u"31/02/2013", u"abc", u"", u"04/07/2013 x", u"04-07-2013x", u"25:00"})
        EXPECT_THROW(StrToDateTime(QString::fromUtf16(bad), fs), EConvertError)
            << QString::fromUtf16(bad).toStdString();
    try {
        StrToDate(QStringLiteral("31/02/2013"), fs);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("\"31/02/2013\" no es una fecha válida"));
    }
    // What DateTimeToStr writes, StrToDateTime reads back.
    const TDateTime dt = EncodeDateTime(1999, 12, 31, 23, 59, 58, 0);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(dt, fs), fs), dt);
}

TEST_F(ProcessSettings, ShortDateFormatIsProcessWide)
{
    FormatSettings().ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    FormatSettings().DateSeparator = u'/';
    EXPECT_EQ(DateToStr(EncodeDate(2013, 7, 4)), QStringLiteral("04/07/2013"));
    EXPECT_EQ(StrToDate(QStringLiteral("05/07/2013")), EncodeDate(2013, 7, 5));
    ResetFormatSettings();
    // Compared with whatever region this machine has, since no fixed pattern would hold
    // everywhere.
    EXPECT_EQ(FormatSettings().ShortDateFormat, TFormatSettings::FromLocale(RegionLocale()).ShortDateFormat);
}

// The region is the default locale a program set, else the system's; a system that names none
// (C, POSIX) gets the clerk's usual one.
TEST_F(ProcessSettings, RegionComesFromTheDefaultLocaleElseColombia)
{
    // Keeps the current default locale. The fixture restores only the format settings, so the test
    // has to put this back itself.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Refills the stored settings from the new default locale; the same step follows the change to
    // C below.
    ResetFormatSettings();
    EXPECT_EQ(RegionLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(FormatFloat(QStringLiteral("$ #,##0.00"), 10600), QStringLiteral("$ 10,600.00"));
    QLocale::setDefault(QLocale::c());
    ResetFormatSettings();
    EXPECT_EQ(RegionLocale().name(), QStringLiteral("es_CO"));
    EXPECT_EQ(FormatFloat(QStringLiteral("$ #,##0.00"), 10600), QStringLiteral("$ 10.600,00"));
    EXPECT_EQ(DateToStr(EncodeDate(2026, 6, 1)), QStringLiteral("01/06/2026"));
    QLocale::setDefault(before);
}

// Two-digit years fall from fifty years back to forty-nine ahead of the current year.
TEST(StrToDateTime, TwoDigitYearsFollowTheCenturyWindow)
{
    const TFormatSettings fs = Settings(u'.', u',');
    // Worked out from today, so the test stays true as years pass. In 2026 the window runs from
    // 1976 to 2075.
    const int first = QDate::currentDate().year() - 50;
    // Builds day, month and two-digit year without separators; 1976 gives 010676, read as 1 June.
    auto typed = [](int year) { return QStringLiteral("0106%1").arg(year % 100, 2, 10, QChar(u'0')); };
    EXPECT_EQ(StrToDate(typed(first), fs), EncodeDate(first, 6, 1));
    // One year before the window, the same two digits mean the next century: in 2026, 75 reads as
    // 2075, which is 1976 + 99.
    EXPECT_EQ(StrToDate(typed(first - 1), fs), EncodeDate(first + 99, 6, 1));
    EXPECT_EQ(StrToDate(QStringLiteral("1/6/%1").arg((first + 50) % 100), fs), EncodeDate(first + 50, 6, 1));
}

TEST(FormatSettings, ReadFromLocales)
{
    const TFormatSettings co = TFormatSettings::FromLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    EXPECT_EQ(co.DecimalSeparator, QChar(u','));
    EXPECT_EQ(co.ThousandSeparator, QChar(u'.'));
    // Month names count from 0, so January is at index 0.
    EXPECT_EQ(co.LongMonthNames.value(0), QStringLiteral("enero"));
    const TFormatSettings de = TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.DateSeparator, QChar(u'.'));
    EXPECT_EQ(DateToStr(EncodeDate(2013, 7, 4), de), QStringLiteral("04.07.2013"));  // no year in two digits
    EXPECT_EQ(co.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(TFormatSettings::FromLocale(QLocale(QStringLiteral("en_US"))).ShortDateFormat,
              QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(StrToDate(QStringLiteral("04.07.2013"), de), EncodeDate(2013, 7, 4));
    // A locale whose short form spells the month still gets a numeric short date.
    const TFormatSettings c = TFormatSettings::FromLocale(QLocale::c());
    EXPECT_EQ(c.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(c.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    const TDateTime d = EncodeDate(2013, 7, 4);
    // The date must survive its own short format; a two-digit year or a spelled month would put
    // that at risk.
    EXPECT_EQ(StrToDate(DateToStr(d, c), c), d);
}

TEST(DateUtils, DaysSinceTheBaseDate)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30).Value, 0.0);
    EXPECT_EQ(EncodeDate(2013, 7, 4).Value, 41459.0);
    // Two days after the base date, and 18 hours are 0.75 of a day.
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 18, 0, 0, 0).Value, 2.75);
    // Before the base date the fraction is still the time of day.
    const TDateTime before = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    // The whole part counts days back and the fraction is the time forward from midnight, so 06:00
    // on the day before the base is -1 with 0.25 attached, not -0.75. Such values must be decoded,
    // not read as a plain distance from the base.
    EXPECT_EQ(before.Value, -1.25);
    int y, m, d, h, n, s, z;
    DecodeDate(before, y, m, d);
    DecodeTime(before, h, n, s, z);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 29));
    EXPECT_EQ(h, 6);
    EXPECT_THROW(EncodeDate(2013, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

    // A leap day and odd milliseconds: the stored fraction is not exact, so converting back has to
    // round to the millisecond.
    const QDateTime q(QDate(2024, 2, 29), QTime(13, 14, 15, 678));
    EXPECT_EQ(DateTimeToQDateTime(QDateTimeToDateTime(q)), q);
    // Rounding to the millisecond never yields a 24:00 time.
    DecodeTime(TDateTime(41459.0 - 1e-10), h, n, s, z);
    EXPECT_EQ(h, 0);
    DecodeDate(TDateTime(41459.0 - 1e-10), y, m, d);
    EXPECT_EQ(QDate(y, m, d), QDate(2013, 7, 4));
    // The clock is read twice, so the values may differ by up to one second, or 1/86400 of a day.
    EXPECT_NEAR(Now().Value, QDateTimeToDateTime(QDateTime::currentDateTime()).Value, 1.0 / 86400);
    EXPECT_THROW(QDateTimeToDateTime(QDateTime()), EConvertError);
}

TEST(Exceptions, AbortIsSilentAndDatabaseErrorCarriesTheMessage)
{
    EXPECT_THROW(Abort(), EAbort);
    // Caught by the base type on purpose: ClassName must still name the type that was thrown, and
    // what() must give the same message as narrow text.
    try {
        DatabaseError(QStringLiteral("Campo requerido"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EDatabaseError");
        EXPECT_EQ(e.Message(), QStringLiteral("Campo requerido"));
        EXPECT_STREQ(e.what(), "Campo requerido");
    }
}
