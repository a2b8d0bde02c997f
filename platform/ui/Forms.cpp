// Forms and the application object: showing, modal loops, the one exception boundary.
#include "platform/ui/Forms.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WaitProgress.h"
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

// ---- the form's window -----------------------------------------------------------------------

class TFormWidget : public QWidget {
public:
    TFormWidget() : QWidget(nullptr, Qt::Window) { Client = new QWidget(this); }

    void SetMenuBar(QMenuBar* bar)
    {
        delete MenuBar;
        MenuBar = bar;
        if (bar) {
            bar->setParent(this);
            bar->installEventFilter(this);
            bar->show();
        }
        LayoutClient();
    }

    // A host that takes the menu's entries into its own bar hides ours: the client gets its room.
    int MenuHeight() const { return MenuBar && !MenuBar->isHidden() ? MenuBar->sizeHint().height() : 0; }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == MenuBar && (e->type() == QEvent::HideToParent || e->type() == QEvent::ShowToParent))
            LayoutClient();
        return QWidget::eventFilter(watched, e);
    }

    void LayoutClient()
    {
        const int mh = MenuHeight();
        if (MenuBar)
            MenuBar->setGeometry(0, 0, width(), mh);
        Client->setGeometry(0, mh, width(), std::max(0, height() - mh));
    }

    QWidget* Client;
    // Held as a widget: the bar still sends its hide event from ~QWidget, when it is no longer a
    // QMenuBar, and a QMenuBar pointer to it then would be undefined behaviour.
    QPointer<QWidget> MenuBar;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        LayoutClient();
    }

    void closeEvent(QCloseEvent* e) override
    {
        auto* form = dynamic_cast<TForm*>(TControl::FromWidget(this));
        if (!form) {
            e->accept();
            return;
        }
        // Our own closing decides whether the window goes; Qt only asked.
        e->ignore();
        Guard([&] { form->Close(); });
    }
};

namespace {

QHash<uint32_t, TForm*>& Handles()
{
    static QHash<uint32_t, TForm*> map;
    return map;
}

TButton* FindButton(const TWinControl* parent, bool wantDefault)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (auto* b = dynamic_cast<TButton*>(c); b && (wantDefault ? b->Default() : b->Cancel()))
            return b;
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TButton* b = FindButton(w, wantDefault))
                return b;
    }
    return nullptr;
}

}  // namespace

// ---- TScrollBox ------------------------------------------------------------------------------

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner, new QScrollArea)
{
    auto* content = new QWidget;
    Area()->setWidget(content);
    Area()->setWidgetResizable(false);
    SetClientWidget(content);
    SetAcceptsFocus(false);
    SetBounds(0, 0, 185, 41);
    // A control reached by Tab or from code comes into sight, so nobody types blind.
    QScrollArea* area = Area();
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now, 8, 8);
    });
}

TScrollBox::~TScrollBox() = default;

QScrollArea* TScrollBox::Area() const { return static_cast<QScrollArea*>(Widget()); }

int TScrollBox::ClientWidth() const { return Widget() ? Area()->viewport()->width() : 0; }
int TScrollBox::ClientHeight() const { return Widget() ? Area()->viewport()->height() : 0; }

void TScrollBox::ChildBoundsChanged()
{
    QWidget* content = ClientWidget();
    if (!Widget() || !content)
        return;
    int w = 0, h = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Visible() && c->Align() == alNone) {
            w = std::max(w, c->Left() + c->Width());
            h = std::max(h, c->Top() + c->Height());
        }
    }
    const QSize vp = Area()->maximumViewportSize();
    content->resize(
        std::max(w, vp.width() - (h > vp.height() ? Area()->verticalScrollBar()->sizeHint().width() : 0)),
        std::max(h, vp.height() - (w > vp.width() ? Area()->horizontalScrollBar()->sizeHint().height() : 0)));
}

void TScrollBox::Resized()
{
    ChildBoundsChanged();
    AlignControls();
}

