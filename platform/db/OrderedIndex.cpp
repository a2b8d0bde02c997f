// An ordered index of one column for the lookup dialog's typed search, without a scan.
#include "OrderedIndex.h"
#include <algorithm>

namespace {

// Sorted positions are grouped in blocks of 256, and Build keeps the least record number of each,
// so FirstIn reads at most 255 entries at either end of a range and one number per whole block
// between.
constexpr size_t kBlock = 256;

bool IsText(TFieldType t) { return t == ftString || t == ftMemo; }

bool IsNumber(TFieldType t)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftFloat:
    case ftDateTime:
    case ftBoolean: return true;
    default: return false;
    }
}

// Appends the folded text of s to out, one code point at a time, as QString's case-insensitive
// comparisons fold.
template <typename Out> void AppendFolded(QStringView s, Out& out)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A surrogate pair folds as one code point; a lone half takes the other branch. Both
        // branches write as many units as they read, so folded text keeps the length of its
        // source, which FoldedPrefix relies on.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            out.push_back(QChar::highSurrogate(f));
            out.push_back(QChar::lowSurrogate(f));
            ++i;
        } else {
            out.push_back(c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c)
                                   : char16_t(QChar::toCaseFolded(char32_t(c))));
        }
    }
}

// Folded text of every record, in one buffer.
struct TFolded {
    std::vector<char16_t> Chars;
    // Holds one offset more than there are records. With {0, 3, 3, 5}, record 1 is empty and
    // record 2 is the two characters from offset 3.
    std::vector<uint32_t> Start;  // per record; Start[r + 1] - Start[r] is its length
    std::u16string_view At(uint32_t r) const { return {Chars.data() + Start[r], Start[r + 1] - Start[r]}; }
};

struct TEntry {
    uint64_t Head;  // four characters from the depth being sorted, packed so numbers order as text
    uint32_t Rec;
};

uint64_t HeadAt(std::u16string_view t, size_t from)
{
    uint64_t head = 0;
    // Places past the end count as zero, so a text sorts before its own extensions: "ab" packs to
    // 0x0061006200000000, below the head of "abc".
    for (size_t k = from; k < from + 4; ++k)
        head = (head << 16) | (k < t.size() ? uint64_t(t[k]) : 0);
    return head;
}

// Sorts by folded text, then record number: four characters at a time, each run of equal
// characters sorted again on the next four, so no comparison reads a whole text.
void SortByText(std::vector<TEntry>& e, const TFolded& folded)
{
    struct TRun {
        size_t Lo, Hi, From;
    };
    // Runs still to be sorted, kept on a stack of their own instead of by recursion. They never
    // overlap, so the order they are taken in does not matter.
    std::vector<TRun> runs{{0, e.size(), 0}};
    while (!runs.empty()) {
        const TRun run = runs.back();
        runs.pop_back();
        for (size_t i = run.Lo; i < run.Hi; ++i)
            e[i].Head = HeadAt(folded.At(e[i].Rec), run.From);
        std::sort(e.begin() + long(run.Lo), e.begin() + long(run.Hi),
                  [](const TEntry& a, const TEntry& b) { return a.Head != b.Head ? a.Head < b.Head : a.Rec < b.Rec; });
        for (size_t a = run.Lo; a < run.Hi;) {
            size_t b = a + 1;
            // Equal heads need another pass only if some text in the run goes on past these four
            // characters; otherwise the record number has already settled the order. "casa" and
            // "casal" share a head, and the fifth character of "casal" sends both to the pass from
            // 4.
            bool longer = folded.At(e[a].Rec).size() > run.From + 4;
            while (b < run.Hi && e[b].Head == e[a].Head) {
                longer = longer || folded.At(e[b].Rec).size() > run.From + 4;
                ++b;
            }
            if (b - a > 1 && longer)
                runs.push_back({a, b, run.From + 4});
            a = b;
        }
    }
}

}  // namespace

QString FoldCase(QStringView s)
{
    QString out;
    out.reserve(s.size());
    // AppendFolded asks only for push_back, so this adapter lets the same folding fill a QString
    // here and a plain vector in Build.
    struct TAppend {
        QString& S;
        void push_back(char16_t c) { S.append(QChar(c)); }
    } append{out};
    AppendFolded(s, append);
    return out;
}

TOrderedIndex::TOrderedIndex(TDataSet& ds, TField* field) : FDataSet(ds), FField(field) { Build(); }

