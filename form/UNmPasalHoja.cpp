// The form's Exportar: the grid to a spreadsheet file.
#include "form/UNmPasalHoja.h"
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"

void TFrmNmPasal::Exportar1Click(TComponent*)
{
    DtmNmPasal->QryNmPasal->CheckBrowseMode();  // the record being typed is part of what the grid shows
    ExportarHoja(Widget(), QStringLiteral("parametros-subsidio.xlsx"), [this](TFormatoHoja formato, QIODevice& out) {
        return EscribirGrid(DBGFrm, HojaNmPasal(), formato, out);
    });
}
