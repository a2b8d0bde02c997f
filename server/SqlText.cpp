// Reads a client statement: named parameters to placeholders, comments and a trailing semicolon dropped.
#include "SqlText.h"
#include <QDate>
#include <QTime>
#include <cmath>

namespace Brevalo {

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

} // namespace

TParsedStatement ParseStatement(const QString& sql, TSqlEngine engine)
{
    TParsedStatement r;
    const bool pg = engine == TSqlEngine::PostgreSQL;
    const qsizetype n = sql.size();
    QString out;
    out.reserve(n);
    bool afterEnd = false;   // past a top-level ';'
    qsizetype i = 0;

    auto noteWord = [&](const QString& w) {
        if (r.FirstKeyword.isEmpty() && !afterEnd)
            r.FirstKeyword = w.toUpper();
    };
    auto content = [&]() {
        // Anything but blanks or comments after the first statement makes it a second one.
        if (afterEnd)
            r.SingleStatement = false;
    };

    while (i < n) {
        const QChar c = sql[i];
        // Comments become a blank: they can hold neither a parameter nor a second statement.
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            out += u' ';
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (pg && sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            out += u' ';
            continue;
        }
        if (c.isSpace() || c.unicode() < 32) {
            out += c;
            ++i;
            continue;
        }
        if (c == u';') {
            afterEnd = true;
            ++i;
            continue;
        }
        content();
        if (c == u'\'' || c == u'"' || (!pg && (c == u'`' || c == u'['))) {
            const QChar close = c == u'[' ? QChar(u']') : c;
            // PostgreSQL's E'...' strings take backslash escapes.
            const bool backslash = pg && c == u'\'' && !out.isEmpty() &&
                                   (out.back() == u'E' || out.back() == u'e') &&
                                   (out.size() < 2 || !IsIdentChar(out[out.size() - 2]));
            qsizetype j = i + 1;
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
            j = std::min(j + 1, n);
            out += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (pg && c == u'$') {
            // Dollar quoting: $tag$ ... $tag$ (a digit after '$' is a positional parameter).
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_') && !(j == i + 1 && sql[j].isDigit()))
                ++j;
            if (j < n && sql[j] == u'$' && !(i + 1 < n && sql[i + 1].isDigit())) {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                const qsizetype stop = end < 0 ? n : end + tag.size();
                out += QStringView(sql).mid(i, stop - i);
                i = stop;
                continue;
            }
        }
        if (c == u':') {
            if (i + 1 < n && sql[i + 1] == u':') {   // a cast
                out += u"::";
                i += 2;
                continue;
            }
            if (i + 1 < n && IsIdentStart(sql[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                    ++j;
                r.ParamNames << sql.mid(i + 1, j - i - 1);
                r.Markers.push_back(out.size());
                out += u'?';
                i = j;
                continue;
            }
        }
        if (c == u'?') {
            r.HasUnnamedPlaceholder = true;
            out += c;
            ++i;
            continue;
        }
        if (IsIdentStart(c)) {
            qsizetype j = i;
            while (j < n && IsIdentChar(sql[j]))
                ++j;
            noteWord(sql.mid(i, j - i));
            out += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c != u'(' && r.FirstKeyword.isEmpty())
            r.FirstKeyword = QString(c);
        out += c;
        ++i;
    }
    while (!out.isEmpty() && (out.back().isSpace() || out.back().unicode() < 32))
        out.chop(1);
    r.Text = out;
    return r;
}

QByteArray NumberedPlaceholderText(const TParsedStatement& parsed)
{
    // Only the markers the parser put there: a '?' inside a string stays as it is.
    QString out;
    out.reserve(parsed.Text.size() + 2 * qsizetype(parsed.Markers.size()));
    qsizetype from = 0;
    for (size_t k = 0; k < parsed.Markers.size(); ++k) {
        const qsizetype at = parsed.Markers[k];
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
} // namespace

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
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    return d.toString(u"yyyy-MM-dd") + u' ' + t.toString(u"HH:mm:ss.zzz");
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
            ok = s.size() >= 19 && (s[10] == u' ' || s[10] == u'T') && num(11, 2, h) && s[13] == u':' &&
                 num(14, 2, mi) && s[16] == u':' && num(17, 2, se);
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
        if (n < 19 || (s[10] != ' ' && s[10] != 'T') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
            s[16] != ':' || !num(17, 2, se))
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
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59 || se > 59)
        return false;
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 fromUnixEpoch = qint64(era) * 146097 + doe - 719468;
    const double days = double(fromUnixEpoch + 25569);   // 1899-12-30 is 25569 days before 1970-01-01
    const double frac = double(((h * 60 + mi) * 60 + se) * 1000 + ms) / double(kMsPerDay);
    dt = TDateTime(days >= 0 ? days + frac : days - frac);
    return true;
}

} // namespace Brevalo
