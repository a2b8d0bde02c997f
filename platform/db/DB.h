// The dataset model: datasets, fields, data sources and data links, with their states and events.
#pragma once
#include "platform_export.h"
#include "platform/db/DataPacket.h"
#include "platform/db/FieldTypes.h"
#include "platform/sysutils/Classes.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/variants/Variant.h"
#include <functional>
#include <vector>

// Sets up the model that stands between stored records and the controls that show them. A concrete
// dataset supplies its records through the Internal methods, while the base class keeps a window
// of record buffers, a state, and the navigation and editing calls. Fields hold settings and slot
// numbers but no value, so what they read depends on the dataset's buffers. Changes travel
// outwards as data events from a dataset to its data sources and on to their links, whose virtual
// hooks let a control react. Sources and links are registered as plain pointers, so an object has
// to be unregistered before it goes away.
class TDataSet;
class TDataSource;
class TDataLink;
class TField;

// Active tests for anything but dsInactive, so a dataset in dsOpening already counts as active.
// Code that needs to know whether records can be browsed or edited has to look at the state
// itself.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsOpening };
// An event travels with one intptr_t, wide enough for either a pointer or a number. What it
// carries depends on the event, so sender and receiver have to agree on it for each value here.
enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    deFocusControl,
    dePropertyChange,  // a field's display settings changed: redraw, keep what is being typed
};
// The kind decides which half of TRecordBuffer holds the value: Data for fkData, Calc for the
// other two.
enum TFieldKind { fkData, fkCalculated, fkLookup };
// The values are single bits, so options combine with a bitwise or: 1 | 2 gives 3, a partial match
// that ignores case. A further option would have to take the next free bit, 4.
enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, QString& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const QString& Text)>;

PLATFORM_EXPORT bool IsEditMode(TDataSetState s);

// One record buffer of the dataset's window: the stored values of every column and the values of
// the calculated and lookup fields, which exist only here.
struct TRecordBuffer {
    int RecNo = -1;             // index in the dataset's records; -1 for a record being inserted
    std::vector<Variant> Data;  // per column of the data
    // Indexed by a field's CalcIndex, not its ColumnIndex. The two numberings are independent, so
    // column 3 of the data and calculated slot 3 belong to different fields.
    std::vector<Variant> Calc;  // per calculated or lookup field
};

// ---------------------------------------------------------------------------------------------
// Fields

class PLATFORM_EXPORT TField : public TComponent {
public:
    explicit TField(TComponent* AOwner = nullptr);
    ~TField() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ds);

    const QString& FieldName() const { return FFieldName; }
    // Only the name changes here. FColumn keeps its number, so a field that is already bound goes
    // on pointing at the column it was bound to.
    void SetFieldName(const QString& n) { FFieldName = n; }
    // An empty label means none was set, and the field name shows instead. Setting an empty label
    // therefore brings the name back.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& l) { FDisplayLabel = l; }
    QString DisplayName() const { return DisplayLabel(); }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind k) { FFieldKind = k; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    virtual void SetSize(int s) { FSize = s; }
    int Index() const;
    // True for fkCalculated alone. A lookup field answers false although its value also lives in
    // the calculated slots, so code that means both kinds has to ask Lookup as well.
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    bool Required() const { return FRequired; }
    void SetRequired(bool v) { FRequired = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    int DisplayWidth() const;
    void SetDisplayWidth(int w) { FDisplayWidth = w; }
    virtual TAlignment Alignment() const { return taLeftJustify; }
    bool CanModify() const;

    // Lookup settings: the key fields of this dataset, looked up in LookupDataSet.
    QString KeyFields, LookupKeyFields, LookupResultField;
    // The dataset in which the key is looked up, as opposed to DataSet, which the field belongs
    // to. KeyFields names fields of the latter, LookupKeyFields and LookupResultField fields of
    // the former.
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* ds);

    // Values of the current record.
    bool IsNull() const;
    void Clear();
    QString AsString() const;
    void SetAsString(const QString& v);
    int AsInteger() const;
    void SetAsInteger(int v);
    double AsFloat() const;
    void SetAsFloat(double v);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    // Another name for Value, and SetAsVariant for SetValue, so both pairs follow the same path
    // and a change to one reaches the other.
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant& v) { SetValue(v); }
    Variant Value() const;
    void SetValue(const Variant& v);
    Variant OldValue() const;

    QString Text() const;  // what an edit shows and takes
    void SetText(const QString& t);
    QString DisplayText() const;                                                // display format applied
    // Formats a value handed in from outside, so a caller can show a value that is not in the
    // current record, such as one side of an update conflict, just as the field would show it.
    QString DisplayTextOf(const Variant& v) const { return GetText(v, true); }  // any value, as shown

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // The column of the data the value lives in; -1 for a calculated field.
    int ColumnIndex() const { return FColumn; }