// ---- TForm -----------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, new TFormWidget), FAlive(std::make_shared<bool>(true))
{
    SetClientWidget(FormWidget()->Client);
    FVisible = false;
    SetAcceptsFocus(false);
    SetDefaultColor(clBtnFace, false);
    SetParentFont(false);
    ApplyWindowFlags();
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm()
{
    // Owned controls go while the form is still whole: they unlink from it as they go.
    DestroyComponents();
    Guard([&] {
        if (OnDestroy)
            OnDestroy(this);
    });
    *FAlive = false;
    if (FModalLoop)
        FModalLoop->quit();
    if (FHandle && Handles().value(FHandle) == this)
        Handles().remove(FHandle);
    FFocusedControl = FActiveControl = FExiting = nullptr;
}

TFormWidget* TForm::FormWidget() const { return static_cast<TFormWidget*>(Widget()); }

void TForm::AfterConstruction()
{
    if (FCreated)
        return;
    FCreated = true;
    if (OnCreate)
        OnCreate(this);
}

void TForm::SetText(const QString& t)
{
    TWinControl::SetText(t);
    if (Widget())
        Widget()->setWindowTitle(t);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
    if (!Widget())
        return;
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
        Widget()->setMinimumSize(0, 0);
        Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        Widget()->setFixedSize(Width(), Height());
    }
    FormWidget()->LayoutClient();
    Resized();
}

int TForm::ClientWidth() const { return Widget() ? FormWidget()->Client->width() : 0; }
int TForm::ClientHeight() const { return Widget() ? FormWidget()->Client->height() : 0; }
void TForm::SetClientWidth(int v) { SetBounds(Left(), Top(), v, Height()); }

void TForm::SetClientHeight(int v)
{
    SetBounds(Left(), Top(), Width(), v + (Widget() ? FormWidget()->MenuHeight() : 0));
}

void TForm::SetBorderStyle(TFormBorderStyle s)
{
    FBorderStyle = s;
    ApplyWindowFlags();
    SetBounds(Left(), Top(), Width(), Height());
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    FBorderIcons = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    QWidget* w = Widget();
    if (!w)
        return;
    Qt::WindowFlags fl = FBorderStyle == bsDialog                         ? Qt::Dialog
        : (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) ? Qt::Tool
                                                                          : Qt::Window;
    if (FBorderStyle == bsNone) {
        fl |= Qt::FramelessWindowHint;
    } else {
        fl |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu)
            fl |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog)
            fl |= Qt::WindowMinimizeButtonHint;
        if ((FBorderIcons & biMaximize) && FBorderStyle == bsSizeable)
            fl |= Qt::WindowMaximizeButtonHint;
    }
    const bool shown = w->isVisible();
    w->setWindowFlags(fl);
    if (shown)
        w->show();
}

bool TForm::IsShortCut(const QKeySequence& key) const { return FMenu && FMenu->FindShortCut(key); }

void TForm::SetMenu(TMainMenu* menu)
{
    // The window grows or shrinks by the menu bar; the client area keeps its size.
    const int client = ClientHeight();
    FMenu = menu;
    FormWidget()->SetMenuBar(menu ? menu->CreateMenuBar() : nullptr);
    SetClientHeight(client);
}

void TForm::SetActiveControl(TWinControl* c)
{
    if (c && c->ParentForm() != this)
        throw EInvalidOperation(QStringLiteral("El control no está en este formulario"));
    if (c && Showing()) {
        c->SetFocus();
        return;
    }
    FActiveControl = c;
    if (c && c->FocusWidget())
        c->FocusWidget()->setFocus();
}

