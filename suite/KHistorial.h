// The history window.
#pragma once
#include "suite_export.h"
#include "suite/KDatasetLog.h"
#include "platform/ui/Forms.h"
#include <memory>

class TTeruvoDBgrid;
class TClientDataSet;
class TLabel;
class TButton;

// The history of a record: one row per changed field, newest first, with the form's field
// labels and its values as the form shows them.
class SUITE_EXPORT TKHistorialForm : public TForm {
public:
    // campos: the dataset whose fields give the labels and formats.
    TKHistorialForm(TComponent* AOwner, TDataSet* campos, const QString& titulo,
                    const std::vector<TKHistoriaFila>& filas);
    ~TKHistorialForm() override;

    TTeruvoDBgrid* Grid() const { return FGrid; }
    TClientDataSet* Datos() const { return FDatos; }
    TLabel* Titulo() const { return FTitulo; }
    TButton* BtnCerrar() const { return FCerrar; }

    static QString TextoAccion(QChar a);

private:
    TTeruvoDBgrid* FGrid;
    TClientDataSet* FDatos;
    TDataSource* FFuente;
    TLabel* FTitulo;
    TButton* FCerrar;
};
