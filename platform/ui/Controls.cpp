// Controls over Qt widgets: bounds, parent, font, colour, events, focus and accessible names.
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

// ---- the boundary ----------------------------------------------------------------------------

void HandleCurrentException() noexcept { Application->HandleException(std::current_exception()); }

// ---- widget registry -------------------------------------------------------------------------

namespace {

// Maps a Qt widget to the control it belongs to; a control may have several entries, such as its
// main and its client widget. There is no locking, so it belongs to the GUI thread.
QHash<const QWidget*, TControl*>& Registry()
{
    static QHash<const QWidget*, TControl*> map;
    return map;
}

// Climbs from the widget to the nearest registered control, then through control parents past
// graphic controls, which cannot hold the focus. The cast is valid because the loop stops at null
// or at a TWinControl.
TWinControl* NearestWinControl(const QWidget* w)
{
    TControl* c = TControl::ControlAt(w);
    while (c && !dynamic_cast<TWinControl*>(c))
        c = c->Parent();
    return static_cast<TWinControl*>(c);
}

TForm* FormOf(TWinControl* c)
{
    if (!c)
        return nullptr;
    if (auto* f = dynamic_cast<TForm*>(c))
        return f;
    return c->ParentForm();
}

// One watcher for the whole process: focus moves between controls of a form, and the keys that
// the classic platform handles before the control sees them (Tab, Enter, Esc, key preview).
class TFocusWatcher : public QObject {
public:
    explicit TFocusWatcher(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // The reason is taken and reset even when no widget gets the focus, so it cannot stick
            // to a later, unrelated move.
            const Qt::FocusReason reason = std::exchange(FReason, Qt::OtherFocusReason);
            if (!now)
                return;  // the application lost the focus: nobody exits
            Guard([&] {
                TWinControl* c = NearestWinControl(now);
                if (TForm* f = FormOf(c))
                    f->FocusChanged(c, reason);
            });
        });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        // Qt tells why the focus moves only in its focus events, sent just before focusChanged.
        if (t == QEvent::FocusIn) {
            FReason = static_cast<QFocusEvent*>(e)->reason();
            return false;
        }
        if (t == QEvent::ShortcutOverride)
            return MenuKey(watched, static_cast<QKeyEvent*>(e));
        // A replayed key has already been through the handlers, so it goes straight to the widget.
        if ((t != QEvent::KeyPress && t != QEvent::KeyRelease) || FReplaying)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // Key events travel up the parents when a widget ignores them: act on the first delivery.
        if (!w || w != QApplication::focusWidget())
            return false;
        TWinControl* c = NearestWinControl(w);
        TForm* f = FormOf(c);
        if (!f)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        bool eat = false;
        const bool ok = Guard([&] { eat = t == QEvent::KeyPress ? KeyPress(w, ke, c, f) : KeyRelease(ke, c, f); });
        // A key whose handler failed is eaten too, so the widget does not act on a key that was
        // only half handled.
        return eat || !ok;
    }

