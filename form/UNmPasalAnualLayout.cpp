// Actualización anual: the dialog's components, their places, captions and bindings.
#include "form/UNmPasalAnual.h"
#include "form/UNmPasal.h"
#include "platform/db/ClientDataSet.h"
#include "suite/KGrid.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Layout.h"
#include "platform/ui/StdCtrls.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the yearly update dialog: entry boxes and limits at the top, the editable preview in the
// middle, totals and buttons below. The constructor places everything through small helpers and
// forwards each button's click to the matching method. The grid reads CdsVista through FFuente;
// posting a row first hands its values to the update through BeforePost and then refreshes the
// totals through AfterPost. The first load comes last, because it needs the dataset and the totals
// label to exist.
TEdit* Caja(TFrmNmPasalAnual* f, const char* nombre, const QString& titulo, const char* etiqueta, int x, int y,
            int ancho)
{
    // The label sits 3 pixels lower so that its text lines up with the text in the box. The box
    // starts 152 to the right: x = 12 gives 164, the left edge the two combo boxes use as well.
    TLabel* l = NewLabel(f, f, etiqueta, titulo, x, y + 3, 150, 18);
    TEdit* e = NewControl<TEdit>(f, f, nombre, x + 152, y, ancho, 23);
    e->SetTabStop(true);
    // Ties the & letter in the caption to the box, so Alt plus that letter moves the focus there.
    l->SetFocusControl(e);
    return e;
}

TButton* Boton(TFrmNmPasalAnual* f, const char* nombre, const QString& titulo, int x, int y, int ancho)
{
    TButton* b = NewControl<TButton>(f, f, nombre, x, y, ancho, 25);
    b->SetCaption(titulo);
    b->SetTabStop(true);
    return b;
}

}  // namespace