protected:
    // Converts a value to what the field stores; a value it cannot take raises and leaves it unchanged.
    virtual Variant Convert(const Variant& v) const;
    virtual QString GetAsString(const Variant& v) const;
    virtual void SetFromString(const QString& s);
    // What a person typed into an edit or a grid cell; by default what AsString takes.
    virtual void SetFromText(const QString& s) { SetFromString(s); }
    virtual QString GetText(const Variant& v, bool displayText) const;
    [[noreturn]] void ConvertError(const QString& text, const QString& what) const;
    void SetDataType(TFieldType t) { FDataType = t; }

private:
    // FColumn and FCalcIndex have no setters. The dataset writes them through this friendship when
    // it binds its fields to columns and slots.
    friend class TDataSet;
    // Hands out a reference and not a copy, so the result should not be kept across a move, post
    // or refresh that may refill the record buffers.
    const Variant& RawValue() const;
    TDataSet* FDataSet = nullptr;
    TComponentPtr<TDataSet> FLookupDataSet;
    QString FFieldName;
    QString FDisplayLabel;
    TFieldKind FFieldKind = fkData;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FDisplayWidth = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    int FColumn = -1;
    int FCalcIndex = -1;
};

class PLATFORM_EXPORT TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner = nullptr);
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool v) { FFixedChar = v; }

protected:
    Variant Convert(const Variant& v) const override;
    QString GetAsString(const Variant& v) const override;

private:
    bool FFixedChar = false;
};

// Adds the two formats and right alignment shared by numbers. The inherited constructor leaves the
// data type at ftUnknown, so a concrete class below this one has to set it.
class PLATFORM_EXPORT TNumericField : public TField {
public:
    using TField::TField;
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& f);
    const QString& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const QString& f);
    TAlignment Alignment() const override { return taRightJustify; }

protected:
    void SetFromString(const QString& s) override;

private:
    QString FDisplayFormat;
    QString FEditFormat;
};

class PLATFORM_EXPORT TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* AOwner = nullptr);
    qint64 MinValue() const { return FMin; }
    qint64 MaxValue() const { return FMax; }

protected:
    Variant Convert(const Variant& v) const override;
    QString GetText(const Variant& v, bool displayText) const override;
    void SetFromString(const QString& s) override;
    // Takes both ends together so a derived class can narrow or widen the range in its
    // constructor. It stores them as given, so lo must not exceed hi, and values already stored
    // are not looked at again.
    void SetRange(qint64 lo, qint64 hi)
    {
        FMin = lo;
        FMax = hi;
    }

private:
    // Held as qint64 so that one pair serves the small, normal and large integer classes. There is
    // no initialiser here, so a constructor has to set both before they are read.
    qint64 FMin, FMax;
};

class PLATFORM_EXPORT TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner = nullptr);
};

class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* AOwner = nullptr);
};