void TForm::SetVisible(bool v)
{
    QWidget* w = Widget();
    if (!w)
        return;
    if (v) {
        if (w->isVisible()) {
            FVisible = true;
            return;
        }
        if (OnShow)
            OnShow(this);
        FVisible = true;
        PlaceOnScreen();
        w->show();
        // A window shown again while its platform window still holds the focus gets no new
        // activation (the offscreen platform does this): tell the widgets it is active.
        if (QGuiApplication::focusWindow() == w->windowHandle() && QApplication::activeWindow() != w) {
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            QApplication::setActiveWindow(w);
            QT_WARNING_POP
        }
        // Hiding took the focus away; showing again puts it back on the control that had it,
        // without entering it anew. A first show focuses the wanted control, else the first in
        // tab order, and enters it.
        if (FFocusedControl && FFocusedControl->CanFocus()) {
            FFocusedControl->FocusWidget()->setFocus(Qt::ActiveWindowFocusReason);
        } else {
            TWinControl* first =
                FActiveControl && FActiveControl->CanFocus() ? FActiveControl : FindNextControl(nullptr, true, true);
            if (first)
                first->FocusWith(Qt::ActiveWindowFocusReason);
        }
    } else {
        if (!w->isVisible()) {
            FVisible = false;
            return;
        }
        FVisible = false;
        w->hide();
        if (OnHide)
            OnHide(this);
    }
}

void TForm::PlaceOnScreen()
{
    QRect area;
    TForm* over = nullptr;
    if (FPosition == poMainFormCenter)
        over = Application->MainForm();
    else if (FPosition == poOwnerFormCenter)
        over = dynamic_cast<TForm*>(Owner());
    if (over && over != this && over->Showing())
        area = over->Widget()->frameGeometry();
    else if (FPosition != poDesigned && FPosition != poDefault) {
        const QScreen* s = QGuiApplication::primaryScreen();
        area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    if (area.isValid())
        SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
                  Height());
}

void TForm::BringToFront()
{
    if (QWidget* w = Widget()) {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            w->raise();  // the offscreen platform has no stacking and says so on every call
        w->activateWindow();
    }
}

void TForm::Show()
{
    SetVisible(true);
    BringToFront();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::DoClose(TCloseAction& action)
{
    if (OnClose)
        OnClose(this, action);
}

void TForm::Close()
{
    if (FModal) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    switch (action) {
    case caNone: break;
    case caHide: Hide(); break;
    case caMinimize: Widget()->showMinimized(); break;
    case caFree: Release(); break;
    }
}

void TForm::Release()
{
    if (FModal) {
        FReleasePending = true;
        return;
    }
    auto alive = FAlive;
    QTimer::singleShot(0, qApp, [this, alive] {
        if (*alive)
            delete this;
    });
}

void TForm::SetModalResult(TModalResult r)
{
    FModalResult = r;
    if (r != mrNone && FModalLoop)
        FModalLoop->quit();
}

bool TForm::Active() const { return Widget() && Widget()->isActiveWindow(); }

void TForm::CloseModal()
{
    try {
        TCloseAction action = caNone;
        if (CloseQuery()) {
            action = caHide;
            DoClose(action);
        }
        if (action == caNone)
            FModalResult = mrNone;
        else if (action == caFree)
            Release();
    } catch (...) {
        FModalResult = mrNone;
        HandleCurrentException();
    }
}

TModalResult TForm::ShowModal()
{
    QWidget* w = Widget();
    if (FModal || w->isVisible())
        throw EInvalidOperation(QStringLiteral("No se puede mostrar como modal una ventana que ya está visible"));
    if (!Enabled())
        throw EInvalidOperation(QStringLiteral("No se puede mostrar como modal una ventana deshabilitada"));
    auto alive = FAlive;
    QPointer<QWidget> previous = QApplication::activeWindow();
    FModal = true;
    FModalResult = mrNone;
    w->setWindowModality(Qt::ApplicationModal);
    auto leave = [&] {
        FModalLoop = nullptr;
        FModal = false;
        Guard([&] { SetVisible(false); });
        w->setWindowModality(Qt::NonModal);
        if (previous)
            previous->activateWindow();
    };
    try {
        Show();
        QEventLoop loop;
        while (*alive) {
            if (FModalResult == mrNone) {
                FModalLoop = &loop;
                loop.exec(QEventLoop::DialogExec);
                if (!*alive)
                    break;
                FModalLoop = nullptr;
            }
            if (FModalResult != mrNone) {
                CloseModal();
                if (FModalResult != mrNone)
                    break;
            }
        }
    } catch (...) {
        if (*alive)
            leave();
        throw;
    }
    if (!*alive)
        return mrCancel;
    const TModalResult result = FModalResult;
    leave();
    if (FReleasePending) {
        FReleasePending = false;
        Release();
    }
    return result;
}

uint32_t TForm::Handle()
{
    const uint32_t h = uint32_t(quintptr(Widget()->winId()) & 0xFFFFFFFFu);
    if (FHandle && FHandle != h && Handles().value(FHandle) == this)
        Handles().remove(FHandle);
    FHandle = h;
    Handles().insert(h, this);
    return h;
}

TForm* TForm::FindByHandle(uint32_t handle) { return Handles().value(handle, nullptr); }

TButton* TForm::DefaultButton() const { return FindButton(this, true); }
TButton* TForm::CancelButton() const { return FindButton(this, false); }

bool TForm::DialogKey(TWinControl* c, int key, TShiftState shift)
{
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(shift & (ssCtrl | ssAlt))) {
        if (c && c->WantTabs())
            return false;
        SelectNext(FFocusedControl ? FFocusedControl : c, key == Qt::Key_Tab && !(shift & ssShift), true);
        return true;
    }
    if (shift & (ssCtrl | ssAlt))
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (c && c->WantReturns())
            return false;
        if (auto* b = dynamic_cast<TButton*>(c)) {
            b->Click();
            return true;
        }
        if (TButton* b = DefaultButton(); b && b->CanFocus()) {
            b->Click();
            return true;
        }
    } else if (key == Qt::Key_Escape) {
        if (TButton* b = CancelButton(); b && b->CanFocus()) {
            b->Click();
            return true;
        }
    }
    return false;
}