private:
    // A key of the form's menu is the form's even where the focused widget would claim it (an
    // edit claims Ctrl+Supr): kept from the widget, Qt runs the menu command.
    static bool MenuKey(QObject* watched, QKeyEvent* ke)
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w != QApplication::focusWidget())
            return false;
        TForm* f = FormOf(NearestWinControl(w));
        return f && f->IsShortCut(QKeySequence(ke->keyCombination()));
    }

    // Runs one key press through its stages: KeyDown of the form when it previews keys, KeyDown of
    // the control, the form's dialog keys, then KeyPress of form and control with the typed
    // character. A handler eats the key by setting it to 0, or the character to null. True keeps
    // the event from the widget.
    bool KeyPress(QWidget* w, QKeyEvent* ke, TWinControl* c, TForm* f)
    {
        int key = ke->key();
        const TShiftState shift = ShiftStateFromQt(ke->modifiers());
        QPointer<QWidget> guard(w);
        if (f->KeyPreview() && c != f)
            f->KeyDown(key, shift);
        if (key != 0 && c)
            c->KeyDown(key, shift);
        // The guard is null when a handler has destroyed the widget; the event is then eaten,
        // since nothing is left to receive it.
        if (key == 0 || !guard)
            return true;
        if (f->DialogKey(c, key, shift))
            return true;
        const QString text = ke->text();
        // Keys without text, such as arrows and function keys, have no character stage and go on
        // to the widget.
        if (text.isEmpty() || !guard)
            return false;
        QChar ch = text[0];
        // Ctrl with a letter types its control character, as on the classic platform, however the
        // event spells it: a command key never counts as typing.
        if ((ke->modifiers() & Qt::ControlModifier) && !(ke->modifiers() & Qt::AltModifier) && ch.unicode() < 128
            && ch.isLetter())
            ch = QChar(ch.toUpper().unicode() & 0x1f);
        // Taken after the Ctrl mapping, so that only a change made by a handler counts as a
        // replacement below.
        const QChar typed = ch;
        if (f->KeyPreview() && c != f)
            f->KeyPress(ch);
        if (!ch.isNull() && c && guard)
            c->KeyPress(ch);
        if (ch.isNull() || !guard)
            return true;
        if (ch != typed) {
            // A handler put another character in place of the typed one, for example a comma for a
            // point. The widget gets a new event with that text, and the original is eaten so that
            // both are not typed.
            QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(ch));
            FReplaying = true;
            QCoreApplication::sendEvent(w, &replaced);
            FReplaying = false;
            return true;
        }
        return false;
    }

    // Same order as for a press, form first and then control, but a release has neither a dialog
    // key nor a character stage.
    bool KeyRelease(QKeyEvent* ke, TWinControl* c, TForm* f)
    {
        int key = ke->key();
        const TShiftState shift = ShiftStateFromQt(ke->modifiers());
        if (f->KeyPreview() && c != f)
            f->KeyUp(key, shift);
        if (key != 0 && c)
            c->KeyUp(key, shift);
        return key == 0;
    }

    bool FReplaying = false;
    Qt::FocusReason FReason = Qt::OtherFocusReason;
};

// Called by each TControl constructor. Nothing is made before the application object exists, and
// the QPointer lets a new watcher be made if the old one was destroyed.
void EnsureWatcher()
{
    static QPointer<TFocusWatcher> watcher;
    if (!watcher && qApp)
        watcher = new TFocusWatcher(LibraryLifetime());
}

// Destroyed when the library is unloaded, or at exit after the application object.
struct TLibraryLifetime {
    // A QPointer, so deleting it in the destructor does nothing if the object is already gone.
    QPointer<QObject> Object;
    ~TLibraryLifetime() { delete Object.data(); }
} gLibraryLifetime;

}  // namespace

// Parent for objects that must live as long as the library, such as the focus watcher. Made on
// first use.
QObject* LibraryLifetime()
{
    if (!gLibraryLifetime.Object)
        gLibraryLifetime.Object = new QObject;
    return gLibraryLifetime.Object;
}

// Passes a widget's events to its control, inside Guard so that an exception does not travel
// through Qt's event loop. It is a child of the widget and is deleted with it.
class TControlFilter : public QObject {
public:
    TControlFilter(TControl* c, QWidget* w) : QObject(w), FControl(c) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The registry is asked before FControl is touched: ReleaseWidget removes the entries
        // first, so events sent while the widget is being deleted do not reach a control that is
        // being destroyed.
        if (Registry().value(static_cast<QWidget*>(watched)) != FControl)
            return false;
        bool eat = false;
        Guard([&] { eat = FControl->FilterEvent(watched, e); });
        return eat;
    }

private:
    TControl* FControl;
};

// Builds the set of flags from modifiers and mouse buttons together; several may be on at once.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner, QWidget* widget) : TComponent(AOwner), FWidget(widget)
{
    EnsureWatcher();
    RegisterWidget(widget);
    widget->installEventFilter(new TControlFilter(this, widget));
    // Any change to the control's own font stops it from following the parent's and applies it to
    // the widget at once.
    FFont.OnChange = [this] {
        FParentFont = false;
        ApplyFont();
    };
}

TControl::~TControl() { ReleaseWidget(); }

void TControl::RegisterWidget(QWidget* w)
{
    Registry().insert(w, this);
    FRegistered.push_back(w);
    // Qt may delete the widget before the control, for instance with its parent widget. Without
    // this the entry would stay, and a new widget at the same address would be taken for this
    // control's.
    QObject::connect(w, &QObject::destroyed, [w] { Registry().remove(w); });
}

