// The dataset's state machine: open, navigate, insert, edit, post, cancel, delete, with its events.
#include "platform/db/DB.h"
#include <algorithm>
#include <cstdlib>

namespace {

QString NotEditingMessage(const TDataSet* ds)
{
    return QStringLiteral("El conjunto de datos «%1» no está en modo de edición o inserción").arg(ds->Name());
}

// A variant array gives one value per key, counted from its own low bound: with bounds 1 to 2, key
// 0 is element 1. A byte array counts as a single value. A lone value is accepted for one key and
// refused for two.
Variant KeyValueAt(const Variant& keys, int i, int count)
{
    if (keys.IsArray() && keys.Type() != (varArray | varByte))
        return keys[keys.ArrayLowBound() + i];
    if (count == 1)
        return keys;
    throw EDatabaseError(QStringLiteral("Se esperaban %1 valores de búsqueda").arg(count));
}

}  // namespace

bool IsEditMode(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// FBuffers is a window over the records: its first FWindowCount slots are loaded and FActiveRecord
// is the index of the current one. There is at least one slot at any time, on which the arithmetic
// with BufferCount() - 1 relies.
TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) { FBuffers.resize(1); }

TDataSet::~TDataSet()
{
    if (Active()) {
        // The state changes before the news goes out, so listeners already find the dataset
        // closed. Virtual calls no longer reach a derived class here, which is why InternalClose
        // is not called; CloseForDestroy does that while the derived object is still whole.
        FState = dsInactive;
        ClearBuffers();
        try {
            DataEvent(deUpdateState, 0);
        } catch (...) {}  // a destructor must not throw: a control's fault at this last news is dropped
    }
    // Walks a copy, since a listener may unregister its source while it handles the event.
    for (TDataSource* ds : std::vector<TDataSource*>(FDataSources))
        ds->FDataSet = nullptr, ds->DataEvent(deUpdateState, 0);
    FDataSources.clear();
    // Dynamic fields belong to the dataset and are deleted; the remaining ones are merely
    // detached. The back pointer is cleared first so that a field being destroyed no longer refers
    // to this dataset.
    for (TField* f : FDynamicFields) {
        f->FDataSet = nullptr;
        delete f;
    }
    FDynamicFields.clear();
    for (TField* f : FFields)
        f->FDataSet = nullptr;
    FFields.clear();
}

// ---- fields ---------------------------------------------------------------------------------

void TDataSet::AddField(TField* f)
{
    // Columns and calculation slots are handed out by BindFields during Open, so a field added
    // later would have neither.
    if (Active())
        throw EDatabaseError(QStringLiteral("No se pueden agregar campos a «%1» mientras está abierto").arg(Name()));
    FFields.push_back(f);
}

void TDataSet::RemoveField(TField* f)
{
    // Both lists must drop the field: HasPersistentFields compares their sizes, and a dynamic
    // field left in the second would be deleted again later.
    FFields.erase(std::remove(FFields.begin(), FFields.end(), f), FFields.end());
    FDynamicFields.erase(std::remove(FDynamicFields.begin(), FDynamicFields.end(), f), FDynamicFields.end());
}

// Dynamic fields stand in both lists, so a surplus in FFields means that at least one field is
// persistent.
bool TDataSet::HasPersistentFields() const { return FFields.size() > FDynamicFields.size(); }

TField* TDataSet::FindField(const QString& name) const
{
    for (TField* f : FFields)
        if (SameText(f->FieldName(), name))
            return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    if (TField* f = FindField(name))
        return f;
    throw EDatabaseError(QStringLiteral("%1: no se encontró el campo «%2»")
                             .arg(Name().isEmpty() ? QStringLiteral("Conjunto de datos") : Name(), name));
}

void TDataSet::BindFields()
{
    // With no fields of its own the dataset makes one per field definition. UnbindFields removes
    // them on closing, so the next Open builds them afresh from the definitions of that moment.
    if (FFields.empty()) {
        for (const TFieldDef& def : FFieldDefs) {
            TField* f = CreateFieldForType(def.DataType, def.Size, nullptr);
            f->SetFieldName(def.Name);
            f->FDataSet = this;
            FFields.push_back(f);
            FDynamicFields.push_back(f);
        }
    }
    const int columns = InternalColumnCount();
    int calc = 0;
    // Data fields get the index of their column in a record's Data; the others get consecutive
    // slots in Calc. For data, calculated, data and lookup fields, the calculated one gets 0, the
    // lookup one 1, and the count is 2.
    for (TField* f : FFields) {
        f->FColumn = -1;
        f->FCalcIndex = -1;
        if (f->FieldKind() == fkData) {
            for (int c = 0; c < columns; ++c)
                if (SameText(InternalColumnName(c), f->FieldName())) {
                    f->FColumn = c;
                    break;
                }
            // The exception reaches Open, whose handler closes the dataset and unbinds what was
            // bound so far.
            if (f->FColumn < 0)
                throw EDatabaseError(
                    QStringLiteral("%1: el campo «%2» no está en los datos recibidos").arg(Name(), f->FieldName()));
        } else {
            f->FCalcIndex = calc++;
        }
    }
    FCalcFieldCount = calc;
}

