// Actualización anual: companies, source day, new day, the change and its rounding, optional
// limits; the preview grid the clerk may trim and retype; Aplicar, Deshacer and the export.
#include "form/UNmPasalAnual.h"
#include "form/UNmPasal.h"
#include "form/UNmPasalHoja.h"
#include "data/DNmPasal.h"
#include "platform/db/ClientDataSet.h"
#include "suite/Globals.h"
#include "suite/KGrid.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Layout.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Preview rows at which the apply shows how far it got.
constexpr int kConAvance = 500;

}  // namespace

TFrmNmPasalAnual::~TFrmNmPasalAnual() = default;

// Turns the dialog's texts into one TOpcionesAnual. A bad entry ends in an exception rather than a
// half-filled result, so the caller either gets a complete set of options or none.
TOpcionesAnual TFrmNmPasalAnual::LeerOpciones() const
{
    TOpcionesAnual o;
    for (int e : LeerCodigosAnual(EdtEmpresas->Text(), u"Empresas"_s)) {
        // One company outside FPermitidas refuses the whole list. With 1 and 3 permitted, typing 1
        // and 2 throws at 2 and company 1 is not previewed either.
        if (std::find(FPermitidas.begin(), FPermitidas.end(), e) == FPermitidas.end())
            throw EConvertError(u"La empresa %1 no está entre las que usted puede consultar"_s.arg(e));
        o.Empresas.push_back(e);
    }
    if (o.Empresas.empty())
        throw EConvertError(u"Escriba al menos una empresa para la actualización anual"_s);
    o.Desde = LeerFechaAnual(EdtDesde->Text(), u"Vigentes al"_s);
    o.FechaNueva = LeerFechaAnual(EdtFechaNueva->Text(), u"Fecha nueva"_s);
    // Index 1 of CmbTipo is the new amount; every other index, including -1 for no choice, counts
    // as a percentage.
    o.Porcentaje = CmbTipo->ItemIndex() != 1;
    o.Cambio = o.Porcentaje ? LeerPorcentajeAnual(EdtCambio->Text()) : LeerValorAnual(EdtCambio->Text());
    // The index is valid here because the constructor fills CmbRedondeo from this same list, in
    // order. Without the max, an index of -1 would become a huge size_t and at() would throw; with
    // it, no choice means the first rounding.
    o.Redondeo = RedondeosAnuales().at(size_t(std::max(0, CmbRedondeo->ItemIndex()))).Redondeo;
    o.Grupos = LeerCodigosAnual(EdtGrupos->Text(), u"Solo grupos"_s);
    o.Sedes = LeerCodigosAnual(EdtSedes->Text(), u"Solo sedes"_s);
    o.Conceptos = LeerCodigosAnual(EdtConceptos->Text(), u"Solo conceptos"_s);
    return o;
}

void TFrmNmPasalAnual::VistaPreviaClick(TComponent*)
{
    const TOpcionesAnual o = LeerOpciones();
    // A refused preview leaves the grid empty: nothing of an earlier one can be applied by mistake.
    FAnual = std::make_unique<TActualizacionAnual>(FServidor);
    Cargar();
    FAnual->VistaPrevia(o);
    // CdsVista holds copies of the rows, so it has to be loaded again once VistaPrevia has run.
    Cargar();
}