// Undoes registration, parent link and widget, in that order. It runs twice for a TWinControl,
// from its destructor and from TControl's; the second run finds everything empty and does nothing.
void TControl::ReleaseWidget()
{
    for (const QWidget* w : FRegistered)
        if (Registry().value(w) == this)
            Registry().remove(w);
    FRegistered.clear();
    if (FParent) {
        FParent->RemoveChild(this);
        FParent = nullptr;
    }
    if (FWidget) {
        // The pointer is cleared before the delete, so code that runs during it sees a control
        // without a widget.
        QWidget* w = FWidget;
        FWidget = nullptr;
        delete w;
    }
}

TControl* TControl::FromWidget(const QWidget* w) { return Registry().value(w, nullptr); }

// Goes up the Qt parents, so an inner widget that was never registered, such as a view's viewport,
// still leads to its control.
TControl* TControl::ControlAt(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (TControl* c = FromWidget(w))
            return c;
    return nullptr;
}

void TControl::SetParent(TWinControl* p)
{
    if (p == FParent)
        return;
    // Walks up from the new parent to refuse a cycle, including a control as its own parent.
    // Nothing has been changed when it throws, so the control keeps its old place.
    for (TControl* a = p; a; a = a->FParent)
        if (a == this)
            throw EInvalidOperation(QStringLiteral("Un control no puede estar dentro de sí mismo"));
    if (FParent)
        FParent->RemoveChild(this);
    FParent = p;
    if (!FWidget)
        return;
    if (p) {
        p->InsertChild(this);
        FWidget->setParent(p->ClientWidget());
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
        // Qt hides a widget when its parent changes, so the wanted visibility has to be applied
        // again.
        FWidget->setVisible(FVisible);
        if (FAlign != alNone)
            p->AlignControls();
        p->ChildBoundsChanged();
    } else {
        FWidget->setParent(nullptr);
    }
}

// The form is the topmost control of the parent chain, if that is a TForm. A form without a parent
// returns itself; a control not yet placed on a form gets null.
TForm* TControl::ParentForm() const
{
    const TControl* c = this;
    while (c->FParent)
        c = c->FParent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    const bool changed = left != FLeft || top != FTop || width != FWidth || height != FHeight;
    // The fields are stored before the widget is moved, so the Move and Resize events that
    // setGeometry sends find them already up to date.
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FWidget && FWidget->geometry() != QRect(left, top, width, height))
        FWidget->setGeometry(left, top, width, height);
    if (changed && FParent) {
        // An aligned control cannot keep bounds of its own choosing: the parent works out the
        // layout again from the new size. While the parent itself is aligning, this call returns
        // at once.
        if (FAlign != alNone)
            FParent->AlignControls();
        FParent->ChildBoundsChanged();
    }
}

void TControl::SetAlign(TAlign a)
{
    if (a == FAlign)
        return;
    FAlign = a;
    // Done also when the new value is alNone, because the siblings must fill the space this
    // control gives up.
    if (FParent)
        FParent->AlignControls();
}

void TControl::SetVisible(bool v)
{
    FVisible = v;
    // Without a parent the wish is just stored, since showing a parentless widget would open it as
    // a window. SetParent applies it later.
    if (FWidget && FParent)
        FWidget->setVisible(v);
    // AlignControls skips hidden controls, so the siblings must take over the space or give it
    // back.
    if (FParent && FAlign != alNone)
        FParent->AlignControls();
}

void TControl::Show() { SetVisible(true); }

bool TControl::Showing() const { return FWidget && FWidget->isVisible(); }

void TControl::SetEnabled(bool v)
{
    FEnabled = v;
    if (FWidget)
        FWidget->setEnabled(v);
}

void TControl::BringToFront()
{
    if (FWidget)
        FWidget->raise();
}

void TControl::SendToBack()
{
    if (FWidget)
        FWidget->lower();
}

void TControl::Invalidate()
{
    if (FWidget)
        FWidget->update();
}

void TControl::SetColor(TColor c)
{
    FColor = c;
    FParentColor = false;
    ApplyColor();
}

