#pragma once
#include "db/DB.h"
#include <QDateTime>
#include <memory>
#include <vector>

enum TKDatasetLogKind { lkInsertado, lkModificado, lkBorrado };

struct TKDatasetLogEntry {
    QDateTime Hora;
    TKDatasetLogKind Tipo = lkModificado;
    int RecNo = -1;   // 1-based, as RecNo gives it; for a deletion, where the record stood
    bool Posted() const { return Tipo != lkBorrado; }
};

// A log of the records that its dataset posts and deletes. It watches the dataset as a data-aware
// control does, through a data link of its own, so the dataset's events stay the module's and
// nothing the dataset does changes.
class TKDatasetLog : public TComponent {
public:
    explicit TKDatasetLog(TComponent* AOwner = nullptr);
    ~TKDatasetLog() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* ds);

    const std::vector<TKDatasetLogEntry>& Entries() const { return FEntries; }
    int Count() const { return int(FEntries.size()); }
    void Clear() { FEntries.clear(); }

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    class TLogLink;
    friend class TLogLink;
    void Add(TKDatasetLogKind kind, int recNo);

    std::unique_ptr<TDataSource> FSource;
    std::unique_ptr<TLogLink> FLink;
    std::vector<TKDatasetLogEntry> FEntries;
};
