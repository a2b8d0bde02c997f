#pragma once
#include "sysutils/Classes.h"
#include <QPointer>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TMainMenu;

// A menu command, or a submenu when it has items. A caption of "-" is a separator line.
class TMenuItem : public TComponent {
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
    TMainMenu* FMainMenu = nullptr;   // set on the root item of a main menu
    QPointer<QAction> FAction;
    QPointer<QMenu> FMenu;
    QString FCaption;
    QString FHint;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
};

// The menu bar of a form (TForm::SetMenu). Its top items are the bar's entries.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner = nullptr);
    ~TMainMenu() override;
    TMenuItem* Items() const { return FItems; }
    QMenuBar* CreateMenuBar();   // the form shows it; the menu keeps it in step with the items

private:
    friend class TMenuItem;
    void Rebuild();
    TMenuItem* FItems;
    QPointer<QMenuBar> FBar;
};
