// The parameters' maintenance form: its edits' enter and exit rules, the lookup buttons, the
// residence pickers and the commands it adds to the master form.
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"
#include "suite/Globals.h"
#include "suite/KInfoAyuda.h"
#include "suite/KNotas.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "lookup/DLLUFORM.h"

TFrmNmPasal* FrmNmPasal = nullptr;

TFrmNmPasal::TFrmNmPasal(TComponent* AOwner) : TfrmFormaMaestro(AOwner)
{
    CreateComponents();
    // The data module's datasets name this form's connection and company list; they resolve
    // once the form's description is loaded, before its creation handler runs.
    if (DtmNmPasal)
        DtmNmPasal->ResolveFormReferences(DCOMCnction, CdsGnEmpre);
}

TFrmNmPasal::~TFrmNmPasal()
{
    if (DtmNmPasal)
        DtmNmPasal->ResolveFormReferences(nullptr, nullptr);
    if (FrmNmPasal == this)
        FrmNmPasal = nullptr;
}

void TFrmNmPasal::FormCreate(TComponent* Sender)
{
    dtsFrm->SetDataSet(DtmNmPasal->QryNmPasal);
    DBQbe1->SetDataset(DtmNmPasal->QryNmPasal);
    FijarGlobalesPrograma();
    TfrmFormaMaestro::FormCreate(Sender);
    // Opened on no record, the radio groups have no value to follow: the boxes close all the same.
    SeguirResidencia(DBRgpValSrem, GrpSrem);
    SeguirResidencia(DBRgpValSrfa, GrpSrfa);
    KNtsNotas->Usuario = gStCodiUsua;
    DBECodGrun->SetFocus();
    DwAsignarRptPreview({DtmNmPasal});
}

void TFrmNmPasal::cmbEmpresaChange(TComponent* Sender)
{
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
    MostrarSinVigente();  // the grid came back in force on the same day; its gaps are the new company's
    TStringList lista;

    Variant programas = VarArrayCreate(0, 0, varVariant);
    programas[0] = Variant::OleStr(kProgramasRelacionados);
    Variant tipoUsuario = Variant::OleStr(gStTipoUsuario);
    Variant codiUsua = Variant::OleStr(gStCodiUsua);
    Variant respuesta;
    std::vector<TDispArg> args = {
        TDispArg::ByRef(programas),
        TDispArg::ByVal(Variant::OleStr(gStCodiUsua + u' ' + gStPassUsua + u' ' + gStCodiEmpr + gStTipoUsuario)),
        TDispArg::ByRef(tipoUsuario),
        TDispArg::ByRef(codiUsua),
        TDispArg::ByRef(respuesta),
    };
    DispatchInvoke(DCOMCnction->AppServer(), QStringLiteral("BuscarPathProgramaArreglo"), args);
    gStTipoUsuario = tipoUsuario.AsString();
    gStCodiUsua = codiUsua.AsString();

    lista.SetCommaText(respuesta[0].AsString());
    Variant rutas = VarArrayCreate(0, lista.Count() - 1, varVariant);
    for (int i = 0; i < lista.Count(); ++i)
        rutas[i] = Variant(lista[i]);
    KInfoAyuda1->AsignarEventosMouseDown({LblCodGrun, LblCodSede, LblCodModd, LblCodConc}, rutas);
    KInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_GRUN"), QStringLiteral("COD_GRUN"), LblCodGrun);
    KInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_SEDE"), QStringLiteral("COD_SEDE"), LblCodSede);
    KInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_MODD"), QStringLiteral("COD_MODD"), LblCodModd);
    KInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_CONC"), QStringLiteral("COD_CONC"), LblCodConc);
}

QString TFrmNmPasal::CodiUsua() const { return gStCodiUsua; }

QString TFrmNmPasal::getNomProg() const { return gStNombProg; }

bool TFrmNmPasal::Editando() const
{
    const TDataSetState s = dtsFrm->State();
    return s == dsEdit || s == dsInsert;
}

// The company is an integer, so the statement cannot carry anything but digits after the equals.
void TFrmNmPasal::BuscarCodigo(TKPField* Kpf, const QString& Consulta)
{
    if (!Editando())
        return;
    Kpf->SQL().SetStrings({Consulta + QString::number(Application->Tag())});
    AbrirCaptura(Kpf);
}

