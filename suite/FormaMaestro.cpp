// The suite's master form: company, grid and record view, navigator, saving after every post,
// the close question, query, history and report commands.
#include "suite/FormaMaestro.h"
#include "suite/Globals.h"
#include "suite/KDatasetLog.h"
#include "suite/KFiltroHost.h"
#include "suite/KGrid.h"
#include "suite/KHistorial.h"
#include "suite/KNavegador.h"
#include "suite/KNotas.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "suite/Empresas.h"
#include "platform/ui/Dialogs.h"
#include "platform/sysutils/OutputFile.h"
#include "platform/sysutils/SysUtils.h"
#include <QApplication>
#include <QTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <dlfcn.h>

// Follows the form's data source for the status panel without taking its handlers.
class TfrmFormaMaestro::TStatusLink : public TDataLink {
public:
    explicit TStatusLink(TfrmFormaMaestro* f) : FForm(f) {}

protected:
    void ActiveChanged() override
    {
        FEditando = Editing();
        FForm->FContarTotal = true;
        FForm->ActualizarEstado();
        // A query by example takes its criteria once the dataset has opened on them.
        if (Active())
            QMetaObject::invokeMethod(
                FForm->Widget(), [f = FForm] { f->ActualizarFiltro(); }, Qt::QueuedConnection);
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
    // A move posts an edited record first (a dataset change of its own); the move itself leaves
    // the state and the change log as they were, so only the position is new.
    void DataSetScrolled(int) override { FForm->ActualizarPosicion(); }
    void RecordChanged(TField*) override {}

private:
    TfrmFormaMaestro* FForm;
    bool FEditando = false;
};

namespace {

// The clerk left records in conflict waiting: nothing more to say, the status panel tells.
NMPASAL_EXCEPTION(ECambiosPendientes, EAbort)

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
    } catch (const ECambiosPendientes&) {
    } catch (const EAbort&) {
        throw;
    } catch (...) {}  // any other refusal: its text goes into the message below
    throw EDatabaseError(TextoDe(e) + QStringLiteral("\n\nGuarde los cambios o descártelos con Refrescar antes de ")
                         + antes + u'.');
}

}  // namespace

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
    for (int i = 0; i < kNavButtonCount; ++i)
        if (TMenuItem* m = FComandos[size_t(i)])
            m->OnClick = [this, i](TComponent*) { KNvgdrFrm->BtnClick(TNavigateBtn(i)); };
    KNvgdrFrm->OnButtonsChanged = [this](TKNavegador* n) {
        for (int i = 0; i < kNavButtonCount; ++i)
            if (TMenuItem* m = FComandos[size_t(i)])
                m->SetEnabled(n->ButtonEnabled(TNavigateBtn(i)));
    };
    KNvgdrFrm->UpdateButtons();
    Consultar1->OnClick = [this](TComponent*) { DBQbe1->Click(); };
    Historial1->OnClick = [this](TComponent*) { Historial(); };
    QuitarConsulta1->OnClick = [this](TComponent*) { QuitarConsulta(); };
    CopiarRegistro1->OnClick = [this](TComponent*) { CopiarRegistro(); };
    GuiaAuxiliar1->OnClick = [this](TComponent*) { AbrirGuia(); };
    spbQuitarConsulta->OnClick = [this](TComponent*) { QuitarConsulta(); };
    FCambiosDeOtros = new QTimer(Widget());
    FCambiosDeOtros->setInterval(kIntervaloCambiosDeOtros);
    QObject::connect(FCambiosDeOtros, &QTimer::timeout, Widget(), [this] { VerCambiosDeOtros(); });
    ImgTeruvo->OnClick = [](TComponent*) {
        ShowMessage(QStringLiteral("Teruvo - Gestión Administrativa de Recursos Humanos"));
    };
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    FCambiosDeOtros->stop();
    // The components outlive this body; closing their datasets must not call back into it.
    KNvgdrFrm->OnButtonsChanged = nullptr;
    FStatusLink.reset();
    // The datasets go before the connection they use.
    try {
        if (CdsGnEmpre->Active())
            CdsGnEmpre->Close();
    } catch (...) {}  // a destructor must not throw
}

