// The timeline of one group and site: its records in the order they come into force.
#pragma once
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/Forms.h"
#include "platform/variants/Variant.h"
#include <vector>

class TTeruvoDBgrid;
class TClientDataSet;
class TDataSource;
class TLabel;
class TButton;

// One record of the timeline, as read.
struct TLineaTiempoFila {
    TDateTime Fecha;
    Variant Valor;
    QString Usuario;
    Variant Hora;
};

// A read-only grid: day, amount, the change in % from the record before, who changed it last and when;
// Exportar writes it to a spreadsheet as the form's list goes, the day and the amount typed as such.
class TFrmLineaTiempo : public TForm {
public:
    TFrmLineaTiempo(TComponent* AOwner, const QString& titulo, const std::vector<TLineaTiempoFila>& filas);
    ~TFrmLineaTiempo() override;

    TTeruvoDBgrid* Grid() const { return FGrid; }
    TClientDataSet* Datos() const { return FDatos; }
    TLabel* Titulo() const { return FTitulo; }
    TButton* Exportar() const { return FExportar; }

    // "+9,50 %" by the clerk's region; empty when there is nothing to compare with.
    static QString TextoCambio(const Variant& antes, const Variant& ahora);

private:
    TTeruvoDBgrid* FGrid;
    TClientDataSet* FDatos;
    TDataSource* FFuente;
    TLabel* FTitulo;
    TButton* FExportar;
    TButton* FCerrar;
};