// Sets a colour without deciding ParentColor by itself: unlike SetColor, the caller says whether
// the control goes on following its parent.
void TControl::SetDefaultColor(TColor c, bool parentColor)
{
    FColor = c;
    FParentColor = parentColor;
    ApplyColor();
}

void TControl::SetParentColor(bool v)
{
    if (v == FParentColor)
        return;
    FParentColor = v;
    ApplyColor();
}

void TControl::SetParentFont(bool v)
{
    if (v == FParentFont)
        return;
    FParentFont = v;
    ApplyFont();
}

// A control's own colour is its enabled look; disabled, it takes the style's disabled colour,
// so a disabled edit looks disabled whatever colour it was given.
void TControl::SetEnabledColor(QPalette& pal, QPalette::ColorRole role, const QColor& c)
{
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
    pal.setColor(QPalette::Disabled, role, QApplication::palette().color(QPalette::Disabled, role));
}

void TControl::ApplyColor()
{
    if (!FWidget)
        return;
    QPalette pal = FWidget->palette();
    if (FParentColor) {
        // Starting from an empty palette drops the control's own colours, the font's among them,
        // so those are set again when the control has its own font.
        pal = QPalette();
        if (!FParentFont) {
            const QColor fc = ColorToQColor(FFont.Color());
            SetEnabledColor(pal, QPalette::WindowText, fc);
            SetEnabledColor(pal, QPalette::Text, fc);
            SetEnabledColor(pal, QPalette::ButtonText, fc);
        }
        FWidget->setPalette(pal);
        if (ColorRole() == QPalette::Window)
            FWidget->setAutoFillBackground(false);
        return;
    }
    SetEnabledColor(pal, ColorRole(), ColorToQColor(FColor));
    FWidget->setPalette(pal);
    if (ColorRole() == QPalette::Window)
        FWidget->setAutoFillBackground(true);
}

void TControl::ApplyFont()
{
    if (!FWidget)
        return;
    if (FParentFont) {
        // A default QFont has no attribute set, so Qt resolves all of them from the parent widget.
        FWidget->setFont(QFont());
        return;
    }
    FWidget->setFont(FFont.ToQFont());
    QPalette pal = FWidget->palette();
    const QColor fc = ColorToQColor(FFont.Color());
    // Labels, edits and buttons read their text colour from different palette roles, so all three
    // are set.
    SetEnabledColor(pal, QPalette::WindowText, fc);
    SetEnabledColor(pal, QPalette::Text, fc);
    SetEnabledColor(pal, QPalette::ButtonText, fc);
    FWidget->setPalette(pal);
}

void TControl::SetHint(const QString& h)
{
    // A hint is "short|long": "Guardar|Guarda el documento" gives the tooltip "Guardar" and the
    // description "Guarda el documento". Without a bar both are the whole text. The old short part
    // is read before FHint changes, because the next test needs it.
    const QString previous = FHint.section(u'|', 0, 0);
    FHint = h;
    SetShowHint(FShowHint);
    if (FWidget) {
        // The accessible name follows the hint only while it is empty or came from the previous
        // hint; a name set on purpose is kept.
        if (AccessibleName().isEmpty() || AccessibleName() == previous)
            FWidget->setAccessibleName(FHint.section(u'|', 0, 0));
        FWidget->setAccessibleDescription(FHint.section(u'|', -1));
    }
}

void TControl::SetName(const QString& name)
{
    TComponent::SetName(name);
    if (FWidget)
        FWidget->setObjectName(name);
}

QString TControl::AccessibleName() const { return FWidget ? FWidget->accessibleName() : QString(); }

