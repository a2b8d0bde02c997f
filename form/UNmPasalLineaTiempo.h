// The timeline of one group and site: its records in the order they come into force.
#pragma once
#include "platform/sysutils/DateUtils.h"
#include "suite/KLista.h"

// One record of the timeline, as read.
struct TLineaTiempoFila {
    TDateTime Fecha;
    Variant Valor;
    QString Usuario;
    Variant Hora;
};

// A read-only grid: day, amount, the change in % from the record before, who changed it last and when;
// Exportar writes it to a spreadsheet as the form's list goes, the day and the amount typed as such.
class TFrmLineaTiempo : public TKListaForm {
public:
    TFrmLineaTiempo(TComponent* AOwner, const QString& titulo, const std::vector<TLineaTiempoFila>& filas);

    // "+9,50 %" by the clerk's region; empty when there is nothing to compare with.
    static QString TextoCambio(const Variant& antes, const Variant& ahora);
};