void TDataSet::UnbindFields()
{
    // Each field leaves FFields before it is deleted, so the loop below touches only the
    // persistent ones.
    for (TField* f : FDynamicFields) {
        FFields.erase(std::remove(FFields.begin(), FFields.end(), f), FFields.end());
        f->FDataSet = nullptr;
        delete f;
    }
    FDynamicFields.clear();
    for (TField* f : FFields)
        f->FColumn = f->FCalcIndex = -1;
    FCalcFieldCount = 0;
}

// ---- data sources and the buffer window -----------------------------------------------------

void TDataSet::AddDataSource(TDataSource* ds)
{
    FDataSources.push_back(ds);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* ds)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), ds), FDataSources.end());
    UpdateBufferCount();
}

// The window is as large as the largest request among the links of all sources, and holds at least
// one record. A change of size ends by letting every link adjust its own part.
void TDataSet::UpdateBufferCount()
{
    int wanted = 1;
    for (TDataSource* ds : FDataSources)
        for (TDataLink* l : ds->FLinks)
            wanted = std::max(wanted, l->BufferCount());
    if (wanted == BufferCount())
        return;
    if (wanted > BufferCount()) {
        // Records are read at once only while browsing. In other states the new slots stay
        // unloaded until the window is filled again, so the record being edited is not disturbed.
        if (Active() && FWindowCount > 0 && FState == dsBrowse)
            GrowWindow(wanted);
        else
            FBuffers.resize(size_t(wanted));
    } else {
        // Keep the current record and the ones just before it; nothing is read again.
        const int start = std::max(0, FActiveRecord - (wanted - 1));
        // Shrinking 10 slots to 4 with the current record in slot 7 drops the first four: slots 4
        // to 7 become 0 to 3 and the current record is in slot 3.
        FBuffers.erase(FBuffers.begin(), FBuffers.begin() + start);
        FActiveRecord -= start;
        FWindowCount = std::min(std::max(0, FWindowCount - start), wanted);
        FBuffers.resize(size_t(wanted));
    }
    for (TDataSource* ds : FDataSources)
        for (TDataLink* l : ds->FLinks)
            l->AdjustWindow();
}

// Reads further records into a larger window; only the records newly read get a pass.
void TDataSet::GrowWindow(int newCount)
{
    FBuffers.resize(size_t(newCount));
    const int n = InternalRecordCount();
    // Records after the window are tried first, then those before it. With 20 records and a window
    // on 15 to 19 growing to 8 slots, 14, 13 and 12 are read at the top and FActiveRecord rises by
    // 3. At least one loaded slot is required to start from.
    while (FWindowCount < newCount) {
        const int nextRec = FBuffers[size_t(FWindowCount - 1)].RecNo + 1;
        if (nextRec < n) {
            LoadBuffer(nextRec, FBuffers[size_t(FWindowCount)]);
            ++FWindowCount;
            continue;
        }
        const int priorRec = FBuffers[0].RecNo - 1;
        if (priorRec < 0)
            break;
        // Brings the free slot behind the loaded ones to the front without copying records.
        std::rotate(FBuffers.begin(), FBuffers.begin() + FWindowCount, FBuffers.begin() + FWindowCount + 1);
        LoadBuffer(priorRec, FBuffers[0]);
        ++FWindowCount;
        ++FActiveRecord;
    }
}

void TDataSet::ClearBuffers()
{
    for (auto& b : FBuffers) {
        b.RecNo = -1;
        b.Data.clear();
        b.Calc.clear();
    }
    FWindowCount = 0;
    FActiveRecord = 0;
}

// Calculated values are computed on each load, after the data they depend on. The flag tells the
// calculation pass whether this record is to be the current one.
void TDataSet::LoadBuffer(int recNo, TRecordBuffer& buf, bool current)
{
    buf.RecNo = recNo;
    InternalLoadRecord(recNo, buf);
    buf.Calc.assign(size_t(FCalcFieldCount), Variant::Null());
    CalculateFields(buf, current);
}

// Fills the window from firstRecNo and makes activeRecNo current; every record read gets a pass.
void TDataSet::FillWindow(int firstRecNo, int activeRecNo)
{
    const int n = InternalRecordCount();
    ClearBuffers();
    if (n == 0)
        return;
    firstRecNo = std::clamp(firstRecNo, 0, n - 1);
    const int count = std::min(BufferCount(), n - firstRecNo);
    // The final position is worked out before reading, so that the pass of the right record is
    // marked as current.
    const int current = std::clamp(activeRecNo, firstRecNo, firstRecNo + count - 1);
    for (int i = 0; i < count; ++i) {
        LoadBuffer(firstRecNo + i, FBuffers[size_t(i)], firstRecNo + i == current);
        // Raised one record at a time, so the count covers only fully loaded slots if a read or a
        // calculation throws.
        FWindowCount = i + 1;
    }
    FActiveRecord = std::clamp(activeRecNo - firstRecNo, 0, FWindowCount - 1);
}