void TOrderedIndex::Build()
{
    FRecs.clear();
    FNumbers.clear();
    FBlockMin.clear();
    FKind = kNone;
    FCount = FDataSet.Active() ? FDataSet.InternalRecordCount() : 0;
    if (!FDataSet.Active() || !FField || FField->FieldKind() != fkData)
        return;
    FColumn = FField->ColumnIndex();
    const TFieldType type = FField->DataType();
    if (IsText(type)) {
        TFolded folded;
        folded.Start.reserve(size_t(FCount) + 1);
        folded.Start.push_back(0);
        std::vector<TEntry> entries;
        entries.reserve(size_t(FCount));
        for (int r = 0; r < FCount; ++r) {
            const Variant v = FDataSet.InternalCellValue(r, FColumn);
            if (!v.IsNull()) {
                AppendFolded(v.AsString(), folded.Chars);
                entries.push_back({0, uint32_t(r)});
            }
            // Null records push an offset too, though they get no entry: Start is addressed by
            // record number and would shift without it.
            folded.Start.push_back(uint32_t(folded.Chars.size()));
        }
        SortByText(entries, folded);
        FRecs.reserve(entries.size());
        for (const TEntry& e : entries)
            FRecs.push_back(e.Rec);
        // The last block may be shorter than the others, hence the min on its end.
        for (size_t i = 0; i < FRecs.size(); i += kBlock)
            FBlockMin.push_back(
                *std::min_element(FRecs.begin() + long(i), FRecs.begin() + long(std::min(i + kBlock, FRecs.size()))));
        FKind = kText;
    } else if (IsNumber(type)) {
        struct TValue {
            double Value;
            uint32_t Rec;
        };
        std::vector<TValue> entries;
        entries.reserve(size_t(FCount));
        for (int r = 0; r < FCount; ++r) {
            const Variant v = FDataSet.InternalCellValue(r, FColumn);
            if (!v.IsNull())
                entries.push_back({v.AsFloat(), uint32_t(r)});
        }
        // Equal values keep the dataset's order, so the first of a run is the first record.
        std::sort(entries.begin(), entries.end(), [](const TValue& a, const TValue& b) {
            return a.Value != b.Value ? a.Value < b.Value : a.Rec < b.Rec;
        });
        FRecs.reserve(entries.size());
        FNumbers.reserve(entries.size());
        for (const TValue& e : entries) {
            FRecs.push_back(e.Rec);
            FNumbers.push_back(e.Value);
        }
        FKind = kNumber;
    }
}

QString TOrderedIndex::FoldedPrefix(uint32_t rec, qsizetype length) const
{
    // The cell is read from the dataset at each probe, as the folded buffer is gone once Build
    // returns. Cutting before folding gives the same prefix as cutting after, because folding
    // keeps the length.
    const QString v = FDataSet.InternalCellValue(int(rec), FColumn).AsString();
    return FoldCase(QStringView(v).left(length));
}

int TOrderedIndex::FirstIn(size_t lo, size_t hi) const
{
    // The range is in text order, so its first position need not hold the first record; the least
    // number must be sought. For [300, 1100) this reads 300 to 511 singly, blocks 2 and 3 by their
    // minimum, then 1024 to 1099 singly. An empty range gives -1.
    uint32_t best = UINT32_MAX;
    while (lo < hi && lo % kBlock != 0)
        best = std::min(best, FRecs[lo++]);
    while (lo + kBlock <= hi) {
        best = std::min(best, FBlockMin[lo / kBlock]);
        lo += kBlock;
    }
    while (lo < hi)
        best = std::min(best, FRecs[lo++]);
    return best == UINT32_MAX ? -1 : int(best);
}

int TOrderedIndex::FindText(const QString& key) const
{
    // Any text starts with an empty key, so the answer is the first record whose value is not
    // null.
    if (key.isEmpty())
        return FirstIn(0, FRecs.size());
    const QString k = FoldCase(key);
    const qsizetype n = k.size();
    // First position whose text is not below the key, then the first whose start is above it.
    const auto lo =
        std::partition_point(FRecs.begin(), FRecs.end(), [&](uint32_t r) { return FoldedPrefix(r, n) < k; });
    // Texts sharing the prefix form one run starting at lo. With ana, mario, marta, pedro and the
    // key "ma", lo is 1 and hi is 3. This holds because the probes compare by UTF-16 unit, the
    // order SortByText built.
    const auto hi = std::partition_point(lo, FRecs.end(), [&](uint32_t r) { return FoldedPrefix(r, n) == k; });
    return FirstIn(size_t(lo - FRecs.begin()), size_t(hi - FRecs.begin()));
}

int TOrderedIndex::FindNumber(double key) const
{
    // Lands on the first of a run of equal values, which holds the least record number. A key
    // between two stored values lands on the larger one and is refused by the equality test.
    const auto it = std::lower_bound(FNumbers.begin(), FNumbers.end(), key);
    if (it == FNumbers.end() || *it != key)
        return -1;
    return int(FRecs[size_t(it - FNumbers.begin())]);
}

int TOrderedIndex::Find(const Variant& key) const
{
    if (FKind == kText && !key.IsNull())
        return FindText(key.AsString());
    if (FKind == kNumber && !key.IsNull() && !VarIsStr(key))
        return FindNumber(key.AsFloat());
    const Variant k = key;
    return FDataSet.InternalFindRecord({FColumn}, {k}, loCaseInsensitive | loPartialKey, 0);
}

bool TOrderedIndex::Locate(const Variant& key)
{
    if (!FField || FField->FieldKind() != fkData || FKind == kNone)
        return FDataSet.Locate(FField ? FField->FieldName() : QString(), key, loCaseInsensitive | loPartialKey);
    // Both checks come before the count is compared and the records searched, so the search sees
    // the records as those checks leave them.
    FDataSet.CheckActive();
    FDataSet.CheckBrowseMode();
    if (FDataSet.InternalRecordCount() != FCount)
        Build();
    return FDataSet.MoveToFound(Find(key));
}
