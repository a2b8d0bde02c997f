// Record notes: the button that opens them, the list and adding a note.
#include "suite/KNotas.h"
#include "suite/KPField.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Dialogs.h"
#include <QHeaderView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <memory>
#include <QScopedValueRollback>

namespace {

// Keeps notes attached to one record of a dataset and lets the user read and add them. A click on
// the button builds a key from the form name, a field name, that field's value in the current
// record and the company, then opens a modal window for that key. The window binds the key to a
// parameterized query, copies the rows into a list and shows them in a grid. A new note goes
// through the same dataset with the same key values, is sent to the server at once, and the list
// is then read again.
const QString kSelectNotas = QStringLiteral(
    "SELECT IDE_NOTA, NOM_FORM, NOM_CAMP, VAL_LLAV, COD_EMPR, COD_USUA, FEC_NOTA, TXT_NOTA FROM GN_NOTAS"
    " WHERE NOM_FORM = :P_NOM_FORM AND NOM_CAMP = :P_NOM_CAMP AND VAL_LLAV = :P_VAL_LLAV AND COD_EMPR = :P_COD_EMPR"
    " ORDER BY FEC_NOTA, IDE_NOTA");

// Counted in characters after trimming. Llave raises for a longer value instead of cutting it,
// since two values with the same first 100 characters would otherwise share their notes.
constexpr int kMaxLlave = 100;  // VAL_LLAV
constexpr int kMaxUsuario = 8;  // COD_USUA

}  // namespace

// ---- list and text ---------------------------------------------------------------------------

TKNotasLista::TKNotasLista(TComponent* AOwner) : TWinControl(AOwner, new QTableWidget)
{
    SetTabStop(true);
    SetMouseClicks(false);
    QTableWidget* t = Table();
    t->setColumnCount(3);
    t->setHorizontalHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Usuario"), QStringLiteral("Nota")});
    t->verticalHeader()->hide();
    t->setWordWrap(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setColumnWidth(0, 112);
    t->setColumnWidth(1, 70);
}

// The cast is unchecked and relies on the constructor having handed a QTableWidget to the base
// class; Editor below relies in the same way on its QPlainTextEdit.
QTableWidget* TKNotasLista::Table() const { return static_cast<QTableWidget*>(Widget()); }

TKNotasTexto::TKNotasTexto(TComponent* AOwner) : TWinControl(AOwner, new QPlainTextEdit)
{
    SetTabStop(true);
    SetMouseClicks(false);
    // Tab moves on to the next control instead of entering a tab character in the note.
    Editor()->setTabChangesFocus(true);
}

QPlainTextEdit* TKNotasTexto::Editor() const { return static_cast<QPlainTextEdit*>(Widget()); }
// Reading and writing both tolerate a null editor: reading gives an empty string and SetText does
// nothing.
QString TKNotasTexto::Text() const { return Editor() ? Editor()->toPlainText() : QString(); }

void TKNotasTexto::SetText(const QString& t)
{
    if (Editor())
        Editor()->setPlainText(t);
}

// ---- TKNotasForma ----------------------------------------------------------------------------

TKNotasForma::TKNotasForma(TComponent* AOwner, TCustomRemoteServer* servidor, const TKNotasLlave& llave,
                           const QString& tituloForma, const QString& usuario)
    : TForm(AOwner), FLlave(llave), FUsuario(usuario)
{
    SetCaption(QStringLiteral("Notas - ") + tituloForma);
    SetPosition(poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(380);
    LblRegistro = new TLabel(this);
    LblRegistro->SetParent(this);
    LblRegistro->SetBounds(10, 10, 500, 14);
    LblRegistro->SetCaption(QStringLiteral("Registro: %1 = %2").arg(llave.Campo, llave.Valor));
    LblUsuario = new TLabel(this);
    LblUsuario->SetParent(this);
    LblUsuario->SetBounds(10, 28, 500, 14);
    LblUsuario->SetCaption(QStringLiteral("Usuario: %1").arg(usuario));
    Lista = new TKNotasLista(this);
    Lista->SetParent(this);
    Lista->SetBounds(10, 48, 500, 190);
    auto* lbl = new TLabel(this);
    lbl->SetParent(this);
    lbl->SetBounds(10, 246, 500, 14);
    lbl->SetCaption(QStringLiteral("Nueva nota:"));
    Texto = new TKNotasTexto(this);
    Texto->SetParent(this);
    Texto->SetBounds(10, 262, 500, 74);
    BtnAgregar = new TBitBtn(this);
    BtnAgregar->SetParent(this);
    BtnAgregar->SetCaption(QStringLiteral("Agregar"));
    BtnAgregar->SetBounds(344, 344, 80, 26);
    BtnAgregar->OnClick = [this](TComponent*) { Agregar(); };
    BtnCerrar = new TBitBtn(this);
    BtnCerrar->SetParent(this);
    BtnCerrar->SetCaption(QStringLiteral("Cerrar"));
    BtnCerrar->SetModalResult(mrCancel);
    BtnCerrar->SetCancel(true);
    BtnCerrar->SetBounds(430, 344, 80, 26);

    // The key is bound once for the life of the window, so Refrescar only has to close and open
    // again. The parameter names must match the markers in kSelectNotas.
    FQry = new SClientDataSet(this);
    FQry->SetRemoteServer(servidor);
    FQry->ProviderName = QStringLiteral("DtsPGnNotas");
    FQry->SetStatement({kSelectNotas});
    FQry->Params().CreateParam(ftString, QStringLiteral("P_NOM_FORM"), ptInput).SetAsString(llave.Forma);
    FQry->Params().CreateParam(ftString, QStringLiteral("P_NOM_CAMP"), ptInput).SetAsString(llave.Campo);
    FQry->Params().CreateParam(ftString, QStringLiteral("P_VAL_LLAV"), ptInput).SetAsString(llave.Valor);
    FQry->Params().CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(llave.Empresa);
    // Runs before the window is shown: if the read raises, the exception leaves the constructor
    // and no window appears.
    Refrescar();
    SetActiveControl(Texto);
}

// Closing first makes Open run the statement again. FNotas and the grid are touched only after
// Open returns, so a read that raises leaves the former list on screen.
void TKNotasForma::Refrescar()
{
    FQry->Close();
    FQry->Open();
    FNotas.clear();
    for (FQry->First(); !FQry->Eof(); FQry->Next()) {
        TField* fecha = FQry->FieldByName(QStringLiteral("FEC_NOTA"));
        // A null date becomes a default TDateTime, which the grid code below shows as an empty
        // cell.
        FNotas.push_back({fecha->IsNull() ? TDateTime() : fecha->AsDateTime(),
                          FQry->FieldByName(QStringLiteral("COD_USUA"))->AsString(),
                          FQry->FieldByName(QStringLiteral("TXT_NOTA"))->AsString()});
    }
    QTableWidget* t = Lista->Table();
    t->clearContents();
    t->setRowCount(int(FNotas.size()));
    for (int i = 0; i < int(FNotas.size()); ++i) {
        const TKNota& n = FNotas[size_t(i)];
        t->setItem(i, 0,
                   new QTableWidgetItem(n.Fecha == TDateTime()
                                            ? QString()
                                            : FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), n.Fecha)));
        t->setItem(i, 1, new QTableWidgetItem(n.Usuario));
        t->setItem(i, 2, new QTableWidgetItem(n.Texto));
    }
    // Must follow the filling of the cells: with word wrap on, a row's height depends on its text.
    t->resizeRowsToContents();
    // The query sorts by date, so the last row is the newest note and one just added comes into
    // view. An empty table has no item to scroll to.
    if (t->rowCount() > 0)
        t->scrollToItem(t->item(t->rowCount() - 1, 0));
}