void TfrmFormaMaestro::FormCreate(TComponent*)
{
    // No export of the windows may write over the database this form works on.
    ProtegerArchivos(ArchivosDeBase(gStProtocolo, gStAliasCnx));
    // The widths the clerk gave the columns last time, by form.
    DBGFrm->SetWidthsKey(Name() + QStringLiteral("/") + DBGFrm->Name());
    AbrirEmpresas(DCOMCnction, CdsGnEmpre);
    LlenarEmpresas();
    if (cmbEmpresa->Items().Count() == 0)
        throw EDatabaseError(QStringLiteral("No hay empresas registradas en la base de datos"));

    // The company the host named, by code or by initials; the first one when it names none. One
    // it names that is not there is refused: another company's data must not open in its place.
    int index = 0;
    if (!Trim(gStParEmp).isEmpty()) {
        index = IndiceEmpresa(CdsGnEmpre, gStParEmp);
        if (index < 0)
            throw EDatabaseError(EmpresaNoRegistrada(gStParEmp));
    }
    FCambiandoEmpresa = true;
    cmbEmpresa->SetItemIndex(index);
    FCambiandoEmpresa = false;
    cmbEmpresaChange(cmbEmpresa);
    // The form opens on the record view, ready for input; the grid is one click away.
    MostrarRegistro();
    Show();
    SetEnabled(true);
    FCambiosDeOtros->start();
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
    const QString aviso = AbrirPorEmpresa(ds, FBaseStatement, gStCampoLlave, gStParHpv);
    FFiltroHost.clear();
    if (!Trim(gStParHpv).isEmpty()) {
        const TFiltroHost host = CompilarFiltroHost(gStParHpv, *ds);
        FFiltroHost = host.Usable() && !host.Forma.isEmpty() ? host.Forma : Trim(gStParHpv);
    }
    if (!aviso.isEmpty() && aviso != FAvisoFiltro) {
        FAvisoFiltro = aviso;
        // Said once the form is up: during the opening the host has not placed it yet.
        QMetaObject::invokeMethod(
            Widget(), [aviso] { ShowError(aviso); }, Qt::QueuedConnection);
    }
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
        // Each round after the clerk decided on the records in conflict; it ends when the save
        // goes through, or with a refusal that is not a conflict, or when the clerk waits.
        for (;;) {
            try {
                ds->ApplyUpdates(0);
                break;
            } catch (const EDatabaseError&) {
                if (ds->Conflicts().empty())
                    throw;
                if (!ResolverConflictos(ds))
                    throw ECambiosPendientes(QStringLiteral("Los cambios en conflicto siguen sin guardar."));
            }
        }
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

namespace {

QString TextoCampo(TField* f, const Variant& v)
{
    if (v.IsNull() || v.IsEmpty())
        return QStringLiteral("(vacío)");
    try {
        const QString t = f->DisplayTextOf(v);
        return t.isEmpty() ? QStringLiteral("(vacío)") : t;
    } catch (const Exception&) {
        return VarToStr(v);
    }
}

}  // namespace

bool TfrmFormaMaestro::ResolverConflictos(TClientDataSet* ds)
{
    const std::vector<TConflictRecord> conflictos = ds->Conflicts();
    const QStringList sello{DBEUsuario->DataField(), DBEFecha->DataField(), DBEEstado->DataField()};
    const auto& columnas = ds->Columns();
    auto columna = [&](const QString& nombre) {
        for (size_t c = 0; c < columnas.size(); ++c)
            if (columnas[c].Name.compare(nombre, Qt::CaseInsensitive) == 0)
                return int(c);
        return -1;
    };
    bool todos = true;
    int n = 0;
    for (const TConflictRecord& c : conflictos) {
        ++n;
        if (c.Kind == ukDelete && c.Gone) {
            ds->ResolveConflict(c.RecordId, crTakeStored);  // both wanted it gone
            continue;
        }
        TConflictView v;
        v.Progress = conflictos.size() > 1
            ? QStringLiteral("Registro %1 de %2 en conflicto").arg(n).arg(conflictos.size())
            : QString();
        QString quien;
        if (!c.Gone) {
            const int u = columna(sello[0]), h = columna(sello[1]);
            const QString usuario = u >= 0 && !c.Stored[size_t(u)].IsNull() ? VarToStr(c.Stored[size_t(u)]) : QString();
            const QString hora = h >= 0 && !c.Stored[size_t(h)].IsNull()
                ? FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), c.Stored[size_t(h)].AsDateTime())
                : QString();
            if (!usuario.isEmpty())
                quien = hora.isEmpty() ? QStringLiteral(" Lo guardó %1.").arg(usuario)
                                       : QStringLiteral(" Lo guardó %1 el %2.").arg(usuario, hora);
        }
        if (c.Kind == ukModify && !c.Gone) {
            v.Text = QStringLiteral("El registro%1 fue modificado por otro usuario desde que se consultó.%2")
                         .arg(c.Record, quien);
            v.KeepText =
                QStringLiteral("se graban, sobre lo guardado ahora, solo los campos que usted cambió; en los marcados, "
                               "que ambos cambiaron, queda su valor.");
            v.TakeText = QStringLiteral("se descartan sus cambios a este registro y se muestra como está guardado.");
        } else if (c.Kind == ukModify) {
            v.Text =
                QStringLiteral("El registro%1 fue eliminado por otro usuario desde que se consultó.").arg(c.Record);
            v.KeepText = QStringLiteral("el registro se graba otra vez, como registro nuevo, con sus valores.");
            v.TakeText = QStringLiteral("se descartan sus cambios y el registro eliminado deja de mostrarse.");
        } else {
            v.Text = QStringLiteral("Usted eliminó el registro%1, que otro usuario modificó desde que se consultó.%2")
                         .arg(c.Record, quien);
            v.KeepText = QStringLiteral("el registro se elimina tal como está guardado ahora.");
            v.TakeText = QStringLiteral("no se elimina: vuelve a mostrarse como está guardado.");
        }
        const QString eliminado = QStringLiteral("(eliminado)");
        for (size_t k = 0; k < columnas.size(); ++k) {
            TField* f = ds->FindField(columnas[k].Name);
            if (!f || columnas[k].Key || sello.contains(columnas[k].Name, Qt::CaseInsensitive))
                continue;
            const Variant& leido = c.Read[k];
            const bool otro = !c.Gone && !(c.Stored[k] == leido);
            const bool mio = c.Kind == ukModify && !(c.Mine[k] == leido);
            if (!otro && !mio)
                continue;
            TConflictField cf;
            cf.Label = f->DisplayLabel();
            cf.Read = TextoCampo(f, leido);
            cf.Stored = c.Gone ? eliminado : TextoCampo(f, c.Stored[k]);
            cf.Mine = c.Kind == ukDelete ? eliminado : TextoCampo(f, c.Mine[k]);
            cf.Both = otro && mio && !(c.Stored[k] == c.Mine[k]);
            v.Fields.push_back(cf);
        }
        switch (ResolveConflict(v)) {
        case caKeepMine: ds->ResolveConflict(c.RecordId, crKeepMine); break;
        case caTakeStored: ds->ResolveConflict(c.RecordId, crTakeStored); break;
        default: todos = false; break;
        }
    }
    FCambiosVistos = ds->ChangeCount();
    ActualizarEstado();
    KNvgdrFrm->UpdateButtons();
    return todos;
}

