#include "FormaMaestro.h"
#include "Globals.h"
#include "KDatasetLog.h"
#include "KFiltroHost.h"
#include "KGrid.h"
#include "KNavegador.h"
#include "KNotas.h"
#include "KSDBQbe.h"
#include "KsCmbCodigo.h"
#include "Empresas.h"
#include "ui/Dialogs.h"
#include <algorithm>

// Follows the form's data source for the status panel without taking its handlers.
class TfrmFormaMaestro::TStatusLink : public TDataLink {
public:
    explicit TStatusLink(TfrmFormaMaestro* f) : FForm(f) {}

protected:
    void ActiveChanged() override
    {
        FEditando = Editing();
        FForm->ActualizarEstado();
    }
    // A record that leaves edit or insert mode may have been posted; a dataset change with more
    // changes in the log is a delete.
    void EditingChanged() override
    {
        const bool salio = FEditando && !Editing();
        FEditando = Editing();
        FForm->ActualizarEstado();
        if (salio)
            FForm->ProgramarGuardado(true);
    }
    void DataSetChanged() override
    {
        FForm->ActualizarEstado();
        FForm->ProgramarGuardado(false);
    }
    void RecordChanged(TField*) override {}

private:
    TfrmFormaMaestro* FForm;
    bool FEditando = false;
};

namespace {

const QString kPreguntaGuardar = QStringLiteral("¿Desea guardar los cambios?");

QString TextoDe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.Message();
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Se produjo un error inesperado");
    }
}

// The clerk's way out of changes that the server refuses, after the refusal itself.
[[noreturn]] void RechazarConSalida(std::exception_ptr e, const QString& antes)
{
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
    }
    throw EDatabaseError(TextoDe(e) + QStringLiteral("\n\nGuarde los cambios o descártelos con Refrescar antes de ") + antes + u'.');
}

} // namespace

void TAreaRegistro::SetVisible(bool v)
{
    TScrollBox::SetVisible(v);
    if (v)
        BringToFront();
    if (OnVisibleChange)
        OnVisibleChange(v);
}

TfrmFormaMaestro::TfrmFormaMaestro(TComponent* AOwner) : TForm(AOwner)
{
    CreateComponents();
    FStatusLink = std::make_unique<TStatusLink>(this);
    FStatusLink->SetDataSource(dtsFrm);
    OnCreate = [this](TComponent* s) { FormCreate(s); };
    cmbEmpresa->OnClick = [this](TComponent* s) { cmbEmpresaChange(s); };
    KNvgdrFrm->BeforeAction = [this](TKNavegador*, TNavigateBtn b, bool& handled) {
        if (b == nbRefresh) {
            handled = true;
            Refrescar();
        }
    };
    // The post button is also the save command: it retries what waits.
    KNvgdrFrm->OnClick = [this](TKNavegador*, TNavigateBtn b) {
        if (b == nbPost)
            GuardarCambios();
        else
            GuardarSiFaltaba();
    };
    OnCloseQuery = [this](TComponent*, bool& puede) { puede = PuedeCerrar(true); };
    DBQbe1->GuardarCambios = [this] {
        try {
            AplicarCambios();
        } catch (...) {
            RechazarConSalida(std::current_exception(), QStringLiteral("consultar"));
        }
    };
    ScBFrm->OnVisibleChange = [this](bool v) {
        PnlGrdFrm->SetVisible(!v);
        spbRegistro->SetDown(v);
        spbTabla->SetDown(!v);
    };
    spbTabla->OnClick = [this](TComponent*) { MostrarTabla(); };
    spbRegistro->OnClick = [this](TComponent*) { MostrarRegistro(); };
    Salir1->OnClick = [this](TComponent*) { Salir(); };
    ImgTeruvo->OnClick = [](TComponent*) {
        ShowMessage(QStringLiteral("Teruvo - Gestión Administrativa de Recursos Humanos"));
    };
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    FStatusLink.reset();
    // The datasets go before the connection they use.
    try {
        if (CdsGnEmpre->Active())
            CdsGnEmpre->Close();
    } catch (...) {
    }
}

void TfrmFormaMaestro::FormCreate(TComponent*)
{
    AbrirEmpresas(DCOMCnction, CdsGnEmpre);
    LlenarEmpresas();
    if (cmbEmpresa->Items().Count() == 0)
        throw EDatabaseError(QStringLiteral("No hay empresas registradas en la base de datos"));

    // The company the host named, by code or by initials; else the first one.
    const int index = std::max(0, IndiceEmpresa(CdsGnEmpre, gStParEmp));
    FCambiandoEmpresa = true;
    cmbEmpresa->SetItemIndex(index);
    FCambiandoEmpresa = false;
    cmbEmpresaChange(cmbEmpresa);
    // The form opens on the record view, ready for input; the grid is one click away.
    MostrarRegistro();
    Show();
    SetEnabled(true);
}

