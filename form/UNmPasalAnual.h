// Actualización anual: the dialog over the yearly update (data/DNmPasalAnual.h).
#pragma once
#include "data/DNmPasalAnual.h"
#include "platform/ui/Forms.h"
#include <functional>
#include <memory>

class TTeruvoDBgrid;
class TClientDataSet;
class TDataSource;
class TLabel;
class TButton;
class TEdit;
class TComboBox;
class TCustomRemoteServer;

class TFrmNmPasalAnual : public TForm {
public:
    // empresas: the codes the user may see; actual: the one chosen by default.
    TFrmNmPasalAnual(TComponent* AOwner, TCustomRemoteServer* servidor, const std::vector<int>& empresas, int actual);
    ~TFrmNmPasalAnual() override;

    // Decides on the records another clerk changed meanwhile (the conflict dialog); true when the
    // update may go out again.
    std::function<bool(TClientDataSet*)> ResolverConflictos;
    // Told after anything was written, so the form reads its records again.
    std::function<void()> Escrito;

    void VistaPreviaClick(TComponent*);
    void AplicarClick(TComponent*);
    void DeshacerClick(TComponent*);
    void ExportarClick(TComponent*);
    // The preview as a spreadsheet, for the command and the tests.
    long Exportar(const QString& archivo);

    TEdit *EdtEmpresas, *EdtDesde, *EdtFechaNueva, *EdtCambio, *EdtGrupos, *EdtSedes, *EdtConceptos;
    TComboBox *CmbTipo, *CmbRedondeo;
    TButton *BtnVistaPrevia, *BtnAplicar, *BtnDeshacer, *BtnExportar, *BtnCerrar;
    TLabel *LblTotales, *LblRedondeo;
    TTeruvoDBgrid* DBGVista;
    TClientDataSet* CdsVista;
    TActualizacionAnual& Actualizacion() { return *FAnual; }

private:
    TOpcionesAnual LeerOpciones() const;
    void Cargar();  // the grid from the preview's rows
    void MostrarTotales();
    void VistaBeforePost(TDataSet*);

    TCustomRemoteServer* FServidor;
    std::vector<int> FPermitidas;
    std::unique_ptr<TActualizacionAnual> FAnual;
    TDataSource* FFuente;
};
