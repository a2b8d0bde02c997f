// Forms, their keys and modal results, and the application object.
#pragma once
#include "platform_export.h"
#include "platform/ui/Controls.h"
#include "platform/db/DataModule.h"
#include <QScrollArea>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>

class TMainMenu;
class TButton;
class QKeySequence;
class TFormWidget;
class QEventLoop;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
constexpr TModalResult mrClose = 11;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = int;
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };

using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TComponent* Sender, bool& CanClose)>;

// A scrolling container: its children lie on a canvas as large as they need.
class PLATFORM_EXPORT TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner = nullptr);
    ~TScrollBox() override;
    int ClientWidth() const override;
    int ClientHeight() const override;

protected:
    void ChildBoundsChanged() override;
    void Resized() override;

private:
    QScrollArea* Area() const;
};

// A top-level window. Width and Height are the client size (the host gives the frame).
class PLATFORM_EXPORT TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner = nullptr);
    ~TForm() override;

    // Runs OnCreate once; Application->CreateForm and NewForm call it after the constructor.
    virtual void AfterConstruction();

    void SetText(const QString& t) override;
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int v) override;
    void SetClientHeight(int v) override;

    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition p) { FPosition = p; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle s);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons);
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);
    // A command of the form's menu runs on the key (it then comes before the focused control).
    bool IsShortCut(const QKeySequence& key) const;
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool v) { FKeyPreview = v; }

    // The control that has (or gets, when the form is shown) the input focus.
    TWinControl* ActiveControl() const { return FFocusedControl ? FFocusedControl : FActiveControl; }
    void SetActiveControl(TWinControl* c);
    // The control whose enter handler ran last and whose exit handler has not run yet.
    TWinControl* FocusedControl() const { return FFocusedControl; }

    void SetVisible(bool v) override;
    void BringToFront() override;
    void Show();
    void Close();
    bool CloseQuery();
    void Release();  // frees the form once the current event has been handled

    // Modal showing: runs until ModalResult is set (a button with a modal result, Esc on the
    // cancel button, Enter on the default button, Close giving mrCancel) and the closing
    // handlers agree; returns the result.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult r);
    bool Modal() const { return FModal; }
    bool Active() const;

    // The native window (created if needed), low 32 bits, as the host embeds it.
    uint32_t Handle();
    static TForm* FindByHandle(uint32_t handle);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Focus tracking: the focus moved to c, by Qt or by code. Runs the exit handlers from the
    // old control up to the common parent and the enter handlers down to c; an exit handler
    // that raises keeps the focus where it was.
    void FocusChanged(TWinControl* c, Qt::FocusReason reason = Qt::OtherFocusReason);
    // Why the focus is moving (Tab, Shift+Tab, a click, code), while its exit and enter
    // handlers run.
    Qt::FocusReason FocusReason() const { return FFocusReason; }
    unsigned FocusCount() const { return FFocusCount; }
    // Enter, Esc and Tab as dialog keys for the control c that has the focus; true when used.
    bool DialogKey(TWinControl* c, int key, TShiftState shift);
    TButton* DefaultButton() const;
    TButton* CancelButton() const;

protected:
    void DoClose(TCloseAction& action);
    bool WidgetEvent(QEvent* e) override;

private:
    friend class TFormWidget;
    void ApplyWindowFlags();
    void PlaceOnScreen();
    void CloseModal();
    void RestoreFocus(TWinControl* c);
    void ClearFocusIn(TWinControl* c);
    TFormWidget* FormWidget() const;
    friend class TWinControl;

    TWinControl* FFocusedControl = nullptr;
    TWinControl* FActiveControl = nullptr;
    TWinControl* FExiting = nullptr;
    TMainMenu* FMenu = nullptr;
    QEventLoop* FModalLoop = nullptr;
    std::shared_ptr<bool> FAlive;
    uint32_t FHandle = 0;
    unsigned FFocusCount = 0;
    Qt::FocusReason FFocusReason = Qt::OtherFocusReason;
    TPosition FPosition = poDesigned;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TModalResult FModalResult = mrNone;
    bool FModal = false;
    bool FCreated = false;
    bool FKeyPreview = false;
    bool FRestoring = false;
    bool FReleasePending = false;
};

// Creates a form outside the application object (owner given) and runs its creation handler.
template <class T> T* NewForm(TComponent* AOwner)
{
    T* f = new T(AOwner);
    try {
        f->AfterConstruction();
    } catch (...) {
        delete f;
        throw;
    }
    return f;
}

using TExceptionEvent = std::function<void(TComponent* Sender, const std::exception& E)>;

// The one application object of the process, over the running QApplication. Its Tag holds the
// current company.
class PLATFORM_EXPORT TApplication : public TComponent {
public:
    static TApplication* Instance();

    TForm* MainForm() const { return FMainForm; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& t) { FTitle = t; }

    // Creates a form or data module owned by the application. The reference designates the
    // object from the moment it starts being created, so code run by its creation (its handlers,
    // dataset events) already reaches it; it is reset to empty when the creation fails, and the
    // failure travels on to the caller.
    template <class T> void CreateForm(T*& Reference);

    // The standard error message for an exception; EAbort is silent. OnException replaces it.
    void HandleException(const std::exception& E) noexcept;
    void HandleException(std::exception_ptr E) noexcept;
    void ShowException(const std::exception& E);
    TExceptionEvent OnException;

    void ProcessMessages();

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    TApplication();
    template <class T> static void RunCreation(T* obj);
    void Created(TComponent* c);

    TForm* FMainForm = nullptr;
    QString FTitle;
};

// `Application->Tag()`, `Application->CreateForm(...)`: the object comes into being on first use.
struct TApplicationRef {
    TApplication* operator->() const { return TApplication::Instance(); }
    TApplication& operator*() const { return *TApplication::Instance(); }
    operator TApplication*() const { return TApplication::Instance(); }
    operator TComponent*() const { return TApplication::Instance(); }
};
inline constexpr TApplicationRef Application{};

template <class T> void TApplication::RunCreation(T* obj)
{
    if constexpr (requires { obj->AfterConstruction(); }) {
        obj->AfterConstruction();
    } else if constexpr (std::is_base_of_v<TDataModule, T>) {
        if (obj->OnCreate)
            obj->OnCreate(obj);
    }
}

template <class T> void TApplication::CreateForm(T*& Reference)
{
    static_assert(std::is_base_of_v<TComponent, T>, "CreateForm creates components");
    void* mem = ::operator new(sizeof(T));
    Reference = static_cast<T*>(mem);
    T* obj = nullptr;
    try {
        obj = ::new (mem) T(this);
    } catch (...) {
        ::operator delete(mem);
        Reference = nullptr;
        throw;
    }
    Reference = obj;
    try {
        RunCreation(obj);
    } catch (...) {
        Reference = nullptr;
        delete obj;
        throw;
    }
    Created(obj);
}
