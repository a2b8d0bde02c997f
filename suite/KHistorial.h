// The history window.
#pragma once
#include "suite_export.h"
#include "suite/KDatasetLog.h"
#include "suite/KLista.h"

// The history of a record: one row per changed field, newest first, with the form's field
// labels and its values as the form shows them.
class SUITE_EXPORT TKHistorialForm : public TKListaForm {
public:
    // campos: the dataset whose fields give the labels and formats.
    TKHistorialForm(TComponent* AOwner, TDataSet* campos, const QString& titulo,
                    const std::vector<TKHistoriaFila>& filas);

    static QString TextoAccion(QChar a);
};