void TDataSet::ResyncAt(int recNo)
{
    const int n = InternalRecordCount();
    if (n == 0) {
        ClearBuffers();
        FBof = FEof = true;
    } else {
        recNo = std::clamp(recNo, 0, n - 1);
        int first = recNo - std::min(FActiveRecord, BufferCount() - 1);
        first = std::clamp(first, 0, std::max(0, n - BufferCount()));
        first = std::min(first, recNo);
        FillWindow(first, recNo);
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Resync() { ResyncAt(CurrentRecNo()); }

// Counts from 0, unlike RecNo. A record being inserted has the number -1 in its buffer, so its
// place is taken from FInsertAt.
int TDataSet::CurrentRecNo() const
{
    if (FWindowCount == 0)
        return -1;
    const int r = FBuffers[size_t(FActiveRecord)].RecNo;
    return r >= 0 ? r : FInsertAt;
}

const TRecordBuffer* TDataSet::ActiveBuffer() const
{
    return FWindowCount > 0 ? &FBuffers[size_t(FActiveRecord)] : nullptr;
}

TRecordBuffer* TDataSet::ActiveBuffer() { return FWindowCount > 0 ? &FBuffers[size_t(FActiveRecord)] : nullptr; }

// During a calculation pass fields must read the record being calculated, which need not be the
// active one.
const TRecordBuffer* TDataSet::ReadBuffer() const
{
    if (FState == dsCalcFields && FCalcBuffer)
        return FCalcBuffer;
    return ActiveBuffer();
}

// ---- calculation passes ---------------------------------------------------------------------

void TDataSet::CalculateFields(TRecordBuffer& buf, bool current)
{
    if (FCalcFieldCount == 0)
        return;
    ++FCalcPassCount;
    // The state is set directly instead of through SetState, which would clear FModified and
    // notify the controls on every record. The destructor of Restore puts everything back even
    // when a handler throws, and nested passes unwind in order.
    const TDataSetState saveState = FState;
    TRecordBuffer* saveBuf = FCalcBuffer;
    const bool saveCurrent = FCalcCurrent;
    FCalcBuffer = &buf;
    FState = dsCalcFields;
    FCalcCurrent = current;
    struct Restore {
        TDataSet* ds;
        TDataSetState st;
        TRecordBuffer* b;
        bool c;
        ~Restore()
        {
            ds->FState = st;
            ds->FCalcBuffer = b;
            ds->FCalcCurrent = c;
        }
    } restore{this, saveState, saveBuf, saveCurrent};

    // Starting from nulls means that a lookup skipped below shows no value left from an earlier
    // pass.
    buf.Calc.assign(size_t(FCalcFieldCount), Variant::Null());
    for (TField* f : FFields) {
        if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active())
            continue;
        const QStringList keys = f->KeyFields.split(u';', Qt::SkipEmptyParts);
        std::vector<Variant> values;
        bool anyNull = false;
        for (const QString& k : keys) {
            values.push_back(FieldByName(k.trimmed())->Value());
            anyNull = anyNull || values.back().IsNull();
        }
        // One null key part is enough to leave the lookup null without searching.
        if (anyNull || values.empty())
            continue;
        // A single key is passed bare and several as an array, the two forms that KeyValueAt
        // accepts.
        const Variant key = values.size() == 1 ? values.front() : VarArrayOf(values);
        const Variant result = f->LookupDataSet()->Lookup(f->LookupKeyFields, key, f->LookupResultField);
        buf.Calc[size_t(f->FCalcIndex)] = result.IsNull() ? result : f->Convert(result);
    }
    // Fires after the lookups, so the handler can use their results.
    Fire(OnCalcFields, this);
}

// ---- field values ---------------------------------------------------------------------------

void TDataSet::CheckEditing(TField* f) const
{
    // Stored fields can be changed only while editing or inserting. Calculated and lookup fields
    // can also be written during a calculation pass, and ReadOnly is not tested for them.
    if (f->FieldKind() == fkData) {
        if (!IsEditMode(FState))
            throw EDatabaseError(NotEditingMessage(this));
        if (f->ReadOnly())
            throw EDatabaseError(QStringLiteral("El campo «%1» no se puede modificar").arg(f->DisplayName()));
    } else if (FState != dsCalcFields && !IsEditMode(FState)) {
        throw EDatabaseError(NotEditingMessage(this));
    }
}

void TDataSet::SetFieldValue(TField* f, const Variant& v)
{
    CheckActive();
    CheckEditing(f);
    // Conversion comes before the buffer is touched, so a value that cannot be converted changes
    // nothing. Empty is stored as null.
    const Variant nv = (v.IsNull() || v.IsEmpty()) ? Variant::Null() : f->Convert(v);
    TRecordBuffer* buf = FState == dsCalcFields ? FCalcBuffer : ActiveBuffer();
    if (!buf)
        throw EDatabaseError(NotEditingMessage(this));
    Variant& slot = f->FieldKind() == fkData ? buf->Data[size_t(f->FColumn)] : buf->Calc[size_t(f->FCalcIndex)];
    if (f->OnValidate) {
        // The new value is already in place while the handler runs, so reading the field there
        // gives the value under test. If the handler throws, the old one returns and the caller
        // gets the exception.
        const Variant old = slot;
        slot = nv;
        try {
            f->OnValidate(f);
        } catch (...) {
            slot = old;
            throw;
        }
    } else {
        slot = nv;
    }
    // Values written by a calculation pass are not user changes: they neither mark the record as
    // modified nor send events.
    if (FState == dsCalcFields)
        return;
    bool recalculated = false;
    if (f->FieldKind() == fkData) {
        FModified = true;
        if (FAutoCalcFields && FCalcFieldCount > 0) {
            // Runs before the change event, so controls that react to it already find up-to-date
            // calculated values.
            CalculateFields(*buf);
            recalculated = true;
        }
    }
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(f));
    // The controls of the calculated fields show their new values; the others keep what the
    // user is typing.
    if (recalculated)
        for (TField* c : std::vector<TField*>(FFields))
            if (c->FieldKind() != fkData)
                DataEvent(deFieldChange, reinterpret_cast<intptr_t>(c));
    if (f->OnChange)
        f->OnChange(f);
}

