// Number and date texts: the format settings, FormatFloat, FormatDateTime and their parsers.
#include "platform/sysutils/SysUtils.h"
#include <QDate>
#include <QLocale>
#include <cmath>
#include <limits>

namespace {

// Tabs, line ends and the null character count as blank along with the space. A no-break space
// (code 160) does not, so Trim and its siblings leave it in place.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 32; }

// Literal text in a format runs from a quote mark to the next of the same mark. Fed every
// character in order, says what the format makes of it.
class TFormatQuotes {
public:
    enum TRole { Code, Mark, Literal };  // Mark: the quote that opens or closes a literal
    // Classic formats quote with either mark; Qt's patterns with the apostrophe alone.
    explicit TFormatQuotes(bool apostropheOnly = false) : FApostropheOnly(apostropheOnly) {}
    // A null FOpen means outside a literal; otherwise it holds the mark that must close it. The
    // other mark inside a literal is plain text, so in "it's" the apostrophe is Literal. A doubled
    // mark closes and reopens, and yields no quote character. Skipping or repeating a character
    // would leave the state out of step with the text.
    TRole Next(QChar c)
    {
        if (!FOpen.isNull()) {
            if (c != FOpen)
                return Literal;
            FOpen = QChar();
            return Mark;
        }
        if (c == u'\'' || (c == u'"' && !FApostropheOnly)) {
            FOpen = c;
            return Mark;
        }
        return Code;
    }

private:
    QChar FOpen;
    bool FApostropheOnly;
};

// Qt's date and time patterns into the classic ones: "M" stays (month letters are case-free),
// minutes become "n", "AP" becomes "ampm", a time zone is dropped.
QString ConvertQtTimeFormat(const QString& f)
{
    QString out;
    TFormatQuotes quotes(true);
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        const TFormatQuotes::TRole role = quotes.Next(c);
        // The apostrophe becomes a double quote, which AppendDateTime and the default
        // TFormatQuotes read as a literal mark just the same.
        if (role == TFormatQuotes::Mark) {
            out += u'"';
            continue;
        }
        if (role == TFormatQuotes::Literal) {
            out += c;
            continue;
        }
        // Minutes need a letter of their own since the classic patterns ignore case in "m". "H"
        // can become "h" because AppendDateTime picks the twelve-hour clock from the am/pm marker,
        // not from the case of the letter.
        if (c == u'm')
            out += u'n';
        else if (c == u'H')
            out += u'h';
        else if (c == u'A' && i + 1 < f.size() && f[i + 1] == u'P') {
            out += QStringLiteral("ampm");
            ++i;
        } else if (c == u'a' && i + 1 < f.size() && f[i + 1] == u'p') {
            out += QStringLiteral("ampm");
            ++i;
        } else if (c == u't')
            continue;
        else
            out += c;
    }
    // Dropping the zone can leave a blank at the end: "HH:mm:ss t" becomes "hh:nn:ss ", and
    // trimming removes it.
    return out.trimmed();
}

// A short date format must be numeric so that what DateToStr writes StrToDate reads back, and its
// year has four digits so that no printed date can be read in two centuries: the locale's field
// order and separator are kept, "d/MM/yy" becomes "dd/MM/yyyy".
QString NumericShortDate(const QString& qtFormat, QChar& separator)
{
    QString order;
    separator = QChar();
    TFormatQuotes quotes(true);
    for (QChar c : qtFormat) {
        if (quotes.Next(c) != TFormatQuotes::Code)
            continue;
        const QChar l = c.toLower();
        if (l == u'd' || l == u'm' || l == u'y') {
            // Each field counts once, at its first letter, so "d/MM/yy" gives "dmy" however many
            // letters a field has.
            if (!order.contains(l))
                order += l;
        } else if (separator.isNull() && !order.isEmpty() && !c.isLetterOrNumber() && !c.isSpace()) {
            // The separator is the first mark after a field has begun, blanks aside: "yyyy. MM.
            // dd" gives the dot.
            separator = c;
        }
    }
    if (separator.isNull())
        separator = u'/';
    // A locale format lacking one of the three fields cannot give an order, so day, month, year is
    // used.
    if (order.size() != 3)
        order = QStringLiteral("dmy");
    QStringList parts;
    for (QChar c : order)
        parts << (c == u'd' ? QStringLiteral("dd") : c == u'm' ? QStringLiteral("MM") : QStringLiteral("yyyy"));
    // The pattern is joined with a slash whatever the locale's mark, because AppendDateTime writes
    // fs.DateSeparator for each "/". The mark itself goes back through separator, so "dd.MM.yyyy"
    // gives the pattern "dd/MM/yyyy" and a dot.
    return parts.join(u'/');
}

QString ConvertQtDateFormat(const QString& f)
{
    QString out;
    TFormatQuotes quotes(true);
    // The field letters d, M and y mean the same in both notations, so just the quote marks
    // change: "d 'de' MMMM" becomes "d "de" MMMM".
    for (QChar c : f)
        out += quotes.Next(c) == TFormatQuotes::Mark ? QChar(u'"') : c;
    return out;
}

QString InvalidInteger(const QString& s) { return QStringLiteral("\"%1\" no es un valor entero válido").arg(s); }

QString InvalidFloat(const QString& s) { return QStringLiteral("\"%1\" no es un valor numérico válido").arg(s); }

// ---- Decimal digits of a double, the way the classic float formatting sees them ----------------

// value = 0.D1D2D3... x 10^Exponent; Digits has no trailing zeros and is empty for zero.
struct TDecimal {
    // 1250.5 is held as "12505" with Exponent 4, and 0.05 as "5" with Exponent -1. Zero is told by
    // the empty Digits, not by Exponent, which may keep an old value after rounding.
    QString Digits;
    int Exponent = 0;
    bool IsZero() const { return Digits.isEmpty(); }
};

