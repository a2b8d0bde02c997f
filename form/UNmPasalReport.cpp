// The form's report commands over the data module's report.
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"

void TFrmNmPasal::BtnReporteClick(TComponent* Sender)
{
    TfrxReport* rpt = DtmNmPasal->frxReporte;
    if (Sender == spbPreview || Sender == Imprimir3) {
        rpt->ShowReport(true);
    } else if (Sender == spbReporte || Sender == Imprimir1) {
        // Each page goes to the printer as it is prepared, none kept.
        rpt->ClearPreparedPages();
        // Printing at once: the dialog stays off for the rest of the module's life.
        rpt->PrintOptions.ShowDialog = false;
        rpt->Print(Widget());
    } else if (Sender == PrepararPgina1) {
        DtmNmPasal->PrinterSetupDialog1->Execute(this);
    }
}