// ---- events to the data sources -------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    // Events held back here are dropped, not queued; EnableControls makes up for them with a
    // single deDataSetChange. State changes pass through even while controls are disabled.
    if (FDisableCount > 0 && event != deUpdateState)
        return;
    for (TDataSource* ds : std::vector<TDataSource*>(FDataSources))
        ds->DataEvent(event, info);
}

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls()
{
    // Calls nest: after two DisableControls the first EnableControls sends nothing. A surplus call
    // finds the count at zero and does nothing.
    if (FDisableCount > 0 && --FDisableCount == 0)
        DataEvent(deDataSetChange, 0);
}

void TDataSet::SetState(TDataSetState s)
{
    if (FState == s)
        return;
    FState = s;
    // Each real change of state starts unmodified, so anything that must mark the record as
    // modified has to come after SetState.
    FModified = false;
    DataEvent(deUpdateState, 0);
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: no se puede realizar esta operación con el conjunto de datos cerrado")
                                 .arg(Name().isEmpty() ? QStringLiteral("Conjunto de datos") : Name()));
}

// ---- open and close -------------------------------------------------------------------------

void TDataSet::Open()
{
    if (Active())
        return;
    Fire(BeforeOpen, this);
    // Set without an event: listeners hear nothing until the first window is loaded.
    FState = dsOpening;
    try {
        InternalOpen();
        // The order matters: binding needs the column names that InternalOpen makes available, and
        // filling the window needs the number of calculated fields that binding determines.
        BindFields();
        FBof = true;
        FillWindow(0, 0);
        FEof = FWindowCount == 0;
    } catch (...) {
        // A failed open leaves the dataset as closed as before: no state, no records, no bound
        // fields.
        FState = dsInactive;
        ClearBuffers();
        try {
            InternalClose();
        } catch (...) {}  // the open's own fault is the one rethrown below
        UnbindFields();
        throw;
    }
    FState = dsInactive;
    SetState(dsBrowse);
    Fire(AfterOpen, this);
    // An empty dataset has no record to arrive at, so AfterScroll does not fire.
    if (!IsEmpty())
        Fire(AfterScroll, this);
}

// A dataset that goes away drops what was not posted; nothing may be thrown from a destructor.
void TDataSet::CloseForDestroy()
{
    if (!Active())
        return;
    // Unlike Close, this does not pass through CheckBrowseMode, so nothing is posted, and neither
    // BeforeClose nor AfterClose fires.
    FState = dsInactive;
    FModified = false;
    ClearBuffers();
    FInsertAt = -1;
    // Closing always ends closed: destructors call it, and a fault of the provider's close or of a
    // control hearing the news leaves nothing open to retry.
    try {
        InternalClose();
    } catch (...) {}
    UnbindFields();
    try {
        DataEvent(deUpdateState, 0);
    } catch (...) {}
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // A modified record is posted first and an unmodified edit is cancelled. If the post fails,
    // the exception leaves here and the dataset stays open.
    CheckBrowseMode();
    Fire(BeforeClose, this);
    FState = dsInactive;
    FModified = false;
    ClearBuffers();
    FInsertAt = -1;
    InternalClose();
    UnbindFields();
    // Sent after the buffers are cleared and the fields unbound, so a listener that reads the
    // dataset finds it closed.
    DataEvent(deUpdateState, 0);
    Fire(AfterClose, this);
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    const int cur = CurrentRecNo();
    InternalRefresh();
    // The position is kept by number, not by identity: if a row was added above, another record
    // becomes current. With no current record before, the first one is chosen.
    ResyncAt(std::max(cur, 0));
    FBof = CurrentRecNo() <= 0;
    FEof = InternalRecordCount() == 0;
}