void TControl::SetAccessibleName(const QString& name)
{
    if (!FWidget)
        return;
    // The ampersand marks the shortcut letter and should not be read out: "&Guardar" becomes
    // "Guardar".
    const QString text = QString(name).remove(u'&');
    FWidget->setAccessibleName(text);
    // An editable combo box takes the focus in its line edit: that is what gets read out.
    if (auto* combo = qobject_cast<QComboBox*>(FWidget.data()); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(text);
}

void TControl::SetShowHint(bool v)
{
    FShowHint = v;
    if (!FWidget)
        return;
    QString tip = v ? FHint.section(u'|', 0, 0) : QString();
    // Hint "Guardar" with keys "Ctrl+S" shows as "Guardar (Ctrl+S)"; with an empty hint the keys
    // stand alone.
    if (v && !FHintKeys.isEmpty())
        tip = tip.isEmpty() ? FHintKeys : tip + QStringLiteral(" (") + FHintKeys + u')';
    FWidget->setToolTip(tip);
}

void TControl::SetHintKeys(const QString& keys)
{
    FHintKeys = keys;
    SetShowHint(FShowHint);
}

void TControl::SetText(const QString& t)
{
    if (t == FText)
        return;
    FText = t;
    TextChanged();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

bool TControl::WidgetEvent(QEvent*) { return false; }

static TMouseButton ButtonOf(Qt::MouseButton b)
{
    // Any other button is reported as mbLeft. FilterEvent tests Qt's own button for clicks, so a
    // side button does not click.
    return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

// Turns the widget's events into the control's. WidgetEvent sees them first and can stop them;
// otherwise they also go on to the widget, since the rest returns false. Events of other
// registered widgets end after WidgetEvent, so bounds and clicks come from the main widget.
bool TControl::FilterEvent(QObject* watched, QEvent* e)
{
    if (WidgetEvent(e))
        return true;
    if (watched != FWidget)
        return false;
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move: {
        const QRect g = FWidget->geometry();
        // Compared before the fields are overwritten. After SetBounds they already hold the new
        // size, so the event it causes counts as no change and does not call OnResize.
        const bool resized = g.width() != FWidth || g.height() != FHeight;
        FLeft = g.x();
        FTop = g.y();
        FWidth = g.width();
        FHeight = g.height();
        if (e->type() == QEvent::Resize) {
            Resized();
            if (OnResize && resized)
                OnResize(this);
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            FPressed = FMouseClicks;
        if (OnMouseDown)
            OnMouseDown(this, ButtonOf(me->button()), ShiftStateFromQt(me->modifiers(), me->buttons()),
                        int(me->position().x()), int(me->position().y()));
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        // The mouse-up handler may destroy the widget; the guard is tested first, before any
        // member is read.
        QPointer<QWidget> guard(FWidget);
        if (OnMouseUp)
            OnMouseUp(this, ButtonOf(me->button()), ShiftStateFromQt(me->modifiers(), me->buttons()),
                      int(me->position().x()), int(me->position().y()));
        if (guard && me->button() == Qt::LeftButton && FPressed) {
            // Cleared before Click, so an event loop started by the handler does not find the
            // press still pending. A release outside the widget cancels the click, as usual for
            // buttons.
            FPressed = false;
            if (FWidget->rect().contains(me->position().toPoint()))
                Click();
        }
        break;
    }
    // Qt sends this in place of the second press, so FPressed stays off and the second release
    // does not click: a double click gives one Click and one DblClick.
    case QEvent::MouseButtonDblClick:
        if (FMouseClicks)
            DblClick();
        break;
    default: break;
    }
    return false;
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner, QWidget* widget) : TControl(AOwner, widget) { UpdateFocusPolicy(); }

TWinControl::~TWinControl()
{
    // The form must forget a focused control inside this one while the parent chain still leads to
    // the form.
    if (TForm* f = ParentForm(); f && f != this)
        f->ClearFocusIn(this);
    // The children are unlinked first so that they do not call back into this parent later.
    // ReleaseWidget is called here, not left to TControl's destructor, because RemoveChild's cast
    // finds a TWinControl only while this part of the object still exists.
    for (TControl* c : FControls)
        c->FParent = nullptr;
    FControls.clear();
    FTabList.clear();
    ReleaseWidget();
}

void TWinControl::SetClientWidget(QWidget* client)
{
    FClient = client;
    // Registered too, so that ControlAt finds this control from the client widget; the main widget
    // already has its entry.
    if (client != Widget())
        RegisterWidget(client);
}

void TWinControl::InsertChild(TControl* c)
{
    FControls.push_back(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        const int n = int(FTabList.size());
        // No wanted order puts the child last. A wanted order past the end is cut to the end: 5 in
        // a list of two gives position 2. Controls that are not TWinControls stay out of the tab
        // list.
        const int at = w->FWantedTabOrder < 0 ? n : std::min(w->FWantedTabOrder, n);
        FTabList.insert(FTabList.begin() + at, w);
    }
}

void TWinControl::RemoveChild(TControl* c)
{
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        // Must come before the lists change and while the child still has its parent, so that the
        // form does not keep a focused control it no longer contains.
        if (TForm* f = ParentForm())
            f->ClearFocusIn(w);
    }
    FControls.erase(std::remove(FControls.begin(), FControls.end(), c), FControls.end());
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), c), FTabList.end());
}

