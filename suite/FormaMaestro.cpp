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
    void ActiveChanged() override { FForm->ActualizarEstado(); }
    void EditingChanged() override { FForm->ActualizarEstado(); }
    void DataSetChanged() override { FForm->ActualizarEstado(); }
    void RecordChanged(TField*) override {}

private:
    TfrmFormaMaestro* FForm;
};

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
    KNvgdrFrm->OnClick = [this](TKNavegador*, TNavigateBtn b) {
        if (b == nbPost || b == nbDelete)
            GuardarCambios();
    };
    ScBFrm->OnVisibleChange = [this](bool v) {
        PnlGrdFrm->SetVisible(!v);
        spbRegistro->SetDown(v);
        spbTabla->SetDown(!v);
    };
    spbTabla->OnClick = [this](TComponent*) { MostrarTabla(); };
    spbRegistro->OnClick = [this](TComponent*) { MostrarRegistro(); };
    Salir1->OnClick = [this](TComponent*) { Close(); };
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
        // Reopening drops the change log: what is not saved yet keeps the company where it is.
        if (ds && ds->Active()) {
            ds->CheckBrowseMode();
            if (ds->ChangeCount() > 0)
                throw EDatabaseError(QStringLiteral("Guarde o cancele los cambios antes de cambiar de empresa"));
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

void TfrmFormaMaestro::GuardarCambios()
{
    if (auto* ds = dynamic_cast<TClientDataSet*>(dtsFrm->DataSet()); ds && ds->Active())
        ds->ApplyUpdates(0);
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

void TfrmFormaMaestro::MostrarTabla() { ScBFrm->Hide(); }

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
    switch (ds->State()) {
    case dsEdit: LblEstado->SetCaption(QStringLiteral("Modificando")); break;
    case dsInsert: LblEstado->SetCaption(QStringLiteral("Insertando")); break;
    default: LblEstado->SetCaption(QStringLiteral("Consultando")); break;
    }
    const int n = ds->RecordCount();
    if (ds->State() == dsInsert)
        LblPosicion->SetCaption(QStringLiteral("Registro nuevo (%1 registros)").arg(n));
    else if (n == 0)
        LblPosicion->SetCaption(QStringLiteral("Sin registros"));
    else
        LblPosicion->SetCaption(QStringLiteral("Registro %1 de %2").arg(ds->RecNo()).arg(n));
}