void TDataSet::Refresh(const QString& keyColumn)
{
    CheckActive();
    CheckBrowseMode();
    // By column, not field: the key need not be one of the fields shown.
    auto column = [&] {
        for (int c = 0; c < InternalColumnCount(); ++c)
            if (InternalColumnName(c).compare(keyColumn, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    };
    const int cur = CurrentRecNo();
    const int before = keyColumn.isEmpty() ? -1 : column();
    // Must be read before InternalRefresh, while the number still refers to the old rows.
    const Variant value = before >= 0 && cur >= 0 ? InternalCellValue(cur, before) : Variant();
    InternalRefresh();
    int at = std::max(cur, 0);
    // The column is searched again because the refreshed data may have it in another place. A null
    // key is not looked for, and the position then stays by number.
    const int after = value.IsNull() ? -1 : column();
    if (after >= 0) {
        // Rows added or gone above it move the record; it keeps its line of the window.
        const int found = InternalFindRecord({after}, {value}, 0, 0);
        if (found >= 0)
            at = found;
    }
    ResyncAt(at);
    FBof = CurrentRecNo() <= 0;
    FEof = InternalRecordCount() == 0;
}

// ---- navigation -----------------------------------------------------------------------------

bool TDataSet::IsEmpty() const { return !Active() || (InternalRecordCount() == 0 && FState != dsInsert); }

int TDataSet::RecordCount() const
{
    CheckActive();
    return InternalRecordCount();
}

// Counts from 1. The result is -1 when closed, when there are no records and while a new record is
// being inserted.
int TDataSet::RecNo() const
{
    if (!Active() || FWindowCount == 0)
        return -1;
    if (FState == dsInsert)
        return -1;
    return CurrentRecNo() + 1;
}

void TDataSet::SetRecNo(int n)
{
    CheckActive();
    if (FWindowCount == 0)
        return;
    CheckBrowseMode();
    // Computed after CheckBrowseMode, since posting or cancelling can change the number of
    // records. Numbers out of range go to the nearest end: 500 among 100 records gives the last.
    const int target = std::clamp(n - 1, 0, InternalRecordCount() - 1);
    JumpTo(target);
}

// Moves to a record: inside the window nothing is read; farther away only the new window is.
int TDataSet::JumpTo(int target)
{
    const int cur = CurrentRecNo();
    if (target == cur)
        return 0;
    // A target inside the window is closer than BufferCount(), so MoveBy handles it step by step
    // and does not call back here.
    if (target >= FBuffers[0].RecNo && target <= FBuffers[size_t(FWindowCount - 1)].RecNo)
        return MoveBy(target - cur);
    Fire(BeforeScroll, this);
    // ResyncAt reads the desired line from FActiveRecord: the bottom when moving down, the top
    // when moving up. With 10 slots, going from record 5 to 50 shows 41 to 50.
    FActiveRecord = target > cur ? BufferCount() - 1 : 0;
    ResyncAt(target);
    FBof = target == 0;
    FEof = false;
    Fire(AfterScroll, this);
    return target - cur;
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    FillWindow(0, 0);
    FBof = true;
    // After moving to the first record, the end is reached only if there are no records.
    FEof = FWindowCount == 0;
    DataEvent(deDataSetChange, 0);
    Fire(AfterScroll, this);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    const int n = InternalRecordCount();
    // With 100 records and 10 slots the window starts at 90 and record 99 is current. With none,
    // FillWindow just empties the window.
    FillWindow(std::max(0, n - BufferCount()), n - 1);
    FEof = true;
    FBof = n == 0;
    DataEvent(deDataSetChange, 0);
    Fire(AfterScroll, this);
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    // Once the flag for that direction is set, moving further returns 0 and fires no scroll
    // events.
    if (distance == 0 || (distance > 0 && FEof) || (distance < 0 && FBof) || FWindowCount == 0) {
        if (FWindowCount == 0)
            FBof = FEof = true;
        return 0;
    }
    const int n = InternalRecordCount();
    // Long moves read only the window around the target instead of every record passed.
    if (std::abs(distance) > BufferCount()) {
        const int target = std::clamp(CurrentRecNo() + distance, 0, n - 1);
        if (target == CurrentRecNo()) {
            (distance > 0 ? FEof : FBof) = true;
            return 0;
        }
        const int moved = JumpTo(target);
        // The flag rises only when the move was cut short. From record 90 of 100, counted from 0,
        // a move of 20 stops at 99 after 9 steps and sets FEof; a move that lands exactly on the
        // last record does not.
        FEof = distance > 0 && target == n - 1 && moved < distance;
        FBof = distance < 0 && target == 0 && moved > distance;
        return moved;
    }
    Fire(BeforeScroll, this);
    int moved = 0, shifted = 0;
    FBof = FEof = false;
    // Records passed on the way are only read for the window; the last one read is the current.
    const int target = std::clamp(CurrentRecNo() + distance, 0, n - 1);
    // Each step tries the cheapest way first: move inside the window, then load into a free slot,
    // then give up the top record for the next one.
    while (distance > 0) {
        if (FActiveRecord < FWindowCount - 1) {
            ++FActiveRecord;
        } else {
            const int next = FBuffers[size_t(FWindowCount - 1)].RecNo + 1;
            if (next >= n) {
                // Set when a step tries to pass the last record, not on reaching it, so a loop
                // that runs until FEof still handles the last one.
                FEof = true;
                break;
            }
            if (FWindowCount < BufferCount()) {
                LoadBuffer(next, FBuffers[size_t(FWindowCount)], next == target);
                ++FWindowCount;
                ++FActiveRecord;
            } else {
                // The slot of the top record goes to the end and is reused for the record read
                // next.
                std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FWindowCount);
                LoadBuffer(next, FBuffers[size_t(FWindowCount - 1)], next == target);
                ++shifted;
            }
        }
        --distance;
        ++moved;
    }
    while (distance < 0) {
        if (FActiveRecord > 0) {
            --FActiveRecord;
        } else {
            const int prior = FBuffers[0].RecNo - 1;
            if (prior < 0) {
                FBof = true;
                break;
            }
            // A free slot lets every loaded record stay, one line lower. In a full window the
            // bottom record gives up its slot.
            if (FWindowCount < BufferCount()) {
                std::rotate(FBuffers.begin(), FBuffers.begin() + FWindowCount, FBuffers.begin() + FWindowCount + 1);
                ++FWindowCount;
            } else {
                std::rotate(FBuffers.begin(), FBuffers.begin() + FWindowCount - 1, FBuffers.begin() + FWindowCount);
            }
            LoadBuffer(prior, FBuffers[0], prior == target);
            --shifted;
        }
        ++distance;
        --moved;
    }
    // Tells the controls how many lines the contents moved. In a full window of 10 on records 0 to
    // 9, moving 3 past the last line gives 3 and shows 3 to 12; upward moves give negative
    // numbers.
    DataEvent(deDataSetScroll, shifted);
    Fire(AfterScroll, this);
    return moved;
}

// Scans the records in order from startAt and returns the first, counted from 0, in which every
// column matches, or -1. Columns and keys correspond by position, so both lists must be equally
// long.
int TDataSet::InternalFindRecord(const std::vector<int>& columns, const std::vector<Variant>& keys,
                                 TLocateOptions options, int startAt) const
{
    const int n = InternalRecordCount();
    for (int r = startAt; r < n; ++r) {
        bool all = true;
        for (size_t i = 0; i < columns.size() && all; ++i) {
            const Variant v = InternalCellValue(r, columns[i]);
            // Null matches null and nothing else, whatever the options.
            if (v.IsNull() || keys[i].IsNull()) {
                all = v.IsNull() && keys[i].IsNull();
                continue;
            }
            // Text on either side makes it a text comparison, and the options apply only there.
            // With loPartialKey the key "Ab" finds "Abc"; without it the whole text must match.
            if (VarIsStr(v) || VarIsStr(keys[i])) {
                const QString a = v.AsString(), b = keys[i].AsString();
                const auto cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
                all = (options & loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
            } else {
                all = v.AsFloat() == keys[i].AsFloat();
            }
        }
        if (all)
            return r;
    }
    return -1;
}

// Loads the record into a temporary buffer without a calculation pass, so the window and the
// current record stay as they are.
Variant TDataSet::InternalCellValue(int recNo, int col) const
{
    TRecordBuffer tmp;
    InternalLoadRecord(recNo, tmp);
    return tmp.Data[size_t(col)];
}

bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
    std::vector<int> columns;
    std::vector<Variant> keys;
    for (int i = 0; i < names.size(); ++i) {
        TField* f = FieldByName(names[i].trimmed());
        // Calculated values exist only for records loaded in the window, so they cannot be
        // searched across the dataset.
        if (f->FieldKind() != fkData)
            throw EDatabaseError(QStringLiteral("No se puede buscar por el campo calculado «%1»").arg(f->FieldName()));
        columns.push_back(f->ColumnIndex());
        keys.push_back(KeyValueAt(keyValues, i, int(names.size())));
    }
    // When nothing is found the position stays where it was, although CheckBrowseMode may already
    // have posted a pending change.
    return MoveToFound(InternalFindRecord(columns, keys, options, 0));
}

bool TDataSet::MoveToFound(int found)
{
    if (found < 0)
        return false;
    Fire(BeforeScroll, this);
    // The found record goes to the middle of the window, as a grid shows it.
    FActiveRecord = BufferCount() / 2;
    ResyncAt(found);
    FBof = FEof = false;
    Fire(AfterScroll, this);
    return true;
}

// Reads a value from another record without moving, posting or firing events, which lets a
// calculation pass of another dataset use it. Closed datasets and missing keys both give null.
Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields)
{
    if (!Active())
        return Variant::Null();
    const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
    std::vector<int> columns;
    std::vector<Variant> keys;
    for (int i = 0; i < names.size(); ++i) {
        columns.push_back(FieldByName(names[i].trimmed())->ColumnIndex());
        keys.push_back(KeyValueAt(keyValues, i, int(names.size())));
    }
    const int found = InternalFindRecord(columns, keys, 0, 0);
    if (found < 0)
        return Variant::Null();
    TField* result = FieldByName(resultFields.trimmed());
    if (result->FieldKind() != fkData)
        return Variant::Null();
    return InternalCellValue(found, result->ColumnIndex());
}

