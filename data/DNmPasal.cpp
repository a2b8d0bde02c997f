// The parameters' data module: record rules on new, edit and post, and the description pass
// that reads each code's name through the lookup queries.
#include "data/DNmPasal.h"
#include "data/LecturaPorPartes.h"
#include "form/UNmPasal.h"
#include "suite/Globals.h"
#include "platform/db/Provider.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Forms.h"

TDtmNmPasal* DtmNmPasal = nullptr;

void FijarGlobalesPrograma()
{
    gStNombProg = QStringLiteral("Brevalo");
    gByParametro = 3;
    gStCampoLlave = QStringLiteral("COD_EMPR");
}

TDtmNmPasal::TDtmNmPasal(TComponent* AOwner) : TDataModule(AOwner)
{
    SetName(UniqueName(Owner(), QStringLiteral("DtmNmPasal")));
    CreateComponents();
}

TDtmNmPasal::~TDtmNmPasal()
{
    // Datasets close before their fields go (fields were created after them).
    std::vector<SClientDataSet*> all = DataSets();
    all.push_back(QryNmPasalPartes);
    for (SClientDataSet* ds : all) {
        try {
            ds->Cancel();
            ds->Close();
        } catch (...) {}  // a destructor must not throw; what the dataset held goes with it
    }
    if (DtmNmPasal == this)
        DtmNmPasal = nullptr;
}

std::vector<SClientDataSet*> TDtmNmPasal::DataSets() const
{
    // The layout's own list, so a lookup dataset added there is connected and closed with the rest.
    std::vector<SClientDataSet*> out;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<SClientDataSet*>(Components(i)))
            out.push_back(ds);
    return out;
}

void TDtmNmPasal::ResolveFormReferences(TCustomRemoteServer* connection, TDataSet* companies)
{
    for (SClientDataSet* ds : DataSets())
        ds->SetRemoteServer(connection);
    QryNmPasalPartes->Close();
    QryNmPasalPartes->SetRemoteServer(connection);
    QryNmPasalDtfNmbEmpresa->SetLookupDataSet(companies);
    QryNmPasalPartes->FieldByName(QryNmPasalDtfNmbEmpresa->FieldName())->SetLookupDataSet(companies);
    frxQryGnEmpre->SetDataSet(companies);
}

using namespace Qt::Literals::StringLiterals;

namespace {

// The form is created after the data module: until it exists (and once it is gone) the rules
// that touch its controls have nothing to act on.
QString UsuarioActual() { return FrmNmPasal ? FrmNmPasal->CodiUsua() : gStCodiUsua; }

void MostrarRegistro()
{
    if (!FrmNmPasal)
        return;
    FrmNmPasal->ScBFrm->Show();
    // A clerk typing into (or picking in) a control of the record area goes on there: moving the
    // focus would send the rest of the keys into the payroll group.
    if (TControl* origen = EditStarter(); origen && FrmNmPasal->ScBFrm->ContainsControl(origen))
        return;
    // The form or a parent may be hidden or disabled; the record goes on without the focus.
    if (FrmNmPasal->DBECodGrun->CanFocus())
        FrmNmPasal->DBECodGrun->SetFocus();
}

// The modality the form shows: a text still pending in its edit (the one a ticked box emptied)
// stands before the field's value.
bool ModalidadALaVista(const TField* campo)
{
    TDBEdit* edit = FrmNmPasal->DBECodModd;
    if (edit->DataLink().IsModified())
        return !Trim(edit->Text()).isEmpty();
    return !campo->IsNull();
}

bool SitioIncompleto(int seleccion, const TField* pais, const TField* dpto, const TField* mpio)
{
    if (seleccion != 1 && seleccion != 2)
        return false;
    return pais->IsNull() || dpto->IsNull() || mpio->IsNull();
}

struct TParamCodigo {
    QString Nombre;  // a u""_s literal: made on every pass without an allocation
    const TField* Campo;
    bool ComoTexto;
};

// Closes the lookup, sets its parameters in order (the company first where it has one), opens
// it and writes the first row's name into the description; no row leaves it empty.
void Describir(SClientDataSet* qry, bool porEmpresa, std::initializer_list<TParamCodigo> params, const TField* nombre,
               TField* descripcion)
{
    qry->Close();
    if (porEmpresa)
        qry->Params().ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(Application->Tag());
    for (const TParamCodigo& p : params) {
        TParam& param = qry->Params().ParamByName(p.Nombre);
        if (p.ComoTexto)
            param.SetAsString(p.Campo->AsString());
        else
            param.SetAsInteger(p.Campo->AsInteger());
    }
    qry->Open();
    descripcion->SetAsString(nombre->AsString());
}

}  // namespace

