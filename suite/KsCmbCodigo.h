// A combo box of texts with their codes.
#pragma once
#include "suite_export.h"
#include "platform/ui/Controls.h"

class QComboBox;

// A combo box that keeps, beside the texts it shows, a parallel list of codes: the entry at
// ItemIndex is both the text the user sees and the code the program reads.
class SUITE_EXPORT TKsCmbCodigo : public TWinControl {
public:
    explicit TKsCmbCodigo(TComponent* AOwner);

    TStrings& Items() { return FItems; }
    const TStrings& Items() const { return FItems; }
    TStrings& Codigos() { return FCodigos; }
    const TStrings& Codigos() const { return FCodigos; }

    int ItemIndex() const;
    void SetItemIndex(int i);  // -1: nothing chosen
    QString Codigo() const;    // the code at ItemIndex; empty when none is chosen or it has none
    QString Text() const override;
    void SetText(const QString& t) override;

    // Only an entry of the list can be chosen: keys typed select by type-ahead, never edit the text.
    bool SoloLista() const { return FSoloLista; }
    void SetSoloLista(bool v);

    // Read when the list drops down.
    int DropDownCount = 8;

    // OnClick (from TControl): the user picked an entry. OnChange: the text changed.
    TNotifyEvent OnChange;

    QComboBox* ComboBox() const;
    // The user picks entry i, as with the mouse or the keyboard.
    void UserSelect(int i);

protected:
    QPalette::ColorRole ColorRole() const override { return QPalette::Base; }

private:
    void ItemsChanged();
    TStringList FItems;
    TStringList FCodigos;
    bool FSyncing = false;
    bool FSoloLista = false;
};