// ---- editing --------------------------------------------------------------------------------

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (IsEditMode(FState)) {
        // The controls must hand over their pending input before FModified is tested; otherwise
        // text just typed would be cancelled as an unmodified edit.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsEditMode(FState))
        throw EDatabaseError(NotEditingMessage(this));
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Insert() { BeginInsert(false); }

void TDataSet::Append() { BeginInsert(true); }

// A new record before the current one (insert) or after the last (append). The new-record handler
// runs in insert state; when it fails the insert is undone and the failure travels on.
void TDataSet::BeginInsert(bool append)
{
    CheckActive();
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("«%1» es de solo lectura").arg(Name()));
    Fire(BeforeInsert, this);
    Fire(BeforeScroll, this);
    const int n = InternalRecordCount();
    // The record to return to if the new-record handler fails, noted before the window changes.
    const int back = append ? n - 1 : CurrentRecNo();
    if (FWindowCount == 0) {
        FInsertAt = 0;
        FWindowCount = 1;
        FActiveRecord = 0;
    } else if (append) {
        // The window shows the last records with the new one after them.
        FInsertAt = n;
        // Leaves one slot free: with 100 records and 10 slots, 91 to 99 are loaded and the new
        // record takes slot 9.
        FillWindow(std::max(0, n - BufferCount() + 1), n - 1);
        // The free slot is taken if there is one. A window of a single slot is already full, so
        // the new record replaces the one shown.
        FActiveRecord = FWindowCount < BufferCount() ? FWindowCount++ : FWindowCount - 1;
    } else {
        // The new record takes the current row of the window; the rows below move down one.
        FInsertAt = std::min(CurrentRecNo(), n);
        if (FWindowCount < BufferCount())
            ++FWindowCount;
        // Moves the last slot of the window to the current line. In a full window of A, B, C, D
        // with B current, the order becomes A, D, B, C, and D's slot is reused for the new record.
        std::rotate(FBuffers.begin() + FActiveRecord, FBuffers.begin() + FWindowCount - 1,
                    FBuffers.begin() + FWindowCount);
    }
    TRecordBuffer& buf = FBuffers[size_t(FActiveRecord)];
    // The number -1 marks a record not yet stored, and the nulls below wipe out what the reused
    // slot contained.
    buf.RecNo = -1;
    buf.Data.assign(size_t(InternalColumnCount()), Variant::Null());
    buf.Calc.assign(size_t(FCalcFieldCount), Variant::Null());
    SetState(dsInsert);
    try {
        Fire(OnNewRecord, this);
    } catch (...) {
        FInsertAt = -1;
        FState = dsBrowse;
        FModified = false;
        try {
            ResyncAt(back);
            DataEvent(deUpdateState, 0);
        } catch (...) {}  // the handler's fault is the one rethrown
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes, so a new record that the user leaves
    // untouched is cancelled by CheckBrowseMode instead of posted.
    FModified = false;
    if (append)
        FEof = true;
    DataEvent(deDataSetChange, 0);
    Fire(AfterInsert, this);
    Fire(AfterScroll, this);
}

void TDataSet::Edit()
{
    if (IsEditMode(FState))
        return;
    CheckActive();
    // There is no record to edit in an empty dataset, so editing starts a new one.
    if (InternalRecordCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("«%1» es de solo lectura").arg(Name()));
    Fire(BeforeEdit, this);
    CalculateFields(*ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    Fire(AfterEdit, this);
}

void TDataSet::Post()
{
    CheckActive();
    // Throws unless a record is being edited or inserted, and otherwise collects the input still
    // held by the controls.
    UpdateRecord();
    DataEvent(deCheckBrowseMode, 0);
    // Fires before the required fields are checked, so the handler can still fill them in.
    Fire(BeforePost, this);
    for (TField* f : FFields)
        if (f->FieldKind() == fkData && f->Required() && f->IsNull())
            throw EDatabaseError(QStringLiteral("Se requiere un valor para el campo «%1»").arg(f->DisplayName()));
    const bool inserting = FState == dsInsert;
    // If storing fails, the state, the buffer and FInsertAt are untouched, so the user can correct
    // the record and post again. On success the result is the number under which the record was
    // stored, and the window is refilled around it.
    const int stored = InternalPost(*ActiveBuffer(), inserting, FInsertAt);
    FInsertAt = -1;
    SetState(dsBrowse);
    ResyncAt(stored);
    Fire(AfterPost, this);
}

void TDataSet::Cancel()
{
    if (!IsEditMode(FState))
        return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeCancel, this);
    const bool inserting = FState == dsInsert;
    // Taken before FInsertAt is reset. Cancelling an append to 5 records gives the smaller of 5
    // and 4, the last record; cancelling an insert returns to the record it was placed before.
    const int target = inserting ? std::min(FInsertAt, InternalRecordCount() - 1) : CurrentRecNo();
    FInsertAt = -1;
    InternalCancel();
    SetState(dsBrowse);
    ResyncAt(target);
    Fire(AfterCancel, this);
}

void TDataSet::Delete()
{
    CheckActive();
    // A record not yet stored only has to be dropped, so the delete events do not fire. During an
    // edit, by contrast, the stored record is deleted and its pending changes are lost.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (InternalRecordCount() == 0)
        throw EDatabaseError(QStringLiteral("No se puede borrar: «%1» no tiene registros").arg(Name()));
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("«%1» es de solo lectura").arg(Name()));
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeDelete, this);
    Fire(BeforeScroll, this);
    const int recNo = CurrentRecNo();
    InternalDelete(recNo);
    SetState(dsBrowse);
    // The record that followed takes the freed number and becomes current. After deleting the last
    // of 10, number 9 is clamped to 8, the new last one.
    ResyncAt(recNo);
    FEof = InternalRecordCount() == 0;
    Fire(AfterDelete, this);
    Fire(AfterScroll, this);
}