QString TfrmFormaMaestro::RutaGuia()
{
    // The folder of this library, not of the program: any host may load the module.
    Dl_info info{};
    QString carpeta;
    if (dladdr(reinterpret_cast<void*>(&TfrmFormaMaestro::RutaGuia), &info) && info.dli_fname)
        carpeta = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    const QString instalada = QDir::cleanPath(carpeta + u'/' + QStringLiteral(NMPASAL_GUIA_INSTALADA));
    for (const QString& ruta : {instalada, QStringLiteral(NMPASAL_GUIA_FUENTES)})
        if (QFileInfo(ruta).isFile())
            return ruta;
    return instalada;
}

void TfrmFormaMaestro::AbrirGuia()
{
    const QString ruta = RutaGuia();
    if (!QFileInfo(ruta).isFile())
        throw Exception(QStringLiteral("No se encontró la guía del auxiliar en «%1».").arg(ruta));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ruta)))
        throw Exception(
            QStringLiteral(
                "No se pudo abrir la guía del auxiliar «%1»: el escritorio no tiene un programa para abrirla.")
                .arg(ruta));
}

void TfrmFormaMaestro::Historial()
{
    TClientDataSet* ds = Datos();
    if (!ds)
        return;
    // What is on screen goes to the server first, so its history is there too.
    ds->CheckBrowseMode();
    GuardarSiFaltaba();
    std::vector<TKHistoriaFila> filas;
    QString titulo;
    if (!ds->IsEmpty()) {
        filas = KDtstLgFrm->Historia();
        titulo = QStringLiteral("Cambios guardados del registro actual, el más reciente primero.");
    } else {
        // A deleted record is found by the values the query by example asked for.
        std::vector<std::pair<TField*, QString>> valores;
        QStringList descripcion;
        for (const TQbeCriterio& c : DBQbe1->CriteriosActuales()) {
            TField* f = ds->FindField(c.Campo);
            if (!f || Trim(c.Desde).isEmpty() || !Trim(c.Hasta).isEmpty())
                continue;
            valores.push_back({f, Trim(c.Desde)});
            descripcion << QStringLiteral("%1 %2").arg(f->DisplayLabel(), Trim(c.Desde));
        }
        if (valores.empty()) {
            ShowMessage(QStringLiteral(
                "No hay un registro actual. Para ver el historial de un registro eliminado, búsquelo con "
                "Consultar por sus valores (por ejemplo, grupo de nómina, sede y fecha de novedad) y pida "
                "el historial de nuevo."));
            return;
        }
        if (TField* e = ds->FindField(gStCampoLlave))
            valores.push_back({e, QString::number(EmpresaActual())});
        filas = KDtstLgFrm->HistoriaEliminados(valores);
        titulo = QStringLiteral("Registros eliminados con %1, el cambio más reciente primero.")
                     .arg(descripcion.join(QStringLiteral(", ")));
    }
    if (filas.empty()) {
        ShowMessage(ds->IsEmpty() ? QStringLiteral("No hay registros eliminados con esos valores en el historial.")
                                  : QStringLiteral("El registro actual no tiene cambios guardados en el historial."));
        return;
    }
    TKHistorialForm dlg(nullptr, ds, titulo, filas);
    dlg.AfterConstruction();
    dlg.ShowModal();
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
    LeerDeNuevo();
}