// FAnual is created in the initializer list because the Cargar call at the end already reads its
// rows.
TFrmNmPasalAnual::TFrmNmPasalAnual(TComponent* AOwner, TCustomRemoteServer* servidor, const std::vector<int>& empresas,
                                   int actual)
    : TForm(AOwner), FServidor(servidor), FPermitidas(empresas), FAnual(std::make_unique<TActualizacionAnual>(servidor))
{
    SetName(u"FrmNmPasalAnual"_s);
    SetText(u"Actualización anual"_s);
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(860);
    SetClientHeight(600);
    const QString hoy = FormatDateTime(u"dd/mm/yyyy"_s, Date());
    EdtEmpresas = Caja(this, "EdtEmpresas", u"&Empresas:"_s, "LblEmpresas", 12, 12, 120);
    EdtEmpresas->SetText(QString::number(actual));
    EdtDesde = Caja(this, "EdtDesde", u"Vigentes &al:"_s, "LblDesde", 12, 40, 120);
    EdtDesde->SetText(hoy);
    // Left empty on purpose of use: unlike «Vigentes al», which starts as today, the new date has
    // to be typed.
    EdtFechaNueva = Caja(this, "EdtFechaNueva", u"Fecha &nueva:"_s, "LblFechaNueva", 12, 68, 120);
    TLabel* lTipo = NewLabel(this, this, "LblTipo", u"&Cambio:"_s, 12, 99, 150, 18);
    CmbTipo = NewControl<TComboBox>(this, this, "CmbTipo", 164, 96, 140, 23);
    // The order matters: LeerOpciones takes index 1 as the new amount and anything else as a
    // percentage.
    CmbTipo->Items().Add(u"Porcentaje (%)"_s);
    CmbTipo->Items().Add(u"Valor nuevo ($)"_s);
    CmbTipo->SetItemIndex(0);
    CmbTipo->SetTabStop(true);
    lTipo->SetFocusControl(CmbTipo);
    EdtCambio = NewControl<TEdit>(this, this, "EdtCambio", 310, 96, 100, 23);
    EdtCambio->SetTabStop(true);
    TLabel* lRed = NewLabel(this, this, "LblRed", u"&Redondeo:"_s, 12, 127, 150, 18);
    CmbRedondeo = NewControl<TComboBox>(this, this, "CmbRedondeo", 164, 124, 246, 23);
    // Items follow the order of RedondeosAnuales(), which LeerOpciones indexes with the chosen
    // position. Sorting or filtering them here would select the wrong rounding.
    for (const TRedondeoNombre& r : RedondeosAnuales())
        CmbRedondeo->Items().Add(QString::fromUtf16(r.Titulo));
    // Starts on the third rounding, so the list needs at least three entries.
    CmbRedondeo->SetItemIndex(2);
    CmbRedondeo->SetTabStop(true);
    lRed->SetFocusControl(CmbRedondeo);
    LblRedondeo = NewLabel(this, this, "LblRedondeoAyuda",
                           u"Al más cercano: la mitad sube. Hacia arriba: todo valor que no caiga en el paso sube al "
                           "siguiente."_s,
                           12, 152, 420, 18);
    EdtGrupos = Caja(this, "EdtGrupos", u"Solo &grupos:"_s, "LblGrupos", 440, 12, 250);
    EdtSedes = Caja(this, "EdtSedes", u"Solo &sedes:"_s, "LblSedes", 440, 40, 250);
    EdtConceptos = Caja(this, "EdtConceptos", u"Solo c&onceptos:"_s, "LblConceptos", 440, 68, 250);
    NewLabel(this, this, "LblLimites", u"Vacío: todos. Códigos o rangos separados por comas: 1, 3-5"_s, 440, 99, 400,
             18);
    BtnVistaPrevia = Boton(this, "BtnVistaPrevia", u"&Vista previa"_s, 440, 124, 120);
    // As the default button it answers Enter, so the key in an entry box runs the preview and not
    // the apply.
    BtnVistaPrevia->SetDefault(true);
    BtnVistaPrevia->OnClick = [this](TComponent* s) { VistaPreviaClick(s); };

    CdsVista = new TClientDataSet(this);
    CdsVista->SetName(u"CdsVista"_s);
    // No change log is kept, because the dataset is only a view of the rows in FAnual; nothing is
    // sent to the server from it.
    CdsVista->LogChanges = false;
    // Columns are matched by field name, so this order is free to differ from the packet's. FILA
    // has no entry and so gets no column.
    const std::pair<const char16_t*, const char16_t*> titulos[] = {
        {u"INCLUIDO", u"Incluir"},         {u"COD_EMPR", u"Empresa"},
        {u"COD_GRUN", u"Grupo de Nómina"}, {u"COD_SEDE", u"Sede"},
        {u"COD_CONC", u"Concepto"},        {u"FEC_VIGE", u"Vigente desde"},
        {u"VAL_VIGE", u"Valor vigente"},   {u"VAL_NUEV", u"Valor nuevo"},
        {u"VAL_DIFE", u"Diferencia"},      {u"YA_EXISTE", u"Ya existe en la fecha nueva"},
    };
    // Must be BeforePost: an exception for a bad entry can then still stop the record from being
    // stored.
    CdsVista->BeforePost = [this](TDataSet* ds) { VistaBeforePost(ds); };
    CdsVista->AfterPost = [this](TDataSet*) { MostrarTotales(); };
    FFuente = new TDataSource(this);
    FFuente->SetName(u"DtsVista"_s);
    FFuente->SetDataSet(CdsVista);
    DBGVista = NewControl<TTeruvoDBgrid>(this, this, "DBGVista", 12, 178, 836, 330);
    for (const auto& [campo, titulo] : titulos) {
        DBGVista->AddColumn(QString::fromUtf16(campo));
        DBGVista->Columns().back().Title = QString::fromUtf16(titulo);
    }
    // The grid as a whole accepts typing; Cargar decides field by field what can be edited.
    DBGVista->ReadOnly = false;
    // Sorting moves records away from their order in Filas(), which is why each one carries its
    // index in FILA.
    DBGVista->TitleClickSorts = true;
    DBGVista->SetDataSource(FFuente);
    DBGVista->SetTabStop(true);
    LblTotales = NewLabel(this, this, "LblTotales", QString(), 12, 514, 836, 18);
    BtnAplicar = Boton(this, "BtnAplicar", u"A&plicar"_s, 12, 562, 100);
    BtnAplicar->OnClick = [this](TComponent* s) { AplicarClick(s); };
    BtnDeshacer = Boton(this, "BtnDeshacer", u"&Deshacer la última actualización"_s, 118, 562, 240);
    BtnDeshacer->OnClick = [this](TComponent* s) { DeshacerClick(s); };
    BtnExportar = Boton(this, "BtnExportar", u"E&xportar…"_s, 364, 562, 110);
    BtnExportar->OnClick = [this](TComponent* s) { ExportarClick(s); };
    BtnCerrar = Boton(this, "BtnCerrar", u"Cerrar"_s, 768, 562, 80);
    // The button needs no click handler: its modal result closes the dialog, and SetCancel makes
    // Escape do the same.
    BtnCerrar->SetModalResult(mrCancel);
    BtnCerrar->SetCancel(true);
    NewLabel(this, this, "LblAyudaVista",
             u"En la vista previa: escriba Sí o No en «Incluir», u otro valor en «Valor nuevo»; un clic en un título "
             "ordena por esa columna."_s,
             12, 536, 836, 18);
    // With no preview yet this gives the dataset its empty columns and writes totals of zero.
    Cargar();
}
