// Opens a module, embeds its window by handle, forwards resizes and closes it again. Every call
// into the module goes through one guard: an exception that the module lets out becomes a
// message, never a crash of the host.
#pragma once
#include "host/HostValues.h"
#include "host/ModuleLibrary.h"
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>

// The host's central area: the module's window lives inside it and follows its size.
class TModuleArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void Resized(QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

struct TServerIdentity {
    QString Guid;
    QString Name;
    QString PublicKeyToken;
};

class TModuleHost : public QObject {
    Q_OBJECT
public:
    using TPresenter = std::function<void(const QString& message)>;

    explicit TModuleHost(TModuleArea* area, QObject* parent = nullptr);
    ~TModuleHost() override;

    // Where messages go; without one they are only kept in Errors().
    void SetPresenter(TPresenter presenter) { FPresenter = std::move(presenter); }

    bool Load(const QString& path);
    // Opens the loaded module with the host values and embeds its window. The password is wiped
    // from the caller's text once the module has taken it.
    bool Open(const THostValues& values, QString& password);
    // Before closing: asks the module (KOpCloseQuery), which asks the user about unsaved work.
    // False: the user stays, or the save was refused; keep the module open.
    bool CloseQuery();
    // KOpUnLoadDll once per opening (a failed one included, so that what it created is freed),
    // then dlclose.
    void Unload();

    bool IsOpen() const { return FOpen; }
    TModuleLibrary& Library() { return FLibrary; }
    QWidget* ModuleWidget() const;
    // The FileDescription of the library's version record; else its form's caption; else its name.
    QString ModuleDescription() const { return FDescription; }
    TServerIdentity ServerIdentity();
    // Every message the host has shown, oldest first.
    const QStringList& Errors() const { return FErrors; }

signals:
    // The module's own window now lives in the area (not sent for a foreign window).
    void Embedded(QWidget* form);
    // The module is about to be closed: what was taken from its window is given back.
    void Unloading();

private:
    void Resize(QSize size);
    bool Embed(uint32_t handle);
    void Report(const QString& message, bool deferred = false);
    template <typename F> bool Guard(const QString& context, F&& call, bool deferred = false);
    QString CallText(void(NMPASAL_STDCALL* fn)(const TeruvoWideChar**), const char* name);

    TModuleArea* FArea;
    TModuleLibrary FLibrary;
    TPresenter FPresenter;
    QStringList FErrors;
    QPointer<QWidget> FWidget;     // the module's form, found by its handle
    QPointer<QWidget> FContainer;  // or our container around a foreign window
    QString FDescription;
    QString FLastResizeError;
    bool FOpenCalled = false;  // KOpLoadDllW was called and KOpUnLoadDll not yet
    bool FOpen = false;
};
