#include "KDatasetLog.h"

// The link sees only the classic data events, so it tells a post from a cancel by what the
// dataset holds afterwards: an inserted record that was posted adds one record; an edited record
// that was posted reads back with the edited values. A deletion is a browse-mode check followed
// by a dataset change with one record fewer.
class TKDatasetLog::TLogLink : public TDataLink {
public:
    explicit TLogLink(TKDatasetLog* log) : FLog(log) {}

protected:
    void ActiveChanged() override { Reset(); }

    void EditingChanged() override
    {
        TDataSet* ds = DataSet();
        if (Editing()) {
            FEditKind = ds->State() == dsInsert ? lkInsertado : lkModificado;
            FCountBefore = ds->RecordCount();
            FRecNoBefore = ds->RecNo();
            FOriginal = ActiveData();
            FPending = false;
            FInEdit = true;
            return;
        }
        if (!FInEdit || !ds->Active())
            return Reset();
        FInEdit = false;
        if (FEditKind == lkInsertado) {
            // The posted record is the current one once the dataset has resynchronised.
            FPending = ds->RecordCount() > FCountBefore;
            FEdited.clear();
        } else {
            FPending = true;
            FEdited = ActiveData();
        }
        FBrowseCheck = false;
    }

    void CheckBrowseMode() override
    {
        TDataSet* ds = DataSet();
        FBrowseCheck = !Editing() && ds->State() == dsBrowse && ds->RecordCount() > 0;
        if (FBrowseCheck) {
            FCountBefore = ds->RecordCount();
            FRecNoBefore = ds->RecNo();
        }
    }

    void DataSetChanged() override
    {
        TDataSet* ds = DataSet();
        if (FPending) {
            FPending = false;
            if (FEditKind == lkInsertado)
                FLog->Add(lkInsertado, ds->RecNo());
            else if (FEdited != FOriginal && ActiveData() == FEdited)
                FLog->Add(lkModificado, FRecNoBefore);
        } else if (FBrowseCheck && !Editing() && ds->RecordCount() == FCountBefore - 1) {
            FLog->Add(lkBorrado, FRecNoBefore);
        }
        FBrowseCheck = false;
    }

    void DataSetScrolled(int) override { FBrowseCheck = false; FPending = false; }
    void RecordChanged(TField*) override {}

private:
    std::vector<Variant> ActiveData() const
    {
        const TRecordBuffer* b = DataSet()->ActiveBuffer();
        return b ? b->Data : std::vector<Variant>{};
    }
    void Reset()
    {
        FInEdit = FPending = FBrowseCheck = false;
        FOriginal.clear();
        FEdited.clear();
    }

    TKDatasetLog* FLog;
    TKDatasetLogKind FEditKind = lkModificado;
    std::vector<Variant> FOriginal, FEdited;
    int FCountBefore = 0;
    int FRecNoBefore = -1;
    bool FInEdit = false;
    bool FPending = false;
    bool FBrowseCheck = false;
};

TKDatasetLog::TKDatasetLog(TComponent* AOwner)
    : TComponent(AOwner), FSource(std::make_unique<TDataSource>()), FLink(std::make_unique<TLogLink>(this))
{
    FLink->SetDataSource(FSource.get());
}

TKDatasetLog::~TKDatasetLog()
{
    SetDataSet(nullptr);
    FLink.reset();
}

TDataSet* TKDatasetLog::DataSet() const { return FSource->DataSet(); }

void TKDatasetLog::SetDataSet(TDataSet* ds)
{
    TDataSet* old = FSource->DataSet();
    if (ds == old)
        return;
    if (old)
        old->RemoveFreeNotification(this);
    FSource->SetDataSet(ds);
    if (ds)
        ds->FreeNotification(this);
}

void TKDatasetLog::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op == opRemove && c == FSource->DataSet())
        FSource->SetDataSet(nullptr);
}

void TKDatasetLog::Add(TKDatasetLogKind kind, int recNo)
{
    FEntries.push_back({QDateTime::currentDateTime(), kind, recNo});
}