void TDataSet::DeleteRecords(std::vector<int> recNos)
{
    CheckActive();
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("«%1» es de solo lectura").arg(Name()));
    const int n = InternalRecordCount();
    // Takes numbers counted from 1, as RecNo gives them, and checks all of them before anything is
    // deleted, so one bad number leaves every record in place.
    for (int& r : recNos) {
        if (r < 1 || r > n)
            throw EDatabaseError(QStringLiteral("%1: no hay un registro %2").arg(Name()).arg(r));
        --r;
    }
    std::sort(recNos.begin(), recNos.end());
    // A repeated number would delete a second, unrelated record. The input 5, 2, 5 becomes 1, 4
    // after sorting and counting from 0.
    recNos.erase(std::unique(recNos.begin(), recNos.end()), recNos.end());
    if (recNos.empty())
        return;
    DataEvent(deCheckBrowseMode, 0);
    InternalDeleteRecords(recNos);
    // Moves to the place of the first deleted record. BeforeDelete and AfterDelete do not fire for
    // a group.
    ResyncAt(recNos.front());
    FBof = CurrentRecNo() <= 0;
    FEof = InternalRecordCount() == 0;
}

void TDataSet::InternalDeleteRecords(const std::vector<int>& recNos)
{
    // Goes from the highest number down, because each deletion renumbers the records after it:
    // with 1 and 4, deleting 1 first would turn 4 into 3.
    for (auto r = recNos.rbegin(); r != recNos.rend(); ++r)
        InternalDelete(*r);
}

// ---- filters --------------------------------------------------------------------------------

void TDataSet::SetFilter(const QString& f)
{
    // While the dataset is open with FFiltered on, a text that is not blank is refused and the
    // previous one stays. With FFiltered off it is just stored.
    if (FFiltered && Active() && !f.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("No se puede aplicar el filtro «%1»: el filtrado de registros no está disponible").arg(f));
    FFilter = f;
}

// This engine keeps a filter text as a setting but evaluates none; switching one on is refused
// rather than silently showing every record.
void TDataSet::SetFiltered(bool v)
{
    // A blank text selects nothing, so switching the flag on is allowed then. On refusal FFiltered
    // keeps its value.
    if (v && !FFilter.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("No se puede aplicar el filtro «%1»: el filtrado de registros no está disponible")
                .arg(FFilter));
    FFiltered = v;
}
