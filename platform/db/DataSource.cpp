// Data sources and data links: how controls and grids follow a dataset's records and state.
#include "platform/db/DB.h"
#include <algorithm>

// ---- TDataSource ----------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource()
{
    // Detaching first sends deUpdateState while FLinks is still filled, so the links leave their
    // active state by the usual path before the back pointers are cut below.
    SetDataSet(nullptr);
    // Links of a data source that goes away become inactive; their controls need not watch it.
    const std::vector<TDataLink*> links = FLinks;
    FLinks.clear();
    for (TDataLink* l : links) {
        // The pointer must be null before UpdateState, which takes a missing source as dsInactive
        // and otherwise would ask this dying object for its state.
        l->FDataSource = nullptr;
        l->UpdateState();
    }
}

void TDataSource::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    // This arrives because SetDataSet asked for it with FreeNotification; without it FDataSet
    // would point at a destroyed dataset.
    if (op == opRemove && c == FDataSet)
        SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* ds)
{
    if (ds == FDataSet)
        return;
    // The old dataset is let go while FDataSet still names it, and the new one is stored before it
    // learns of this source, so an event sent back from AddDataSource already finds the right
    // dataset.
    if (FDataSet) {
        FDataSet->RemoveDataSource(this);
        FDataSet->RemoveFreeNotification(this);
    }
    FDataSet = ds;
    if (FDataSet) {
        FDataSet->FreeNotification(this);
        FDataSet->AddDataSource(this);
    }
    // Also needed for a null dataset: the state then works out as dsInactive and the links switch
    // off.
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const { return FState; }

void TDataSource::SetEnabled(bool v)
{
    FEnabled = v;
    DataEvent(deUpdateState, 0);
}

void TDataSource::Edit()
{
    // Only dsBrowse leads to an edit, so a dataset that is already editing or inserting is left as
    // it is.
    if (FAutoEdit && FDataSet && FState == dsBrowse)
        FDataSet->Edit();
}

// Keeps FState in step with the dataset and hands each event to the links first and to the
// source's own handlers afterwards. Except for deUpdateState, events are dropped while the source
// is inactive.
void TDataSource::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        // A disabled source reports dsInactive even over an open dataset, which is how
        // SetEnabled(false) turns its links off.
        const TDataSetState st = (FEnabled && FDataSet) ? FDataSet->State() : dsInactive;
        // The calculation state is internal: links keep seeing the state it interrupts.
        if (st == dsCalcFields || st == dsOpening)
            return;
        const TDataSetState prior = FState;
        // FState has to be stored before the loop, since each link reads it back through State().
        // The loop walks a copy because a link's hook may attach or detach links and so change
        // FLinks.
        FState = st;
        for (TDataLink* l : std::vector<TDataLink*>(FLinks))
            l->DataEvent(event, info);
        if (prior != st) {
            if (OnStateChange)
                OnStateChange(this);
            // Leaving dsInactive also counts as a data change: going from dsInactive to dsBrowse
            // fires both handlers, from dsBrowse to dsEdit only OnStateChange.
            if (prior == dsInactive && OnDataChange)
                OnDataChange(this, nullptr);
        }
        return;
    }
    if (FState == dsInactive)
        return;
    for (TDataLink* l : std::vector<TDataLink*>(FLinks))
        l->DataEvent(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(this, reinterpret_cast<TField*>(info));
        break;
    // These events name no field. For deDataSetScroll info is a row distance, so it must not be
    // passed on as a pointer.
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(this, nullptr);
        break;
    // The links have already written their pending input to the fields by now, so OnUpdateData
    // sees the record with those values.
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default: break;
    }
}

// ---- TDataLink ------------------------------------------------------------------------------

TDataLink::~TDataLink()
{
    // The link leaves the list before the dataset recounts its buffers. ActiveChanged and the
    // other hooks are not run here, as the derived part of the object is already gone.
    if (FDataSource) {
        auto& v = FDataSource->FLinks;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (FDataSource->FDataSet)
            FDataSource->FDataSet->UpdateBufferCount();
    }
}

void TDataLink::SetDataSource(TDataSource* ds)
{
    if (ds == FDataSource)
        return;
    if (FDataSource) {
        auto& v = FDataSource->FLinks;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (FDataSource->FDataSet)
            FDataSource->FDataSet->UpdateBufferCount();
    }
    FDataSource = ds;
    if (FDataSource) {
        FDataSource->FLinks.push_back(this);
        if (FDataSource->FDataSet)
            FDataSource->FDataSet->UpdateBufferCount();
    }
    // Runs for a null source too, and comes last so that the hooks find the link registered with
    // its new source.
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool v)
{
    FReadOnly = v;
    UpdateState();
}

void TDataLink::SetBufferCount(int n)
{
    // A link asks for at least one row; 0 or a negative count becomes 1.
    n = std::max(1, n);
    if (n == FBufferCount)
        return;
    FBufferCount = n;
    if (TDataSet* ds = DataSet())
        ds->UpdateBufferCount();
    // Must follow UpdateBufferCount, because AdjustWindow reads the dataset's buffer count.
    AdjustWindow();
}