void TDtmNmPasal::QryNmPasalNewRecord(TDataSet*)
{
    QryNmPasalCOD_EMPR->SetAsInteger(Application->Tag());
    QryNmPasalACT_USUA->SetAsString(UsuarioActual());
    QryNmPasalACT_HORA->SetAsDateTime(Now());
    QryNmPasalACT_ESTA->SetAsString(QStringLiteral("A"));
    // The focus moves before the flags are set: the exit handler it sets off sees them empty.
    MostrarRegistro();
    QryNmPasalVAL_NOVE->SetAsString(QStringLiteral("N"));
    QryNmPasalVAL_SREM->SetAsString(QStringLiteral("A"));
    QryNmPasalVAL_SRFA->SetAsString(QStringLiteral("A"));
}

void TDtmNmPasal::QryNmPasalBeforeEdit(TDataSet*) { MostrarRegistro(); }

void TDtmNmPasal::QryNmPasalAfterEdit(TDataSet*)
{
    QryNmPasalACT_USUA->SetAsString(UsuarioActual());
    QryNmPasalACT_HORA->SetAsDateTime(Now());
    QryNmPasalACT_ESTA->SetAsString(QStringLiteral("M"));
}

void TDtmNmPasal::QryNmPasalBeforePost(TDataSet*)
{
    // The check follows the radio groups, which have already handed their choice to the flags;
    // "No" asks for the place just as "Sí" does.
    if (!FrmNmPasal)
        return;
    if (SitioIncompleto(FrmNmPasal->DBRgpValSrem->ItemIndex(), QryNmPasalPAI_SREM, QryNmPasalDTO_SREM,
                        QryNmPasalMPI_SREM))
        throw Exception(QStringLiteral("Debe seleccionar un Sitio de Residencia para el Empleado"));
    if (SitioIncompleto(FrmNmPasal->DBRgpValSrfa->ItemIndex(), QryNmPasalPAI_SRFA, QryNmPasalDTO_SRFA,
                        QryNmPasalMPI_SRFA))
        throw Exception(QStringLiteral("Debe seleccionar un Sitio de Residencia para los Familiares"));
    // A parameter pays an amount under a concept: a record without them would replace the one in
    // force with nothing. Stored ones still open; any change to them must supply both.
    if (QryNmPasalVAL_SUBS->IsNull())
        throw Exception(QStringLiteral("Falta el valor del subsidio"));
    if (QryNmPasalCOD_CONC->IsNull())
        throw Exception(QStringLiteral("Falta el concepto de nómina"));
    // A novelty and a day modality exclude each other; the modality clears the box, so the flag
    // goes as the box shows it.
    if (!QryNmPasalCOD_MODD->IsNull() && QryNmPasalVAL_NOVE->AsString() == u"S")
        QryNmPasalVAL_NOVE->SetAsString(QStringLiteral("N"));
}

void TDtmNmPasal::QryNmPasalAfterOpen(TDataSet*)
{
    // Whatever another component put on BeforePost since, the posting check is the one in place.
    QryNmPasal->BeforePost = [this](TDataSet* ds) { QryNmPasalBeforePost(ds); };
}