class PLATFORM_EXPORT TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* AOwner = nullptr);
    int Precision() const { return FPrecision; }
    void SetPrecision(int p) { FPrecision = p; }

protected:
    Variant Convert(const Variant& v) const override;
    QString GetText(const Variant& v, bool displayText) const override;
    void SetFromText(const QString& s) override;

private:
    int FPrecision = 15;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner = nullptr);

protected:
    Variant Convert(const Variant& v) const override;
    QString GetAsString(const Variant& v) const override;
    void SetFromString(const QString& s) override;
};

class PLATFORM_EXPORT TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner = nullptr);
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& f);

protected:
    Variant Convert(const Variant& v) const override;
    QString GetText(const Variant& v, bool displayText) const override;
    QString GetAsString(const Variant& v) const override;
    void SetFromString(const QString& s) override;

private:
    QString FDisplayFormat;
};

// Works on bytes where the other fields work on text or numbers. Row packets hand such a column
// over as a QByteArray, with its length kept exactly, odd lengths included.
class PLATFORM_EXPORT TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner = nullptr);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& b);

protected:
    Variant Convert(const Variant& v) const override;
    QString GetAsString(const Variant& v) const override;
    QString GetText(const Variant& v, bool displayText) const override;
};

// A company picture and the like: bytes of an image file (PNG, JPEG, BMP).
class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner = nullptr);
};

// Shares the blob base but overrides all three conversions, because a memo column is packed as
// UTF-16 text and arrives as a QString, not as bytes.
class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner = nullptr);

protected:
    Variant Convert(const Variant& v) const override;
    QString GetAsString(const Variant& v) const override;
    QString GetText(const Variant& v, bool displayText) const override;
};

// Creates the field class that fits a column type (the dataset's dynamic fields).
TField* CreateFieldForType(TFieldType type, int size, TComponent* owner);

// Describes a column before any field object exists for it. TClientDataSet collects these to
// create an empty dataset.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
};

// ---------------------------------------------------------------------------------------------
// Data links and data sources

class PLATFORM_EXPORT TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    // A data source keeps the address of each of its links. A copy would carry the source's
    // pointer without being in the source's list, so copying and assigning are ruled out.
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);

    // The window of records this link shows, and its current record in that window.
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int n);
    int ActiveRecord() const;
    void SetActiveRecord(int i);  // makes buffer i of this link the dataset's active buffer
    int RecordCount() const;

    bool Edit();  // asks the data source to edit; true when editing afterwards
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    // A null field stands for the whole record. Through the defaults here, dataset, scroll, layout
    // and property changes all end in RecordChanged(nullptr), so a link that overrides only
    // RecordChanged hears of them but must accept null.
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    // The default drops the distance and treats a scroll as a full change. An override can use it
    // to shift what is already drawn.
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void UpdateData() {}
    virtual void FocusControl(TField* /*field*/) {}
    virtual void PropertyChanged(TField* /*field*/) { DataSetChanged(); }

private:
    // The source and the dataset drive a link through its private members: they pass events in and
    // keep its active, editing and window values current. Derived links see only the protected
    // hooks.
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void AdjustWindow();
    TDataSource* FDataSource = nullptr;
    // One buffer is enough for a link that shows a single record, such as an edit. A grid asks for
    // more through SetBufferCount.
    int FBufferCount = 1;
    int FFirstRecord = 0;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// A link to one field by name, as data-aware edits use it.
class PLATFORM_EXPORT TFieldDataLink : public TDataLink {
public:
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& n);
    TField* Field() const { return FField; }
    bool CanModify() const;
    bool IsModified() const { return FModified; }
    // Sets the flag, and IsModified reads it. TDataSet uses the same name the other way round,
    // where Modified is the question.
    void Modified() { FModified = true; }
    void Reset();

    std::function<void()> OnDataChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnEditingChange;
    std::function<void()> OnActiveChange;
    std::function<void()> OnFocusControl;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    void FocusControl(TField* field) override;
    void PropertyChanged(TField* field) override;

