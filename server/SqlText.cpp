// Reads a client statement: named parameters to placeholders, comments and a trailing semicolon dropped.
#include "server/SqlText.h"
#include <QDate>
#include <QTime>
#include <cmath>

namespace Brevalo {

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

}  // namespace

namespace {

enum class TSqlToken {
    Comment,  // "--" to the line end, or "/* */" (nested on PostgreSQL)
    Space,    // one blank or control character
    Semicolon,
    Quoted,     // a string, a quoted name or a dollar-quoted body, marks included
    Cast,       // "::"
    Parameter,  // ":NAME"
    Unnamed,    // "?"
    Word,       // a keyword or a name
    Other,      // any other character, alone
};

// The token that starts at `at`: its length, and its kind in `kind`. An unclosed string or
// comment runs to the end of the text. `escapes`: a string opening here takes backslash escapes
// (PostgreSQL's E'...'), which only the text before it tells.
qsizetype SqlToken(QStringView sql, qsizetype at, bool pg, bool escapes, TSqlToken& kind)
{
    const qsizetype n = sql.size();
    const QChar c = sql[at];
    const QChar next = at + 1 < n ? sql[at + 1] : QChar();
    if (c == u'-' && next == u'-') {
        kind = TSqlToken::Comment;
        qsizetype j = at;
        while (j < n && sql[j] != u'\n')
            ++j;
        return j - at;
    }
    if (c == u'/' && next == u'*') {
        kind = TSqlToken::Comment;
        int depth = 1;
        qsizetype j = at + 2;
        while (j < n && depth > 0) {
            if (pg && sql[j] == u'/' && j + 1 < n && sql[j + 1] == u'*') {
                ++depth;
                j += 2;
            } else if (sql[j] == u'*' && j + 1 < n && sql[j + 1] == u'/') {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return j - at;
    }
    if (c.isSpace() || c.unicode() < 32) {
        kind = TSqlToken::Space;
        return 1;
    }
    if (c == u';') {
        kind = TSqlToken::Semicolon;
        return 1;
    }
    if (c == u'\'' || c == u'"' || (!pg && (c == u'`' || c == u'['))) {
        kind = TSqlToken::Quoted;
        const QChar close = c == u'[' ? QChar(u']') : c;
        const bool backslash = escapes && c == u'\'';
        qsizetype j = at + 1;
        while (j < n) {
            if (backslash && sql[j] == u'\\') {
                j += 2;
                continue;
            }
            if (sql[j] == close) {
                if (close != u']' && j + 1 < n && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        return std::min(j + 1, n) - at;
    }
    if (pg && c == u'$') {
        // Dollar quoting: $tag$ ... $tag$ (a digit after '$' is a positional parameter).
        qsizetype j = at + 1;
        while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_') && !(j == at + 1 && sql[j].isDigit()))
            ++j;
        if (j < n && sql[j] == u'$' && !next.isDigit()) {
            kind = TSqlToken::Quoted;
            const QStringView tag = sql.mid(at, j - at + 1);
            const qsizetype end = sql.indexOf(tag, j + 1);
            return (end < 0 ? n : end + tag.size()) - at;
        }
    }
    if (c == u':') {
        if (next == u':') {
            kind = TSqlToken::Cast;
            return 2;
        }
        if (IsIdentStart(next)) {
            qsizetype j = at + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            kind = TSqlToken::Parameter;
            return j - at;
        }
    }
    if (c == u'?') {
        kind = TSqlToken::Unnamed;
        return 1;
    }
    if (IsIdentStart(c)) {
        qsizetype j = at;
        while (j < n && IsIdentChar(sql[j]))
            ++j;
        kind = TSqlToken::Word;
        return j - at;
    }
    kind = TSqlToken::Other;
    return 1;
}

// True when the text written so far ends in a lone "E", which makes the string that follows
// an escape string on PostgreSQL.
bool EndsInEscapePrefix(const QString& out)
{
    return !out.isEmpty() && (out.back() == u'E' || out.back() == u'e')
        && (out.size() < 2 || !IsIdentChar(out[out.size() - 2]));
}

}  // namespace

TParsedStatement ParseStatement(const QString& sql, const TSqlDialect& dialect)
{
    TParsedStatement r;
    const bool pg = dialect.PgLexer();
    const QStringView text(sql);
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    bool afterEnd = false;  // past a top-level ';'
    for (qsizetype i = 0; i < n;) {
        TSqlToken kind;
        const bool escapes = pg && text[i] == u'\'' && EndsInEscapePrefix(out);
        const QStringView token = text.mid(i, SqlToken(text, i, pg, escapes, kind));
        i += token.size();
        switch (kind) {
        case TSqlToken::Comment:
            // A blank: a comment can hold neither a parameter nor a second statement.
            out += u' ';
            continue;
        case TSqlToken::Space: out += token; continue;
        case TSqlToken::Semicolon: afterEnd = true; continue;
        default: break;
        }
        // Anything but blanks or comments after the first statement makes it a second one.
        if (afterEnd)
            r.SingleStatement = false;
        switch (kind) {
        case TSqlToken::Parameter:
            r.ParamNames << token.mid(1).toString();
            r.Markers.push_back(out.size());
            out += u'?';
            break;
        case TSqlToken::Unnamed:
            r.HasUnnamedPlaceholder = true;
            r.UnnamedMarkers.push_back(out.size());
            out += token;
            break;
        case TSqlToken::Word:
            if (r.FirstKeyword.isEmpty() && !afterEnd)
                r.FirstKeyword = token.toString().toUpper();
            out += token;
            break;
        case TSqlToken::Other:
            if (token[0] != u'(' && r.FirstKeyword.isEmpty())
                r.FirstKeyword = token.toString();
            out += token;
            break;
        default:  // quoted text and casts pass as they are
            out += token;
            break;
        }
    }
    while (!out.isEmpty() && (out.back().isSpace() || out.back().unicode() < 32))
        out.chop(1);
    r.Text = out;
    return r;
}

QByteArray NumberedPlaceholderText(const TParsedStatement& parsed, bool unnamed)
{
    // Only the markers the parser put there: a '?' inside a string stays as it is.
    const std::vector<qsizetype>& markers = unnamed ? parsed.UnnamedMarkers : parsed.Markers;
    QString out;
    out.reserve(parsed.Text.size() + 2 * qsizetype(markers.size()));
    qsizetype from = 0;
    for (size_t k = 0; k < markers.size(); ++k) {
        const qsizetype at = markers[k];
        out += QStringView(parsed.Text).mid(from, at - from);
        out += u'$' + QString::number(k + 1);
        from = at + 1;
    }
    out += QStringView(parsed.Text).mid(from);
    return out.toUtf8();
}

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
}  // namespace

QString DateTimeToSqlText(TDateTime dt)
{
    // The classic encoding: the whole days count from the epoch (either side), the fraction is
    // always the time of day.
    double days = std::trunc(dt.Value);
    qint64 ms = std::llround(std::fabs(dt.Value - days) * double(kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += dt.Value < 0 ? -1 : 1;
    }
    const QDate d = kEpoch.addDays(qint64(days));
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (year < 1 || year > 9999) {
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
        return d.toString(u"yyyy-MM-dd") + u' ' + t.toString(u"HH:mm:ss.zzz");
    }
    // Written digit by digit: every save writes a few, and Qt's formatter is slow for it.
    char16_t text[23];
    auto put = [&text](int at, int width, qint64 v) {
        for (int k = at + width - 1; k >= at; --k, v /= 10)
            text[k] = char16_t(u'0' + v % 10);
    };
    put(0, 4, year);
    text[4] = u'-';
    put(5, 2, month);
    text[7] = u'-';
    put(8, 2, day);
    text[10] = u' ';
    put(11, 2, ms / 3600000);
    text[13] = u':';
    put(14, 2, ms / 60000 % 60);
    text[16] = u':';
    put(17, 2, ms / 1000 % 60);
    text[19] = u'.';
    put(20, 3, ms % 1000);
    return QString(reinterpret_cast<const QChar*>(text), 23);
}

TDateTime DateAndTimeToDateTime(const QDate& d, const QTime& t)
{
    const double days = double(kEpoch.daysTo(d));
    const double frac = t.isValid() ? double(t.msecsSinceStartOfDay()) / double(kMsPerDay) : 0.0;
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

bool SqlTextToDateTime(const QString& text, TDateTime& dt)
{
    // Fast path for the stored form; anything else through Qt's ISO reader.
    const QStringView s(text);
    auto num = [&](qsizetype from, qsizetype len, int& v) {
        v = 0;
        if (from + len > s.size())
            return false;
        for (qsizetype k = from; k < from + len; ++k) {
            const char16_t ch = s[k].unicode();
            if (ch < u'0' || ch > u'9')
                return false;
            v = v * 10 + int(ch - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    if (num(0, 4, y) && s.size() >= 10 && s[4] == u'-' && num(5, 2, mo) && s[7] == u'-' && num(8, 2, d)) {
        bool ok = true;
        if (s.size() > 10) {
            ok = s.size() >= 19 && (s[10] == u' ' || s[10] == u'T') && num(11, 2, h) && s[13] == u':' && num(14, 2, mi)
                && s[16] == u':' && num(17, 2, se);
            if (ok && s.size() > 19) {
                ok = s[19] == u'.' && s.size() >= 21;
                int digits = 0;
                for (qsizetype k = 20; ok && k < s.size(); ++k) {
                    const char16_t ch = s[k].unicode();
                    if (ch < u'0' || ch > u'9') {
                        ok = false;
                        break;
                    }
                    if (digits < 3)
                        ms = ms * 10 + int(ch - u'0');
                    ++digits;
                }
                for (; ok && digits < 3; ++digits)
                    ms *= 10;
            }
        }
        const QDate date(y, mo, d);
        const QTime time(h, mi, se, ms);
        if (ok && date.isValid() && time.isValid()) {
            dt = DateAndTimeToDateTime(date, time);
            return true;
        }
    }
    const QDateTime q = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!q.isValid())
        return false;
    dt = DateAndTimeToDateTime(q.date(), q.time());
    return true;
}

bool StoredTextToDateTime(const char* s, qsizetype n, TDateTime& dt)
{
    auto num = [&](qsizetype from, qsizetype len, int& v) {
        v = 0;
        if (from + len > n)
            return false;
        for (qsizetype k = from; k < from + len; ++k) {
            if (s[k] < '0' || s[k] > '9')
                return false;
            v = v * 10 + (s[k] - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    if (n < 10 || !num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
        return false;
    if (n > 10) {
        if (n < 19 || (s[10] != ' ' && s[10] != 'T') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi)
            || s[16] != ':' || !num(17, 2, se))
            return false;
        if (n > 19) {
            if (s[19] != '.' || n < 21)
                return false;
            int digits = 0;
            for (qsizetype k = 20; k < n; ++k, ++digits) {
                if (s[k] < '0' || s[k] > '9')
                    return false;
                if (digits < 3)
                    ms = ms * 10 + (s[k] - '0');
            }
            for (; digits < 3; ++digits)
                ms *= 10;
        }
    }
    // The same checks as QDate and QTime (there is no year 0), then the proleptic Gregorian day
    // count, so the result is the one DateAndTimeToDateTime gives.
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59
        || se > 59)
        return false;
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 fromUnixEpoch = qint64(era) * 146097 + doe - 719468;
    // 1899-12-30 is 25569 days before 1970-01-01.
    dt = DayAndMsToDateTime(fromUnixEpoch + 25569, ((h * 60 + mi) * 60 + se) * 1000 + ms);
    return true;
}

TDateTime DayAndMsToDateTime(qint64 day, qint64 msOfDay)
{
    const double days = double(day);
    const double frac = double(msOfDay) / double(kMsPerDay);
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

}  // namespace Brevalo