bool TForm::WidgetEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        // Qt may come back without a focus widget after the window was hidden and shown again:
        // the control that had the focus takes it back, without entering it anew. A control that
        // was clicked while the window was inactive (the click that activates an embedded window)
        // is already Qt's choice and keeps it, or the clerk's keys would land in the old control.
        const QWidget* fw = QApplication::focusWidget();
        const QWidget* pending = Widget()->focusWidget();
        const bool pendingUsable = pending && pending->isVisible() && pending->isEnabled();
        if ((!fw || fw->window() != Widget()) && !pendingUsable && FFocusedControl && FFocusedControl->CanFocus())
            FFocusedControl->FocusWidget()->setFocus(Qt::ActiveWindowFocusReason);
        if (OnActivate)
            OnActivate(this);
    }
    if (e->type() == QEvent::WindowDeactivate && OnDeactivate)
        OnDeactivate(this);
    return TWinControl::WidgetEvent(e);
}

// ---- focus tracking --------------------------------------------------------------------------

void TForm::RestoreFocus(TWinControl* c)
{
    FRestoring = true;
    if (QWidget* w = c->FocusWidget())
        w->setFocus(Qt::OtherFocusReason);
    FRestoring = false;
}

void TForm::ClearFocusIn(TWinControl* c)
{
    auto inside = [c](TWinControl* x) { return x && c->ContainsControl(x); };
    if (inside(FFocusedControl))
        FFocusedControl = c->Parent() == this ? nullptr : c->Parent();
    if (inside(FActiveControl))
        FActiveControl = nullptr;
    if (inside(FExiting))
        FExiting = nullptr;
}