private:
    void UpdateField();
    QString FFieldName;
    // A pointer found from FFieldName. The name is what lasts: the field object can be replaced
    // when the dataset's fields change, and the pointer must then be looked up again.
    TField* FField = nullptr;
    bool FModified = false;
};

class PLATFORM_EXPORT TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ds);
    TDataSetState State() const;
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool v) { FAutoEdit = v; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    void Edit();  // starts an edit when AutoEdit allows it and the dataset is browsing

    std::function<void(TDataSource* Sender, TField* Field)> OnDataChange;
    std::function<void(TDataSource* Sender)> OnStateChange;
    std::function<void(TDataSource* Sender)> OnUpdateData;

    const std::vector<TDataLink*>& DataLinks() const { return FLinks; }

protected:
    // FDataSet and the entries of FLinks are plain pointers that do not clear themselves. This is
    // where the source learns about other components coming and going, so it can let go of its
    // dataset.
    void Notification(TComponent* c, TOperation op) override;

private:
    friend class TDataLink;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FLinks;
    TDataSetState FState = dsInactive;
    bool FAutoEdit = true;
    bool FEnabled = true;
};

// ---------------------------------------------------------------------------------------------
// The dataset: states, events, the buffer window and calculation passes

class PLATFORM_EXPORT TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* AOwner = nullptr);
    ~TDataSet() override;

    // Opening and closing
    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    TDataSetState State() const { return FState; }

    // Navigation
    void First();
    void Last();
    // MoveBy's result is dropped, so a caller sees that it ran past the last record only by asking
    // Eof afterwards, and likewise Bof after Prior.
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const;
    // Not the same number as CurrentRecNo or TRecordBuffer::RecNo, which are stored indexes
    // starting at 0. Mixing them puts the caller one record off.
    int RecNo() const;  // 1-based; -1 when there is no current record
    void SetRecNo(int n);
    int RecordCount() const;
    bool Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options);
    Variant Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields);

    // Editing
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Deletes the records at recNos (from 1, in the dataset's order, repeats counted once) as
    // Delete would one by one, in one pass over the records; the record after the first one
    // deleted becomes current. No per-record events.
    void DeleteRecords(std::vector<int> recNos);
    void CheckBrowseMode();
    void UpdateRecord();
    void Refresh();
    // The same, keeping current the record whose keyColumn holds the same value, on the same
    // line of the window where it can.
    void Refresh(const QString& keyColumn);
    bool Modified() const { return FModified; }
    bool CanModify() const { return Active() && !FReadOnly; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }

    // Fields
    const std::vector<TField*>& Fields() const { return FFields; }
    int FieldCount() const { return int(FFields.size()); }
    TField* FindField(const QString& name) const;
    TField* FieldByName(const QString& name) const;  // missing: EDatabaseError naming it
    const std::vector<TFieldDef>& FieldDefs() const { return FFieldDefs; }

    // Settings
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool v) { FAutoCalcFields = v; }
    const QString& Filter() const { return FFilter; }
    void SetFilter(const QString& f);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool v);
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeScroll, AfterScroll, OnCalcFields;

    // The buffer window, as data links see it.
    int BufferCount() const { return int(FBuffers.size()); }
    int ActiveRecord() const { return FActiveRecord; }
    const TRecordBuffer* ActiveBuffer() const;
    TRecordBuffer* ActiveBuffer();
    int CalcPassCount() const { return FCalcPassCount; }  // passes since creation, for tuning
    // In a calculation pass: whether its record is the current one (or becomes it when the move
    // that reads it ends), not another row read into the window for a grid.
    bool CalculatingCurrentRecord() const { return FState == dsCalcFields && FCalcCurrent; }
    void DataEvent(TDataEvent event, intptr_t info);  // tells every data source and link

