// A combo box of texts with a parallel list of codes.
#include "suite/KsCmbCodigo.h"
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Reads the owner's DropDownCount as the list drops down.
class TCodeCombo : public QComboBox {
public:
    // Null until the TKsCmbCodigo constructor sets it, so showPopup tests it first.
    TKsCmbCodigo* Owner = nullptr;
    void showPopup() override
    {
        // DropDownCount is a plain field with no setter to react to a change, so it is read again
        // at each drop. Zero or a negative count gives one visible row.
        if (Owner)
            setMaxVisibleItems(std::max(1, Owner->DropDownCount));
        QComboBox::showPopup();
    }
};

}  // namespace

TKsCmbCodigo::TKsCmbCodigo(TComponent* AOwner) : TWinControl(AOwner, new TCodeCombo)
{
    static_cast<TCodeCombo*>(Widget())->Owner = this;
    QComboBox* cb = ComboBox();
    cb->setEditable(true);
    cb->setInsertPolicy(QComboBox::NoInsert);
    cb->setMaxVisibleItems(DropDownCount);
    SetTabStop(true);
    SetMouseClicks(false);
    SetDefaultColor(clWindow, false);
    SetBounds(0, 0, 145, 21);
    FItems.OnChange = [this] { ItemsChanged(); };
    // Qt sends activated for a pick by the user, not for setCurrentIndex, so choosing an entry
    // from code raises no click here.
    QObject::connect(cb, &QComboBox::activated, cb, [this](int) {
        if (!FSyncing)
            Guard([this] { Click(); });
    });
    // Typing, SetText and UserSelect all reach OnChange through this signal. FSyncing keeps it
    // quiet while the list is rebuilt or the index is set by SetItemIndex.
    QObject::connect(cb, &QComboBox::currentTextChanged, cb, [this](const QString&) {
        if (!FSyncing && OnChange)
            Guard([this] { OnChange(this); });
    });
}

QComboBox* TKsCmbCodigo::ComboBox() const { return static_cast<QComboBox*>(Widget()); }

void TKsCmbCodigo::ItemsChanged()
{
    QComboBox* cb = ComboBox();
    if (!cb)
        return;
    FSyncing = true;
    // Read before clear(), which would lose the text the user had.
    const QString text = cb->currentText();
    {
        QSignalBlocker block(cb);
        cb->clear();
        cb->addItems(FItems.ToStringList());
        // A list-only combo looks its old text up again: "B" at index 2 that moves to index 0
        // stays chosen there, and a text that has gone leaves -1. An editable combo keeps the text
        // but no index, so Codigo() is empty until an entry is chosen again.
        if (FSoloLista) {
            cb->setCurrentIndex(cb->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        } else {
            cb->setCurrentIndex(-1);
            cb->setEditText(text);
        }
    }
    FSyncing = false;
}

int TKsCmbCodigo::ItemIndex() const
{
    QComboBox* cb = ComboBox();
    if (!cb)
        return -1;
    const int i = cb->currentIndex();
    // Text typed over an entry chooses nothing.
    return (i >= 0 && cb->currentText() == cb->itemText(i)) ? i : -1;
}

void TKsCmbCodigo::SetItemIndex(int i)
{
    if (i < -1 || i >= FItems.Count())
        throw EListError(QStringLiteral("Índice de lista fuera de rango (%1)").arg(i));
    QComboBox* cb = ComboBox();
    const QString before = cb->currentText();
    FSyncing = true;
    {
        QSignalBlocker block(cb);
        cb->setCurrentIndex(i);
        if (i < 0 && !FSoloLista)
            cb->setEditText(QString());
    }
    FSyncing = false;
    // The signal was blocked above, so OnChange is raised by hand. Moving between two entries with
    // the same text changes the code but raises nothing.
    if (cb->currentText() != before && OnChange)
        OnChange(this);
}

QString TKsCmbCodigo::Codigo() const
{
    const int i = ItemIndex();
    // The two lists may differ in length: with five texts and three codes, index 4 gives an empty
    // code.
    return i >= 0 && i < FCodigos.Count() ? FCodigos.Get(i) : QString();
}

QString TKsCmbCodigo::Text() const { return ComboBox() ? ComboBox()->currentText() : QString(); }

void TKsCmbCodigo::SetText(const QString& t)
{
    QComboBox* cb = ComboBox();
    // The match is on the whole text and its case. Without one, a list-only combo ends with
    // nothing chosen, while an editable one takes the text as typed.
    const int i = cb->findText(t, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0 || FSoloLista)
        cb->setCurrentIndex(i);
    else
        cb->setEditText(t);
}

void TKsCmbCodigo::SetSoloLista(bool v)
{
    FSoloLista = v;
    QComboBox* cb = ComboBox();
    // Taken before the switch, while typed text can still be compared with its entry. Text that is
    // not the current entry gives -1, so the switch drops it, without OnChange.
    const int i = ItemIndex();
    FSyncing = true;
    {
        QSignalBlocker block(cb);
        cb->setEditable(!v);
        if (!v)
            cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setCurrentIndex(i);
    }
    FSyncing = false;
}

void TKsCmbCodigo::UserSelect(int i)
{
    if (i < 0 || i >= FItems.Count())
        throw EListError(QStringLiteral("Índice de lista fuera de rango (%1)").arg(i));
    // Any OnChange comes from this call, before the click; setCurrentIndex sends no activated,
    // hence the explicit Click().
    ComboBox()->setCurrentIndex(i);
    Click();
}