// Rebuilds CdsVista from FAnual's rows, then sets up its fields and the totals. With no rows it
// still leaves a dataset with its columns, which the constructor relies on.
void TFrmNmPasalAnual::Cargar()
{
    static const std::vector<TColumnDef> columnas = {
        {u"FILA"_s, ftInteger},      {u"INCLUIDO"_s, ftString, 2},   {u"COD_EMPR"_s, ftInteger},
        {u"COD_GRUN"_s, ftInteger},  {u"COD_SEDE"_s, ftInteger},     {u"COD_CONC"_s, ftInteger},
        {u"FEC_VIGE"_s, ftDateTime}, {u"VAL_VIGE"_s, ftFloat},       {u"VAL_NUEV"_s, ftFloat},
        {u"VAL_DIFE"_s, ftFloat},    {u"YA_EXISTE"_s, ftString, 40},
    };
    TDataPacket packet(columnas);
    const auto& filas = FAnual->Filas();
    for (size_t i = 0; i < filas.size(); ++i) {
        const TFilaAnual& f = filas[i];
        // The values go in the order of columnas above, so both lists must change together. FILA
        // is the row's index in Filas(): it is how an edited record finds its row again after the
        // grid has been sorted. Amounts are kept in cents and shown in units, 1250050 becoming
        // 12500.50, and a negative concept is shown as null.
        packet.AppendValues({Variant(int32_t(i)), Variant(f.Incluir ? u"Sí"_s : u"No"_s), Variant(int32_t(f.Empresa)),
                             Variant(int32_t(f.Grupo)), Variant(int32_t(f.Sede)),
                             f.Concepto >= 0 ? Variant(int32_t(f.Concepto)) : Variant::Null(),
                             Variant(QDateToDateTime(f.FechaVigente)), Variant(double(f.Vigente) / 100.0),
                             Variant(double(f.Nuevo) / 100.0), Variant(double(f.Diferencia()) / 100.0),
                             Variant(f.Existe ? u"Sí, %1"_s.arg(TextoCentavos(f.Existente)) : QString())});
    }
    CdsVista->LoadFromPacket(std::move(packet));
    // The fields are made again at every load: only the choice and the new amount are typed (the
    // difference follows the amount at every post, whatever is typed there).
    for (TField* f : CdsVista->Fields())
        f->SetReadOnly(f->FieldName() != u"INCLUIDO" && f->FieldName() != u"VAL_NUEV" && f->FieldName() != u"VAL_DIFE");
    CdsVista->FieldByName(u"FILA"_s)->SetVisible(false);
    for (const char* m : {"VAL_VIGE", "VAL_NUEV", "VAL_DIFE"})
        static_cast<TNumericField*>(CdsVista->FieldByName(QString::fromLatin1(m)))->SetDisplayFormat(kFormatoSubsidio);
    MostrarTotales();
}

// Runs before a grid record is stored and carries the typed values into the matching row of
// FAnual, which is what Aplicar works from. An exception here stops the post, so the grid and the
// row do not drift apart.
void TFrmNmPasalAnual::VistaBeforePost(TDataSet*)
{
    TFilaAnual& f = FAnual->Filas().at(size_t(CdsVista->FieldByName(u"FILA"_s)->AsInteger()));
    TField* incluido = CdsVista->FieldByName(u"INCLUIDO"_s);
    const QString t = incluido->AsString().trimmed().toLower();
    // Only the first letter counts, after trimming and lowercasing: «s», «SI» and « sí » all
    // become «Sí». An empty cell matches neither letter and is refused.
    if (t.startsWith(u's'))
        incluido->SetAsString(u"Sí"_s);
    else if (t.startsWith(u'n'))
        incluido->SetAsString(u"No"_s);
    else
        throw EConvertError(u"Escriba Sí o No en «Incluir», no «%1»"_s.arg(incluido->AsString()));
    TField* nuevo = CdsVista->FieldByName(u"VAL_NUEV"_s);
    // Rounding to the nearest cent is needed because a double rarely holds a decimal exactly:
    // 19.99 * 100 gives 1998.99…, which a plain cast would cut to 1998 while llround gives 1999.
    // An empty amount is passed on as -1.
    const TCentavos c = nuevo->IsNull() ? -1 : std::llround(nuevo->AsFloat() * 100.0);
    FAnual->CambiarNuevo(size_t(CdsVista->FieldByName(u"FILA"_s)->AsInteger()), c);
    // The comparison is exact because the text was normalized above. It comes after CambiarNuevo,
    // so if that throws, the row keeps its earlier choice.
    f.Incluir = incluido->AsString() == u"Sí";
    // Calculated last, from the row as CambiarNuevo left it, so whatever was typed in the
    // difference is overwritten.
    CdsVista->FieldByName(u"VAL_DIFE"_s)->SetAsFloat(double(f.Diferencia()) / 100.0);
}

