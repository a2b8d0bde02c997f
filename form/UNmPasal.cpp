#include "UNmPasal.h"
#include "data/DNmPasal.h"
#include "suite/Globals.h"
#include "suite/KInfoAyuda.h"
#include "suite/KNotas.h"
#include "suite/KSDBQbe.h"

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
    gStNombProg = QStringLiteral("Brevalo");
    gByParametro = 3;
    gStCampoLlave = QStringLiteral("COD_EMPR");
    TfrmFormaMaestro::FormCreate(Sender);
    KNtsNotas->Usuario = gStCodiUsua;
    DBECodGrun->SetFocus();
    DwAsignarRptPreview({DtmNmPasal});
}

void TFrmNmPasal::cmbEmpresaChange(TComponent* Sender)
{
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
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
