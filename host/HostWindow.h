// The host's main window: menus, the module's area, the About box, closing.
#pragma once
#include "host/ModuleHost.h"
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;

class THostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit THostWindow(QWidget* parent = nullptr);
    ~THostWindow() override;

    TModuleHost& Host() { return FHost; }
    TModuleArea* Area() const { return FArea; }
    QAction* AboutAction() const { return FAbout; }
    QAction* QuitAction() const { return FQuit; }

    // The module's menu bar joins ours: entries of a menu we also have ("Archivo") go into ours
    // before our own, one of the same caption as ours (its "Salir") gives way to ours, and its
    // other menus go before "Ayuda". Its own bar is hidden. Undone as the module goes.
    void MergeModuleMenus(QWidget* form);
    void UnmergeModuleMenus();

    // "Teruvo - " and the module's description, once a module is open.
    void UpdateCaption();
    QString AboutText();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TModuleArea* FArea;
    TModuleHost FHost;
    QAction* FQuit;
    QAction* FAbout;
    QMenu* FAyuda;
    QList<QPointer<QAction>> FMerged;  // the separators we added; the module's actions go with it
};

struct TLoginAnswer {
    QString Usuario;
    QString Clave;
};
// Asks for user and password; refusal is the module's last refusal, empty on the first try.
// No answer: the user gave up.
using TAskLogin = std::function<std::optional<TLoginAnswer>(const QString& usuario, const QString& refusal)>;
inline constexpr int MaxLoginAttempts = 3;

// Loads and opens the module. With a password (from the environment) it tries once; without one
// it asks, and asks again while the module refuses the login, MaxLoginAttempts times in all.
bool OpenWithLogin(TModuleHost& host, THostValues& values, std::optional<QString> password, const TAskLogin& ask);

// The whole program after QApplication exists: values, password, window, module, event loop.
int RunHost(const QStringList& arguments);
