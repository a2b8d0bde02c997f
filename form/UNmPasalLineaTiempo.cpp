// The timeline of the current record's group and site, read from the server: every dated record,
// not only those the grid shows.
#include "form/UNmPasalLineaTiempo.h"
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"

// Shows the history of one payroll group and site in a modal list. LineaTiempo1Click takes both
// codes from the current record, runs QryNmLineaTiempo for them and the company in
// Application->Tag(), and copies the rows out of the query. The form's constructor passes those
// rows through FilasLineaTiempo, which makes typed cells and has TextoCambio compare each record
// with the one before it. The change column therefore depends on the order in which the query
// returns the rows.
QString TFrmLineaTiempo::TextoCambio(const Variant& antes, const Variant& ahora)
{
    // A missing amount on either side gives an empty text, and so does an earlier amount of zero,
    // which would otherwise be the divisor below.
    if (antes.IsNull() || antes.IsEmpty() || ahora.IsNull() || ahora.IsEmpty() || antes.AsFloat() == 0)
        return QString();
    // Relative to the earlier amount: from 200000 to 219000 is 19000 / 200000 * 100 = 9.5, shown
    // with a plus sign and two decimals.
    const double cambio = (ahora.AsFloat() - antes.AsFloat()) / antes.AsFloat() * 100;
    return (cambio > 0 ? QStringLiteral("+") : QString()) + FormatFloat(QStringLiteral("#,##0.00"), cambio)
        + QStringLiteral(" %");
}

namespace {

// Built on the first call and kept, so the returned reference outlives any form. The columns must
// stay in the order in which FilasLineaTiempo fills its cells.
const TKDefinicionLista& DefinicionLineaTiempo()
{
    // Typed, so that an export has the day and the amount as a spreadsheet reads them; the change
    // stays the text shown, as a spreadsheet would scale a percentage format.
    static const TKDefinicionLista def{
        QStringLiteral("FrmLineaTiempo"),
        QStringLiteral("Línea de tiempo"),
        "LineaTiempo",
        640,
        380,
        {
            {"FEC_NOVE", QStringLiteral("Fecha de novedad"), 110, ftDateTime, 60, QStringLiteral("dd/mm/yyyy")},
            {"VAL_SUBS", QStringLiteral("Valor"), 130, ftFloat, 60, kFormatoSubsidio},
            {"CAM_VALO", QStringLiteral("Cambio"), 80, ftString, 60},
            {"ACT_USUA", QStringLiteral("Usuario"), 90, ftString, 60},
            {"ACT_HORA", QStringLiteral("Modificado el"), 150, ftDateTime, 60, QStringLiteral("dd/mm/yyyy hh:nn:ss")},
        },
        QStringLiteral("Línea de tiempo"),
        QStringLiteral("linea-de-tiempo.xlsx"),
    };
    return def;
}

std::vector<std::vector<Variant>> FilasLineaTiempo(const std::vector<TLineaTiempoFila>& filas)
{
    std::vector<std::vector<Variant>> valores;
    // Points into filas without copying, which holds because the vector does not change during the
    // loop. Null marks the first record, whose change stays empty.
    const TLineaTiempoFila* antes = nullptr;
    for (const TLineaTiempoFila& f : filas) {
        const bool conValor = !f.Valor.IsNull() && !f.Valor.IsEmpty();
        const bool conHora = !f.Hora.IsNull() && !f.Hora.IsEmpty();
        // A missing amount or time stays a null cell, so it cannot pass for a zero or for the zero
        // date.
        valores.push_back({Variant(f.Fecha), conValor ? Variant(f.Valor.AsFloat()) : Variant::Null(),
                           Variant(antes ? TFrmLineaTiempo::TextoCambio(antes->Valor, f.Valor) : QString()),
                           Variant(f.Usuario), conHora ? Variant(f.Hora.AsDateTime()) : Variant::Null()});
        // Moves on even when this record has no amount: after 100, null, 120 both later changes
        // are blank, and 120 is not compared with 100.
        antes = &f;
    }
    return valores;
}

}  // namespace

TFrmLineaTiempo::TFrmLineaTiempo(TComponent* AOwner, const QString& titulo, const std::vector<TLineaTiempoFila>& filas)
    : TKListaForm(AOwner, DefinicionLineaTiempo(), titulo, FilasLineaTiempo(filas))
{}

void TFrmNmPasal::LineaTiempo1Click(TComponent*)
{
    TDataSet* ds = DtmNmPasal->QryNmPasal;
    TField* grupo = ds->FieldByName(QStringLiteral("COD_GRUN"));
    TField* sede = ds->FieldByName(QStringLiteral("COD_SEDE"));
    if (ds->IsEmpty() || grupo->IsNull() || sede->IsNull()) {
        ShowMessage(QStringLiteral("La línea de tiempo es la de un grupo de nómina y una sede: el registro actual no "
                                   "tiene los dos."));
        return;
    }
    const int codGrun = grupo->AsInteger(), codSede = sede->AsInteger();
    QryNmLineaTiempo->Close();
    QryNmLineaTiempo->Params().ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(Application->Tag());
    QryNmLineaTiempo->Params().ParamByName(QStringLiteral("P_COD_GRUN")).SetAsInteger(codGrun);
    QryNmLineaTiempo->Params().ParamByName(QStringLiteral("P_COD_SEDE")).SetAsInteger(codSede);
    QryNmLineaTiempo->Open();
    // The rows are copied so that the query can be closed before the dialog opens.
    std::vector<TLineaTiempoFila> filas;
    for (QryNmLineaTiempo->First(); !QryNmLineaTiempo->Eof(); QryNmLineaTiempo->Next()) {
        auto valor = [this](const char* campo) {
            TField* f = QryNmLineaTiempo->FieldByName(QString::fromLatin1(campo));
            return f->IsNull() ? Variant::Null() : f->AsVariant();
        };
        filas.push_back({QryNmLineaTiempo->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime(), valor("VAL_SUBS"),
                         QryNmLineaTiempo->FieldByName(QStringLiteral("ACT_USUA"))->AsString(), valor("ACT_HORA")});
    }
    QryNmLineaTiempo->Close();
    const QString nombreGrupo = ds->FieldByName(QStringLiteral("DtfNmbGrupoNomina"))->AsString();
    const QString nombreSede = ds->FieldByName(QStringLiteral("DtfNmbSede"))->AsString();
    // A record without a looked-up name is titled by its code alone: 12 with "Norte" gives "12
    // Norte", without a name just "12".
    auto conNombre = [](int codigo, const QString& nombre) {
        return nombre.isEmpty() ? QString::number(codigo) : QStringLiteral("%1 %2").arg(codigo).arg(nombre);
    };
    TFrmLineaTiempo dlg(nullptr,
                        QStringLiteral("Grupo de nómina %1, sede %2: %3 registros")
                            .arg(conNombre(codGrun, nombreGrupo), conNombre(codSede, nombreSede))
                            .arg(filas.size()),
                        filas);
    dlg.ShowModal();
}