void TfrmFormaMaestro::LeerDeNuevo()
{
    TClientDataSet* ds = Datos();
    if (!ds)
        return;
    ds->Refresh(CampoClave);
    FOtrosGuardaron = false;
    FContarTotal = true;
    ActualizarFiltro();
    ActualizarEstado();
}

void TfrmFormaMaestro::VerCambiosDeOtros()
{
    TClientDataSet* ds = Datos();
    // Not under a dialog (a question, the conflicts, the query) nor while the company changes.
    if (!ds || !ds->Active() || !Widget()->isVisible() || QApplication::activeModalWidget() || FCambiandoEmpresa
        || !DCOMCnction->Connected())
        return;
    try {
        if (DCOMCnction->GetServer().AS_OthersSaved())
            FOtrosGuardaron = true;
    } catch (...) {
        return;  // the next read tells the clerk what went wrong
    }
    if (!FOtrosGuardaron)
        return;
    if (ds->State() == dsBrowse && !HayCambiosSinGuardar()) {
        try {
            LeerDeNuevo();
        } catch (...) {
            // Unread now, the rows stay as they were and the notice asks for F5.
        }
    }
    ActualizarEstado();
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
            ShowError(TextoDe(std::current_exception())
                      + QStringLiteral("\n\nEl programa se cierra sin guardar estos cambios."));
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
    QMetaObject::invokeMethod(
        ventana, [ventana] { ventana->close(); }, Qt::QueuedConnection);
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
        CopiarRegistro1->SetEnabled(false);
        return;
    }
    const auto* cds = dynamic_cast<const TClientDataSet*>(ds);
    switch (ds->State()) {
    case dsEdit: LblEstado->SetCaption(QStringLiteral("Modificando")); break;
    case dsInsert: LblEstado->SetCaption(QStringLiteral("Insertando")); break;
    default:
        LblEstado->SetCaption(cds && cds->ChangeCount() > 0 ? QStringLiteral("Cambios sin guardar")
                                                            : QStringLiteral("Consultando"));
        break;
    }
    if (FOtrosGuardaron)
        LblEstado->SetCaption(LblEstado->Caption() + QStringLiteral(" · Otro usuario guardó cambios; F5 para verlos"));
    ActualizarPosicion();
    CopiarRegistro1->SetEnabled(ds->RecordCount() > 0);
    if (!FContarTotal)
        ActualizarFiltro();
}

// The company's records without any condition, through the server's statement provider.
int TfrmFormaMaestro::ContarEmpresa()
{
    if (FBaseStatement.isEmpty())
        return -1;
    if (!FCdsTotal) {
        FCdsTotal = std::make_unique<SClientDataSet>();
        FCdsTotal->ProviderName = QStringLiteral("DtsPTemporal");
        FCdsTotal->SetRemoteServer(DCOMCnction);
    }
    QStringList lines{QStringLiteral("SELECT COUNT(*) AS TOTAL FROM (")};
    lines << FBaseStatement.split(QStringLiteral("\r\n"));
    const QString campo = Trim(gStCampoLlave);
    FCdsTotal->Params().Clear();
    if (!campo.isEmpty()) {
        lines << (FBaseStatement.contains(QStringLiteral("WHERE"), Qt::CaseInsensitive) ? QStringLiteral("AND ")
                                                                                        : QStringLiteral("WHERE "))
                + campo + QStringLiteral(" = :P_LLAVE_EMPRESA");
        FCdsTotal->Params()
            .CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput)
            .SetAsInteger(EmpresaActual());
    }
    lines << QStringLiteral(") q");
    FCdsTotal->Close();
    FCdsTotal->SetStatement(lines);
    FCdsTotal->Open();
    const int n = FCdsTotal->IsEmpty() ? -1 : FCdsTotal->Fields()[0]->AsInteger();
    FCdsTotal->Close();
    return n;
}