void TfrmFormaMaestro::LlenarEmpresas()
{
    cmbEmpresa->Items().Clear();
    cmbEmpresa->Codigos().Clear();
    for (CdsGnEmpre->First(); !CdsGnEmpre->Eof(); CdsGnEmpre->Next()) {
        cmbEmpresa->Items().Add(CdsGnEmpre->FieldByName(QStringLiteral("NOM_EMPR"))->AsString());
        cmbEmpresa->Codigos().Add(CdsGnEmpre->FieldByName(QStringLiteral("COD_EMPR"))->AsString());
    }
}

int TfrmFormaMaestro::EmpresaActual() const { return Application->Tag(); }

void TfrmFormaMaestro::SeleccionarEmpresa(int codigo)
{
    const int i = cmbEmpresa->Codigos().IndexOf(QString::number(codigo));
    if (i < 0)
        throw EDatabaseError(QStringLiteral("La empresa %1 no está registrada").arg(codigo));
    if (i == cmbEmpresa->ItemIndex())
        return;
    FCambiandoEmpresa = true;
    cmbEmpresa->SetItemIndex(i);
    FCambiandoEmpresa = false;
    cmbEmpresaChange(cmbEmpresa);
}

void TfrmFormaMaestro::cmbEmpresaChange(TComponent*)
{
    if (FCambiandoEmpresa)
        return;
    const int index = cmbEmpresa->ItemIndex();
    if (index < 0)
        return;
    auto* ds = dynamic_cast<SClientDataSet*>(dtsFrm->DataSet());
    try {
        // Reopening drops the change log: the record is posted and saved first, and what the
        // server refuses keeps the company where it is.
        if (ds && ds->Active()) {
            ds->CheckBrowseMode();
            try {
                AplicarCambios();
            } catch (...) {
                RechazarConSalida(std::current_exception(), QStringLiteral("cambiar de empresa"));
            }
        }
    } catch (...) {
        FCambiandoEmpresa = true;
        cmbEmpresa->SetItemIndex(FEmpresaIndex);
        FCambiandoEmpresa = false;
        throw;
    }
    FEmpresaIndex = index;
    const int codigo = StrToInt(cmbEmpresa->Codigos()[index]);
    FijarEmpresa(CdsGnEmpre, DCOMCnction, codigo);
    AbrirDatosEmpresa();
}

// Limits the form's dataset to the current company through the key field, with a bound value.
void TfrmFormaMaestro::AbrirDatosEmpresa()
{
    auto* ds = dynamic_cast<SClientDataSet*>(dtsFrm->DataSet());
    if (!ds)
        return;
    if (FBaseStatement.isNull())
        FBaseStatement = ds->SQL().Text().trimmed();
    AbrirPorEmpresa(ds, FBaseStatement, gStCampoLlave, gStParHpv);
    // The query-by-example joins its conditions to the statement's own with AND when it has one.
    DBQbe1->SetTag(ds->CommandText.contains(QStringLiteral("WHERE"), Qt::CaseInsensitive) ? 1 : 0);
    DBQbe1->Inicializar(false);
    KDtstLgFrm->SetDataSet(ds);
    NotasTeruvo->SetDataSet(ds);
}

TClientDataSet* TfrmFormaMaestro::Datos() const
{
    auto* ds = dynamic_cast<TClientDataSet*>(dtsFrm->DataSet());
    return ds && ds->Active() ? ds : nullptr;
}

bool TfrmFormaMaestro::HayCambiosSinGuardar() const
{
    TClientDataSet* ds = Datos();
    return ds && ((IsEditMode(ds->State()) && ds->Modified()) || ds->ChangeCount() > 0);
}

void TfrmFormaMaestro::AplicarCambios()
{
    FGuardadoPendiente = false;
    TClientDataSet* ds = Datos();
    if (!ds || IsEditMode(ds->State()) || ds->ChangeCount() == 0)
        return;
    try {
        ds->ApplyUpdates(0);
    } catch (...) {
        // Nothing moved: the status and the post button say that the changes wait.
        FCambiosVistos = ds->ChangeCount();
        ActualizarEstado();
        KNvgdrFrm->UpdateButtons();
        throw;
    }
    FCambiosVistos = ds->ChangeCount();
    ActualizarEstado();
    KNvgdrFrm->UpdateButtons();
}

bool TfrmFormaMaestro::GuardarCambios()
{
    try {
        AplicarCambios();
        return true;
    } catch (...) {
        Application->HandleException(std::current_exception());
        return false;
    }
}

// Deferred to the end of the event that posted: the dataset may be in the middle of a move.
void TfrmFormaMaestro::ProgramarGuardado(bool trasEdicion)
{
    TClientDataSet* ds = Datos();
    if (!ds || IsEditMode(ds->State()))
        return;
    const int cambios = ds->ChangeCount();
    const bool nuevo = cambios > 0 && (trasEdicion || cambios > FCambiosVistos);
    FCambiosVistos = cambios;
    if (!nuevo || FGuardadoPendiente)
        return;
    FGuardadoPendiente = true;
    QMetaObject::invokeMethod(
        Widget(), [this] { GuardarSiFaltaba(); }, Qt::QueuedConnection);
}