protected:
    // What a concrete dataset supplies.
    virtual void InternalOpen() = 0;  // loads the data and the column list
    virtual void InternalClose() = 0;
    virtual int InternalRecordCount() const = 0;
    virtual void InternalLoadRecord(int recNo, TRecordBuffer& buf) const = 0;
    virtual int InternalPost(const TRecordBuffer& buf, bool inserting, int insertAt) = 0;  // stored index
    virtual void InternalDelete(int recNo) = 0;
    // The stored indexes, ascending and distinct; by default one InternalDelete each, from the last.
    virtual void InternalDeleteRecords(const std::vector<int>& recNos);
    virtual void InternalRefresh() = 0;
    virtual int InternalColumnCount() const = 0;
    virtual QString InternalColumnName(int col) const = 0;
    virtual int InternalFindRecord(const std::vector<int>& columns, const std::vector<Variant>& keys,
                                   TLocateOptions options, int startAt) const;
    virtual Variant InternalCellValue(int recNo, int col) const;
    // A text cell's characters where the dataset keeps them, valid until its records change;
    // false when it keeps none to lend (InternalCellValue then). null tells a cell without value.
    virtual bool InternalCellText(int /*recNo*/, int /*col*/, QStringView& /*out*/, bool& /*null*/) const
    {
        return false;
    }
    virtual void InternalCancel() {}
    void SetFieldDefs(std::vector<TFieldDef> defs) { FFieldDefs = std::move(defs); }
    bool HasPersistentFields() const;
    void CloseForDestroy();  // concrete datasets call it from their destructor

    void Resync();
    void ResyncAt(int recNo);  // the window again around the record stored at recNo
    int CurrentRecNo() const;  // stored index of the active record, -1 when none

private:
    friend class TField;
    friend class TDataLink;
    friend class TDataSource;
    friend class TOrderedIndex;
    bool MoveToFound(int found);  // Locate's move to a found record (stored index), or false

    void AddField(TField* f);
    void RemoveField(TField* f);
    void AddDataSource(TDataSource* ds);
    void RemoveDataSource(TDataSource* ds);
    void UpdateBufferCount();
    void BindFields();
    void UnbindFields();
    void SetState(TDataSetState s);
    void CheckActive() const;
    void CheckEditing(TField* f) const;
    void ClearBuffers();
    void FillWindow(int firstRecNo, int activeRecNo);
    void LoadBuffer(int recNo, TRecordBuffer& buf, bool current = false);
    void CalculateFields(TRecordBuffer& buf, bool current);
    void CalculateFields(TRecordBuffer& buf) { CalculateFields(buf, &buf == ActiveBuffer()); }
    void SetFieldValue(TField* f, const Variant& v);
    const TRecordBuffer* ReadBuffer() const;
    int JumpTo(int target);
    void BeginInsert(bool append);
    void GrowWindow(int newCount);
    static void Fire(const TDataSetNotifyEvent& e, TDataSet* ds)
    {
        if (e)
            e(ds);
    }

    std::vector<TField*> FFields;
    std::vector<TField*> FDynamicFields;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<TDataSource*> FDataSources;
    std::vector<TRecordBuffer> FBuffers;
    TRecordBuffer* FCalcBuffer = nullptr;
    int FWindowCount = 0;   // valid buffers in the window
    int FActiveRecord = 0;  // index of the current record in the window
    int FInsertAt = -1;     // stored index before which an inserted record goes
    int FCalcFieldCount = 0;
    int FCalcPassCount = 0;
    TDataSetState FState = dsInactive;
    bool FBof = true;
    bool FEof = true;
    bool FModified = false;
    bool FCalcCurrent = false;
    bool FReadOnly = false;
    bool FAutoCalcFields = true;
    bool FFiltered = false;
    // A count and not a flag, so nested calls can overlap: controls stay disabled as long as it is
    // above zero.
    int FDisableCount = 0;
    QString FFilter;
};
