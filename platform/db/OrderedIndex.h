// An ordered index of one dataset column, answering the typed search's Locate.
#pragma once
#include "platform_export.h"
#include "platform/db/DB.h"
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

struct TOrderedIndexData;

// An ordered index of one column of an open dataset, for the searches a user types: it finds the
// first record, in the dataset's order, that Locate on that field with loCaseInsensitive and
// loPartialKey would find, without reading every record. Text columns are ordered by their
// case-folded text, so the records starting with a prefix lie side by side; other columns by
// their numeric value, which Locate compares for equality.
//
// The index describes the records as they were when it was built: whoever changes them (a new
// query, a post) drops it. Records whose count or order no longer agrees build it anew.
class PLATFORM_EXPORT TOrderedIndex {
public:
    // Builds the index of field over ds's records; ds must be open.
    TOrderedIndex(TDataSet& ds, TField* field);
    // Takes what Gather read and Sort sorted (on any thread) for this field of ds.
    TOrderedIndex(TDataSet& ds, TField* field, std::shared_ptr<TOrderedIndexData> sorted);
    ~TOrderedIndex();

    // The two halves of a build: Gather reads the column from the dataset (on its thread, all at
    // once or, from Begin, some records at a time with GatherSome, true once all are read); Sort,
    // the long half, touches nothing but what was read, so it may run on another thread. A
    // cancel that turns true ends Sort early, unfinished.
    static std::shared_ptr<TOrderedIndexData> Gather(const TDataSet& ds, TField* field);
    static std::shared_ptr<TOrderedIndexData> Begin(const TDataSet& ds, TField* field);
    static bool GatherSome(TOrderedIndexData& data, const TDataSet& ds, int records);
    static void Sort(TOrderedIndexData& data, const std::atomic<bool>* cancel = nullptr);
    // Whether what was gathered still describes ds's records: their count and their order.
    static bool Describes(const TOrderedIndexData& data, const TDataSet& ds);

    TField* Field() const { return FField; }
    bool Indexed() const;
    // Built on the records as they are now.
    bool Current() const;
    // Moves ds to the first record matching key as Locate(field, key, loCaseInsensitive |
    // loPartialKey) does, with its events; false, and the current record stays, when none does.
    // Keys the index cannot answer (null, or text on a numeric column) go to Locate itself.
    bool Locate(const Variant& key);
    // The first matching record (0-based stored index), or -1.
    int Find(const Variant& key) const;

private:
    void Build();
    int FindText(const QString& key) const;
    int FindNumber(double key) const;
    int FirstIn(size_t lo, size_t hi) const;  // least record number in sorted positions [lo, hi)
    QString FoldedPrefix(uint32_t rec, qsizetype length) const;

    TDataSet& FDataSet;
    TField* FField;
    std::shared_ptr<TOrderedIndexData> FData;
};

// The ordered indexes of several columns of one dataset, made ahead: their records read while
// the program is idle, a few milliseconds at a time, and sorted on a thread of their own, so that
// the first search on a column does not wait for its index. Until it is ready, a search scans as
// Locate does, with the same answer.
class PLATFORM_EXPORT TOrderedIndexes {
public:
    TOrderedIndexes() = default;
    ~TOrderedIndexes();  // waits for the sorting thread, told to stop
    TOrderedIndexes(const TOrderedIndexes&) = delete;
    TOrderedIndexes& operator=(const TOrderedIndexes&) = delete;

    // Makes the fields' indexes over ds, in that order, while the program is idle; the indexes
    // there were go. ds must be open.
    void Prepare(TDataSet& ds, const std::vector<TField*>& fields);
    // Drops every index; a sorting still under way is told to stop.
    void Clear();
    // As TOrderedIndex::Locate on field. A field not prepared is indexed at once, as before;
    // records changed since their preparation prepare them all again.
    bool Locate(TField* field, const Variant& key);
    // Whether field's index is sorted (for tests and benchmarks), and making all of them now.
    bool Ready(TField* field) const;
    void WaitUntilSorted();

private:
    struct TSlot {
        TField* Field;
        std::shared_ptr<TOrderedIndexData> Data;  // until taken into Index
        std::unique_ptr<TOrderedIndex> Index;
    };
    struct TBatch;
    void Retire();
    TSlot* SlotOf(TField* field);
    void ScheduleGather();
    // Reads some records of the first column not read yet; false when none is left.
    bool GatherSlice(int records);
    void StartSorting(const std::shared_ptr<TOrderedIndexData>& data);

    TDataSet* FDataSet = nullptr;
    std::vector<TSlot> FSlots;
    std::unique_ptr<QObject> FIdle;  // the idle-time reads' context: deleting it cancels them
    std::vector<std::pair<std::shared_ptr<TBatch>, std::thread>> FThreads;
};

// Case folding as the case-insensitive comparisons of QString do it, one code point at a time.
QString FoldCase(QStringView s);