void TDtmNmPasal::QryNmPasalCalcFields(TDataSet* DataSet)
{
    const TCampos& c = DataSet == QryNmPasalPartes ? FCamposPartes : FCamposForma;
    // Every pass asks the server: the client keeps no name between passes, and the server answers
    // from its lookup cache only while the engine's change signal says the table has not changed.
    // One record's names are one moment: the signal is asked once for all of them.
    const TReadMoment moment(QryNmSedes->RemoteServer());
    if (!c.COD_SEDE->IsNull())
        Describir(QryNmSedes, true, {{u"P_COD_SEDE"_s, c.COD_SEDE, true}}, QryNmSedesNOM_SEDE, c.DtfNmbSede);
    if (!c.COD_CONC->IsNull())
        Describir(QryNmConce, true, {{u"P_COD_CONC"_s, c.COD_CONC, false}}, QryNmConceNOM_CONC, c.DtfNmbConcepto);
    if (!c.COD_MODD->IsNull()) {
        Describir(QryNmModdi, true, {{u"P_COD_MODD"_s, c.COD_MODD, true}}, QryNmModdiNOM_MODD, c.DtfNmbModalidadDia);
        // A modality and a ticked novelty box exclude each other; only the box changes here, and
        // only for the record it shows, not for the rows the grid reads around it.
        if (FrmNmPasal && DataSet == QryNmPasal && QryNmPasal->CalculatingCurrentRecord()
            && ModalidadALaVista(c.COD_MODD))
            FrmNmPasal->DBChkValNove->SetChecked(false);
    }
    if (!c.COD_GRUN->IsNull())
        Describir(QryNmGruno, true, {{u"P_COD_GRUN"_s, c.COD_GRUN, false}}, QryNmGrunoNOM_GRUN, c.DtfNmbGrupoNomina);
    if (!c.PAI_SREM->IsNull())
        Describir(QryGnPais, false, {{u"P_COD_PAIS"_s, c.PAI_SREM, false}}, QryGnPaisNOM_PAIS,
                  c.DtfNmbPaisResidenciaEmpleado);
    if (!c.PAI_SRFA->IsNull())
        Describir(QryGnPais, false, {{u"P_COD_PAIS"_s, c.PAI_SRFA, false}}, QryGnPaisNOM_PAIS,
                  c.DtfNmbPaisResidenciaFamiliar);
    // A missing parent code asks for 0, so a department without its country finds nothing.
    if (!c.DTO_SREM->IsNull())
        Describir(QryGnDpto, false, {{u"P_COD_DPTO"_s, c.DTO_SREM, false}, {u"P_COD_PAIS"_s, c.PAI_SREM, false}},
                  QryGnDptoNOM_MPIO, c.DtfNmbDptoResidenciaEmpleado);
    if (!c.DTO_SRFA->IsNull())
        Describir(QryGnDpto, false, {{u"P_COD_DPTO"_s, c.DTO_SRFA, false}, {u"P_COD_PAIS"_s, c.PAI_SRFA, false}},
                  QryGnDptoNOM_MPIO, c.DtfNmbDptoResidenciaFamiliar);
    if (!c.MPI_SREM->IsNull())
        Describir(QryGnMpio, false,
                  {{u"P_COD_MPIO"_s, c.MPI_SREM, false},
                   {u"P_COD_DPTO"_s, c.DTO_SREM, false},
                   {u"P_COD_PAIS"_s, c.PAI_SREM, false}},
                  QryGnMpioNOM_MPIO, c.DtfNmbMpioResidenciaEmpleado);
    if (!c.MPI_SRFA->IsNull())
        Describir(QryGnMpio, false,
                  {{u"P_COD_MPIO"_s, c.MPI_SRFA, false},
                   {u"P_COD_DPTO"_s, c.DTO_SRFA, false},
                   {u"P_COD_PAIS"_s, c.PAI_SRFA, false}},
                  QryGnMpioNOM_MPIO, c.DtfNmbMpioResidenciaFamiliar);
}