// Text, length and user are checked before the dataset is touched, so a refusal leaves no row
// pending. Lengths are taken after trimming: 2000 characters followed by blanks pass, 2001 do not.
bool TKNotasForma::Agregar()
{
    const QString texto = Trim(Texto->Text());
    if (texto.isEmpty()) {
        ShowMessage(QStringLiteral("Escriba el texto de la nota antes de agregarla."));
        return false;
    }
    if (texto.size() > MaxTexto) {
        ShowMessage(QStringLiteral("La nota tiene %1 caracteres y el máximo es %2: acórtela para poder agregarla.")
                        .arg(texto.size())
                        .arg(MaxTexto));
        return false;
    }
    // Checked here and not when the window opens, so someone without a usable code can still read
    // the notes.
    const QString usuario = Trim(FUsuario);
    if (usuario.isEmpty() || usuario.size() > kMaxUsuario) {
        ShowMessage(
            usuario.isEmpty()
                ? QStringLiteral("No se puede agregar la nota: no hay un usuario identificado.")
                : QStringLiteral("No se puede agregar la nota: el código de usuario «%1» tiene más de %2 caracteres.")
                      .arg(usuario)
                      .arg(kMaxUsuario));
        return false;
    }
    FQry->Append();
    try {
        FQry->FieldByName(QStringLiteral("NOM_FORM"))->SetAsString(FLlave.Forma);
        FQry->FieldByName(QStringLiteral("NOM_CAMP"))->SetAsString(FLlave.Campo);
        FQry->FieldByName(QStringLiteral("VAL_LLAV"))->SetAsString(FLlave.Valor);
        FQry->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(FLlave.Empresa);
        FQry->FieldByName(QStringLiteral("COD_USUA"))->SetAsString(usuario);
        FQry->FieldByName(QStringLiteral("FEC_NOTA"))->SetAsDateTime(Now());
        FQry->FieldByName(QStringLiteral("TXT_NOTA"))->SetAsString(texto);
        FQry->Post();
        // Post only records the row in the local dataset; this call sends it, with no errors
        // tolerated.
        FQry->ApplyUpdates(0);
    } catch (...) {
        // Nothing half-stored: the next attempt starts clean and the typed text stays.
        FQry->Cancel();
        // Cancel ends an insert that is still being edited. Once Post has succeeded the row is a
        // pending change, and it takes CancelUpdates to remove it.
        FQry->CancelUpdates();
        throw;
    }
    // Reached only when nothing raised. Reading again shows the row as the server holds it, along
    // with notes others added meanwhile.
    Texto->SetText(QString());
    Refrescar();
    return true;
}

