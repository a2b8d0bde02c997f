// Standard controls over their Qt widgets.
#pragma once
#include "platform_export.h"
#include "platform/ui/Controls.h"
#include <QRect>

class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QGroupBox;
class QComboBox;

class PLATFORM_EXPORT TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner = nullptr);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    TTextAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TTextAlignment a);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    // The control this label names: it takes the label's text as its accessible name, and the
    // label's accelerator focuses it.
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* c);

protected:
    void TextChanged() override;
    void ApplyFont() override;

private:
    QLabel* Label() const;
    void AdjustSize();
    TComponentPtr<TWinControl> FFocusControl;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = true;
    TTextAlignment FAlignment = taLeft;
};

// A one-line edit. OnChange runs after every change of the text, typed or assigned.
class PLATFORM_EXPORT TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner = nullptr);
    QString Text() const override;
    void SetText(const QString& t) override;
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int n);  // 0: no limit
    // The most characters the edit takes: MaxLength, or what its kind of edit sets. A paste
    // longer than that keeps its first characters and tells the user so.
    virtual int TextLimit() const { return FMaxLength; }
    virtual QString TextLimitName() const { return QString(); }  // what the notice calls the edit
    QString LastCutNotice() const { return FCutNotice; }
    bool ReadOnly() const { return FReadOnly; }
    virtual void SetReadOnly(bool v);
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar c);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool v) { FAutoSelect = v; }
    TTextAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TTextAlignment a);
    bool Modified() const { return FModified; }
    void SetModified(bool v) { FModified = v; }
    void SelectAll();
    int SelStart() const;
    void SetSelStart(int n);
    int SelLength() const;
    void SetSelLength(int n);
    QString SelText() const;

    TNotifyEvent OnChange;

    QLineEdit* LineEdit() const;

protected:
    QPalette::ColorRole ColorRole() const override { return QPalette::Base; }
    virtual void Change();
    void DoEnter() override;
    void DoExit() override;
    void ApplyReadOnly(bool v);  // the widget's own state, apart from the property

private:
    friend class TLengthKeeper;
    int FMaxLength = 0;
    QString FShownText;  // before the change being made
    bool FSettingText = false;
    QString FCutNotice;
    bool FReadOnly = false;
    bool FAutoSelect = true;
    bool FModified = false;
    QChar FPasswordChar;
    TTextAlignment FAlignment = taLeft;
};

class PLATFORM_EXPORT TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner = nullptr);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int r) { FModalResult = r; }
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    // Sets the form's modal result first, then runs OnClick, so the dialog closes when the click
    // has been handled.
    void Click() override;

protected:
    void TextChanged() override;
    QPushButton* Button() const;

private:
    int FModalResult = 0;
    bool FDefault = false;
    bool FCancel = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// OnClick runs on every change of the state: the user's, and assignments from code.
class PLATFORM_EXPORT TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner = nullptr);
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState s);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool v) { FAllowGrayed = v; }

    // The user's toggle (click or space); data-aware boxes ask their data source first.
    virtual void Toggle();
    QCheckBox* CheckBox() const;

protected:
    void TextChanged() override;

private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
};

class PLATFORM_EXPORT TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner = nullptr);

protected:
    void TextChanged() override;
};

// Items in columns, one of them chosen. Its own widget draws the items, so the whole group is one
// tab stop; arrows and clicks choose.
class PLATFORM_EXPORT TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* AOwner = nullptr);
    TStringList& Items() { return FItems; }
    const TStringList& Items() const { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int i);
    int Columns() const { return FColumns; }
    void SetColumns(int n);
    // Off for a group that lies on another frame's edge (a group box's caption line): it draws
    // no frame of its own and its items sit level with that line.
    bool ShowFrame() const { return FShowFrame; }
    void SetShowFrame(bool v);

    QRect ItemRect(int i) const;  // where item i lies, in the group's coordinates
    int ItemAt(const QPoint& p) const;
    // The user picks item i (mouse or keyboard).
    void UserChoose(int i);

protected:
    void TextChanged() override;
    void ApplyColor() override;
    // May the user's choice be taken? Data-aware groups start an edit here.
    virtual bool CanModify() { return true; }
    // The selection changed; byUser tells a choice from an assignment.
    virtual void ItemIndexChanged(bool byUser);
    void SetItemIndexSilently(int i);

private:
    friend class TRadioGroupWidget;
    void ItemsChanged();
    TStringList FItems;
    int FItemIndex = -1;
    int FColumns = 1;
    bool FShowFrame = true;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class PLATFORM_EXPORT TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner = nullptr);
    TStringList& Items() { return FItems; }
    const TStringList& Items() const { return FItems; }
    int ItemIndex() const;
    void SetItemIndex(int i);
    QString Text() const override;
    void SetText(const QString& t) override;
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle s);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int n);

    TNotifyEvent OnChange;  // the user edited the text or picked an entry
    QComboBox* ComboBox() const;

protected:
    QPalette::ColorRole ColorRole() const override { return QPalette::Base; }

private:
    void ItemsChanged();
    TStringList FItems;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
    bool FSyncing = false;
};