void TForm::FocusChanged(TWinControl* c, Qt::FocusReason reason)
{
    if (FRestoring || !c)
        return;
    // A handler that moves the focus again starts a move of its own; this one's reason comes back.
    struct TKeepReason {
        Qt::FocusReason& Slot;
        Qt::FocusReason Saved;
        ~TKeepReason() { Slot = Saved; }
    } keep{FFocusReason, std::exchange(FFocusReason, reason)};
    if (c == this)
        c = nullptr;
    if (c && c->ParentForm() != this)
        return;
    FActiveControl = c;
    // An exit handler that puts the focus back on the control it leaves keeps it there.
    if (FExiting && c == FExiting) {
        FFocusedControl = c;
        ++FFocusCount;
        return;
    }
    if (FFocusedControl == c)
        return;
    const unsigned count = ++FFocusCount;
    auto current = [this]() -> TWinControl* { return FFocusedControl ? FFocusedControl : this; };
    TWinControl* target = c ? c : this;

    // Exits, from the old control up to the first parent that holds the new one.
    while (current() != this && !current()->ContainsControl(target)) {
        TWinControl* exiting = current();
        FFocusedControl = exiting->Parent() == this ? nullptr : exiting->Parent();
        FExiting = exiting;
        std::exception_ptr error;
        try {
            exiting->DoExit();
        } catch (...) {
            error = std::current_exception();
        }
        if (FExiting == exiting)
            FExiting = nullptr;
        if (error) {
            // The control refused to let the focus go: it keeps it, and nobody enters.
            FFocusedControl = FActiveControl = exiting;
            ++FFocusCount;
            RestoreFocus(exiting);
            Application->HandleException(error);
            return;
        }
        if (count != FFocusCount)
            return;  // the handler sent the focus elsewhere; that move did the rest
    }

    // Enters, from below the common parent down to the new control.
    while (current() != target) {
        TWinControl* step = target;
        while (step->Parent() && step->Parent() != current())
            step = step->Parent();
        if (step->Parent() != current())
            break;
        FFocusedControl = step;
        try {
            step->DoEnter();
        } catch (...) {
            Application->HandleException(std::current_exception());
            return;
        }
        if (count != FFocusCount)
            return;
    }
}

// ---- TApplication ----------------------------------------------------------------------------

namespace {

// Qt's own dialogs (file, print, message-box buttons) speak the clerk's Spanish. A host that
// loaded Qt's translation already keeps its own.
void InstallQtSpanish()
{
    // The buttons' own context: a host that loaded Qt's Spanish already has it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QCoreApplication::translate("QPlatformTheme", "Cancel") != QLatin1String("Cancel"))
        return;
    // Owned by Qt's application, not by a static of this library: the host may unload the library
    // while the application, and the translator installed in it, go on.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

// Every database wait of the program shows through one progress window.
TApplication::TApplication() : TComponent(nullptr)
{
    InstallWaitProgress();
    InstallQtSpanish();
}

namespace {

// The host and every module it loads share the application object for as long as this library
// is loaded; when the host unloads the last module, the library and the object go together.
// At exit, after Qt's application object, forms still owned cannot be freed safely: those are
// left to the end of the process.
struct TApplicationHolder {
    TApplication* App = nullptr;
    ~TApplicationHolder()
    {
        if (App && (qApp || App->ComponentCount() == 0))
            delete App;
    }
} gApplication;

}  // namespace

TApplication* TApplication::Instance()
{
    if (!gApplication.App)
        gApplication.App = new TApplication();
    return gApplication.App;
}

void TApplication::Created(TComponent* c)
{
    if (!FMainForm)
        if (auto* f = dynamic_cast<TForm*>(c)) {
            FMainForm = f;
            f->Handle();
        }
    static bool hooked = false;
    if (!hooked && qApp) {
        hooked = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, LibraryLifetime(), [] {
            TApplication* app = Instance();
            app->FMainForm = nullptr;
            app->DestroyComponents();
        });
    }
}

void TApplication::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op == opRemove && c == FMainForm)
        FMainForm = nullptr;
}

void TApplication::HandleException(const std::exception& E) noexcept
{
    try {
        if (dynamic_cast<const EAbort*>(&E))
            return;
        if (OnException)
            OnException(this, E);
        else
            ShowException(E);
    } catch (...) {
        // The error box itself failed: nothing more can be shown, and Qt must not see it.
    }
}

void TApplication::HandleException(std::exception_ptr E) noexcept
{
    if (!E)
        return;
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception(QStringLiteral("Se produjo un error inesperado")));
    }
}

void TApplication::ShowException(const std::exception& E)
{
    const auto* ex = dynamic_cast<const Exception*>(&E);
    const QString text = ex ? ex->Message() : QString::fromUtf8(E.what());
    ::ShowError(text, FTitle);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }
