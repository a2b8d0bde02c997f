// The date picker.
#pragma once
#include "suite_export.h"
#include "platform/db/DB.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include <QDate>

class QCalendarWidget;

// The calendar of the date picker.
class SUITE_EXPORT TKsCalendario : public TWinControl {
public:
    explicit TKsCalendario(TComponent* AOwner = nullptr);
    QCalendarWidget* Calendar() const;
    TNotifyEvent OnActivated;  // a double click or Enter on a day
};

// The popup: a month calendar with "Aceptar" and "Cancelar".
class SUITE_EXPORT TKsFechaForma : public TForm {
public:
    explicit TKsFechaForma(TComponent* AOwner = nullptr);
    QDate Fecha() const;
    void SetFecha(const QDate& d);

    TKsCalendario* Calendario;
    TBitBtn* BtnAceptar;
    TBitBtn* BtnCancelar;
};

// The date picker button: the chosen date goes into DatField of the data source's dataset.
class SUITE_EXPORT TKsFecha : public TSpeedButton {
public:
    explicit TKsFecha(TComponent* AOwner = nullptr);

    QString DatField;
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* ds);

    void Click() override;  // OnClick, then the popup
    // Shows the popup modally; true when a date was written.
    bool Seleccionar();
    // What the popup's acceptance does: starts the edit, as a data-aware control does, and writes
    // the date. False when the dataset cannot be edited; then nothing changes.
    bool AplicarFecha(const QDate& d);
    // The popup while it is shown, else null.
    TKsFechaForma* Ventana() const { return FVentana; }

private:
    TField* Campo() const;
    bool PuedeEditar() const;
    TDataLink FDataLink;
    TKsFechaForma* FVentana = nullptr;
};
