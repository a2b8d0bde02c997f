// The suite's master form that every maintenance form builds on.
#pragma once
#include "suite_export.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "suite/KNavegador.h"
#include <array>

class QTimer;

class TTeruvoDBgrid;
class TKSDBQbe;
class TKsCmbCodigo;
class TKNotas;
class TKDatasetLog;

// The record area of the master form: showing it brings it in front of the grid.
class TAreaRegistro : public TScrollBox {
public:
    using TScrollBox::TScrollBox;
    void SetVisible(bool v) override;
    std::function<void(bool)> OnVisibleChange;
};

// The suite's master maintenance form: the frame every maintenance module derives from. It holds
// the connection, the company list, the grid and the record area over the form's data source,
// the navigator and the commands, and connects and opens the data at its creation.
class SUITE_EXPORT TfrmFormaMaestro : public TForm {
public:
    explicit TfrmFormaMaestro(TComponent* AOwner = nullptr);
    ~TfrmFormaMaestro() override;

    // Creation: connects, opens the company list on the current company and the form's dataset
    // limited to it; the form is shown and enabled when it returns.
    virtual void FormCreate(TComponent* Sender);
    // A change of company in the selector: company, globals and data follow it.
    virtual void cmbEmpresaChange(TComponent* Sender);
    // Ties the report components of the given modules to the form's preview.
    void DwAsignarRptPreview(const std::vector<TComponent*>& modules);
    const std::vector<TComponent*>& ReportModules() const { return FReportModules; }
    // Resize the whole window, menu bar included, to the host's values.
    void CambiarAltura(int alto);
    void CambiarTamano(int ancho, int alto);
    int AlturaMenu() const;

    // Saving. Whatever posts or deletes the form's record, the change log then goes to the server
    // (at once for the navigator and the views, otherwise once the event that posted is handled).
    // A refused save shows its message and the changes wait, marked in the status panel, until
    // the save command (the navigator's post button) succeeds or Refrescar discards them.
    bool HayCambiosSinGuardar() const;
    // Sends what waits; a refusal is shown and false returned.
    bool GuardarCambios();
    // The saved history of the current record; with no current record (a query by example that
    // found none), of the deleted records that held the query's values.
    void Historial();
    // The clerk's guide as installed beside the documentation, or in the sources of a build
    // that was not installed; the installed place when neither exists.
    static QString RutaGuia();
    // Opens the guide with the desktop's viewer for its kind of file.
    void AbrirGuia();
    // Drops the record being edited and every change that waits.
    void DescartarCambios();
    // Refrescar: refetches the records; with changes waiting, first asks whether to drop them.
    void Refrescar();
    // Before anything frees the form: with unsaved work asks "¿Desea guardar los cambios?". Sí
    // saves (a refusal keeps the form when it can stay), No discards, Cancelar keeps the form.
    // Without cancelable the question has only Sí and No, for a caller that frees the form anyway.
    // True when the form may go.
    bool PuedeCerrar(bool cancelable = true);

    // The two views of the main panel; leaving the record view posts and saves the record.
    void MostrarTabla();
    void MostrarRegistro();
    bool RegistroVisible() const;

    // Copiar registro: a new record with the current record's values, but for the audit stamp, the
    // company and the fields in CamposNoCopiados; the focus goes to CampoFocoCopia's control.
    void CopiarRegistro();
    QStringList CamposNoCopiados;
    QString CampoFocoCopia;

    // The field that names a record; a refresh keeps that record current.
    QString CampoClave;
    // Every few seconds while the form is shown: when another clerk saved parameter records, a
    // form that browses with nothing waiting fetches them again, keeping the current record; one
    // in edit or with changes waiting tells so in the status panel until it can.
    void VerCambiosDeOtros();
    static constexpr int kIntervaloCambiosDeOtros = 2000;  // milliseconds
    bool AvisoCambiosDeOtros() const { return FOtrosGuardaron; }

    // Selects a company by code (as the user's choice in the selector does).
    void SeleccionarEmpresa(int codigo);
    int EmpresaActual() const;

