// Menus and menu items over Qt actions.
#pragma once
#include "platform_export.h"
#include "platform/sysutils/Classes.h"
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TMainMenu;

// A key combination as a Spanish keyboard labels it: "Ctrl+Supr", "Ctrl+Re Pág", "Alt+Abajo".
PLATFORM_EXPORT QString ShortCutToText(const QKeySequence& key);
// Several keys for one command, in the order given: "Insert, Ctrl+N".
PLATFORM_EXPORT QString ShortCutsToText(const QList<QKeySequence>& keys);

// A menu command, or a submenu when it has items. A caption of "-" is a separator line.
class PLATFORM_EXPORT TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner = nullptr);
    ~TMenuItem() override;

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& c);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& h) { FHint = h; }
    // The keys that run the item, the first being the one menus show first. They work wherever
    // the form's focus is, even in a control that has its own use for the key (as Ctrl+Supr in
    // an edit): the form's commands come first.
    const QList<QKeySequence>& ShortCuts() const { return FShortCuts; }
    void SetShortCuts(const QList<QKeySequence>& keys);
    // This item or one below it runs on the key, and can now.
    TMenuItem* FindShortCut(const QKeySequence& key);

    int Count() const { return int(FItems.size()); }
    TMenuItem* Items(int i) const { return FItems.at(size_t(i)); }
    TMenuItem* Parent() const { return FParent; }
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);

    TNotifyEvent OnClick;
    virtual void Click();

    QAction* Action() const { return FAction; }

private:
    friend class TMainMenu;
    void Rebuild();
    void Apply();
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    TMainMenu* FMainMenu = nullptr;  // set on the root item of a main menu
    QPointer<QAction> FAction;
    QPointer<QMenu> FMenu;
    QString FCaption;
    QString FHint;
    QList<QKeySequence> FShortCuts;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
};

// The menu bar of a form (TForm::SetMenu). Its top items are the bar's entries.
class PLATFORM_EXPORT TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner = nullptr);
    ~TMainMenu() override;
    TMenuItem* Items() const { return FItems; }
    TMenuItem* FindShortCut(const QKeySequence& key) { return FItems->FindShortCut(key); }
    QMenuBar* CreateMenuBar();  // the form shows it; the menu keeps it in step with the items

private:
    friend class TMenuItem;
    void Rebuild();
    TMenuItem* FItems;
    QPointer<QMenuBar> FBar;
};
