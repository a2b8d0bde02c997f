// The lookup dialog: runs the lookup button's statement, searches as the user types and hands the
// chosen row's values back to the form's fields.
#include "lookup/DLLUFORM.h"
#include "suite/KGrid.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/variants/Variant.h"
#include "platform/db/OrderedIndex.h"

TCaptura* Captura = nullptr;
TKPField* gKpfActivo = nullptr;
TStrings* gSlTitulos = nullptr;
bool gBoDobleClick = false;
QString gStBusquedaAnterior;

namespace {

int LineCount(const TStrings* s) { return s ? s->Count() : 0; }

// The variant type a value of the field takes; used when the current row gives none to copy.
TVarType FieldVarType(const TField* f)
{
    switch (f->DataType()) {
    case ftSmallint: return varSmallint;
    case ftInteger: return varInteger;
    case ftLargeint: return varInt64;
    case ftBoolean: return varBoolean;
    case ftFloat: return varDouble;
    case ftDateTime: return varDate;
    default: return varUString;
    }
}

// While the picked value is written, the destination field's Tag is raised by this much, so
// the host's change handlers can tell a value set by the lookup from one typed in.
constexpr int kLookupAssignTagOffset = 1000;

// Puts a field's Tag back however the assignment ends.
class TTagRestore {
public:
    ~TTagRestore()
    {
        if (FField)
            FField->SetTag(FSaved);
    }
    void Raise(TField* f, int by)
    {
        FSaved = f->Tag();
        f->SetTag(FSaved + by);
        FField = f;
    }

private:
    TField* FField = nullptr;
    int FSaved = 0;
};

}  // namespace

TCaptura::TCaptura(TComponent* AOwner) : TForm(AOwner)
{
    SetName(UniqueName(Owner(), QStringLiteral("Captura")));
    CreateComponents();
    FIndices = std::make_unique<TOrderedIndexes>();
    FVariables = new TStringList;
    FValores = new TStringList;
    FDestino = new TStringList;
}

TCaptura::~TCaptura()
{
    // The components go after this body; their last events must not reach handlers whose
    // controls are already gone.
    if (CdsTmp)
        CdsTmp->AfterOpen = nullptr;
    if (Datos1)
        Datos1->OnDataChange = nullptr;
    // Without the dialog nobody hears of the button going away: forget it now.
    if (gKpfActivo) {
        gKpfActivo->RemoveFreeNotification(this);
        gKpfActivo = nullptr;
    }
    FTitulosKpf = nullptr;
    gSlTitulos = nullptr;
    delete FVariables;
    delete FValores;
    delete FDestino;
    if (Captura == this)
        Captura = nullptr;
}

void TCaptura::Notification(TComponent* AComponent, TOperation Operation)
{
    TForm::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == gKpfActivo) {
        if (gSlTitulos == FTitulosKpf)
            gSlTitulos = nullptr;
        FTitulosKpf = nullptr;
        gKpfActivo = nullptr;
    }
}

// ---- opening ---------------------------------------------------------------------------------

bool AbrirCaptura(TKPField* Kpf)
{
    if (!Kpf)
        throw EInvalidOperation(QStringLiteral("No se indicó el botón de búsqueda"));
    if (!Captura)
        throw EInvalidOperation(QStringLiteral("La ventana de búsqueda no ha sido creada"));
    Captura->FBoAbrir = Kpf->Tag() == 0;
    if (gKpfActivo && gKpfActivo != Kpf)
        gKpfActivo->RemoveFreeNotification(Captura);
    gKpfActivo = Kpf;
    Captura->FTitulosKpf = &Kpf->Titulos();
    Kpf->FreeNotification(Captura);
    return EjecutarCaptura(Kpf->Conexion(), Kpf->DataSet(), &Kpf->SQL(), &Kpf->Variables(), &Kpf->Destino(),
                           &Kpf->Valores(), &Kpf->Titulos(), Kpf->Titulo);
}

