// An ordered index of one dataset column, answering the typed search's Locate.
#pragma once
#include "platform_export.h"
#include "DB.h"
#include <cstdint>
#include <vector>

// An ordered index of one column of an open dataset, for the searches a user types: it finds the
// first record, in the dataset's order, that Locate on that field with loCaseInsensitive and
// loPartialKey would find, without reading every record. Text columns are ordered by their
// case-folded text, so the records starting with a prefix lie side by side; other columns by
// their numeric value, which Locate compares for equality.
//
// The index describes the records as they were when it was built: whoever changes them (a new
// query, a post) drops it. A count of records that no longer agrees builds it anew.
class PLATFORM_EXPORT TOrderedIndex {
public:
    // Builds the index of field over ds's records; ds must be open.
    TOrderedIndex(TDataSet& ds, TField* field);

    TField* Field() const { return FField; }
    bool Indexed() const { return FKind != kNone; }
    // Moves ds to the first record matching key as Locate(field, key, loCaseInsensitive |
    // loPartialKey) does, with its events; false, and the current record stays, when none does.
    // Keys the index cannot answer (null, or text on a numeric column) go to Locate itself.
    bool Locate(const Variant& key);
    // The first matching record (0-based stored index), or -1.
    int Find(const Variant& key) const;

private:
    enum TKind { kNone, kText, kNumber };
    void Build();
    int FindText(const QString& key) const;
    int FindNumber(double key) const;
    int FirstIn(size_t lo, size_t hi) const;  // least record number in sorted positions [lo, hi)
    QString FoldedPrefix(uint32_t rec, qsizetype length) const;

    TDataSet& FDataSet;
    TField* FField;
    int FColumn = -1;
    TKind FKind = kNone;
    int FCount = 0;
    std::vector<uint32_t> FRecs;      // record numbers in the index's order
    std::vector<double> FNumbers;     // number columns: the values, in the same order
    std::vector<uint32_t> FBlockMin;  // text columns: the least record number of every block of FRecs
};

// Case folding as the case-insensitive comparisons of QString do it, one code point at a time.
QString FoldCase(QStringView s);
