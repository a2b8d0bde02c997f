// Vigente al: the grid limited, by the server's list, to the record in force for each group and
// site on one day, and the pairs with none named on the line above it.
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

const QString kTodos = QStringLiteral("DtsPNmPasal");
const QString kVigentes = QStringLiteral("DtsPNmPasalVigente");
const QString kParamFecha = QStringLiteral("P_FEC_VIGE");
const QString kParamEmpresa = QStringLiteral("P_COD_EMPR");
constexpr int kParesMostrados = 12;

}  // namespace

void TFrmNmPasal::EdtVigenteExit(TComponent*) { AplicarVigente(); }

void TFrmNmPasal::EdtVigenteKeyDown(TComponent*, int& Key, TShiftState)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Key = 0;
        AplicarVigente();
    }
}

void TFrmNmPasal::AplicarVigente()
{
    const QString texto = Trim(EdtVigente->Text());
    QString dia;
    TDateTime fecha;
    if (!texto.isEmpty()) {
        try {
            fecha = StrToDate(texto);
        } catch (const EConvertError&) {
            // The text stays for the clerk to mend, and leaving the box keeps the focus in it;
            // the grid keeps what it showed.
            EdtVigente->SelectAll();
            throw EConvertError(
                QStringLiteral("«%1» no es una fecha válida para «Vigente al». Escriba la fecha como %2")
                    .arg(texto, DateFormatHint()));
        }
        dia = FormatDateTime(QStringLiteral("yyyy-mm-dd"), fecha);
    }
    if (dia == FVigente) {
        if (!dia.isEmpty())
            EdtVigente->SetText(FormatDateTime(QStringLiteral("dd/mm/yyyy"), fecha));
        return;
    }
    TClientDataSet* ds = DtmNmPasal->QryNmPasal;
    // Reading again drops the change log: posted and saved first, as the other views do.
    ds->CheckBrowseMode();
    if (ds->ChangeCount() > 0 && !GuardarCambios())
        return;
    if (!ds->Params().FindParam(kParamFecha))
        ds->Params().CreateParam(ftString, kParamFecha, ptInput);
    ds->Params().ParamByName(kParamFecha).SetAsString(dia);
    // The list of pairs with nothing in force can then come with the rows, in the same read.
    if (!ds->Params().FindParam(kParamEmpresa))
        ds->Params().CreateParam(ftSmallint, kParamEmpresa, ptInput);
    ds->Params().ParamByName(kParamEmpresa).SetAsInteger(Application->Tag());
    Revisar1->SetChecked(false);
    ds->ProviderName = dia.isEmpty() ? kTodos : kVigentes;
    // Read again in place: the controls stay bound and the grid repaints once.
    const auto leer = [&] {
        if (ds->Active())
            LeerDeNuevo();
        else
            ds->Open();
    };
    try {
        leer();
    } catch (...) {
        FVigente.clear();
        ds->ProviderName = kTodos;
        try {
            leer();
        } catch (...) {}
        throw;
    }
    FVigente = dia;
    if (!dia.isEmpty())
        EdtVigente->SetText(FormatDateTime(QStringLiteral("dd/mm/yyyy"), fecha));
    MostrarSinVigente();
}

void TFrmNmPasal::QuitarVigente()
{
    FVigente.clear();
    EdtVigente->SetText(QString());
    MostrarSinVigente();
}

void TFrmNmPasal::MostrarSinVigente()
{
    if (FVigente.isEmpty()) {
        LblSinVigente->SetCaption(QString());
        LblSinVigente->SetHint(QString());
        return;
    }
    QryNmVigente->Close();
    QryNmVigente->Params().ParamByName(kParamEmpresa).SetAsInteger(Application->Tag());
    QryNmVigente->Params().ParamByName(kParamFecha).SetAsString(FVigente);
    QryNmVigente->Open();
    QStringList pares;
    for (QryNmVigente->First(); !QryNmVigente->Eof(); QryNmVigente->Next())
        if (QryNmVigente->FieldByName(QStringLiteral("IDE_PASA"))->IsNull())
            pares << QStringLiteral("grupo %1 sede %2")
                         .arg(QryNmVigente->FieldByName(QStringLiteral("COD_GRUN"))->AsString(),
                              QryNmVigente->FieldByName(QStringLiteral("COD_SEDE"))->AsString());
    QryNmVigente->Close();
    if (pares.isEmpty()) {
        LblSinVigente->SetCaption(QStringLiteral("Todos los grupos de nómina y sedes tienen un parámetro vigente."));
        LblSinVigente->SetHint(QString());
        return;
    }
    QStringList mostrados = pares.mid(0, kParesMostrados);
    if (pares.size() > kParesMostrados)
        mostrados << QStringLiteral("y %1 más").arg(pares.size() - kParesMostrados);
    LblSinVigente->SetCaption(
        QStringLiteral("Sin parámetro vigente (%1): %2").arg(pares.size()).arg(mostrados.join(QStringLiteral("; "))));
    LblSinVigente->SetHint(QStringLiteral("Sin parámetro vigente:\n") + pares.join(u'\n'));
}