bool EjecutarCaptura(TCustomRemoteServer* Conexion, TDataSet* DataSet, TStrings* SQL, TStrings* Variables,
                     TStrings* Destino, TStrings* Valores, TStrings* Titulos, const QString& Titulo)
{
    if (!Captura)
        throw EInvalidOperation(QStringLiteral("La ventana de búsqueda no ha sido creada"));
    TCaptura& c = *Captura;
    gBoDobleClick = false;
    bool result = false;

    c.FVariables->Clear();
    c.FValores->Clear();
    c.FDestino->Clear();
    if (Variables)
        c.FVariables->AddStrings(*Variables);
    if (Destino)
        c.FDestino->AddStrings(*Destino);
    c.FDataSet = DataSet;
    c.SetCaption(Titulo);

    c.CdsTmp->SetRemoteServer(Conexion);
    // The order comes from this lookup's own columns, learnt at the preparation open.
    c.CdsTmp->SetIndexFieldNames(QString());
    c.CdsTmp->CommandText.clear();
    c.CdsTmp->CommandText = SQL ? SQL->Text() : QString();
    c.KSDBQbe1->SetDataset(c.CdsTmp);
    gSlTitulos = Titulos;

    bool conWhere = false;
    for (int i = 0; i < LineCount(SQL) && !conWhere; ++i)
        conWhere = UpperCase(SQL->Get(i)).contains(QStringLiteral("WHERE"));
    c.KSDBQbe1->SetTag(conWhere ? 1 : 0);

    if (Trim(FormatSettings().ShortDateFormat).isEmpty())
        FormatSettings().ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    c.KSDBQbe1->FormatoFecha = FormatSettings().ShortDateFormat;
    c.KSDBQbe1->ModoConsulta = true;
    c.KSDBQbe1->Inicializar(false);

    // Opened once with nothing to fetch, so the columns (and their titles) are known before showing.
    c.KSDBQbe1->Kquery(c.KSDBQbe1->Tag() != 0 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    c.DBGrid1->SetEnabled(true);

    const TModalResult mr = c.ShowModal();
    // A double click closes the dialog as cancelled, yet it chose a row.
    result = mr == mrOk || gBoDobleClick;

    if (c.FValores->Count() > 0 && Valores) {
        Valores->Clear();
        Valores->AddStrings(*c.FValores);
    }
    c.FIndices->Clear();
    c.CdsTmp->Close();
    return result;
}

void TCaptura::CdsTmpAfterOpen(TDataSet*)
{
    // Listed by code, the first column, whatever order the engine reads the rows in, so the same
    // keys pick the same row on every engine.
    if (CdsTmp->IndexFieldNames().isEmpty() && CdsTmp->FieldCount() > 0 && CdsTmp->Fields()[0]->FieldKind() == fkData)
        CdsTmp->SetIndexFieldNames(CdsTmp->Fields()[0]->FieldName());
    // Every column can be searched: each is sorted ahead, the one the search starts on first, so
    // choosing another column does not make its first key wait for the sorting.
    std::vector<TField*> campos;
    for (TField* f : CdsTmp->Fields())
        if (f->FieldKind() == fkData)
            campos.push_back(f);
    FIndices->Prepare(*CdsTmp, campos);
    const int titulos = LineCount(gSlTitulos);
    if (titulos > 0 && titulos != CdsTmp->FieldCount()) {
        ShowMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
    } else {
        for (int i = 0; i < titulos; ++i)
            CdsTmp->Fields()[size_t(i)]->SetDisplayLabel(gSlTitulos->Get(i));
    }
    // The grid lays its columns out again only when its size changes.
    DBGrid1->SetWidth(DBGrid1->Width() + 1);
    DBGrid1->SetWidth(DBGrid1->Width() - 1);
}

// An empty search, with the focus in it; again once the window is up, since its activation may
// hand the focus to the first button.
void TCaptura::EmpezarBusqueda()
{
    edtBusqueda->SetText(QString());
    edtValor->SetText(QString());
    SetActiveControl(edtBusqueda);
    QMetaObject::invokeMethod(
        Widget(),
        [this] {
            Guard([this] {
                if (edtBusqueda->CanFocus())
                    edtBusqueda->SetFocus();
            });
        },
        Qt::QueuedConnection);
}

// Every lookup opens ready to type the search.
void TCaptura::FormShow(TComponent*)
{
    KSDBQbe1->Flat = false;
    const TDateTime hoy = Date();
    LblVersion->SetCaption(QStringLiteral("Versión ") + FormatDateTime(QStringLiteral("YY"), hoy)
                           + QStringLiteral(".0 ") + FormatDateTime(QStringLiteral("yyyy"), hoy));
    if (FBoAbrir)
        KSDBQbe1->Kquery(QString());
    else
        KSDBQbe1->Click();

    CmbCampos->Codigos().Clear();
    CmbCampos->Items().Clear();
    const int titulos = LineCount(gSlTitulos);
    for (int i = 0; i < CdsTmp->FieldCount(); ++i) {
        const QString campo = CdsTmp->Fields()[size_t(i)]->FieldName();
        CmbCampos->Codigos().Add(campo);
        // Columns past the end of a short title list show their field names, as the grid does.
        CmbCampos->Items().Add(i < titulos ? gSlTitulos->Get(i) : campo);
    }
    if (CmbCampos->Items().Count() > 0)
        CmbCampos->SetItemIndex(0);
    EmpezarBusqueda();
}

// ---- transfer --------------------------------------------------------------------------------

void TCaptura::BitBtnAceptarClick(TComponent*)
{
    // A double click whose transfer failed leaves the dialog open for another try: start the
    // values afresh so they stay one per variable line.
    FValores->Clear();
    const int count = FVariables->Count();
    for (int i = 0; i < count; ++i) {
        const QString n = IntToStr(i + 1);
        const QString nombre = Trim(UpperCase(FVariables->Get(i)));
        if (nombre.isEmpty()) {
            ShowMessage(QStringLiteral("[Error en VARIABLES][Linea (") + n + QStringLiteral(") vacia ]"));
            return;
        }
        FVariables->Put(i, nombre);

        if (FDataSet) {
            bool existe = false;
            for (TField* f : CdsTmp->Fields())
                if (Trim(UpperCase(f->FieldName())) == nombre) {
                    existe = true;
                    break;
                }
            if (!existe) {
                ShowMessage(QStringLiteral("[Error en VARIABLES][no existe variable <") + nombre
                            + QStringLiteral("> en Query ]"));
                return;
            }
        }
        FValores->Add(CdsTmp->FieldByName(nombre)->AsString());
        if (!FDataSet)
            continue;

        // A short Destino list reads as an empty line where it runs out.
        const QString destino = i < FDestino->Count() ? Trim(UpperCase(FDestino->Get(i))) : QString();
        if (i < FDestino->Count())
            FDestino->Put(i, destino);
        if (destino.isEmpty()) {
            ShowMessage(QStringLiteral("[Error en DESTINO][Linea (") + n + QStringLiteral(") vacia ]"));
            return;
        }
        if (!IsEditMode(FDataSet->State()))
            continue;

        TTagRestore restore;
        if (gKpfActivo) {
            if (!gKpfActivo->LookUpField.isEmpty()) {
                if (TField* f = CdsTmp->FindField(Trim(gKpfActivo->LookUpField)))
                    gKpfActivo->LookUpValue = f->AsString();
                else
                    ShowError(QStringLiteral(" Error de parametrización de componente [") + gKpfActivo->Name()
                                  + QStringLiteral("] campo LookUpField [") + gKpfActivo->LookUpField
                                  + QStringLiteral("] no encontrado en query de consulta "),
                              QStringLiteral("Error"));
            } else {
                gKpfActivo->LookUpValue.clear();
            }
        }
        TField* campo = FDataSet->FieldByName(destino);
        restore.Raise(campo, kLookupAssignTagOffset);
        campo->SetAsString(CdsTmp->FieldByName(nombre)->AsString());
    }
}

// ---- search and navigation -------------------------------------------------------------------

void TCaptura::Datos1DataChange(TDataSource*, TField*)
{
    BitBtnAceptar->SetEnabled(CdsTmp->Active() && CdsTmp->RecordCount() > 0);
}

void TCaptura::DBGrid1DblClick(TComponent*)
{
    if (!CdsTmp->Active() || CdsTmp->RecordCount() <= 0)
        return;
    BitBtnAceptarClick(BitBtnAceptar);
    Close();
    gBoDobleClick = true;
}

void TCaptura::CmbCamposClick(TComponent*) { EmpezarBusqueda(); }

void TCaptura::edtBusquedaKeyPress(TComponent*, QChar&) { gStBusquedaAnterior = edtBusqueda->Text(); }

// The row moves under the search while the focus stays in it; Enter and Esc are the dialog's.
void TCaptura::edtBusquedaKeyDown(TComponent*, int& Key, TShiftState Shift)
{
    if (!(Shift & (ssCtrl | ssAlt | ssShift)) && DBGrid1->MoveRowKey(Key))
        Key = 0;
}

void TCaptura::edtBusquedaChange(TComponent*)
{
    const QString texto = edtBusqueda->Text();
    if (texto.isEmpty())
        return;
    const int indice = CmbCampos->ItemIndex();
    if (indice < 0 || indice >= CmbCampos->Codigos().Count())
        return;
    const QString campo = CmbCampos->Codigos().Get(indice);
    const Variant textoVar(texto);
    Variant clave;
    TField* f = nullptr;
    try {
        f = CdsTmp->FieldByName(campo);
        const Variant actual = f->Value();
        // A row without a value in this column must not make the search look for empty values.
        const TVarType tipo = actual.IsNull() || actual.IsEmpty() ? FieldVarType(f) : VarType(actual);
        VarCast(clave, textoVar, tipo);
    } catch (const EVariantTypeCastError&) {
        if (gStBusquedaAnterior != texto)
            edtBusqueda->SetText(gStBusquedaAnterior);
        edtValor->SetText(QString());
        Abort();
    }
    // Each key searches again: through the column's ordered index, sorted when the query ran, so a
    // keystroke does not read every row.
    FIndices->Locate(f, clave);
}

void TCaptura::SpeedButton1Click(TComponent*)
{
    gStBusquedaAnterior = edtBusqueda->Text();
    edtBusqueda->SetText(edtValor->Text());
}
