// An ordered index of one column for the lookup dialog's typed search, without a scan.
#include "platform/db/OrderedIndex.h"
#include "platform/db/ClientDataSet.h"
#include <algorithm>
#include <QTimer>
#include <limits>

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
void SortByText(std::vector<TEntry>& e, const TFolded& folded, const std::atomic<bool>* cancel)
{
    struct TRun {
        size_t Lo, Hi, From;
    };
    std::vector<TRun> runs{{0, e.size(), 0}};
    while (!runs.empty()) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        const TRun run = runs.back();
        runs.pop_back();
        for (size_t i = run.Lo; i < run.Hi; ++i)
            e[i].Head = HeadAt(folded.At(e[i].Rec), run.From);
        std::sort(e.begin() + long(run.Lo), e.begin() + long(run.Hi),
                  [](const TEntry& a, const TEntry& b) { return a.Head != b.Head ? a.Head < b.Head : a.Rec < b.Rec; });
        for (size_t a = run.Lo; a < run.Hi;) {
            size_t b = a + 1;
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

struct TNumberEntry {
    double Value;
    uint32_t Rec;
};

// The records' order as the dataset keeps it: a client dataset sorted again by another index
// keeps its count but moves its records.
QString OrderOf(const TDataSet& ds)
{
    if (const auto* cds = dynamic_cast<const TClientDataSet*>(&ds))
        return cds->IndexFieldNames() + u'\n' + cds->IndexDescFields();
    return QString();
}

}  // namespace

// What one index is made of: the column as gathered, then, once sorted, the record numbers in
// the index's order.
struct TOrderedIndexData {
    enum TKind { kNone, kText, kNumber };
    TKind Kind = kNone;
    int Column = -1;
    int Count = 0;
    QString Order;
    int Gathered = 0;  // records read so far
    // Gathered; dropped once sorted.
    TFolded Folded;
    std::vector<TEntry> Texts;
    std::vector<TNumberEntry> Values;
    // Sorted.
    std::atomic<bool> Sorted{false};
    bool Failed = false;
    std::vector<uint32_t> Recs;      // record numbers in the index's order
    std::vector<double> Numbers;     // number columns: the values, in the same order
    std::vector<uint32_t> BlockMin;  // text columns: the least record number of every block of Recs
};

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

std::shared_ptr<TOrderedIndexData> TOrderedIndex::Begin(const TDataSet& ds, TField* field)
{
    auto data = std::make_shared<TOrderedIndexData>();
    TOrderedIndexData& d = *data;
    d.Count = ds.Active() ? ds.InternalRecordCount() : 0;
    d.Order = OrderOf(ds);
    if (ds.Active() && field && field->FieldKind() == fkData) {
        d.Column = field->ColumnIndex();
        if (IsText(field->DataType()))
            d.Kind = TOrderedIndexData::kText;
        else if (IsNumber(field->DataType()))
            d.Kind = TOrderedIndexData::kNumber;
    }
    if (d.Kind == TOrderedIndexData::kNone) {
        d.Gathered = d.Count;
        d.Sorted = true;
    } else if (d.Kind == TOrderedIndexData::kText) {
        d.Folded.Start.reserve(size_t(d.Count) + 1);
        d.Folded.Start.push_back(0);
        d.Texts.reserve(size_t(d.Count));
    } else {
        d.Values.reserve(size_t(d.Count));
    }
    return data;
}

bool TOrderedIndex::GatherSome(TOrderedIndexData& d, const TDataSet& ds, int rows)
{
    const int from = d.Gathered, to = int(std::min<qint64>(d.Count, qint64(from) + rows));
    if (d.Kind == TOrderedIndexData::kText) {
        // Read in place where the dataset lends its characters, twice: the folded text is as
        // long as the text, so the buffer grows once and no text is copied on the way.
        std::vector<QString> copies;  // where it lends none
        auto textOf = [&](int r, QStringView& text) {
            bool null = false;
            if (!ds.InternalCellText(r, d.Column, text, null)) {
                const Variant v = ds.InternalCellValue(r, d.Column);
                null = v.IsNull();
                if (!null) {
                    copies.push_back(v.AsString());
                    text = copies.back();
                }
            }
            return !null;
        };
        size_t total = d.Folded.Chars.size();
        for (int r = from; r < to; ++r) {
            QStringView text;
            if (textOf(r, text))
                total += size_t(text.size());
        }
        copies.clear();
        const size_t start = d.Folded.Chars.size();
        d.Folded.Chars.resize(total);
        char16_t* out = d.Folded.Chars.data() + start;
        struct TOut {
            char16_t*& At;
            void push_back(char16_t c) { *At++ = c; }
        } append{out};
        for (int r = from; r < to; ++r) {
            QStringView text;
            if (textOf(r, text)) {
                AppendFolded(text, append);
                d.Texts.push_back({0, uint32_t(r)});
            }
            d.Folded.Start.push_back(uint32_t(out - d.Folded.Chars.data()));
        }
    } else if (d.Kind == TOrderedIndexData::kNumber) {
        for (int r = from; r < to; ++r) {
            const Variant v = ds.InternalCellValue(r, d.Column);
            if (!v.IsNull())
                d.Values.push_back({v.AsFloat(), uint32_t(r)});
        }
    }
    d.Gathered = to;
    return d.Gathered >= d.Count;
}

std::shared_ptr<TOrderedIndexData> TOrderedIndex::Gather(const TDataSet& ds, TField* field)
{
    std::shared_ptr<TOrderedIndexData> data = Begin(ds, field);
    GatherSome(*data, ds, data->Count);
    return data;
}

void TOrderedIndex::Sort(TOrderedIndexData& d, const std::atomic<bool>* cancel)
{
    if (d.Sorted.load(std::memory_order_acquire))
        return;
    if (d.Kind == TOrderedIndexData::kText) {
        SortByText(d.Texts, d.Folded, cancel);
        if (cancel && cancel->load())
            return;
        d.Recs.reserve(d.Texts.size());
        for (const TEntry& e : d.Texts)
            d.Recs.push_back(e.Rec);
        for (size_t i = 0; i < d.Recs.size(); i += kBlock)
            d.BlockMin.push_back(*std::min_element(d.Recs.begin() + long(i),
                                                   d.Recs.begin() + long(std::min(i + kBlock, d.Recs.size()))));
    } else if (d.Kind == TOrderedIndexData::kNumber) {
        // Equal values keep the dataset's order, so the first of a run is the first record.
        std::sort(d.Values.begin(), d.Values.end(), [](const TNumberEntry& a, const TNumberEntry& b) {
            return a.Value != b.Value ? a.Value < b.Value : a.Rec < b.Rec;
        });
        d.Recs.reserve(d.Values.size());
        d.Numbers.reserve(d.Values.size());
        for (const TNumberEntry& e : d.Values) {
            d.Recs.push_back(e.Rec);
            d.Numbers.push_back(e.Value);
        }
    }
    d.Folded = TFolded();
    d.Texts = std::vector<TEntry>();
    d.Values = std::vector<TNumberEntry>();
    d.Sorted.store(true, std::memory_order_release);
}

bool TOrderedIndex::Describes(const TOrderedIndexData& data, const TDataSet& ds)
{
    return ds.Active() && data.Count == ds.InternalRecordCount() && data.Order == OrderOf(ds);
}

TOrderedIndex::TOrderedIndex(TDataSet& ds, TField* field) : FDataSet(ds), FField(field) { Build(); }

TOrderedIndex::TOrderedIndex(TDataSet& ds, TField* field, std::shared_ptr<TOrderedIndexData> sorted)
    : FDataSet(ds), FField(field), FData(std::move(sorted))
{
    if (!FData || !FData->Sorted.load(std::memory_order_acquire) || FData->Failed)
        Build();
}

TOrderedIndex::~TOrderedIndex() = default;

void TOrderedIndex::Build()
{
    FData = Gather(FDataSet, FField);
    Sort(*FData);
}

bool TOrderedIndex::Indexed() const { return FData && FData->Kind != TOrderedIndexData::kNone; }

bool TOrderedIndex::Current() const { return FData && Describes(*FData, FDataSet); }

QString TOrderedIndex::FoldedPrefix(uint32_t rec, qsizetype length) const
{
    const QString v = FDataSet.InternalCellValue(int(rec), FData->Column).AsString();
    return FoldCase(QStringView(v).left(length));
}

int TOrderedIndex::FirstIn(size_t lo, size_t hi) const
{
    const std::vector<uint32_t>& recs = FData->Recs;
    const std::vector<uint32_t>& blockMin = FData->BlockMin;
    uint32_t best = UINT32_MAX;
    while (lo < hi && lo % kBlock != 0)
        best = std::min(best, recs[lo++]);
    while (lo + kBlock <= hi) {
        best = std::min(best, blockMin[lo / kBlock]);
        lo += kBlock;
    }
    while (lo < hi)
        best = std::min(best, recs[lo++]);
    return best == UINT32_MAX ? -1 : int(best);
}

int TOrderedIndex::FindText(const QString& key) const
{
    const std::vector<uint32_t>& recs = FData->Recs;
    if (key.isEmpty())
        return FirstIn(0, recs.size());
    const QString k = FoldCase(key);
    const qsizetype n = k.size();
    // First position whose text is not below the key, then the first whose start is above it.
    const auto lo = std::partition_point(recs.begin(), recs.end(), [&](uint32_t r) { return FoldedPrefix(r, n) < k; });
    const auto hi = std::partition_point(lo, recs.end(), [&](uint32_t r) { return FoldedPrefix(r, n) == k; });
    return FirstIn(size_t(lo - recs.begin()), size_t(hi - recs.begin()));
}

int TOrderedIndex::FindNumber(double key) const
{
    const std::vector<double>& numbers = FData->Numbers;
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), key);
    if (it == numbers.end() || *it != key)
        return -1;
    return int(FData->Recs[size_t(it - numbers.begin())]);
}

