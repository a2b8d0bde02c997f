// The records to mend: a view of the grid limited to the rows the server lists, with the reasons.
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QHash>

namespace {

const QString kTodos = QStringLiteral("DtsPNmPasal");
const QString kPorRevisar = QStringLiteral("DtsPNmPasalRevisar");

QString Texto(TField* f) { return f->IsNull() ? QStringLiteral("(vacío)") : f->AsString(); }

// The key stays on the server; a record is known here by its group, site and novelty date.
QString Llave(TDataSet* ds)
{
    QStringList partes;
    for (const char* campo : {"COD_GRUN", "COD_SEDE", "FEC_NOVE"})
        partes << Texto(ds->FieldByName(QString::fromLatin1(campo)));
    return partes.join(u'|');
}

}  // namespace

void TFrmNmPasal::Revisar1Click(TComponent*)
{
    TClientDataSet* ds = DtmNmPasal->QryNmPasal;
    // Changing the view reads the records again, which drops the change log: the record is posted
    // and saved first, as a change of company does, and a refused save keeps the view.
    ds->CheckBrowseMode();
    if (ds->ChangeCount() > 0 && !GuardarCambios())
        return;
    auto reabrir = [this, ds](const QString& provider) {
        QuitarVigente();
        ds->Close();
        ds->ProviderName = provider;
        ds->Open();
    };
    if (Revisar1->Checked()) {
        reabrir(kTodos);
        Revisar1->SetChecked(false);
        return;
    }
    QHash<QString, QStringList> motivos;
    QryNmRevisar->Close();
    QryNmRevisar->Params().ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(Application->Tag());
    QryNmRevisar->Open();
    for (QryNmRevisar->First(); !QryNmRevisar->Eof(); QryNmRevisar->Next()) {
        QStringList& de = motivos[Llave(QryNmRevisar)];
        const QString motivo = QryNmRevisar->FieldByName(QStringLiteral("MOT_REVI"))->AsString();
        if (!de.contains(motivo))
            de << motivo;
    }
    QryNmRevisar->Close();
    try {
        reabrir(kPorRevisar);
    } catch (...) {
        // Back to every record if the server still answers; the first failure is what the clerk hears.
        ds->ProviderName = kTodos;
        try {
            ds->Open();
        } catch (...) {}  // the first failure is the one rethrown
        throw;
    }
    if (ds->IsEmpty()) {
        reabrir(kTodos);
        ShowMessage(QStringLiteral("No hay registros por revisar en esta empresa."));
        return;
    }
    Revisar1->SetChecked(true);
    // The reasons of the records the grid shows, the host's condition included.
    constexpr int kMostrados = 30;
    QStringList lineas;
    ds->DisableControls();
    try {
        for (ds->First(); !ds->Eof() && lineas.size() < kMostrados; ds->Next())
            lineas << QStringLiteral("Grupo de nómina %1, sede %2, fecha %3: %4.")
                          .arg(Texto(ds->FieldByName(QStringLiteral("COD_GRUN"))),
                               Texto(ds->FieldByName(QStringLiteral("COD_SEDE"))),
                               ds->FieldByName(QStringLiteral("FEC_NOVE"))->IsNull()
                                   ? QStringLiteral("(vacía)")
                                   : FormatDateTime(QStringLiteral("dd/mm/yyyy"),
                                                    ds->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime()),
                               motivos.value(Llave(ds)).join(QStringLiteral("; ")));
        ds->First();
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    const int n = ds->RecordCount();
    if (n > kMostrados)
        lineas << QStringLiteral("… y %1 más.").arg(n - kMostrados);
    ShowMessage((n == 1 ? QStringLiteral("Hay 1 registro por revisar. Corríjalo y guárdelo; "
                                         "Registros por revisar de nuevo muestra todos los registros.\n\n")
                        : QStringLiteral("Hay %1 registros por revisar. Corríjalos y guárdelos; Registros por "
                                         "revisar de nuevo muestra todos los registros.\n\n")
                              .arg(n))
                + lineas.join(u'\n'));
}
