// The lookup cache: which reads are point queries of a lookup provider, and their kept answers.
#include "server/LookupCache.h"
#include "server/Schema.h"
#include "platform/sysutils/SysUtils.h"
#include <algorithm>
#include <atomic>

namespace Brevalo {

namespace {

// Lookup tables hold a few rows per company; this only bounds a client that asks for many codes.
constexpr int kMaxAnswers = 4096;

enum TTokenKind { tkWord, tkNumber, tkMarker, tkComma, tkEquals, tkStar, tkEnd, tkOther };

struct TToken {
    TTokenKind Kind;
    QString Text;
};

// Plain words, integers, '?', ',', '=', '*'; anything else (quotes, operators, parentheses) is
// tkOther and the statement is not a point query.
std::vector<TToken> Tokens(const QString& text)
{
    std::vector<TToken> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto ascii = [](QChar c) { return c.unicode() < 128; };
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (ascii(c) && (c.isLetter() || c == u'_')) {
            qsizetype j = i;
            while (j < n && ascii(text[j]) && (text[j].isLetterOrNumber() || text[j] == u'_'))
                ++j;
            if (j < n && (text[j] == u'$' || !ascii(text[j]) || text[j] == u'.')) {
                out.push_back({tkOther, {}});
                return out;
            }
            out.push_back({tkWord, text.mid(i, j - i).toUpper()});
            i = j;
            continue;
        }
        if (ascii(c) && c.isDigit()) {
            qsizetype j = i;
            while (j < n && ascii(text[j]) && text[j].isDigit())
                ++j;
            if (j < n && (text[j].isLetter() || text[j] == u'.' || text[j] == u'_')) {
                out.push_back({tkOther, {}});
                return out;
            }
            out.push_back({tkNumber, text.mid(i, j - i)});
            i = j;
            continue;
        }
        const TTokenKind k = c == u'?' ? tkMarker
            : c == u','                ? tkComma
            : c == u'='                ? tkEquals
            : c == u'*'                ? tkStar
                                       : tkOther;
        out.push_back({k, {}});
        if (k == tkOther)
            return out;
        ++i;
    }
    out.push_back({tkEnd, {}});
    return out;
}

}  // namespace

bool TLookupCache::IsLookupProvider(const QString& provider)
{
    // Asked at every read: the names are made once.
    static const QStringList names = [] {
        QStringList n;
        for (const TLookupSource& s : LookupSources())
            n << QString::fromLatin1(s.Provider);
        return n;
    }();
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return SameText(n, provider); });
}

bool TLookupCache::IsPointQuery(const TParsedStatement& parsed,
                                const std::function<const QSet<QString>&(const QString&)>& columnsOf)
{
    if (!parsed.SingleStatement || parsed.HasUnnamedPlaceholder)
        return false;
    const std::vector<TToken> t = Tokens(parsed.Text);
    size_t i = 0;
    auto word = [&](const char* w) { return t[i].Kind == tkWord && t[i].Text == QLatin1String(w); };
    if (!word("SELECT"))
        return false;
    ++i;
    // The select list: '*' or column names, checked once the table is known.
    QStringList used;
    if (t[i].Kind == tkStar) {
        ++i;
    } else {
        for (;;) {
            if (t[i].Kind != tkWord)
                return false;
            used << t[i++].Text;
            if (t[i].Kind != tkComma)
                break;
            ++i;
        }
    }
    if (!word("FROM"))
        return false;
    ++i;
    if (t[i].Kind != tkWord || !LookupTables().contains(t[i].Text))
        return false;
    const QString table = t[i++].Text;
    if (word("WHERE")) {
        ++i;
        for (;;) {
            if (t[i].Kind != tkWord)
                return false;
            used << t[i++].Text;
            if (t[i++].Kind != tkEquals)
                return false;
            if (t[i].Kind != tkMarker && t[i].Kind != tkNumber)
                return false;
            ++i;
            if (!word("AND"))
                break;
            ++i;
        }
    }
    if (t[i].Kind != tkEnd)
        return false;
    // Every word is a column of the table: CURRENT_DATE, USER and the like are not.
    const QSet<QString>& columns = columnsOf(table);
    for (const QString& c : used)
        if (!columns.contains(c))
            return false;
    return true;
}

namespace {

// Lengths before texts: no two different requests give the same key.
void AppendPart(QString& key, QStringView s)
{
    const auto n = quint32(s.size());
    key += QChar(char16_t(n >> 16));
    key += QChar(char16_t(n & 0xFFFF));
    key += s;
}

}  // namespace

QString TLookupCache::StatementPrefix()
{
    static std::atomic<quint64> made{0};
    const quint64 n = ++made;
    // Four characters of sixteen bits, the same length for every statement: the values that
    // follow cannot run into the prefix.
    QString prefix(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        prefix[i] = QChar(char16_t((n >> (16 * (3 - i))) & 0xFFFF));
    return prefix;
}

// Asked for every name of every record shown: built from the statement's prefix, made once,
// and the values in a fixed binary form instead of their texts.
QString TLookupCache::Key(const QString& prefix, const std::vector<QVariant>& values)
{
    QString key;
    key.reserve(prefix.size() + 8 * qsizetype(values.size()));
    key += prefix;
    for (const QVariant& v : values) {
        const int id = v.metaType().id();
        key += QChar(char16_t(id));
        // As the binding reads them: a null text or byte array is NULL.
        const bool null = v.isNull()
            || (id == QMetaType::QString && static_cast<const QString*>(v.constData())->isNull())
            || (id == QMetaType::QByteArray && static_cast<const QByteArray*>(v.constData())->isNull());
        key += QChar(char16_t(null ? 0 : 1));
        if (null)
            continue;
        switch (id) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool: {
            const auto n = quint64(v.toLongLong());
            for (int shift = 48; shift >= 0; shift -= 16)
                key += QChar(char16_t((n >> shift) & 0xFFFF));
            break;
        }
        case QMetaType::Double: AppendPart(key, QString::number(v.toDouble(), 'g', 17)); break;
        case QMetaType::QByteArray: AppendPart(key, QString::fromLatin1(v.toByteArray().toHex())); break;
        case QMetaType::QString: AppendPart(key, *static_cast<const QString*>(v.constData())); break;
        default: AppendPart(key, v.toString()); break;
        }
    }
    return key;
}

const TDataPacket* TLookupCache::Find(const QString& key) const
{
    const auto it = FAnswers.constFind(key);
    return it == FAnswers.cend() ? nullptr : &*it;
}

void TLookupCache::Store(const QString& key, const TDataPacket& packet)
{
    if (FAnswers.size() >= kMaxAnswers)
        FAnswers.clear();
    FAnswers.insert(key, packet);
}

}  // namespace Brevalo