int TOrderedIndex::Find(const Variant& key) const
{
    const TOrderedIndexData::TKind kind = FData ? FData->Kind : TOrderedIndexData::kNone;
    if (kind == TOrderedIndexData::kText && !key.IsNull())
        return FindText(key.AsString());
    if (kind == TOrderedIndexData::kNumber && !key.IsNull() && !VarIsStr(key))
        return FindNumber(key.AsFloat());
    const Variant k = key;
    return FDataSet.InternalFindRecord({FField->ColumnIndex()}, {k}, loCaseInsensitive | loPartialKey, 0);
}

bool TOrderedIndex::Locate(const Variant& key)
{
    if (!FField || FField->FieldKind() != fkData || !Indexed())
        return FDataSet.Locate(FField ? FField->FieldName() : QString(), key, loCaseInsensitive | loPartialKey);
    FDataSet.CheckActive();
    FDataSet.CheckBrowseMode();
    if (!Current())
        Build();
    return FDataSet.MoveToFound(Find(key));
}

// ---- indexes sorted ahead -------------------------------------------------------------------

namespace {
// Records read for the indexes in one moment of idle time: a few milliseconds.
constexpr int kGatherSlice = 32768;
}  // namespace

// One column's sorting on a thread of its own, told to stop by Cancel.
struct TOrderedIndexes::TBatch {
    std::shared_ptr<TOrderedIndexData> Work;
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Finished{false};
};