void TFrmNmPasal::KpfCodGrunClick(TComponent*)
{
    BuscarCodigo(KpfCodGrun, QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = "));
}

void TFrmNmPasal::KpfCodSedeClick(TComponent*)
{
    BuscarCodigo(KpfCodSede, QStringLiteral("SELECT COD_SEDE, NOM_SEDE FROM NM_SEDES WHERE COD_EMPR = "));
}

void TFrmNmPasal::KpfCodModdClick(TComponent*)
{
    BuscarCodigo(KpfCodModd, QStringLiteral("SELECT COD_MODD, NOM_MODD FROM NM_MODDI WHERE COD_EMPR = "));
}

void TFrmNmPasal::KpfCodConcClick(TComponent*)
{
    BuscarCodigo(KpfCodConc, QStringLiteral("SELECT COD_CONC, NOM_CONC FROM NM_CONCE WHERE COD_EMPR = "));
}

// The codes are emptied through the edits, so they reach the fields only when the record is
// written and a cancel brings them back.
void TFrmNmPasal::CambiarResidencia(TDBRadioGroup* Rgp, TDBEdit* Pai, TDBEdit* Dto, TDBEdit* Mpi, TGroupBox* Grp)
{
    switch (Rgp->ItemIndex()) {
    case 0:
        Pai->SetText(QString());
        Dto->SetText(QString());
        Mpi->SetText(QString());
        Grp->SetEnabled(false);
        break;
    case 1:
    case 2: Grp->SetEnabled(true); break;
    default: break;
    }
}

void TFrmNmPasal::DBRgpValSremClick(TComponent*)
{
    CambiarResidencia(DBRgpValSrem, DBEPaiSrem, DBEDtoSrem, DBEMpiSrem, GrpSrem);
}

void TFrmNmPasal::DBRgpValSrfaClick(TComponent*)
{
    CambiarResidencia(DBRgpValSrfa, DBEPaiSrfa, DBEDtoSrfa, DBEMpiSrfa, GrpSrfa);
}

// "No" asks for the whole place at posting just as "Sí" does, so both leave its codes open. A
// focus inside a box that closes goes to its radio group, not nowhere.
void TFrmNmPasal::SeguirResidencia(TDBRadioGroup* Rgp, TGroupBox* Grp)
{
    const int i = Rgp->ItemIndex();
    const bool abierta = i == 1 || i == 2;
    if (!abierta && FocusedControl() && Grp->ContainsControl(FocusedControl()) && Rgp->CanFocus())
        Rgp->SetFocus();
    Grp->SetEnabled(abierta);
}

void TFrmNmPasal::DBRgpValSremChange(TComponent*) { SeguirResidencia(DBRgpValSrem, GrpSrem); }

void TFrmNmPasal::DBRgpValSrfaChange(TComponent*) { SeguirResidencia(DBRgpValSrfa, GrpSrfa); }

void TFrmNmPasal::DBEValSubsEnter(TComponent*) { DtmNmPasal->QryNmPasalVAL_SUBS->SetDisplayFormat(QString()); }

// A stored negative amount only passed through while browsing stays as it is: the handler
// never starts an edit, and refusing the exit would lock the user in the edit.
void TFrmNmPasal::DBEValSubsExit(TComponent*)
{
    TFloatField* valor = DtmNmPasal->QryNmPasalVAL_SUBS;
    const double v = valor->AsFloat();
    if (v < 0 && Editando())
        valor->SetAsFloat(v * -1);
    valor->SetDisplayFormat(kFormatoSubsidio);
}

// A novelty and a day modality exclude each other.
void TFrmNmPasal::DBChkValNoveClick(TComponent*)
{
    if (DBChkValNove->Checked())
        DBECodModd->SetText(QString());
}

// The jumps shape the way forward by Tab. A click, Shift+Tab or a new record taking the focus
// goes where the clerk or the record sent it, or the keys that follow land in another field.
// The focus also leaves when the record area is put away; then there is nowhere to jump to, and
// refusing the exit would keep it in a hidden edit.
void TFrmNmPasal::Saltar(TWinControl* destino)
{
    if (FocusReason() == Qt::TabFocusReason && destino->CanFocus())
        destino->SetFocus();
}

void TFrmNmPasal::DBEFecNoveExit(TComponent*) { Saltar(DBRgpValSrem); }

void TFrmNmPasal::DBEMpiSremExit(TComponent*) { Saltar(DBRgpValSrfa); }

void TFrmNmPasal::DBECodConcExit(TComponent*) { Saltar(DBECodGrun); }
