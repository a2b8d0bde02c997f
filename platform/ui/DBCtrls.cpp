// Data-aware edits, check boxes and radio groups: show the field, write it back on exit.
#include "platform/ui/DBCtrls.h"
#include <QKeyEvent>
#include <QLineEdit>
#include <utility>

namespace {

// A data-aware control that no label names is read out by its field's label.
void NameAfterField(TControl* c, TField* f)
{
    if (f && c->AccessibleName().isEmpty())
        c->SetAccessibleName(f->DisplayLabel());
}

}  // namespace

namespace {

// "S;Y" matches either, in any letter case, as the classic check box compares.
bool ValueMatch(const QString& values, const QString& value)
{
    const QStringList list = values.split(u';');
    for (const QString& v : list)
        if (v.compare(value, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TControl* gEditStarter = nullptr;

// Characters KeyPress sees: Esc drops the edit; backspace, Ctrl+V and Ctrl+X change the text
// as a printable character does, so they start the edit too. DEL is not printable.
constexpr char16_t kEscape = 0x1B;
constexpr char16_t kBackspace = 0x08;
constexpr char16_t kCtrlV = 0x16;
constexpr char16_t kCtrlX = 0x18;
constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kDel = 0x7F;

}  // namespace

TControl* EditStarter() { return gEditStarter; }

bool EditFrom(TDataLink& link, TControl* control)
{
    TControl* previous = std::exchange(gEditStarter, control);
    try {
        const bool editing = link.Edit();
        gEditStarter = previous;
        return editing;
    } catch (...) {
        gEditStarter = previous;
        throw;
    }
}

// ---- TDBEdit ---------------------------------------------------------------------------------

TDBEdit::TDBEdit(TComponent* AOwner) : TEdit(AOwner)
{
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] { UpdateData(); };
    FDataLink.OnEditingChange = [this] { EditingChange(); };
    EditingChange();
}

TDBEdit::~TDBEdit()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBEdit::SetDataSource(TDataSource* ds)
{
    FDataLink.SetDataSource(ds);
    EditingChange();
    DataChange();
}

void TDBEdit::SetReadOnly(bool v)
{
    TEdit::SetReadOnly(v);
    FDataLink.SetReadOnly(v);
    EditingChange();
}

// The widget takes keys only while the dataset is being edited; a key that would change the
// text asks for the edit first.
void TDBEdit::EditingChange() { ApplyReadOnly(ReadOnly() || !FDataLink.Editing()); }

void TDBEdit::ShowText(const QString& t)
{
    // Setting the same text again would drop the selection the user is typing over.
    if (t == Text())
        return;
    FLoading = true;
    try {
        TEdit::SetText(t);
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
}

void TDBEdit::DataChange()
{
    TField* f = FDataLink.Field();
    NameAfterField(this, f);
    if (!f) {
        ShowText(QString());
        return;
    }
    SetAlignment(f->Alignment() == taRightJustify ? taRight : f->Alignment() == taCenter ? taCentre : taLeft);
    ShowText(FFocused && FDataLink.CanModify() ? f->Text() : f->DisplayText());
}

int TDBEdit::TextLimit() const
{
    if (MaxLength() > 0)
        return MaxLength();
    const TField* f = FDataLink.Field();
    return f && f->DataType() == ftString ? f->Size() : 0;
}

QString TDBEdit::TextLimitName() const
{
    const TField* f = FDataLink.Field();
    return f ? f->DisplayName() : QString();
}

void TDBEdit::Change()
{
    if (!FLoading)
        FDataLink.Modified();
    TEdit::Change();
}

void TDBEdit::UpdateData()
{
    if (TField* f = FDataLink.Field())
        f->SetText(Text());
}

void TDBEdit::DoEnter()
{
    FFocused = true;
    // Text set from code while the record is being edited is pending like typed text: entering
    // the edit keeps it. Otherwise the edit shows the field's edit text.
    if (!(FDataLink.IsModified() && FDataLink.Editing()))
        FDataLink.Reset();
    TEdit::DoEnter();
}

void TDBEdit::DoExit()
{
    try {
        FDataLink.UpdateRecord();
    } catch (...) {
        SelectAll();
        throw;
    }
    FFocused = false;
    if (!FDataLink.IsModified())
        FDataLink.Reset();
    try {
        TEdit::DoExit();
    } catch (...) {
        FFocused = true;
        if (!FDataLink.IsModified())
            FDataLink.Reset();
        throw;
    }
}

void TDBEdit::KeyDown(int& key, TShiftState shift)
{
    TEdit::KeyDown(key, shift);
    const bool ctrl = shift & ssCtrl;
    if (key == Qt::Key_Delete || (key == Qt::Key_Insert && (shift & ssShift))
        || (ctrl && (key == Qt::Key_V || key == Qt::Key_X))) {
        EditFrom(FDataLink, this);
        // A rule at the start of the edit may have moved the focus away; the text shown now is
        // the field's display text, which the key must not change.
        if (!FFocused)
            key = 0;
    }
}

void TDBEdit::KeyPress(QChar& key)
{
    TEdit::KeyPress(key);
    const char16_t c = key.unicode();
    if (c == kEscape) {
        FDataLink.Reset();
        SelectAll();
        key = QChar();
    } else if (c == kBackspace || c == kCtrlV || c == kCtrlX || (c >= kFirstPrintable && c != kDel)) {
        EditFrom(FDataLink, this);
        if (!FFocused)
            key = QChar();  // as in KeyDown: the focus went elsewhere while the edit started
    }
}

// ---- TDBCheckBox -----------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(TComponent* AOwner) : TCheckBox(AOwner)
{
    FDataLink.OnDataChange = [this] {
        NameAfterField(this, FDataLink.Field());
        SetState(FieldState());
    };
    FDataLink.OnUpdateData = [this] { UpdateData(); };
}

TDBCheckBox::~TDBCheckBox()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
}

void TDBCheckBox::SetDataSource(TDataSource* ds)
{
    FDataLink.SetDataSource(ds);
    SetState(FieldState());
}

void TDBCheckBox::SetValueChecked(const QString& v)
{
    FValueChecked = v;
    if (Field())
        SetState(FieldState());
}

void TDBCheckBox::SetValueUnchecked(const QString& v)
{
    FValueUnchecked = v;
    if (Field())
        SetState(FieldState());
}

TCheckBoxState TDBCheckBox::FieldState() const
{
    TField* f = FDataLink.Field();
    if (!f)
        return cbUnchecked;
    if (f->IsNull())
        return cbGrayed;
    if (f->DataType() == ftBoolean)
        return f->AsBoolean() ? cbChecked : cbUnchecked;
    const QString text = f->Text();
    if (ValueMatch(FValueChecked, text))
        return cbChecked;
    if (ValueMatch(FValueUnchecked, text))
        return cbUnchecked;
    return cbGrayed;
}

void TDBCheckBox::Toggle()
{
    if (EditFrom(FDataLink, this)) {
        TCheckBox::Toggle();
        FDataLink.Modified();
    }
}

void TDBCheckBox::UpdateData()
{
    TField* f = FDataLink.Field();
    if (!f)
        return;
    if (State() == cbGrayed)
        f->Clear();
    else if (f->DataType() == ftBoolean)
        f->SetAsBoolean(Checked());
    else
        f->SetText((Checked() ? FValueChecked : FValueUnchecked).section(u';', 0, 0));
}

void TDBCheckBox::DoExit()
{
    FDataLink.UpdateRecord();
    TCheckBox::DoExit();
}

// ---- TDBRadioGroup ---------------------------------------------------------------------------

TDBRadioGroup::TDBRadioGroup(TComponent* AOwner) : TRadioGroup(AOwner)
{
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] { UpdateData(); };
    FValues.OnChange = [this] { DataChange(); };
}

TDBRadioGroup::~TDBRadioGroup()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FValues.OnChange = nullptr;
}