TOrderedIndexes::~TOrderedIndexes()
{
    Clear();
    for (auto& [batch, thread] : FThreads)
        thread.join();
}

void TOrderedIndexes::Retire()
{
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if (it->first->Finished.load()) {
            it->second.join();
            it = FThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void TOrderedIndexes::Clear()
{
    for (auto& [batch, thread] : FThreads)
        batch->Cancel = true;
    FIdle.reset();
    FSlots.clear();
    FDataSet = nullptr;
    Retire();
}

void TOrderedIndexes::Prepare(TDataSet& ds, const std::vector<TField*>& fields)
{
    Clear();
    FDataSet = &ds;
    for (TField* f : fields)
        FSlots.push_back({f, TOrderedIndex::Begin(ds, f), nullptr});
    FIdle = std::make_unique<QObject>();
    ScheduleGather();
}

void TOrderedIndexes::ScheduleGather()
{
    QTimer::singleShot(0, FIdle.get(), [this] {
        if (GatherSlice(kGatherSlice))
            ScheduleGather();
    });
}

bool TOrderedIndexes::GatherSlice(int rows)
{
    for (TSlot& s : FSlots) {
        if (!s.Data || s.Data->Gathered >= s.Data->Count)
            continue;
        // Sorted another way or grown meanwhile: what was read no longer holds.
        if (!TOrderedIndex::Describes(*s.Data, *FDataSet)) {
            s.Data.reset();
            continue;
        }
        try {
            if (TOrderedIndex::GatherSome(*s.Data, *FDataSet, rows))
                StartSorting(s.Data);
        } catch (...) {
            // The search builds this one when it needs it, and meets the error there.
            s.Data->Failed = true;
            s.Data->Sorted.store(true, std::memory_order_release);
        }
        return true;
    }
    return false;
}

void TOrderedIndexes::StartSorting(const std::shared_ptr<TOrderedIndexData>& data)
{
    auto batch = std::make_shared<TBatch>();
    batch->Work = data;
    Retire();
    FThreads.emplace_back(batch, std::thread([batch] {
                              try {
                                  TOrderedIndex::Sort(*batch->Work, &batch->Cancel);
                              } catch (...) {
                                  // Out of memory, say: the search builds it when it needs it.
                                  batch->Work->Failed = true;
                                  batch->Work->Sorted.store(true, std::memory_order_release);
                              }
                              batch->Finished = true;
                          }));
}

TOrderedIndexes::TSlot* TOrderedIndexes::SlotOf(TField* field)
{
    for (TSlot& s : FSlots)
        if (s.Field == field)
            return &s;
    return nullptr;
}

bool TOrderedIndexes::Locate(TField* field, const Variant& key)
{
    TSlot* slot = SlotOf(field);
    if (!slot || !FDataSet || field->DataSet() != FDataSet) {
        // Not prepared: indexed now, as a search always did.
        TDataSet* ds = field->DataSet();
        if (FDataSet != ds) {
            Clear();
            FDataSet = ds;
        }
        FSlots.push_back({field, nullptr, std::make_unique<TOrderedIndex>(*ds, field)});
        return FSlots.back().Index->Locate(key);
    }
    if (!slot->Index && slot->Data && slot->Data->Sorted.load(std::memory_order_acquire)) {
        if (TOrderedIndex::Describes(*slot->Data, *FDataSet))
            slot->Index = std::make_unique<TOrderedIndex>(*FDataSet, field, std::move(slot->Data));
        slot->Data.reset();
    }
    const bool stale =
        slot->Index ? !slot->Index->Current() : !slot->Data || !TOrderedIndex::Describes(*slot->Data, *FDataSet);
    if (stale) {
        // Sorted again or grown since: every column is prepared anew, and this search scans.
        std::vector<TField*> fields;
        for (const TSlot& s : FSlots)
            fields.push_back(s.Field);
        TDataSet& ds = *FDataSet;
        Prepare(ds, fields);
        return ds.Locate(field->FieldName(), key, loCaseInsensitive | loPartialKey);
    }
    if (slot->Index)
        return slot->Index->Locate(key);
    // Still being read or sorted: the answer a scan gives is the same.
    return FDataSet->Locate(field->FieldName(), key, loCaseInsensitive | loPartialKey);
}

bool TOrderedIndexes::Ready(TField* field) const
{
    for (const TSlot& s : FSlots)
        if (s.Field == field)
            return s.Index || (s.Data && s.Data->Sorted.load());
    return false;
}

void TOrderedIndexes::WaitUntilSorted()
{
    while (FDataSet && GatherSlice(std::numeric_limits<int>::max())) {}
    FIdle.reset();
    for (auto& [batch, thread] : FThreads)
        thread.join();
    FThreads.clear();
}