void TfrmFormaMaestro::GuardarSiFaltaba()
{
    if (FGuardadoPendiente)
        GuardarCambios();
}

void TfrmFormaMaestro::DescartarCambios()
{
    FGuardadoPendiente = false;
    if (TClientDataSet* ds = Datos())
        ds->CancelUpdates();
    FCambiosVistos = 0;
    ActualizarEstado();
    KNvgdrFrm->UpdateButtons();
}

void TfrmFormaMaestro::Refrescar()
{
    TClientDataSet* ds = Datos();
    if (!ds)
        return;
    ds->CheckBrowseMode();
    GuardarSiFaltaba();
    if (ds->ChangeCount() > 0) {
        if (!Confirm(QStringLiteral("Hay cambios sin guardar. ¿Desea descartarlos y volver a consultar los datos?")))
            return;
        DescartarCambios();
    }
    ds->Refresh();
}

bool TfrmFormaMaestro::PuedeCerrar(bool cancelable)
{
    TClientDataSet* ds = Datos();
    if (!ds)
        return true;
    // Text still held by a control counts as typed.
    if (IsEditMode(ds->State())) {
        try {
            ds->UpdateRecord();
        } catch (...) {
            if (cancelable) {
                Application->HandleException(std::current_exception());
                return false;
            }
        }
    }
    if (!HayCambiosSinGuardar()) {
        ds->Cancel();
        return true;
    }
    const TMessageAnswer r = cancelable ? AskYesNoCancel(kPreguntaGuardar) : (Confirm(kPreguntaGuardar) ? maYes : maNo);
    if (r == maCancel)
        return false;
    if (r == maYes) {
        try {
            ds->CheckBrowseMode();
            AplicarCambios();
            return true;
        } catch (...) {
            if (cancelable) {
                Application->HandleException(std::current_exception());
                return false;
            }
            // The caller frees the form whatever happens: say what is lost.
            ShowError(TextoDe(std::current_exception()) +
                      QStringLiteral("\n\nEl programa se cierra sin guardar estos cambios."));
        }
    }
    DescartarCambios();
    return true;
}

// Embedded, the form's Salir closes the host's window, which asks before it unloads the module;
// queued, because that frees this form.
void TfrmFormaMaestro::Salir()
{
    QWidget* ventana = Widget()->window();
    if (ventana == Widget()) {
        Close();
        return;
    }
    QMetaObject::invokeMethod(ventana, [ventana] { ventana->close(); }, Qt::QueuedConnection);
}

void TfrmFormaMaestro::DwAsignarRptPreview(const std::vector<TComponent*>& modules) { FReportModules = modules; }

// The host gives the size of the whole window it embeds, the form's own menu bar included.
int TfrmFormaMaestro::AlturaMenu() const { return Widget() ? std::max(0, Widget()->height() - ClientHeight()) : 0; }

void TfrmFormaMaestro::CambiarAltura(int alto) { SetClientHeight(std::max(alto - AlturaMenu(), 0)); }

void TfrmFormaMaestro::CambiarTamano(int ancho, int alto)
{
    const int menu = AlturaMenu();
    SetClientWidth(std::max(ancho, 0));
    SetClientHeight(std::max(alto - menu, 0));
}

void TfrmFormaMaestro::MostrarTabla()
{
    if (TClientDataSet* ds = Datos())
        ds->CheckBrowseMode();
    ScBFrm->Hide();
    GuardarSiFaltaba();
}

void TfrmFormaMaestro::MostrarRegistro() { ScBFrm->Show(); }

bool TfrmFormaMaestro::RegistroVisible() const { return ScBFrm->Visible(); }

void TfrmFormaMaestro::ActualizarEstado()
{
    TDataSet* ds = dtsFrm->DataSet();
    if (!ds || !ds->Active()) {
        LblEstado->SetCaption(QStringLiteral("Sin datos"));
        LblPosicion->SetCaption(QString());
        return;
    }
    const auto* cds = dynamic_cast<const TClientDataSet*>(ds);
    switch (ds->State()) {
    case dsEdit: LblEstado->SetCaption(QStringLiteral("Modificando")); break;
    case dsInsert: LblEstado->SetCaption(QStringLiteral("Insertando")); break;
    default:
        LblEstado->SetCaption(cds && cds->ChangeCount() > 0 ? QStringLiteral("Cambios sin guardar") : QStringLiteral("Consultando"));
        break;
    }
    const int n = ds->RecordCount();
    if (ds->State() == dsInsert)
        LblPosicion->SetCaption(QStringLiteral("Registro nuevo (%1 registros)").arg(n));
    else if (n == 0)
        LblPosicion->SetCaption(QStringLiteral("Sin registros"));
    else
        LblPosicion->SetCaption(QStringLiteral("Registro %1 de %2").arg(ds->RecNo()).arg(n));
}
