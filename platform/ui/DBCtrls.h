// Data-aware controls: edit, check box and radio group bound to a field.
#pragma once
#include "platform_export.h"
#include "platform/ui/StdCtrls.h"
#include "platform/db/DB.h"

// The control whose user input (a key typed or pasted, a value picked) is starting an edit of its
// dataset right now; null while an edit starts from anywhere else. A rule that runs at the start
// of an edit reads it to leave the focus where the user is working.
PLATFORM_EXPORT TControl* EditStarter();
// Asks the link to start an edit on behalf of control; true when the dataset is being edited.
PLATFORM_EXPORT bool EditFrom(TDataLink& link, TControl* control);

// An edit over one field of a data source. It shows the field's display text, and its edit text
// while it has the focus; typing starts an edit of the dataset; the typed (or assigned) text stays
// pending until the record is updated, on leaving the edit or before a post. A text that the
// field refuses raises there, and the focus stays in the edit.
class PLATFORM_EXPORT TDBEdit : public TEdit {
public:
    explicit TDBEdit(TComponent* AOwner = nullptr);
    ~TDBEdit() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* ds);
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    void SetReadOnly(bool v) override;
    TFieldDataLink& DataLink() { return FDataLink; }

    void DoEnter() override;
    void DoExit() override;
    void KeyDown(int& key, TShiftState shift) override;
    void KeyPress(QChar& key) override;
    // MaxLength, or else the size of a text field.
    int TextLimit() const override;
    QString TextLimitName() const override;

protected:
    void Change() override;

private:
    void DataChange();
    void UpdateData();
    void EditingChange();
    void ShowText(const QString& t);

    TFieldDataLink FDataLink;
    bool FFocused = false;
    bool FLoading = false;
};

// A check box over one field: ticked when the field holds one of ValueChecked, clear for one of
// ValueUnchecked (';' separates several), grayed for anything else. Its click runs on every change
// of its state: the user's toggle, the shown record, and assignments from code.
class PLATFORM_EXPORT TDBCheckBox : public TCheckBox {
public:
    explicit TDBCheckBox(TComponent* AOwner = nullptr);
    ~TDBCheckBox() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* ds);
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    const QString& ValueChecked() const { return FValueChecked; }
    void SetValueChecked(const QString& v);
    const QString& ValueUnchecked() const { return FValueUnchecked; }
    void SetValueUnchecked(const QString& v);
    bool ReadOnly() const { return FDataLink.ReadOnly(); }
    void SetReadOnly(bool v) { FDataLink.SetReadOnly(v); }

    void Toggle() override;
    void DoExit() override;

private:
    TCheckBoxState FieldState() const;
    void UpdateData();

    TFieldDataLink FDataLink;
    QString FValueChecked = QStringLiteral("True");
    QString FValueUnchecked = QStringLiteral("False");
};

// A radio group over one field: item i stands for Values[i] (or the item's own text when Values
// has no line i). A value outside them selects nothing (ItemIndex -1). The user's choice first
// asks the data source to edit; only that choice runs the click, not the field showing another
// value.
class PLATFORM_EXPORT TDBRadioGroup : public TRadioGroup {
public:
    explicit TDBRadioGroup(TComponent* AOwner = nullptr);
    ~TDBRadioGroup() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* ds);
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    TStringList& Values() { return FValues; }
    const TStringList& Values() const { return FValues; }
    const QString& Value() const { return FValue; }
    bool ReadOnly() const { return FDataLink.ReadOnly(); }
    void SetReadOnly(bool v) { FDataLink.SetReadOnly(v); }

    void DoExit() override;

    // The value changed: the user's choice (after its click) or the group following its field.
    TNotifyEvent OnChange;

protected:
    bool CanModify() override;
    void ItemIndexChanged(bool byUser) override;

private:
    QString ButtonValue(int i) const;
    void SetValue(const QString& v);
    void DataChange();
    void UpdateData();

    TFieldDataLink FDataLink;
    TStringList FValues;
    QString FValue;
    bool FInSetValue = false;
};