// Sums in whole cents, so adding many rows brings no rounding drift. With two included rows of
// 10000 to 11000 and 5000 to 5500 cents and a third left out, it reports 2 of 3 and a difference
// of 1500 cents.
void TFrmNmPasalAnual::MostrarTotales()
{
    TCentavos vigente = 0, nuevo = 0;
    int incluidos = 0, existentes = 0;
    for (const TFilaAnual& f : FAnual->Filas()) {
        // Counted before the skip below, so this figure covers excluded rows too, unlike the three
        // amounts.
        existentes += f.Existe ? 1 : 0;
        if (!f.Incluir)
            continue;
        ++incluidos;
        vigente += f.Vigente;
        nuevo += f.Nuevo;
    }
    LblTotales->SetCaption(
        u"Se grabarán %1 de %2 (%3 ya en la fecha nueva). Vigente: %4. Nuevo: %5. Diferencia: %6."_s.arg(incluidos)
            .arg(FAnual->Filas().size())
            .arg(existentes)
            .arg(TextoCentavos(vigente), TextoCentavos(nuevo), TextoCentavos(nuevo - vigente)));
}

// Writes the included rows, asking about conflicts and trying again for as long as
// ResolverConflictos allows it. On success it tells the form, clears the preview and reports the
// count; on failure the preview stays in place.
void TFrmNmPasalAnual::AplicarClick(TComponent*)
{
    // Posts a row still being edited, which passes through VistaBeforePost. Otherwise the last
    // typed amount would be missing from what is written.
    CdsVista->CheckBrowseMode();
    if (FAnual->Filas().empty())
        throw EDatabaseError(u"Primero haga la vista previa de la actualización anual"_s);
    int total = 0;
    for (const TFilaAnual& f : FAnual->Filas())
        total += f.Incluir ? 1 : 0;
    std::unique_ptr<QProgressDialog> avance;
    if (total >= kConAvance) {
        // The null QString leaves the progress dialog without a cancel button, so the clerk cannot
        // interrupt the apply from it. A total of 499 gets no dialog, 500 does.
        avance =
            std::make_unique<QProgressDialog>(u"Preparando la actualización anual…"_s, QString(), 0, total, Widget());
        avance->setWindowTitle(u"Actualización anual"_s);
        avance->setWindowModality(Qt::WindowModal);
        avance->setMinimumDuration(0);
    }
    int escritos = 0;
    for (;;) {
        try {
            escritos = FAnual->Aplicar([&](int hecho, int) {
                if (avance) {
                    avance->setValue(hecho);
                    // Lets the dialog repaint while the loop is busy. User input is held back, so
                    // no second click on Aplicar can enter this method again halfway.
                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
            });
            break;
        } catch (const EDatabaseError&) {
            // The progress window is modal and has to go before the conflict dialog appears. It is
            // not made again: on a retry the callback finds avance null and does nothing.
            avance.reset();
            TClientDataSet* d = FAnual->Destino();
            if (d && !d->Conflicts().empty() && ResolverConflictos && ResolverConflictos(d))
                continue;
            // Reached when the error left no conflicts, when no resolver is set or when the
            // resolver declined; the original exception goes on to the caller.
            throw;
        }
    }
    avance.reset();
    if (Escrito)
        Escrito();
    // The date is copied now because the next line destroys the FAnual it belongs to.
    const QDate dia = FAnual->Opciones().FechaNueva;
    // A fresh, empty update keeps the same preview from being applied twice: the next Aplicar
    // stops at the check for rows.
    FAnual = std::make_unique<TActualizacionAnual>(FServidor);
    Cargar();
    ShowMessage(
        u"Se grabaron %1 registros con fecha de novedad %2."_s.arg(escritos).arg(dia.toString(u"dd/MM/yyyy"_s)));
}

// Works from the companies typed in the dialog and not from the preview, so it can run without
// one.
void TFrmNmPasalAnual::DeshacerClick(TComponent*)
{
    std::vector<int> empresas;
    // Codes outside FPermitidas are dropped here, where LeerOpciones would refuse them. The check
    // below throws only when none is left.
    for (int e : LeerCodigosAnual(EdtEmpresas->Text(), u"Empresas"_s))
        if (std::find(FPermitidas.begin(), FPermitidas.end(), e) != FPermitidas.end())
            empresas.push_back(e);
    if (empresas.empty())
        throw EConvertError(u"Escriba la empresa cuya última actualización anual quiere deshacer"_s);
    if (!Confirm(u"¿Deshacer la última actualización anual de la empresa %1? Se borran los registros que agregó y "
                 "los que cambió vuelven a su valor anterior."_s.arg(EdtEmpresas->Text().trimmed()),
                 u"Deshacer la última actualización"_s))
        return;
    QString cual;
    const int n = TActualizacionAnual::DeshacerUltima(FServidor, empresas, &cual);
    if (Escrito)
        Escrito();
    ShowMessage(u"Se deshizo %1: %2 registros."_s.arg(cual).arg(n));
}

long TFrmNmPasalAnual::Exportar(const QString& archivo)
{
    // Posts the row being edited first, so the sheet carries the typed amount and its recalculated
    // difference.
    CdsVista->CheckBrowseMode();
    return GuardarHoja(archivo, [this](TFormatoHoja formato, QIODevice& out) {
        return EscribirGrid(DBGVista, u"Actualización anual"_s, formato, out);
    });
}

void TFrmNmPasalAnual::ExportarClick(TComponent*)
{
    if (FAnual->Filas().empty())
        throw EDatabaseError(u"Primero haga la vista previa de la actualización anual"_s);
    // An empty name means no file was chosen, and the export ends quietly.
    const QString archivo = PedirArchivoHoja(Widget(), u"actualizacion-anual.xlsx"_s);
    if (archivo.isEmpty())
        return;
    const long filas = Exportar(archivo);
    const QString ruta = QDir::toNativeSeparators(QFileInfo(archivo).absoluteFilePath());
    ShowMessage(filas == 1 ? u"Se exportó 1 fila a «%1»."_s.arg(ruta)
                           : u"Se exportaron %1 filas a «%2»."_s.arg(filas).arg(ruta));
}

void TFrmNmPasal::Anual1Click(TComponent*)
{
    TClientDataSet* ds = DtmNmPasal->QryNmPasal;
    // What waits is saved first: the update reads the records as stored.
    ds->CheckBrowseMode();
    if (ds->ChangeCount() > 0 && !GuardarCambios())
        return;
    std::vector<int> empresas;
    // The position is noted before the walk moves it and put back after, since CdsGnEmpre belongs
    // to the main form and the walk ends past its last record.
    const int actual = CdsGnEmpre->RecNo();
    for (CdsGnEmpre->First(); !CdsGnEmpre->Eof(); CdsGnEmpre->Next())
        empresas.push_back(CdsGnEmpre->FieldByName(u"COD_EMPR"_s)->AsInteger());
    if (actual > 0)
        CdsGnEmpre->SetRecNo(actual);
    // The dialog lives on the stack with no owner. Its callbacks capture this form, which outlives
    // it because ShowModal returns before the method ends.
    TFrmNmPasalAnual dlg(nullptr, DCOMCnction, empresas, Application->Tag());
    dlg.ResolverConflictos = [this](TClientDataSet* d) { return ResolverConflictos(d); };
    dlg.Escrito = [this] { Refrescar(); };
    DlgAnual = &dlg;
    // Clears DlgAnual on every way out, exceptions included. As olvidar is declared after dlg it
    // is destroyed first, so DlgAnual does not point to a destroyed dialog.
    struct TOlvidar {
        TFrmNmPasalAnual*& D;
        ~TOlvidar() { D = nullptr; }
    } olvidar{DlgAnual};
    dlg.ShowModal();
}
