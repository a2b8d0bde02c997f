#include "Menus.h"
#include "Controls.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner)
{
    FAction = new QAction();
    QObject::connect(FAction, &QAction::triggered, [this] { Guard([this] { Click(); }); });
}

TMenuItem::~TMenuItem()
{
    if (FParent)
        FParent->Remove(this);
    for (TMenuItem* i : FItems)
        i->FParent = nullptr;
    FItems.clear();
    delete FMenu.data();
    delete FAction.data();
}

void TMenuItem::SetCaption(const QString& c)
{
    FCaption = c;
    Apply();
}

void TMenuItem::SetEnabled(bool v)
{
    FEnabled = v;
    Apply();
}

void TMenuItem::SetVisible(bool v)
{
    FVisible = v;
    Apply();
}

void TMenuItem::SetChecked(bool v)
{
    FChecked = v;
    Apply();
}

void TMenuItem::Apply()
{
    if (!FAction)
        return;
    // A caption of "-" is a separator; the style would print a separator's text beside its line.
    const bool separator = FCaption == QLatin1String("-");
    FAction->setSeparator(separator);
    FAction->setText(separator ? QString() : FCaption);
    FAction->setEnabled(FEnabled);
    FAction->setVisible(FVisible);
    FAction->setCheckable(FChecked);
    FAction->setChecked(FChecked);
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!item || item == this)
        return;
    if (item->FParent)
        item->FParent->Remove(item);
    item->FParent = this;
    FItems.push_back(item);
    Rebuild();
}

void TMenuItem::Remove(TMenuItem* item)
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    item->FParent = nullptr;
    Rebuild();
}

void TMenuItem::Rebuild()
{
    if (FMainMenu) {
        FMainMenu->Rebuild();
        return;
    }
    if (!FAction)
        return;
    if (FItems.empty()) {
        FAction->setMenu(nullptr);
        delete FMenu.data();
        return;
    }
    if (!FMenu) {
        FMenu = new QMenu();
        FAction->setMenu(FMenu);
    }
    FMenu->clear();
    for (TMenuItem* i : FItems)
        FMenu->addAction(i->FAction);
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this))
{
    FItems->FMainMenu = this;
}

TMainMenu::~TMainMenu()
{
    delete FBar.data();
}

QMenuBar* TMainMenu::CreateMenuBar()
{
    delete FBar.data();
    FBar = new QMenuBar();
    Rebuild();
    return FBar;
}

void TMainMenu::Rebuild()
{
    if (!FBar)
        return;
    FBar->clear();
    for (TMenuItem* i : FItems->FItems)
        FBar->addAction(i->FAction);
}
