// The timeline of the current record's group and site, read from the server: every dated record,
// not only those the grid shows.
#include "form/UNmPasalLineaTiempo.h"
#include "form/UNmPasal.h"
#include "form/UNmPasalHoja.h"
#include "data/DNmPasal.h"
#include "platform/db/ClientDataSet.h"
#include "suite/KGrid.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Layout.h"
#include "platform/ui/StdCtrls.h"

QString TFrmLineaTiempo::TextoCambio(const Variant& antes, const Variant& ahora)
{
    if (antes.IsNull() || antes.IsEmpty() || ahora.IsNull() || ahora.IsEmpty() || antes.AsFloat() == 0)
        return QString();
    const double cambio = (ahora.AsFloat() - antes.AsFloat()) / antes.AsFloat() * 100;
    return (cambio > 0 ? QStringLiteral("+") : QString()) + FormatFloat(QStringLiteral("#,##0.00"), cambio)
        + QStringLiteral(" %");
}

TFrmLineaTiempo::TFrmLineaTiempo(TComponent* AOwner, const QString& titulo, const std::vector<TLineaTiempoFila>& filas)
    : TForm(AOwner)
{
    SetName(QStringLiteral("FrmLineaTiempo"));
    SetText(QStringLiteral("Línea de tiempo"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(640);
    SetClientHeight(380);
    FTitulo = NewLabel(this, this, "LblLineaTiempo", titulo, 12, 10, 616, 18);
    struct TColumna {
        const char* Nombre;
        const char16_t* Titulo;
        int Ancho;
    };
    const TColumna columnas[] = {
        {"FEC_NOVE", u"Fecha de novedad", 110}, {"VAL_SUBS", u"Valor", 130},         {"CAM_VALO", u"Cambio", 80},
        {"ACT_USUA", u"Usuario", 90},           {"ACT_HORA", u"Modificado el", 150},
    };
    // Typed, so that an export has the day and the amount as a spreadsheet reads them; the change
    // stays the text shown, as a spreadsheet would scale a percentage format.
    const TFieldType tipos[] = {ftDateTime, ftFloat, ftString, ftString, ftDateTime};
    std::vector<TColumnDef> defs;
    for (size_t i = 0; i < std::size(columnas); ++i)
        defs.push_back(TColumnDef{QString::fromLatin1(columnas[i].Nombre), tipos[i], 60});
    TDataPacket packet(defs);
    const TLineaTiempoFila* antes = nullptr;
    for (const TLineaTiempoFila& f : filas) {
        const bool conValor = !f.Valor.IsNull() && !f.Valor.IsEmpty();
        const bool conHora = !f.Hora.IsNull() && !f.Hora.IsEmpty();
        packet.AppendValues({Variant(f.Fecha), conValor ? Variant(f.Valor.AsFloat()) : Variant::Null(),
                             Variant(antes ? TextoCambio(antes->Valor, f.Valor) : QString()), Variant(f.Usuario),
                             conHora ? Variant(f.Hora.AsDateTime()) : Variant::Null()});
        antes = &f;
    }
    FDatos = new TClientDataSet(this);
    FDatos->SetName(QStringLiteral("CdsLineaTiempo"));
    FDatos->LoadFromPacket(std::move(packet));
    static_cast<TDateTimeField*>(FDatos->FieldByName(QStringLiteral("FEC_NOVE")))
        ->SetDisplayFormat(QStringLiteral("dd/mm/yyyy"));
    static_cast<TNumericField*>(FDatos->FieldByName(QStringLiteral("VAL_SUBS")))->SetDisplayFormat(kFormatoSubsidio);
    static_cast<TDateTimeField*>(FDatos->FieldByName(QStringLiteral("ACT_HORA")))
        ->SetDisplayFormat(QStringLiteral("dd/mm/yyyy hh:nn:ss"));
    FFuente = new TDataSource(this);
    FFuente->SetName(QStringLiteral("DtsLineaTiempo"));
    FFuente->SetDataSet(FDatos);
    FGrid = NewControl<TTeruvoDBgrid>(this, this, "DBGLineaTiempo", 12, 34, 616, 300);
    for (const TColumna& c : columnas) {
        FGrid->AddColumn(QString::fromLatin1(c.Nombre));
        FGrid->Columns().back().Title = QString::fromUtf16(c.Titulo);
        FGrid->Columns().back().Width = c.Ancho;
    }
    FGrid->SetDataSource(FFuente);
    FGrid->SetTabStop(true);
    FExportar = NewControl<TButton>(this, this, "BtnExportar", 456, 344, 84, 25);
    FExportar->SetCaption(QStringLiteral("&Exportar…"));
    FExportar->SetTabStop(true);
    FExportar->OnClick = [this](TComponent*) {
        ExportarHoja(Widget(), QStringLiteral("linea-de-tiempo.xlsx"), [this](TFormatoHoja formato, QIODevice& out) {
            return EscribirGrid(FGrid, QStringLiteral("Línea de tiempo"), formato, out);
        });
    };
    FCerrar = NewControl<TButton>(this, this, "BtnCerrar", 548, 344, 80, 25);
    FCerrar->SetCaption(QStringLiteral("Cerrar"));
    FCerrar->SetModalResult(mrOk);
    FCerrar->SetCancel(true);
    FCerrar->SetDefault(true);
    FCerrar->SetTabStop(true);
}

TFrmLineaTiempo::~TFrmLineaTiempo() = default;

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