    // Inherited components, by the names the modules use.
    TMainMenu* MainMenu1;
    TMenuItem* Archivo1;
    TMenuItem* Imprimir3;       // preview
    TMenuItem* PrepararPgina1;  // printer setup
    TMenuItem* Imprimir1;       // print
    TMenuItem* N1;
    TMenuItem* Salir1;
    // The record commands with their keys; each does what its navigator button does.
    TMenuItem* Registro1;
    TMenuItem* Consultar1;       // query by example
    TMenuItem* Historial1;       // the record's history
    TMenuItem* QuitarConsulta1;  // drops the clerk's query by example
    TMenuItem* CopiarRegistro1;  // a new record with the current one's values
    TMenuItem* ComandoRegistro(TNavigateBtn b) const { return FComandos[size_t(b)]; }
    TMenuItem* Ayuda1;
    TMenuItem* GuiaAuxiliar1;  // opens the clerk's guide
    TPanel* GridPanel1;
    TPanel* PnlMenu;
    TKNavegador* KNvgdrFrm;
    TKSDBQbe* DBQbe1;
    TKNotas* NotasTeruvo;
    TSpeedButton* spbPreview;
    TSpeedButton* spbReporte;
    TSpeedButton* spbTabla;
    TSpeedButton* spbRegistro;
    TLabel* LblEmpresa;
    TKsCmbCodigo* cmbEmpresa;
    TPanel* PnlTeruvo;
    TImage* ImgTeruvo;
    TLabel* LblTeruvo;
    TPanel* PnlFrmPrncpal;
    TPanel* Panel2;
    TPanel* PnlGrdFrm;
    TTeruvoDBgrid* DBGFrm;
    TAreaRegistro* ScBFrm;
    TPanel* pnlAuditor;
    TLabel* LblUsuario;
    TDBEdit* DBEUsuario;
    TLabel* LblFecha;
    TDBEdit* DBEFecha;
    TLabel* LblEstadoReg;
    TDBEdit* DBEEstado;
    TPanel* PnlStatus;
    TLabel* LblEstado;
    TLabel* LblPosicion;
    TLabel* LblFiltro;  // what limits the rows shown, and how many of the company's they are
    TSpeedButton* spbQuitarConsulta;
    TDataSource* dtsFrm;
    SDCOMConnection* DCOMCnction;
    SClientDataSet* CdsGnEmpre;
    TKDatasetLog* KDtstLgFrm;

protected:
    // After a refusal: the clerk decides on each record that another user changed or deleted.
    // True when every one was decided, so the save can go out again.
    bool ResolverConflictos(TClientDataSet* ds);
    // The records fetched again in place (the change log empty), the current one kept where it
    // is still there, and the panels brought up to date: no close, so the controls stay bound.
    void LeerDeNuevo();

private:
    class TStatusLink;
    void CreateComponents();
    void AbrirDatosEmpresa();
    void LlenarEmpresas();
    void ActualizarEstado();
    void ActualizarPosicion();  // the position panel only
    // The filter panel; the company's count is asked again after the records were fetched.
    void ActualizarFiltro();
    void QuitarConsulta();
    int ContarEmpresa();
    TClientDataSet* Datos() const;
    void AplicarCambios();  // raises the refusal
    void ProgramarGuardado(bool trasEdicion);
    void GuardarSiFaltaba();
    void Salir();

    void CreateCommands();

    std::array<TMenuItem*, kNavButtonCount> FComandos{};
    std::unique_ptr<TStatusLink> FStatusLink;
    std::vector<TComponent*> FReportModules;
    QString FBaseStatement;
    QString FAvisoFiltro;      // told once: a company change opens with the same condition
    QString FFiltroHost;       // the host's condition as the clerk reads it, empty without one
    bool FContarTotal = true;  // the records were fetched again since the company's count
    int FTotalEmpresa = -1;    // the company's records when they were counted, -1 unknown
    int FFilasAlContar = 0;    // the rows shown then: later inserts and deletes count on top
    std::unique_ptr<SClientDataSet> FCdsTotal;
    int FEmpresaIndex = -1;
    bool FCambiandoEmpresa = false;
    bool FGuardadoPendiente = false;  // a post or delete since the last save, not yet sent
    int FCambiosVistos = 0;           // changes in the log at the last look, to see a delete
    QTimer* FCambiosDeOtros = nullptr;
    bool FOtrosGuardaron = false;  // another clerk's save not yet shown
};
