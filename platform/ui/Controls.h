// The control hierarchy over Qt widgets: controls, windowed controls and graphic controls.
#pragma once
#include "platform_export.h"
#include "platform/ui/Graphics.h"
#include "platform/sysutils/Classes.h"
#include <QChar>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <exception>
#include <functional>
#include <vector>

class TWinControl;
class TForm;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = int;
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TTextAlignment { taLeft, taRight, taCentre };

using TMouseEvent = std::function<void(TComponent* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
// The character typed; set it to 0 to drop the key, or to another character to replace it.
using TKeyPressEvent = std::function<void(TComponent* Sender, QChar& Key)>;
// Key is the Qt key code; set it to 0 to drop the key.
using TKeyEvent = std::function<void(TComponent* Sender, int& Key, TShiftState Shift)>;

// The boundary between Qt and our code: every slot, event override and deferred call that runs
// handlers goes through it. Qt must never see an exception, so it hands them to the application
// object (EAbort silently). Returns false when the code raised.
PLATFORM_EXPORT void HandleCurrentException() noexcept;  // only inside a catch block

template <class F> bool Guard(F&& f) noexcept
{
    try {
        f();
        return true;
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

// The application object outlives this library when the host unloads a module: every filter
// and connection the platform sets on it takes this object as parent or context, which goes
// when the library does, so Qt never calls into code that is no longer mapped.
QObject* LibraryLifetime();

// A control is a component that wraps one QWidget. The widget lives inside its parent's widget;
// its lifetime follows the component (destroying the control destroys its widget).
class PLATFORM_EXPORT TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return FWidget; }
    static TControl* FromWidget(const QWidget* w);  // the control whose widget (or client) w is
    static TControl* ControlAt(const QWidget* w);   // nearest control of w or of an ancestor

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* p);
    TForm* ParentForm() const;  // the form this control lies on, if any

    // Pixels at 96 dpi, relative to the parent's client area.
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    virtual void SetClientWidth(int v) { SetWidth(v); }
    virtual void SetClientHeight(int v) { SetHeight(v); }
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign a);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool v);
    void Show();
    void Hide() { SetVisible(false); }
    bool Showing() const;  // this and every parent visible on screen
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v);
    virtual void BringToFront();
    void SendToBack();
    void Invalidate();

    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool v);
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool v);
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& h);
    // The widget carries the component's name as its object name, so tools and tests find it.
    void SetName(const QString& name) override;
    // What assistive technology reads for the control. A label that names the control as its
    // FocusControl sets it; a hint gives it where nothing else does.
    QString AccessibleName() const;
    void SetAccessibleName(const QString& name);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    // The keys that do what the control does, shown after the hint ("Guardar (Ctrl+S, F10)").
    const QString& HintKeys() const { return FHintKeys; }
    void SetHintKeys(const QString& keys);

    // Caption and Text are one property, as on the classic controls.
    virtual QString Text() const { return FText; }
    virtual void SetText(const QString& t);
    QString Caption() const { return Text(); }
    void SetCaption(const QString& c) { SetText(c); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    virtual void Click();
    virtual void DblClick();

protected:
    TControl(TComponent* AOwner, QWidget* widget);

    // Events of the widget, already inside the boundary; true eats the event.
    virtual bool WidgetEvent(QEvent* e);
    virtual QPalette::ColorRole ColorRole() const { return QPalette::Window; }
    static void SetEnabledColor(QPalette& pal, QPalette::ColorRole role, const QColor& c);
    virtual void ApplyColor();
    virtual void ApplyFont();
    virtual void TextChanged() {}
    virtual void Resized() {}
    void SetMouseClicks(bool v) { FMouseClicks = v; }  // click on a left press and release inside
    void SetDefaultColor(TColor c, bool parentColor);
    void RegisterWidget(QWidget* w);  // an inner widget that maps to this control
    void ReleaseWidget();             // first step of every widget-owning destructor

private:
    friend class TWinControl;
    friend class TForm;
    friend class TControlFilter;
    bool FilterEvent(QObject* watched, QEvent* e);

    QPointer<QWidget> FWidget;
    std::vector<const QWidget*> FRegistered;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    bool FParentColor = true;
    bool FParentFont = true;
    bool FShowHint = false;
    bool FMouseClicks = true;
    bool FPressed = false;
    TColor FColor = clBtnFace;
    TFont FFont;
    QString FHint;
    QString FHintKeys;
    QString FText;
};

// A control that can hold others and take the input focus.
class PLATFORM_EXPORT TWinControl : public TControl {
public:
    ~TWinControl() override;

    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int i) const { return FControls.at(size_t(i)); }
    QWidget* ClientWidget() const { return FClient ? FClient.data() : Widget(); }
    bool ContainsControl(const TControl* c) const;  // c is this or lies inside this

    // Position among the siblings' tab order; setting it moves the others along, as classic.
    int TabOrder() const;
    void SetTabOrder(int n);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v);
    // Every control below this one in tab order, parent by parent, depth first.
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    TWinControl* FindNextControl(TWinControl* current, bool forward, bool checkTabStop) const;
    void SelectNext(TWinControl* current, bool forward, bool checkTabStop);

    virtual bool CanFocus() const;  // visible and enabled, with every parent up to the form
    bool Focused() const;
    // Gives the input focus to this control; raises when it or a parent is hidden or disabled.
    virtual void SetFocus();
    virtual QWidget* FocusWidget() const { return Widget(); }
    virtual bool WantTabs() const { return false; }
    virtual bool WantReturns() const { return false; }

    void SetBounds(int left, int top, int width, int height) override;
    void AlignControls();
    virtual QRect AlignRect() const;  // the part of the client area that aligned children share

    // Focus by code or by the keyboard; the reason tells the widget how it was reached.
    void FocusWith(Qt::FocusReason reason);

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // Called by the focus tracking of the form; exit may raise to keep the focus here.
    virtual void DoEnter();
    virtual void DoExit();
    // Keys in the classic order: key down, then the typed character. Returning leaves the key to
    // the widget unless the handler zeroed it.
    virtual void KeyDown(int& key, TShiftState shift);
    virtual void KeyUp(int& key, TShiftState shift);
    virtual void KeyPress(QChar& key);

protected:
    TWinControl(TComponent* AOwner, QWidget* widget);
    void SetClientWidget(QWidget* client);
    void SetAcceptsFocus(bool v);  // containers never take the focus by click
    virtual void ChildBoundsChanged() {}
    void UpdateFocusPolicy();
    bool WidgetEvent(QEvent* e) override;
    void Resized() override;

private:
    friend class TControl;
    void InsertChild(TControl* c);
    void RemoveChild(TControl* c);

    std::vector<TControl*> FControls;
    std::vector<TWinControl*> FTabList;
    QPointer<QWidget> FClient;
    int FWantedTabOrder = -1;
    bool FTabStop = false;
    bool FAcceptsFocus = true;
    bool FAligning = false;
};

// A control that never takes the focus: labels, images, speed buttons.
class PLATFORM_EXPORT TGraphicControl : public TControl {
protected:
    TGraphicControl(TComponent* AOwner, QWidget* widget);
};

PLATFORM_EXPORT TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
