// The host's main window: menus, the module's area, the About box, closing.
#pragma once
#include "ModuleHost.h"
#include <QMainWindow>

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
};

// The whole program after QApplication exists: values, password, window, module, event loop.
int RunHost(const QStringList& arguments);