// Returns the digits of the magnitude; callers handle the sign, and must deal with NaN and
// infinity first. precision counts significant digits and must be at least 2, since the text is
// cut on the basis of a point at index 1. With 15, 1250.5 prints as 1.25050000000000e+03, which
// leaves "12505" and Exponent 3 + 1 = 4.
TDecimal ToDecimal(double v, int precision)
{
    TDecimal d;
    v = std::fabs(v);
    if (v == 0.0)
        return d;
    const QString s = QString::number(v, 'e', precision - 1);  // d.ddde+XX
    const qsizetype e = s.indexOf(u'e');
    d.Digits = s.left(1) + s.mid(2, e - 2);
    d.Exponent = s.mid(e + 1).toInt() + 1;
    while (d.Digits.endsWith(u'0'))
        d.Digits.chop(1);
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero on the decimal digits.
void RoundDigits(TDecimal& d, int keep)
{
    // Asking for at least as many digits as there are changes nothing; missing places are read as
    // zeros by DigitAt.
    if (d.IsZero() || keep >= d.Digits.size())
        return;
    // A negative keep puts the rounding place beyond the digit before the first one, so the value
    // is below half a unit: 0.0004 to two decimals has Exponent -3 and keep -1, and becomes zero.
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    // keep may be 0, and then the first digit alone decides. To two decimals, 0.004 rounds down to
    // no digits, while 0.005 rounds up from none: the carry below puts a "1" in front and Exponent
    // goes from -2 to -1, which is 0.01.
    const bool up = d.Digits[keep] >= u'5';
    d.Digits.truncate(keep);
    if (up) {
        qsizetype i = d.Digits.size() - 1;
        // The carry runs left through the nines. 9.996 to two decimals keeps "999", turns it into
        // "000", then "1000" with Exponent 2, and the trim below leaves "1", that is 10.
        while (i >= 0 && d.Digits[i] == u'9') {
            d.Digits[i] = u'0';
            --i;
        }
        if (i < 0) {
            d.Digits.prepend(u'1');
            d.Exponent += 1;
        } else {
            d.Digits[i] = QChar(d.Digits[i].unicode() + 1);
        }
    }
    while (d.Digits.endsWith(u'0'))
        d.Digits.chop(1);
}

// A place outside the stored digits is a zero on either side: negative indexes are the zeros after
// the point in 0.05, and indexes past the end are the trailing ones cut from 1200.
QChar DigitAt(const TDecimal& d, int i) { return i >= 0 && i < d.Digits.size() ? d.Digits[i] : u'0'; }

QStringList SplitSections(const QString& format)
{
    QStringList sections;
    QString cur;
    TFormatQuotes quotes;
    for (QChar c : format) {
        // A semicolon inside quotes belongs to the text. The quote marks stay in the section,
        // since ScanSection and ApplySection track them again. The result has at least one
        // section, possibly empty.
        if (quotes.Next(c) == TFormatQuotes::Code && c == u';') {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections << cur;
    return sections;
}

struct TSectionInfo {
    int IntCount = 0;   // digit placeholders before the decimal point
    int IntMin = 0;     // of them, those from the first '0' on
    int FracCount = 0;  // placeholders after the decimal point
    int FracMin = 0;    // position of the last '0' after the decimal point
    bool Thousands = false;
    bool Scientific = false;
    bool HasDigits = false;
};

// Measures a section before anything is rounded, since the number of decimals decides how many
// digits to keep. "#,##0.00" gives IntCount 4, IntMin 1, FracCount 2, FracMin 2 and Thousands;
// "0.0#" gives FracCount 2 but FracMin 1. ApplySection must read the same characters as
// placeholders, or its digits would not line up with these counts.
TSectionInfo ScanSection(const QString& s)
{
    TSectionInfo info;
    TFormatQuotes quotes;
    bool afterPoint = false;
    int firstZero = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quotes.Next(c) != TFormatQuotes::Code)
            continue;
        // The zeros after the exponent mark set the width of the exponent and must not count as
        // decimals. The scan still goes on to the end so that quotes are followed.
        if (info.Scientific) {
            continue;
        } else if (c == u'0' || c == u'#') {
            info.HasDigits = true;
            if (afterPoint) {
                ++info.FracCount;
                if (c == u'0')
                    info.FracMin = info.FracCount;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = info.IntCount;
                ++info.IntCount;
            }
        } else if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            info.Thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            info.Scientific = true;
        }
    }
    // Placeholders after the first "0" are mandatory even when written "#": "0##" has IntMin 3.
    info.IntMin = firstZero < 0 ? 0 : info.IntCount - firstZero;
    return info;
}