// ---- TKNotas ---------------------------------------------------------------------------------

TKNotas::TKNotas(TComponent* AOwner) : TSpeedButton(AOwner)
{
    SetGlyph(TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(255, 255, 200));
        const QPointF page[] = {{2.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {2.5, 14.5}};
        p.drawPolygon(page, 5);
        p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
        p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
        // Four lines at y 6.5, 8.5, 10.5 and 12.5, the last one above the page's lower edge at
        // 14.5.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(4.5, 6.5 + i * 2), QPointF(11.5, 6.5 + i * 2));
    }));
    SetNumGlyphs(2);
    SetHint(QStringLiteral("Notas del registro"));
    SetShowHint(true);
}

void TKNotas::SetDataSet(TDataSet* ds) { FDataSet = ds; }

// Fills llave only on success; after false or an exception the caller's value is unchanged.
bool TKNotas::Llave(TKNotasLlave& llave) const
{
    // A notes button that names no field of its own keeps its notes with the button of the same
    // form that does, so both open the same notes of the current record.
    QString campo = Trim(Campo);
    // The first such button with a non-empty field wins, so component order decides when several
    // name different ones.
    if (campo.isEmpty() && Owner())
        for (int i = 0; i < Owner()->ComponentCount() && campo.isEmpty(); ++i)
            if (auto* other = dynamic_cast<TKNotas*>(Owner()->Components(i));
                other && other != this && Trim(other->Forma) == Trim(Forma) && other->DataSet() == FDataSet.Get())
                campo = Trim(other->Campo);
    if (!FDataSet || Trim(Forma).isEmpty() || campo.isEmpty()) {
        ShowMessage(
            QStringLiteral("Las notas no están disponibles en esta ventana: no está indicado a qué dato del registro "
                           "se asocian. Avise al administrador del sistema."));
        return false;
    }
    if (!FDataSet->Active() || FDataSet->IsEmpty()) {
        ShowMessage(QStringLiteral("No hay un registro seleccionado: las notas se guardan por registro."));
        return false;
    }
    TField* f = FDataSet->FieldByName(campo);
    // Trimmed before use as a key, so "A1" and "A1 " open the same notes.
    const QString valor = Trim(f->AsString());
    if (valor.isEmpty()) {
        ShowMessage(QStringLiteral("El registro actual no tiene «%1»: las notas se guardan por ese dato.")
                        .arg(f->DisplayName()));
        return false;
    }
    if (valor.size() > kMaxLlave)
        throw EInvalidOperation(
            QStringLiteral("El valor de «%1» tiene más de %2 caracteres y no sirve de llave de las notas")
                .arg(f->DisplayName())
                .arg(kMaxLlave));
    // The field's own name goes into the key, not the text of Campo, so a different letter case
    // there does not split a record's notes.
    llave = {Trim(Forma), f->FieldName(), valor, Application->Tag()};
    return true;
}

TCustomRemoteServer* TKNotas::Servidor() const
{
    return ServidorDelControl(FDataSet.Get(), QStringLiteral("El botón de notas «%1»").arg(Name()));
}

void TKNotas::MostrarNotas()
{
    TKNotasLlave llave;
    if (!Llave(llave))
        return;
    // The window has no owner, so the unique_ptr alone deletes it, also when ShowModal raises.
    std::unique_ptr<TKNotasForma> forma(new TKNotasForma(nullptr, Servidor(), llave, TituloForma, Usuario));
    forma->AfterConstruction();
    // Declared after forma and therefore destroyed before it: FVentana is put back before the
    // window is deleted, so Ventana() does not return a dead pointer.
    const QScopedValueRollback abierta(FVentana, forma.get());
    forma->ShowModal();
}

void TKNotas::Click()
{
    // OnClick runs first, so a handler can still set the dataset, the user or the title that the
    // window will use.
    TSpeedButton::Click();
    MostrarNotas();
}