int TDataLink::ActiveRecord() const
{
    TDataSet* ds = DataSet();
    if (!FActive || !ds)
        return 0;
    // Turns a row of the dataset's window into a row of this link: with FActiveRecord 7 and
    // FFirstRecord 5 the result is 2.
    return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int i)
{
    // The limit is the dataset's window, not this link's part of it: with 10 rows loaded and
    // FFirstRecord 5, asking for row 8 gives 13 and is cut to 9.
    if (TDataSet* ds = DataSet(); FActive && ds && ds->FWindowCount > 0)
        ds->FActiveRecord = std::clamp(FFirstRecord + i, 0, ds->FWindowCount - 1);
}

int TDataLink::RecordCount() const
{
    TDataSet* ds = DataSet();
    if (!FActive || !ds)
        return 0;
    // Rows loaded from this link's start on, at most its own size: 12 rows, start 5 and size 10
    // give 7.
    return std::clamp(ds->FWindowCount - FFirstRecord, 0, FBufferCount);
}

// Keeps the dataset's current record inside this link's part of the window.
void TDataLink::AdjustWindow()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) {
        FFirstRecord = 0;
        return;
    }
    // lo is the smallest start that still shows the current record, as the last row; hi is the
    // largest that neither passes that record nor runs off the buffers. With 10 buffers, 4 rows
    // and record 7, lo is 4 and hi is 6, so a start of 2 moves to 4. The inner max keeps the
    // bounds in order, which std::clamp requires.
    const int lo = std::max(0, ds->FActiveRecord - FBufferCount + 1);
    const int hi = std::min(std::max(0, ds->BufferCount() - FBufferCount), ds->FActiveRecord);
    FFirstRecord = std::clamp(FFirstRecord, lo, std::max(lo, hi));
}

bool TDataLink::Edit()
{
    if (FDataSource && !FReadOnly)
        FDataSource->Edit();
    // FEditing changes only in UpdateState, so true means that the link was editing already or
    // that a deUpdateState event reached it during the call above.
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    // While the flag is set, DataEvent ignores field and record changes, so a control is not
    // reloaded by its own write. It is reset on an exception too, or the link would stay deaf to
    // later changes.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::UpdateState()
{
    const TDataSetState st = FDataSource ? FDataSource->State() : dsInactive;
    const bool active = st != dsInactive;
    // Each hook runs only on a real change and after its flag is set. On closing, ActiveChanged
    // comes before EditingChanged.
    if (active != FActive) {
        FActive = active;
        FFirstRecord = 0;
        if (active)
            AdjustWindow();
        ActiveChanged();
    }
    const bool editing = active && IsEditMode(st) && !FReadOnly;
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case deDataSetScroll: {
        const int before = FFirstRecord;
        FFirstRecord -= int(info);
        AdjustWindow();
        DataSetScrolled(before - FFirstRecord + int(info));
        break;
    }
    case deDataSetChange:
        // The window is corrected before the hook so that ActiveRecord and RecordCount give
        // current rows inside it.
        AdjustWindow();
        DataSetChanged();
        break;
    case deLayoutChange:
        AdjustWindow();
        LayoutChanged();
        break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    case dePropertyChange: PropertyChanged(reinterpret_cast<TField*>(info)); break;
    default: break;
    }
}

// ---- TFieldDataLink -------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const QString& n)
{
    if (n == FFieldName)
        return;
    FFieldName = n;
    UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && FField && FField->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField()
{
    TField* f = nullptr;
    // The name is looked up only while the link is active. On closing, FField becomes null, so the
    // handlers called below never meet a field of the closed dataset.
    if (Active() && !FFieldName.isEmpty())
        f = DataSet()->FieldByName(FFieldName);
    if (f != FField) {
        FField = f;
        EditingChanged();
        RecordChanged(nullptr);
    }
}

void TFieldDataLink::ActiveChanged()
{
    // Comes before the handler so that OnActiveChange already finds the field resolved.
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
    // Refreshes the control even when the field is still the same one; if UpdateField did switch
    // fields, OnDataChange runs twice.
    RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field)
{
    // A null field stands for the whole record. Clearing FModified drops text not yet written,
    // which is what Reset relies on to restore the control.
    if (field == nullptr || field == FField) {
        FModified = false;
        if (OnDataChange)
            OnDataChange();
    }
}

void TFieldDataLink::UpdateData()
{
    // Untouched controls write nothing. If OnUpdateData throws, FModified stays set and the user's
    // text is still pending.
    if (FModified) {
        if (FField && OnUpdateData)
            OnUpdateData();
        FModified = false;
    }
}

// A changed display format redraws the control unless the user's text is still pending there.
void TFieldDataLink::PropertyChanged(TField* field)
{
    if ((field == nullptr || field == FField) && !FModified && OnDataChange)
        OnDataChange();
}

void TFieldDataLink::FocusControl(TField* field)
{
    // Unlike in the methods above, a null field does not match here: focus goes only to the
    // control of the field named.
    if (field && field == FField && OnFocusControl)
        OnFocusControl();
}