// Renders one section with the digits already rounded for it.
QString ApplySection(const QString& s, const TSectionInfo& info, const TDecimal& d, int exponent, bool minus,
                     const TFormatSettings& fs)
{
    // Integer digits: for the fixed form those before the point; for the scientific form the
    // first IntCount digits of the mantissa.
    QString intDigits;
    // In the fixed form Exponent is the number of integer digits: 4 for 1250.5, and none for 0.05,
    // where it is negative.
    const int intLen = info.Scientific ? std::max(info.IntCount, 1) : std::max(d.IsZero() ? 0 : d.Exponent, 0);
    for (int i = 0; i < intLen; ++i)
        intDigits += DigitAt(d, i);
    // Fills up to the mandatory places: 5 under "000" becomes "005".
    if (!info.Scientific && intDigits.size() < info.IntMin)
        intDigits = QString(info.IntMin - intDigits.size(), u'0') + intDigits;
    if (info.Scientific && d.IsZero())
        intDigits = QString(intLen, u'0');
    // A negative start is meant to happen: 0.05 starts at -1, so DigitAt gives "0" and then "5",
    // the decimals "05".
    const int fracStart = info.Scientific ? intLen : (d.IsZero() ? 0 : d.Exponent);
    QString fracDigits;
    for (int i = 0; i < info.FracCount; ++i)
        fracDigits += d.IsZero() ? u'0' : DigitAt(d, fracStart + i);
    // Zeros in optional places go, down to the last mandatory one: 1.5 under "0.0##" has "500" and
    // keeps "5".
    while (fracDigits.size() > info.FracMin && fracDigits.endsWith(u'0'))
        fracDigits.chop(1);

    QString out;
    // The sign goes before any literal of the section, so -5 under "$ 0.00" starts with "-$", a
    // form ReadTypedNumber accepts.
    if (minus)
        out += u'-';
    const int len = int(intDigits.size());
    // Positive when there are more placeholders than digits, negative when there are more digits.
    // 1234567 under "#,##0" has 4 - 7 = -3: the first placeholder writes digits 0 to 3 and the
    // other three one each. 5 under the same format has 3, so the first three placeholders write
    // nothing.
    const int offset = info.IntCount - len;  // placeholder k shows digit k - offset
    int intIndex = 0, fracIndex = 0;
    bool afterPoint = false, expDone = false;
    TFormatQuotes quotes;
    // The separator follows a digit when the digits still to come are a multiple of three: 1234567
    // gets one after the 1, with six left, and one after the 4, with three left. Where the comma
    // stands in the format does not matter.
    auto emitDigit = [&](int i) {
        out += intDigits[i];
        const int left = len - 1 - i;
        if (info.Thousands && left > 0 && left % 3 == 0 && !info.Scientific)
            out += fs.ThousandSeparator;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const TFormatQuotes::TRole role = quotes.Next(c);
        if (role == TFormatQuotes::Literal)
            out += c;
        if (role != TFormatQuotes::Code)
            continue;
        if ((c == u'0' || c == u'#') && !expDone) {
            if (afterPoint) {
                // A placeholder whose optional zero was cut writes nothing.
                if (fracIndex < fracDigits.size())
                    out += fracDigits[fracIndex];
                ++fracIndex;
            } else {
                const int k = intIndex++;
                if (k == 0) {
                    for (int j = 0; j <= -offset; ++j)
                        emitDigit(j);
                } else if (k - offset >= 0) {
                    emitDigit(k - offset);
                }
            }
        } else if (c == u'.' && !afterPoint && !expDone) {
            afterPoint = true;
            if (info.IntCount == 0 && len > 0) {
                // No integer placeholder: the integer digits go before the point.
                for (int j = 0; j < len; ++j)
                    emitDigit(j);
            }
            // With no decimals left the point is not written either: 12 under "0.##" is "12".
            if (!fracDigits.isEmpty())
                out += fs.DecimalSeparator;
        } else if (c == u',') {
            continue;
        } else if ((c == u'E' || c == u'e') && !expDone && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            // "E+" writes a sign in both directions, "E-" just the minus. The zeros after it are
            // the least number of exponent digits: 12345 under "0.00E+00" is rounded to "123" with
            // exponent 4 and prints 1.23E+04, with the region's decimal separator.
            expDone = true;
            out += c;
            const bool always = s[i + 1] == u'+';
            ++i;
            int expDigits = 0;
            while (i + 1 < s.size() && s[i + 1] == u'0') {
                ++expDigits;
                ++i;
            }
            if (exponent < 0)
                out += u'-';
            else if (always)
                out += u'+';
            QString e = QString::number(std::abs(exponent));
            if (e.size() < expDigits)
                e = QString(expDigits - e.size(), u'0') + e;
            out += e;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- Date scanning --------------------------------------------------------------------------------

struct TScanner {
    // Held by reference, so the text must outlive the scanner. The reading methods skip spaces
    // first and do not give them back on a mismatch; ScanDate and ScanTime restore Pos themselves
    // when they fail.
    const QString& S;
    qsizetype Pos = 0;
    void SkipBlanks()
    {
        while (Pos < S.size() && S[Pos] == u' ')
            ++Pos;
    }
    bool AtEnd() const { return Pos >= S.size(); }
    bool Number(int& value, int& digits)
    {
        SkipBlanks();
        value = 0;
        digits = 0;
        // Nine digits at most always fit in an int. Further digits stay unread for the next step
        // to meet.
        while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9' && digits < 9) {
            value = value * 10 + (S[Pos].unicode() - u'0');
            ++Pos;
            ++digits;
        }
        return digits > 0;
    }
    bool Char(QChar c)
    {
        SkipBlanks();
        if (Pos < S.size() && S[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    bool Separator(QChar sep)
    {
        SkipBlanks();
        // The slash is accepted beside the region's own mark, so "31/12/2024" reads even where
        // dates are written with dots.
        if (Pos < S.size() && (S[Pos] == sep || S[Pos] == u'/')) {
            ++Pos;
            return true;
        }
        return false;
    }
};

// Field order of a date format: the first of d, m and y decides, as the classic scanner does.
enum class TDateOrder { MDY, DMY, YMD };

TDateOrder DateOrder(const QString& format)
{
    TFormatQuotes quotes;
    for (QChar c : format) {
        if (quotes.Next(c) != TFormatQuotes::Code)
            continue;
        const QChar l = c.toLower();
        if (l == u'd')
            return TDateOrder::DMY;
        if (l == u'm')
            return TDateOrder::MDY;
        if (l == u'y')
            return TDateOrder::YMD;
    }
    // A format without any field letter is read month first.
    return TDateOrder::MDY;
}

// Six or eight digits and nothing else up to the end or a blank: a date typed without separators.
bool CompactDate(TScanner& sc, TDateOrder order, int parts[3], int lengths[3])
{
    sc.SkipBlanks();
    qsizetype end = sc.Pos;
    while (end < sc.S.size() && sc.S[end] >= u'0' && sc.S[end] <= u'9')
        ++end;
    const qsizetype n = end - sc.Pos;
    // Letting a blank end the digits allows a time after the date, as in "31122024 10:30". On a
    // refusal the blanks stay skipped, and ScanDate puts Pos back.
    if ((n != 6 && n != 8) || (end < sc.S.size() && sc.S[end] != u' '))
        return false;
    // Day and month take two digits each and the year the rest: day first, "311224" is 31, 12, 24;
    // year first, "20241231" is 2024, 12, 31. lengths lets ScanDate see whether the year lacks its
    // century.
    const int yearLen = int(n) - 4;
    const int lens[3] = {order == TDateOrder::YMD ? yearLen : 2, 2, order == TDateOrder::YMD ? 2 : yearLen};
    for (int i = 0; i < 3; ++i) {
        parts[i] = sc.S.mid(sc.Pos, lens[i]).toInt();
        lengths[i] = lens[i];
        sc.Pos += lens[i];
    }
    return true;
}

// Reads a date at the current position, in the field order of ShortDateFormat, with the year
// optional. On failure Pos returns to where it was, which TryStrToDateTime needs to read the same
// text as a time, and value is left alone.
bool ScanDate(TScanner& sc, TDateTime& value, const TFormatSettings& fs)
{
    int n[3] = {0, 0, 0}, l[3] = {0, 0, 0};
    const qsizetype start = sc.Pos;
    const TDateOrder order = DateOrder(fs.ShortDateFormat);
    bool three = CompactDate(sc, order, n, l);
    if (!three) {
        sc.Pos = start;
        if (!sc.Number(n[0], l[0]) || !sc.Separator(fs.DateSeparator) || !sc.Number(n[1], l[1])) {
            sc.Pos = start;
            return false;
        }
        const qsizetype afterTwo = sc.Pos;
        if (sc.Separator(fs.DateSeparator)) {
            // A second separator without a number after it is given back: "31/12/" leaves its last
            // slash unread, and the callers refuse the text because it does not end there.
            if (sc.Number(n[2], l[2]))
                three = true;
            else
                sc.Pos = afterTwo;
        }
    }
    int y = 0, m = 0, d = 0, yLen = 4;
    const int currentYear = QDate::currentDate().year();
    if (!three) {
        y = currentYear;
        // Without its year a year-first date reads month and day, as a month-first one does.
        if (order == TDateOrder::DMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else {
        switch (order) {
        case TDateOrder::MDY:
            m = n[0];
            d = n[1];
            y = n[2];
            yLen = l[2];
            break;
        case TDateOrder::DMY:
            d = n[0];
            m = n[1];
            y = n[2];
            yLen = l[2];
            break;
        case TDateOrder::YMD:
            y = n[0];
            m = n[1];
            d = n[2];
            yLen = l[0];
            break;
        }
        if (yLen <= 2) {
            // The classic century window of fifty years: from fifty years ago to forty-nine ahead.
            const int base = currentYear - 50;
            // In 2030 base would be 1980: 80 becomes 1980, while 79 gives 1979, below base, and
            // moves on to 2079. Years typed with three or more digits are taken as they stand.
            y += base - base % 100;
            if (y < base)
                y += 100;
        }
    }
    // Days that do not exist, such as 31/02, are refused here, before EncodeDate receives them.
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) {
        sc.Pos = start;
        return false;
    }
    value = EncodeDate(y, m, d);
    return true;
}

// Reads hour, minutes, optional seconds and thousandths, then an optional am/pm word. An hour
// alone needs that word: "3 pm" is a time, "3" is not. Like ScanDate, it puts Pos back and leaves
// value alone on failure; text after the time is the caller's to judge.
bool ScanTime(TScanner& sc, TDateTime& value, const TFormatSettings& fs)
{
    const qsizetype start = sc.Pos;
    int h, n = 0, s = 0, z = 0, len;
    if (!sc.Number(h, len)) {
        sc.Pos = start;
        return false;
    }
    bool any = false;
    // The colon works in any region, next to the region's own separator.
    if (sc.Char(fs.TimeSeparator) || sc.Char(u':')) {
        if (!sc.Number(n, len)) {
            sc.Pos = start;
            return false;
        }
        any = true;
        if (sc.Char(fs.TimeSeparator) || sc.Char(u':')) {
            if (!sc.Number(s, len)) {
                sc.Pos = start;
                return false;
            }
            if (sc.Char(fs.DecimalSeparator) || sc.Char(u'.')) {
                // The digits are a decimal fraction of a second, so they are filled on the right:
                // "5" becomes 500 thousandths and "05" becomes 50. More than three digits are
                // refused, not rounded.
                if (!sc.Number(z, len) || len > 3) {
                    sc.Pos = start;
                    return false;
                }
                for (; len < 3; ++len)
                    z *= 10;
            }
        }
    }
    sc.SkipBlanks();
    const QString rest = sc.S.mid(sc.Pos);
    int ampm = 0;  // 1 am, 2 pm
    auto tryWord = [&](const QString& w, int kind) {
        // The empty test matters because every text starts with an empty one: a region without an
        // am word would otherwise mark each time as morning.
        if (!w.isEmpty() && rest.startsWith(w, Qt::CaseInsensitive)) {
            ampm = kind;
            sc.Pos += w.size();
            return true;
        }
        return false;
    };
    // The region's words are tried before the English ones, and the first match stops the chain,
    // so Pos advances over one word at most.
    if (!tryWord(fs.TimeAMString, 1) && !tryWord(fs.TimePMString, 2) && !tryWord(QStringLiteral("AM"), 1)
        && !tryWord(QStringLiteral("PM"), 2)) {
        if (!any) {
            sc.Pos = start;
            return false;
        }
    }
    if (ampm != 0) {
        // With a marker the hour must be 1 to 12: 12 am becomes 0, 12 pm stays 12, 3 pm becomes
        // 15, and "15 pm" is refused.
        if (h < 1 || h > 12) {
            sc.Pos = start;
            return false;
        }
        if (ampm == 1 && h == 12)
            h = 0;
        else if (ampm == 2 && h < 12)
            h += 12;
    }
    if (h > 23 || n > 59 || s > 59) {
        sc.Pos = start;
        return false;
    }
    value = EncodeTime(h, n, s, z);
    return true;
}

void AppendNumber(QString& out, int value, int digits)
{
    // Pads on the left with zeros and never cuts: 7 in two digits is "07", 2024 in two digits
    // stays "2024".
    QString s = QString::number(value);
    if (s.size() < digits)
        s = QString(digits - s.size(), u'0') + s;
    out += s;
}

void AppendDateTime(QString& out, const QString& format, TDateTime dt, const TFormatSettings& fs, int depth);

void AppendDateTime(QString& out, const QString& f, TDateTime dt, const TFormatSettings& fs, int depth)
{
    // The tokens ddddd, dddddd, t, tt and c expand another format of fs through a nested call. A
    // setting that contains such a token could call itself without end; past two levels of nesting
    // nothing more is written.
    if (depth > 2)
        return;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
    QChar lastToken;
    qsizetype i = 0;
    const qsizetype n = f.size();
    // Counts a run of the very same character, case included, so "dD" is two tokens of one letter.
    auto count = [&](QChar starter) {
        qsizetype c = 1;
        while (i + c < n && f[i + c] == starter)
            ++c;
        return int(c);
    };
    // A name list shorter than expected yields an empty text instead of a read outside the list.
    auto nameAt = [](const QStringList& names, int index) {
        return index >= 0 && index < names.size() ? names[index] : QString();
    };
    while (i < n) {
        const QChar starter = f[i];
        QChar token = starter.toUpper();
        if (token.unicode() >= 'A' && token.unicode() <= 'Z') {
            // An "m" whose previous token letter is "h" means minutes. Separators do not change
            // lastToken, so "hh:mm" works; once the minutes have replaced it, the "mm" in "hh:mm
            // dd/mm" is the month. Quoted text is consumed by its own case below and does not
            // count.
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            // One or two letters print the last two digits of the year, three or more print four:
            // 2024 is "24" or "2024".
            const int c = count(starter);
            if (c <= 2)
                AppendNumber(out, year % 100, 2);
            else
                AppendNumber(out, year, 4);
            i += c;
            break;
        }
        case 'M': {
            const int c = count(starter);
            if (c <= 2)
                AppendNumber(out, month, c);
            else if (c == 3)
                out += nameAt(fs.ShortMonthNames, month - 1);
            else
                out += nameAt(fs.LongMonthNames, month - 1);
            i += c;
            break;
        }
        case 'D': {
            const int c = count(starter);
            // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 0, the order in
            // which FromLocale fills the day names.
            const int dow = DateTimeToQDateTime(dt).date().dayOfWeek() % 7;  // Sunday first
            if (c <= 2)
                AppendNumber(out, day, c);
            else if (c == 3)
                out += nameAt(fs.ShortDayNames, dow);
            else if (c == 4)
                out += nameAt(fs.LongDayNames, dow);
            else if (c == 5)
                AppendDateTime(out, fs.ShortDateFormat, dt, fs, depth + 1);
            else
                AppendDateTime(out, fs.LongDateFormat, dt, fs, depth + 1);
            i += c;
            break;
        }
        case 'H': {
            const int c = count(starter);
            // A twelve-hour clock when an am/pm marker follows before the next hour.
            bool twelve = false;
            // A fresh tracker is right here because an hour token is met outside quotes. The first
            // unquoted "a" settles the question, marker or not, and another hour ends the search,
            // so each hour looks at its own marker.
            TFormatQuotes quotes;
            for (qsizetype j = i + c; j < n; ++j) {
                const QChar q = f[j];
                if (quotes.Next(q) != TFormatQuotes::Code)
                    continue;
                if (q == u'a' || q == u'A') {
                    const QString rest = f.mid(j);
                    twelve = rest.startsWith(QStringLiteral("am/pm"), Qt::CaseInsensitive)
                        || rest.startsWith(QStringLiteral("a/p"), Qt::CaseInsensitive)
                        || rest.startsWith(QStringLiteral("ampm"), Qt::CaseInsensitive);
                    break;
                } else if (q == u'h' || q == u'H') {
                    break;
                }
            }
            int h = hour;
            if (twelve) {
                // Midnight shows as 12 and 13 as 1; noon stays 12.
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            AppendNumber(out, h, std::min(c, 2));
            i += c;
            break;
        }
        case 'N': {
            const int c = count(starter);
            AppendNumber(out, minute, std::min(c, 2));
            i += c;
            break;
        }
        case 'S': {
            const int c = count(starter);
            AppendNumber(out, second, std::min(c, 2));
            i += c;
            break;
        }
        case 'Z': {
            const int c = count(starter);
            // One or two letters write the thousandths without padding, three or more pad to three
            // digits: 7 is "7" or "007".
            AppendNumber(out, msec, c <= 2 ? 1 : 3);
            i += c;
            break;
        }
        case 'T': {
            const int c = count(starter);
            AppendDateTime(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            i += c;
            break;
        }
        case 'C': {
            const int c = count(starter);
            AppendDateTime(out, fs.ShortDateFormat, dt, fs, depth + 1);
            // A value at exactly midnight prints as a date alone, so a pure date gains no time.
            if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
                out += u' ';
                AppendDateTime(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            i += c;
            break;
        }
        case 'A': {
            const QString rest = f.mid(i);
            if (rest.startsWith(QStringLiteral("am/pm"), Qt::CaseInsensitive)) {
                // The letters are copied from the format itself, which keeps their case: "AM/PM"
                // prints "PM" and "am/pm" prints "pm". The form "ampm" takes the words of fs
                // instead.
                out += hour >= 12 ? f.mid(i + 3, 2) : f.mid(i, 2);
                i += 5;
            } else if (rest.startsWith(QStringLiteral("a/p"), Qt::CaseInsensitive)) {
                out += hour >= 12 ? f[i + 2] : f[i];
                i += 3;
            } else if (rest.startsWith(QStringLiteral("ampm"), Qt::CaseInsensitive)) {
                out += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                // An "a" that starts no marker is ordinary text.
                out += starter;
                ++i;
            }
            break;
        }
        case '/':
            // The slash and the colon stand for the separators in fs. To print a fixed slash, the
            // format must quote it.
            out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            break;
        case '"':
        case '\'': {
            qsizetype j = i + 1;
            // A quote that is never closed runs to the end of the format; i then lands past n and
            // the outer loop ends.
            while (j < n && f[j] != starter)
                out += f[j++];
            i = j + 1;
            break;
        }
        default:
            out += starter;
            ++i;
            break;
        }
    }
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale)
{
    TFormatSettings fs;
    const QString dp = locale.decimalPoint();
    const QString gs = locale.groupSeparator();
    // Just the first character is kept, since the formatting and parsing code compares separators
    // one character at a time.
    fs.DecimalSeparator = dp.isEmpty() ? QChar(u'.') : dp[0];
    fs.ThousandSeparator = gs.isEmpty() ? QChar(u',') : gs[0];
    fs.ShortDateFormat = NumericShortDate(locale.dateFormat(QLocale::ShortFormat), fs.DateSeparator);
    fs.LongDateFormat = ConvertQtDateFormat(locale.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = ConvertQtTimeFormat(locale.timeFormat(QLocale::ShortFormat));
    fs.LongTimeFormat = ConvertQtTimeFormat(locale.timeFormat(QLocale::LongFormat));
    fs.TimeSeparator = u':';
    // The time separator is the first mark in the long format that is not a letter, a digit or a
    // quote: "h.nn.ss" gives the dot. The colon stays when there is none.
    for (QChar c : fs.LongTimeFormat)
        if (!c.isLetterOrNumber() && c != u'"') {
            fs.TimeSeparator = c;
            break;
        }
    // The time separator is written as ':' in the classic patterns.
    if (fs.TimeSeparator != u':') {
        fs.ShortTimeFormat.replace(fs.TimeSeparator, u':');
        fs.LongTimeFormat.replace(fs.TimeSeparator, u':');
    }
    fs.CurrencyString = locale.currencySymbol();
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();
    // The lists are filled from January, so AppendDateTime looks a month up at month - 1.
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        // Day names begin with Sunday, which Qt numbers 7. AppendDateTime indexes them with
        // dayOfWeek() % 7, so both must keep this order.
        const int qtDay = d == 0 ? 7 : d;
        fs.ShortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames << locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

QLocale RegionLocale()
{
    const QLocale chosen;  // the default locale: the program's setting, else the system's
    // The C locale names no region, and Spanish of Colombia stands in for it.
    return chosen.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Colombia) : chosen;
}

TFormatSettings& FormatSettings()
{
    // Built on the first call from the default locale of that moment. A default locale set later
    // has no effect until ResetFormatSettings runs. The returned reference is writable, and a
    // change shows to whoever reads these settings afterwards.
    static TFormatSettings settings = TFormatSettings::FromLocale(RegionLocale());
    return settings;
}

// Assigns into the same object, so references obtained earlier stay valid and see the new region.
void ResetFormatSettings() { FormatSettings() = TFormatSettings::FromLocale(RegionLocale()); }

QString Trim(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlankOrControl(s[b]))
        ++b;
    // Stopping at b keeps a text of nothing but blanks from crossing over; it gives an empty
    // result.
    while (e > b && IsBlankOrControl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString TrimLeft(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && IsBlankOrControl(s[b]))
        ++b;
    return s.mid(b);
}

QString TrimRight(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && IsBlankOrControl(s[e - 1]))
        --e;
    return s.left(e);
}

QString CutInput(const QString& s)
{
    constexpr qsizetype kShown = 60;
    if (s.size() <= kShown)
        return s;
    // The limit counts UTF-16 units, and the ellipsis comes on top of it. When unit 60 is the
    // first half of a pair, the cut moves back to 59.
    qsizetype n = kShown;
    if (s.at(n - 1).isHighSurrogate())  // never half a character
        --n;
    return s.left(n) + u'…';
}

QString QuotedInput(const QString& s) { return QStringLiteral("«%1»").arg(CutInput(s)); }

QString UpperCase(const QString& s) { return s.toUpper(); }

QString LowerCase(const QString& s) { return s.toLower(); }

QString IntToStr(qint64 value) { return QString::number(value); }

// Takes an optional sign, then decimal digits or hexadecimal ones after "$" or "0x": "-$1F" is
// -31. Blanks are not skipped, and value is untouched when the text is refused.
bool TryStrToInt(const QString& s, int& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with no digit after it is not a number.
    if (i >= s.size())
        return false;
    qint64 acc = 0;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    // Hexadecimal follows the same limit, so "$FFFFFFFF" is refused and does not wrap to -1.
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        acc = acc * base + digit;
        // Testing after each digit keeps acc within the int range before the next multiplication,
        // so the 64-bit sum cannot overflow however long the text is.
        if (acc > limit)
            return false;
    }
    // The sign is applied in 64 bits before narrowing, because 2147483648 does not fit in an int
    // until it is negated.
    value = int(negative ? -acc : acc);
    return true;
}

int StrToInt(const QString& s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError(InvalidInteger(s));
    return v;
}

int StrToIntDef(const QString& s, int def)
{
    int v = 0;
    // A number out of range gives def just as a malformed text does.
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(const QString& s, double& value, const TFormatSettings& fs)
{
    // Blanks around the number are allowed; thousands separators are not.
    const QString t = s.trimmed();
    QString plain;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        plain += t[i++];
    int digits = 0;
    // isDigit also accepts the digits of other scripts; the bound of 128 leaves just 0 to 9.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        plain += t[i++];
        ++digits;
    }
    if (i < t.size() && t[i] == fs.DecimalSeparator) {
        plain += u'.';
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            plain += t[i++];
            ++digits;
        }
    }
    // Digits on either side of the separator are enough, so ",5" passes where the comma is the
    // decimal separator, while a sign or a separator alone does not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        plain += u'e';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            plain += t[i++];
        int expDigits = 0;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            plain += t[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Whatever the steps above did not take refuses the text. This is where "1.250,00" fails when
    // the comma is the decimal separator: reading stops at the dot.
    if (i != t.size())
        return false;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    // A number too large for a double, such as 1e999, is refused and not returned as infinity.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString& s, const TFormatSettings& fs)
{
    double v = 0;
    if (!TryStrToFloat(s, v, fs))
        throw EConvertError(InvalidFloat(s));
    return v;
}

// Reads what a person types, more strictly than TryStrToFloat: thousands separators are accepted
// if they stand where they belong, exponents are not, and a text that two regions would read
// differently is reported as Ambiguous. value is written just for Ok.
TTypedNumber ReadTypedNumber(const QString& s, double& value, const TFormatSettings& fs)
{
    const QChar group = fs.ThousandSeparator, point = fs.DecimalSeparator;
    QString t = Trim(s);
    QString plain;
    // Called before and after the currency sign, it takes one sign in total, because plain is no
    // longer empty after the first. "-$ 5" and "$ -5" both read as -5; in "-$ -5" the second sign
    // stays in t and makes the text Invalid.
    auto takeSign = [&] {
        if (plain.isEmpty() && !t.isEmpty() && (t[0] == u'-' || t[0] == u'+')) {
            plain += t[0];
            t = TrimLeft(t.mid(1));
        }
    };
    // The amount as its display format writes it ("$ 1.250,00", "-$ 5,00") reads back.
    takeSign();
    if (t.startsWith(u'$'))
        t = TrimLeft(t.mid(1));
    takeSign();

    qsizetype i = 0;
    auto isDigit = [&](qsizetype k) { return k < t.size() && t[k] >= u'0' && t[k] <= u'9'; };
    QString whole;
    int groups = 0, lastGroup = 0;
    while (isDigit(i)) {
        whole += t[i++];
        ++lastGroup;
        // If both separators were the same character, it would count as the decimal one.
        if (i < t.size() && t[i] == group && group != point) {
            // A thousands separator stands after one to three digits first, then after exactly three.
            if (lastGroup == 0 || lastGroup > 3 || (groups > 0 && lastGroup != 3))
                return TTypedNumber::Invalid;
            ++groups;
            lastGroup = 0;
            ++i;
            if (!isDigit(i))
                return TTypedNumber::Invalid;
        }
    }
    // The last group needs exactly three digits, so with a dot for thousands "1.25" is Invalid and
    // does not become 125. A leading zero is refused as well: "0.125" looks like a fraction typed
    // with the other region's point.
    if (groups > 0 && (lastGroup != 3 || whole[0] == u'0'))
        return TTypedNumber::Invalid;
    QString fraction;
    bool hasPoint = false;
    if (i < t.size() && t[i] == point) {
        hasPoint = true;
        ++i;
        while (isDigit(i))
            fraction += t[i++];
    }
    // A bare separator has no digits on either side and is refused; "5," and ",5" are accepted.
    if (i != t.size() || (whole.isEmpty() && fraction.isEmpty()))
        return TTypedNumber::Invalid;
    // "12,500" under es_CO is how the other region writes twelve thousand five hundred.
    if (groups == 0 && hasPoint && fraction.size() == 3 && whole.size() >= 1 && whole.size() <= 3 && whole[0] != u'0')
        return TTypedNumber::Ambiguous;
    plain += whole.isEmpty() ? QStringLiteral("0") : whole;
    if (!fraction.isEmpty())
        plain += u'.' + fraction;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return TTypedNumber::Invalid;
    value = v;
    return TTypedNumber::Ok;
}

// Written with the settings ReadTypedNumber reads, so the example suits the region: "12.500,50"
// with a dot for thousands and a decimal comma. Its two decimals keep it clear of the Ambiguous
// form.
QString TypedNumberExample(const TFormatSettings& fs) { return FormatFloat(QStringLiteral("#,##0.00"), 12500.5, fs); }

QString DateFormatHint(const TFormatSettings& fs)
{
    QStringList parts;
    // DateOrder is also what ScanDate goes by, so the hint shows the order in which a typed date
    // will be read.
    switch (DateOrder(fs.ShortDateFormat)) {
    case TDateOrder::DMY: parts = {QStringLiteral("dd"), QStringLiteral("mm"), QStringLiteral("aaaa")}; break;
    case TDateOrder::MDY: parts = {QStringLiteral("mm"), QStringLiteral("dd"), QStringLiteral("aaaa")}; break;
    case TDateOrder::YMD: parts = {QStringLiteral("aaaa"), QStringLiteral("mm"), QStringLiteral("dd")}; break;
    }
    return parts.join(fs.DateSeparator);
}

QString FloatToStr(double value, const TFormatSettings& fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Fifteen significant digits hide the binary remainder of a double: the sum 0.1 + 0.2 prints
    // as 0.3, with the region's separator.
    TDecimal d = ToDecimal(value, 15);
    if (d.IsZero())
        return QStringLiteral("0");
    QString out;
    if (value < 0)
        out += u'-';
    // Exponent is one more than the usual power of ten, so the plain form covers 0.0001 up to just
    // below 1E15. 0.00001 has Exponent -4 and prints 1E-5; 1E15 has 16 and keeps the E form.
    if (d.Exponent > 15 || d.Exponent < -3) {
        out += d.Digits[0];
        if (d.Digits.size() > 1)
            out += fs.DecimalSeparator + d.Digits.mid(1);
        out += u'E' + QString::number(d.Exponent - 1);
        return out;
    }
    if (d.Exponent <= 0) {
        out += u'0';
        out += fs.DecimalSeparator;
        // A negative Exponent counts the zeros between the point and the first digit: 0.05 has -1,
        // hence one zero and then "5".
        out += QString(-d.Exponent, u'0') + d.Digits;
        return out;
    }
    // DigitAt supplies the zeros that were trimmed from whole numbers: 1200 is "12" with Exponent
    // 4.
    for (int i = 0; i < d.Exponent; ++i)
        out += DigitAt(d, i);
    if (d.Digits.size() > d.Exponent)
        out += fs.DecimalSeparator + d.Digits.mid(d.Exponent);
    return out;
}

// The format holds up to three sections split by semicolons: positive, negative and zero. The
// value picks a section, ScanSection counts its places, the digits are rounded to them, and
// ApplySection writes the result. Rounding comes before writing because it can turn the value into
// zero and change the section.
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (format.isEmpty())
        return FloatToStr(value, fs);
    const QStringList sections = SplitSections(format);
    auto section = [&](int i) { return i < sections.size() ? sections[i] : QString(); };

    int index = 0;
    // A missing or empty section falls back to the first one.
    if (value < 0 && !section(1).isEmpty())
        index = 1;
    else if (value == 0 && !section(2).isEmpty())
        index = 2;
    QString s = section(index);
    TSectionInfo info = ScanSection(s);
    // From 1e18 on, the fixed form gives way to FloatToStr; a scientific section handles any size.
    if (!info.Scientific && std::fabs(value) >= 1e18)
        return FloatToStr(value, fs);

    auto rounded = [&](const TSectionInfo& in, int& exponent) {
        TDecimal d = ToDecimal(value, 15);
        exponent = 0;
        if (in.Scientific) {
            const int intLen = std::max(in.IntCount, 1);
            // The mantissa shows intLen digits before the point, and the exponent makes up the
            // rest: 12345 under "##0.0E+0" keeps four digits, "1235", with exponent 5 - 3 = 2,
            // that is 123.5E+2.
            RoundDigits(d, intLen + in.FracCount);
            if (!d.IsZero())
                exponent = d.Exponent - intLen;
        } else {
            // Integer digits plus decimals: 1234.567 to two decimals keeps 4 + 2 = 6 digits,
            // "123457". Working on decimal digits makes 1.005 round to 1.01, though the double
            // lies slightly below it.
            RoundDigits(d, d.Exponent + in.FracCount);
        }
        return d;
    };
    int exponent = 0;
    TDecimal d = rounded(info, exponent);
    // A value that rounds to zero takes the zero section and never shows a minus sign.
    if (d.IsZero() && index != 2 && !section(2).isEmpty()) {
        index = 2;
        s = section(2);
        info = ScanSection(s);
        // The zero section may have other decimals, so the value is rounded again for it.
        d = rounded(info, exponent);
    }
    // The negative section brings its own marks, so -5 under "0;(0)" is "(5)" without a minus.
    const bool minus = value < 0 && index == 0 && !d.IsZero();
    return ApplySection(s, info, d, exponent, minus, fs);
}

QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs)
{
    QString out;
    AppendDateTime(out, format.isEmpty() ? QStringLiteral("c") : format, dt, fs, 0);
    return out;
}

QString DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(QStringLiteral("ddddd"), dt, fs); }

QString TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(QStringLiteral("tt"), dt, fs); }

QString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(QStringLiteral("c"), dt, fs); }

TDateTime StrToDate(const QString& s, const TFormatSettings& fs)
{
    TScanner sc{s};
    TDateTime v;
    // The comma operator skips trailing blanks before the end test. Anything else after the date,
    // a time included, is refused.
    if (!ScanDate(sc, v, fs) || (sc.SkipBlanks(), !sc.AtEnd()))
        throw EConvertError(QStringLiteral("\"%1\" no es una fecha válida").arg(s));
    return v;
}

bool TryStrToDateTime(const QString& s, TDateTime& value, const TFormatSettings& fs)
{
    TScanner sc{s};
    TDateTime date, time;
    // The date is tried first. Once one is read, the rest must be a time up to the end, or the
    // text fails without a second attempt as a time alone.
    if (ScanDate(sc, date, fs)) {
        sc.SkipBlanks();
        if (sc.AtEnd()) {
            value = date;
            return true;
        }
        if (ScanTime(sc, time, fs) && (sc.SkipBlanks(), sc.AtEnd())) {
            // The fraction counts away from zero, so before 1899-12-30 the time is subtracted: day
            // -1 at 06:00 is -1.25, while adding would give -0.75, a different day.
            value = TDateTime(date.Value >= 0 ? date.Value + time.Value : date.Value - time.Value);
            return true;
        }
        return false;
    }
    sc.Pos = 0;
    if (ScanTime(sc, time, fs) && (sc.SkipBlanks(), sc.AtEnd())) {
        // A time alone has no day part and so falls on day 0, 1899-12-30.
        value = time;
        return true;
    }
    return false;
}

TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs)
{
    TDateTime v;
    if (!TryStrToDateTime(s, v, fs))
        throw EConvertError(QStringLiteral("\"%1\" no es una fecha y hora válida").arg(s));
    return v;
}