void TfrmFormaMaestro::ActualizarFiltro()
{
    TClientDataSet* ds = Datos();
    const QString consulta = ds && DBQbe1->Dataset() == ds ? DBQbe1->DescripcionCriterios() : QString();
    QStringList partes;
    if (ds && !FFiltroHost.isEmpty())
        partes << FFiltroHost;
    if (!consulta.isEmpty())
        partes << consulta;
    spbQuitarConsulta->SetVisible(!consulta.isEmpty());
    QuitarConsulta1->SetEnabled(!consulta.isEmpty());
    if (partes.isEmpty()) {
        LblFiltro->SetCaption(QString());
        LblFiltro->SetHint(QString());
        FTotalEmpresa = -1;
        FContarTotal = false;
        return;
    }
    const int n = ds->RecordCount();
    if (FContarTotal) {
        FContarTotal = false;
        try {
            FTotalEmpresa = ContarEmpresa();
        } catch (...) {
            FTotalEmpresa = -1;  // the rows shown still tell the clerk something
        }
        FFilasAlContar = n;
    }
    const QString condicion = QStringLiteral("Filtro: ") + partes.join(QStringLiteral(" y "));
    const QString cuenta = FTotalEmpresa >= 0
        ? QStringLiteral(" — %1 de %2 registros").arg(n).arg(FTotalEmpresa + n - FFilasAlContar)
        : QStringLiteral(" — %1 registros").arg(n);
    // The panel has room for a short condition; the hint holds it whole.
    constexpr int kLargo = 32;
    const QString corta = condicion.size() > kLargo ? condicion.left(kLargo - 1) + QStringLiteral("…") : condicion;
    LblFiltro->SetCaption(corta + cuenta);
    LblFiltro->SetHint(condicion + cuenta);
    LblFiltro->SetShowHint(true);
}

void TfrmFormaMaestro::CopiarRegistro()
{
    TClientDataSet* ds = Datos();
    if (!ds || ds->IsEmpty())
        return;
    // A record being typed is posted first, so the copy takes what the clerk sees; a refusal
    // keeps it as it is and nothing is begun.
    ds->CheckBrowseMode();
    const QStringList sello{DBEUsuario->DataField(), DBEFecha->DataField(), DBEEstado->DataField(), gStCampoLlave};
    std::vector<std::pair<TField*, Variant>> valores;
    for (TField* f : ds->Fields()) {
        if (f->FieldKind() != fkData || sello.contains(f->FieldName(), Qt::CaseInsensitive)
            || CamposNoCopiados.contains(f->FieldName(), Qt::CaseInsensitive))
            continue;
        valores.push_back({f, f->Value()});
    }
    ds->Insert();
    for (const auto& [f, v] : valores)
        f->SetValue(v);
    MostrarRegistro();
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* e = dynamic_cast<TDBEdit*>(Components(i));
        if (e && e->DataSource() == dtsFrm && !CampoFocoCopia.isEmpty()
            && e->DataField().compare(CampoFocoCopia, Qt::CaseInsensitive) == 0 && e->CanFocus()) {
            e->SetFocus();
            break;
        }
    }
}

void TfrmFormaMaestro::QuitarConsulta()
{
    if (!DBQbe1->CriteriosActuales().empty())
        DBQbe1->Todos();
}

void TfrmFormaMaestro::ActualizarPosicion()
{
    TDataSet* ds = dtsFrm->DataSet();
    if (!ds || !ds->Active())
        return;
    const int n = ds->RecordCount();
    const QString texto = ds->State() == dsInsert ? QStringLiteral("Registro nuevo (%1 registros)").arg(n)
        : n == 0                                  ? QStringLiteral("Sin registros")
                                                  : QStringLiteral("Registro %1 de %2").arg(ds->RecNo()).arg(n);
    if (texto == LblPosicion->Caption())
        return;
    // The label is transparent and left-aligned: at any width that holds its text it shows the
    // same, so it only grows, and a move does not size it again.
    LblPosicion->SetAutoSize(false);
    LblPosicion->SetCaption(texto);
    if (QWidget* w = LblPosicion->Widget(); w && w->fontMetrics().horizontalAdvance(texto) > LblPosicion->Width())
        LblPosicion->SetWidth(w->sizeHint().width());
}
