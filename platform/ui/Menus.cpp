// Menus: items, shortcuts and the menu bar built from them.
#include "platform/ui/Menus.h"
#include "platform/ui/Controls.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <algorithm>

// Words key combinations in Spanish and builds menus in which each item has its own QAction.
// Caption, visibility, check mark and shortcuts reach the action together through Apply, while Add
// and Remove change the item tree and call Rebuild, which lists the children's actions again in a
// QMenu or, for the root item, in the menu bar. A triggered action comes back through Click to
// OnClick.
QString ShortCutToText(const QKeySequence& key)
{
    if (key.isEmpty())
        return {};
    // Only the first combination of a multi-step sequence is worded.
    const QKeyCombination k = key[0];
    QStringList parts;
    const Qt::KeyboardModifiers m = k.keyboardModifiers();
    if (m & Qt::ControlModifier)
        parts << QStringLiteral("Ctrl");
    if (m & Qt::AltModifier)
        parts << QStringLiteral("Alt");
    if (m & Qt::ShiftModifier)
        parts << QStringLiteral("Mayús");
    QString name;
    switch (k.key()) {
    case Qt::Key_Insert: name = QStringLiteral("Insert"); break;
    case Qt::Key_Delete: name = QStringLiteral("Supr"); break;
    case Qt::Key_PageUp: name = QStringLiteral("Re Pág"); break;
    case Qt::Key_PageDown: name = QStringLiteral("Av Pág"); break;
    case Qt::Key_Home: name = QStringLiteral("Inicio"); break;
    case Qt::Key_End: name = QStringLiteral("Fin"); break;
    case Qt::Key_Escape: name = QStringLiteral("Esc"); break;
    case Qt::Key_Up: name = QStringLiteral("Arriba"); break;
    case Qt::Key_Down: name = QStringLiteral("Abajo"); break;
    case Qt::Key_Left: name = QStringLiteral("Izquierda"); break;
    case Qt::Key_Right: name = QStringLiteral("Derecha"); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: name = QStringLiteral("Intro"); break;
    case Qt::Key_Backspace: name = QStringLiteral("Retroceso"); break;
    case Qt::Key_Space: name = QStringLiteral("Espacio"); break;
    // Letters, function keys and the rest take Qt's portable name, which does not depend on the
    // locale: Ctrl+N stays "Ctrl+N".
    default: name = QKeySequence(k.key()).toString(QKeySequence::PortableText); break;
    }
    parts << name;
    return parts.join(u'+');
}

QString ShortCutsToText(const QList<QKeySequence>& keys)
{
    QStringList texts;
    for (const QKeySequence& k : keys)
        texts << ShortCutToText(k);
    return texts.join(QStringLiteral(", "));
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner)
{
    FAction = new QAction();
    // The connection has no context object, so it lasts as long as the action; the destructor
    // deletes the action, and with it this captured pointer.
    QObject::connect(FAction, &QAction::triggered, [this] { Guard([this] { Click(); }); });
}

TMenuItem::~TMenuItem()
{
    // Leaving the parent first lets it rebuild its menu while this item's action still exists.
    if (FParent)
        FParent->Remove(this);
    // Children are not deleted here. Clearing their link keeps a child destroyed later from
    // calling Remove on an item that is gone.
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

// The navigator sets every command's state on each move: only a change reaches the action, and
// only its enabled state (rebuilding its text and shortcuts costs more than the move itself).
void TMenuItem::SetEnabled(bool v)
{
    if (v == FEnabled)
        return;
    FEnabled = v;
    if (FAction)
        FAction->setEnabled(v);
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
    // After a tab the menu shows the keys in our words, not in Qt's.
    FAction->setText(separator                  ? QString()
                         : FShortCuts.isEmpty() ? FCaption
                                                : FCaption + u'\t' + ShortCutsToText(FShortCuts));
    FAction->setShortcuts(FShortCuts);
    FAction->setEnabled(FEnabled);
    FAction->setVisible(FVisible);
    // The action is checkable only while the mark is set, so an unmarked item behaves as a plain
    // command.
    FAction->setCheckable(FChecked);
    FAction->setChecked(FChecked);
}

void TMenuItem::SetShortCuts(const QList<QKeySequence>& keys)
{
    FShortCuts = keys;
    Apply();
}

// Searches depth first, and the first match wins when two items share a key. A disabled or hidden
// item ends the search of its whole branch, so the keys of its subitems do not run either.
TMenuItem* TMenuItem::FindShortCut(const QKeySequence& key)
{
    if (!FEnabled || !FVisible)
        return nullptr;
    if (FShortCuts.contains(key))
        return this;
    for (TMenuItem* i : FItems)
        if (TMenuItem* found = i->FindShortCut(key))
            return found;
    return nullptr;
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!item || item == this)
        return;
    // An item is in one list at a time; adding it again to the same parent moves it to the end.
    if (item->FParent)
        item->FParent->Remove(item);
    item->FParent = this;
    FItems.push_back(item);
    Rebuild();
}

// Only unlinks the item, which stays alive; an item that is not a child here is left alone.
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
    // The root item has no submenu of its own: its children are the entries of the bar.
    if (FMainMenu) {
        FMainMenu->Rebuild();
        return;
    }
    if (!FAction)
        return;
    if (FItems.empty()) {
        // Without children the action becomes a plain command again; it lets go of the menu before
        // the menu is deleted.
        FAction->setMenu(nullptr);
        delete FMenu.data();
        return;
    }
    if (!FMenu) {
        FMenu = new QMenu();
        FAction->setMenu(FMenu);
    }
    // The actions have no Qt parent, so clearing the menu does not delete them and they can be
    // added again.
    FMenu->clear();
    for (TMenuItem* i : FItems)
        FMenu->addAction(i->FAction);
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) { FItems->FMainMenu = this; }

TMainMenu::~TMainMenu() { delete FBar.data(); }

QMenuBar* TMainMenu::CreateMenuBar()
{
    // The previous bar is destroyed, so a pointer to it must not be used after this call.
    delete FBar.data();
    FBar = new QMenuBar();
    Rebuild();
    return FBar;
}

void TMainMenu::Rebuild()
{
    // Items may be added before there is a bar; CreateMenuBar fills it from the tree as it then
    // stands.
    if (!FBar)
        return;
    FBar->clear();
    for (TMenuItem* i : FItems->FItems)
        FBar->addAction(i->FAction);
}