// A control counts as containing itself.
bool TWinControl::ContainsControl(const TControl* c) const
{
    for (; c; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

int TWinControl::TabOrder() const
{
    if (!Parent())
        return FWantedTabOrder < 0 ? 0 : FWantedTabOrder;
    const auto& list = Parent()->FTabList;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int n)
{
    // The wish is kept uncut, so InsertChild can use it when the control gets a parent later.
    FWantedTabOrder = std::max(0, n);
    if (!Parent())
        return;
    auto& list = Parent()->FTabList;
    // Removed before the position is worked out: in A, B, C, moving A to 2 leaves B, C and inserts
    // at 2, giving B, C, A.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    const int at = std::min(FWantedTabOrder, int(list.size()));
    list.insert(list.begin() + at, this);
}

void TWinControl::SetTabStop(bool v)
{
    FTabStop = v;
    UpdateFocusPolicy();
}

void TWinControl::SetAcceptsFocus(bool v)
{
    FAcceptsFocus = v;
    UpdateFocusPolicy();
}

void TWinControl::UpdateFocusPolicy()
{
    // Three cases: no focus at all, focus by Tab and click, or focus by click alone when the
    // control is not a tab stop.
    if (QWidget* w = FocusWidget())
        w->setFocusPolicy(!FAcceptsFocus ? Qt::NoFocus : FTabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Depth first: a container comes before its own children, and those come before its next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const
{
    for (TWinControl* c : FTabList) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool forward, bool checkTabStop) const
{
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    const int count = int(list.size());
    if (count == 0)
        return nullptr;
    int start = int(std::find(list.begin(), list.end(), current) - list.begin());
    // A control not in the list starts one step before the end that is looked at first: going
    // forward the first candidate is index 0, going back it is the last.
    if (start == count)
        start = forward ? count - 1 : 0;
    int i = start;
    // Goes round the list once, wrapping at the ends. With four controls and the current one at 3,
    // forward looks at 0, 1, 2 and then 3, where it stops. The current control is never returned,
    // so null means there is no other to go to.
    do {
        if (forward) {
            if (++i == count)
                i = 0;
        } else {
            if (i == 0)
                i = count;
            --i;
        }
        TWinControl* c = list[size_t(i)];
        if (c != current && c->FAcceptsFocus && c->CanFocus() && (!checkTabStop || c->TabStop()))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool forward, bool checkTabStop)
{
    if (TWinControl* c = FindNextControl(current, forward, checkTabStop))
        c->FocusWith(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool TWinControl::CanFocus() const
{
    const QWidget* w = FocusWidget();
    // Qt counts a widget as visible and enabled only if its ancestors are too, so a control on a
    // hidden page or a disabled panel cannot take the focus.
    return ParentForm() && w && w->isVisible() && w->isEnabled();
}

bool TWinControl::Focused() const
{
    const QWidget* w = FocusWidget();
    return w && w->hasFocus();
}

void TWinControl::SetFocus() { FocusWith(Qt::OtherFocusReason); }

void TWinControl::FocusWith(Qt::FocusReason reason)
{
    if (!CanFocus())
        throw EInvalidOperation(QStringLiteral("No se puede dar el foco a un control invisible o deshabilitado"));
    TForm* f = ParentForm();
    QWidget* w = FocusWidget();
    // Read before setFocus, to tell afterwards whether the watcher already reported this move to
    // the form; reporting it twice would repeat the form's work.
    const unsigned moves = f->FocusCount();
    w->setFocus(reason);
    // An inactive window takes the focus only when it is activated, and a widget that already
    // had it hears nothing: track the move here when Qt did not report it.
    if (f->FocusCount() == moves && f->FocusedControl() != this)
        f->FocusChanged(this, reason);
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TWinControl::KeyDown(int& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(int& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(QChar& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

bool TWinControl::WidgetEvent(QEvent* e)
{
    // A click whose focus change was refused (an exit handler raised) must not act.
    if (e->type() == QEvent::MouseButtonPress && FAcceptsFocus) {
        QWidget* w = FocusWidget();
        TForm* f = ParentForm();
        // Qt moves the focus before it delivers the press, so in an active window the form's
        // focused control should by now be this one, one inside it or one around it. If it is
        // another, the move did not go through and the press is swallowed.
        if (f && w && w->focusPolicy() & Qt::ClickFocus && w->window()->isActiveWindow()) {
            TWinControl* fc = f->FocusedControl();
            if (fc && !ContainsControl(fc) && !fc->ContainsControl(this))
                return true;
        }
    }
    return false;
}

// Hidden widgets hear of their new size only when shown: realign at once.
void TWinControl::SetBounds(int left, int top, int width, int height)
{
    // Compared before the base call, which overwrites the stored size.
    const bool resized = width != Width() || height != Height();
    TControl::SetBounds(left, top, width, height);
    if (resized)
        Resized();
}

void TWinControl::Resized()
{
    AlignControls();
    ChildBoundsChanged();
}

QRect TWinControl::AlignRect() const
{
    const QWidget* c = ClientWidget();
    return c ? QRect(0, 0, c->width(), c->height()) : QRect();
}

// Lays out the visible aligned children in the classic order: top, bottom, left, right, then
// client. Each takes its strip from r and leaves the rest to the next. In 200x100, a top of 20, a
// bottom of 10 and a left of 50 leave the client 150x70 at 50,20.
void TWinControl::AlignControls()
{
    // SetBounds on an aligned child calls back here; the flag stops that from starting a second
    // pass inside this one.
    if (FAligning)
        return;
    FAligning = true;
    QRect r = AlignRect();
    auto pick = [&](TAlign a) {
        std::vector<TControl*> v;
        for (TControl* c : FControls)
            if (c->Align() == a && c->Visible())
                v.push_back(c);
        // The present position decides the order along an edge: the topmost alTop comes first, the
        // lowest alBottom sits nearest the bottom. Equal positions keep the order of insertion,
        // because the sort is stable.
        std::stable_sort(v.begin(), v.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop: return x->Top() < y->Top();
            case alBottom: return x->Top() > y->Top();
            case alLeft: return x->Left() < y->Left();
            case alRight: return x->Left() > y->Left();
            default: return false;
            }
        });
        return v;
    };
    try {
        for (TControl* c : pick(alTop)) {
            c->SetBounds(r.left(), r.top(), r.width(), c->Height());
            // The height is read after SetBounds, so a control that chooses its own height takes
            // just what it uses.
            r.setTop(r.top() + c->Height());
        }
        for (TControl* c : pick(alBottom)) {
            // QRect::bottom is the last row inside, top + height - 1, hence the + 1: in a height
            // of 100, bottom is 99 and a control 10 high starts at 90. The same holds for right
            // below.
            c->SetBounds(r.left(), r.bottom() + 1 - c->Height(), r.width(), c->Height());
            r.setBottom(r.bottom() - c->Height());
        }
        for (TControl* c : pick(alLeft)) {
            c->SetBounds(r.left(), r.top(), c->Width(), r.height());
            r.setLeft(r.left() + c->Width());
        }
        for (TControl* c : pick(alRight)) {
            c->SetBounds(r.right() + 1 - c->Width(), r.top(), c->Width(), r.height());
            r.setRight(r.right() - c->Width());
        }
        // Client controls do not use up space: several of them get the same rectangle and lie on
        // top of each other.
        for (TControl* c : pick(alClient))
            c->SetBounds(r.left(), r.top(), r.width(), r.height());
    } catch (...) {
        // A child may raise while it is resized; with the flag left on, this control would never
        // align again.
        FAligning = false;
        throw;
    }
    FAligning = false;
}

// ---- TGraphicControl -------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner, QWidget* widget) : TControl(AOwner, widget)
{
    // The focus stays where it was when such a control is clicked, so the focused control does not
    // get its exit event.
    widget->setFocusPolicy(Qt::NoFocus);
}