void TDBRadioGroup::SetDataSource(TDataSource* ds)
{
    FDataLink.SetDataSource(ds);
    DataChange();
}

QString TDBRadioGroup::ButtonValue(int i) const
{
    if (i < FValues.Count() && !FValues[i].isEmpty())
        return FValues[i];
    return i < Items().Count() ? Items()[i] : QString();
}

void TDBRadioGroup::SetValue(const QString& v)
{
    const bool changed = FValue != v;
    FValue = v;
    int index = -1;
    for (int i = 0; i < Items().Count(); ++i)
        if (ButtonValue(i) == v) {
            index = i;
            break;
        }
    FInSetValue = true;
    try {
        SetItemIndex(index);
    } catch (...) {
        FInSetValue = false;
        throw;
    }
    FInSetValue = false;
    if (changed && OnChange)
        OnChange(this);
}

void TDBRadioGroup::DataChange()
{
    TField* f = FDataLink.Field();
    NameAfterField(this, f);
    SetValue(f ? f->Text() : QString());
}

bool TDBRadioGroup::CanModify() { return EditFrom(FDataLink, this); }

void TDBRadioGroup::ItemIndexChanged(bool byUser)
{
    if (!byUser || FInSetValue)
        return;
    const QString before = FValue;
    if (ItemIndex() >= 0)
        FValue = ButtonValue(ItemIndex());
    if (FDataLink.Editing())
        FDataLink.Modified();
    Click();
    if (FValue != before && OnChange)
        OnChange(this);
}

void TDBRadioGroup::UpdateData()
{
    if (TField* f = FDataLink.Field())
        f->SetText(FValue);
}

void TDBRadioGroup::DoExit()
{
    FDataLink.UpdateRecord();
    TRadioGroup::DoExit();
}
