// Query by example: the dialog of criteria and the condition it builds for the dataset.
#include "suite/KSDBQbe.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

namespace {

// Turns values typed in a dialog into an SQL condition and reruns the dataset's statement with it.
// The button remembers the statement without a condition as its base, plus the condition and
// criteria now in force. A click opens the dialog, which has the button build the condition once
// as a test before it accepts the values; Aplicar then builds it again and Reopen puts text and
// parameters into the dataset, going back to the old query on failure. The base must be captured
// before the first query, so the methods that start one call Inicializar when it has not run.
// Assigning another dataset forgets all of this.
const QString kParamPrefix = QStringLiteral("QBE_");

// The prefix separates the parameters added here from those of the statement itself. It is
// reserved: a base parameter whose name begins with it would be dropped at the next query.
bool IsQbeParam(const QString& name) { return name.startsWith(kParamPrefix, Qt::CaseInsensitive); }

// Column names reach the statement only from the dataset's own fields, and only when they are
// plain identifiers.
bool IsPlainIdentifier(const QString& s)
{
    // COD_CLI passes; a name with a blank, a dot or an accented letter does not, and its field is
    // then not offered.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// LIKE treats % and _ as wildcards; the user's text means itself.
QString EscapeLike(const QString& s)
{
    QString r;
    r.reserve(s.size() + 4);
    for (QChar c : s) {
        // The escape character has to be escaped as well, because the condition declares ESCAPE
        // '!'. For example, 50%_A! becomes 50!%!_A!!.
        if (c == u'!' || c == u'%' || c == u'_')
            r += u'!';
        r += c;
    }
    return r;
}

bool IsTextField(const TField* f) { return f->DataType() == ftString; }
bool IsIntegerField(const TField* f)
{
    return f->DataType() == ftSmallint || f->DataType() == ftInteger || f->DataType() == ftLargeint;
}

// The region's settings, with the button's own date format when it has one.
TFormatSettings QbeSettings(const QString& formatoFecha)
{
    TFormatSettings fs = FormatSettings();
    if (!Trim(formatoFecha).isEmpty()) {
        fs.ShortDateFormat = formatoFecha;
        // The first character that is not a letter becomes the separator: dd-mm-yyyy gives a
        // hyphen. A format of letters alone keeps the regional separator.
        for (QChar c : formatoFecha)
            if (!c.isLetter()) {
                fs.DateSeparator = c;
                break;
            }
    }
    return fs;
}

QPixmap LensGlyph()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(0, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return pm;
}

}  // namespace

// ---- the dialog ------------------------------------------------------------------------------

TKSDBQbeDialog::TKSDBQbeDialog(TComponent* AOwner, TKSDBQbe* qbe) : TForm(AOwner), FQbe(qbe)
{
    SetText(QStringLiteral("Query By Example"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    const std::vector<TField*> campos = qbe->CamposConsultables();
    constexpr int rowH = 25, editW = 140, top = 28;
    // The labels as wide as the widest title, so none is cut; within the screen.
    const QFontMetrics fm(QApplication::font("QLabel"));
    int widest = 0;
    for (TField* f : campos)
        widest = std::max(widest, fm.horizontalAdvance(f->DisplayLabel()));
    int room = 1024;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry().width();
    // On a screen 1024 wide the upper limit is 1024 - 280 - 90 = 654. The inner max keeps that
    // limit from falling below 170, as std::clamp needs its bounds in order.
    const int labelW = std::clamp(widest + 16, 170, std::max(170, room - 2 * editW - 90));
    const int rowsShown = std::min(int(campos.size()), 14);
    // Beyond 14 fields the box stops growing, at 14 * 25 + 4 = 354 pixels, and the rest is reached
    // by scrolling. With no fields it keeps the height of one row.
    const int boxH = std::max(1, rowsShown) * rowH + 4;

    auto* hCampo = new TLabel(this);
    hCampo->SetParent(this);
    hCampo->SetBounds(12, 8, labelW, 16);
    hCampo->SetCaption(QStringLiteral("Campo"));
    auto* hDesde = new TLabel(this);
    hDesde->SetParent(this);
    hDesde->SetBounds(12 + labelW, 8, editW, 16);
    hDesde->SetCaption(QStringLiteral("Valor o desde"));
    auto* hHasta = new TLabel(this);
    hHasta->SetParent(this);
    hHasta->SetBounds(16 + labelW + editW, 8, editW, 16);
    hHasta->SetCaption(QStringLiteral("Hasta"));

    auto* box = new TScrollBox(this);
    box->SetParent(this);
    box->SetBounds(8, top, labelW + 2 * editW + 34, boxH);
    // Comes from the same settings that convert the typed dates, so the hint shows the format that
    // will be expected.
    const QString fmt = DateFormatHint(QbeSettings(qbe->FormatoFecha));
    int y = 2;
    for (TField* f : campos) {
        // The dialog owns these controls, but the scroll box is their parent, so they scroll with
        // it.
        TRow row{f->FieldName(), new TLabel(this), new TEdit(this), new TEdit(this)};
        row.Titulo->SetParent(box);
        row.Titulo->SetBounds(4, y + 3, labelW - 8, 16);
        row.Titulo->SetCaption(f->DisplayLabel());
        row.Titulo->SetHint(f->DisplayLabel());
        for (TEdit* e : {row.Desde, row.Hasta}) {
            e->SetParent(box);
            e->SetTabStop(true);
            if (f->DataType() == ftDateTime) {
                e->SetHint(fmt);
                e->SetShowHint(true);
            }
        }
        row.Desde->SetBounds(labelW, y, editW, 21);
        row.Hasta->SetBounds(labelW + editW + 4, y, editW, 21);
        // The last query's values, so the user can refine it.
        for (const TQbeCriterio& c : qbe->CriteriosActuales())
            if (c.Campo.compare(row.Campo, Qt::CaseInsensitive) == 0) {
                // When a field appears twice in the criteria, as it can after filtering over an
                // earlier query, the later pair overwrites the first and is the one shown.
                row.Desde->SetText(c.Desde);
                row.Hasta->SetText(c.Hasta);
            }
        FRows.push_back(row);
        y += rowH;
    }

    int by = top + boxH + 10;
    if (qbe->PermiteFiltro) {
        FFiltrar = new TCheckBox(this);
        FFiltrar->SetParent(this);
        FFiltrar->SetBounds(12, by, 300, 20);
        FFiltrar->SetCaption(QStringLiteral("Filtrar sobre la consulta actual"));
        FFiltrar->SetTabStop(true);
        by += 28;
    }
    const int width = labelW + 2 * editW + 50;
    int bx = width - 8;
    // Places the buttons from right to left, each call moving 84 pixels: 80 for the button and 4
    // for the gap. The order of the calls below is therefore the reverse of the order on screen.
    auto addButton = [&](const QString& caption, TModalResult mr) {
        auto* b = new TButton(this);
        b->SetParent(this);
        bx -= 84;
        b->SetBounds(bx, by, 80, 25);
        b->SetCaption(caption);
        b->SetModalResult(mr);
        b->SetTabStop(true);
        return b;
    };
    FCancelar = addButton(QStringLiteral("Cancelar"), mrCancel);
    FCancelar->SetCancel(true);
    if (!qbe->ModoConsulta)
        FTodos = addButton(QStringLiteral("Todos"), mrAll);
    // No modal result of its own: the values are checked first, and a bad one keeps the dialog.
    FConsultar = addButton(QStringLiteral("Consultar"), mrNone);
    FConsultar->SetDefault(true);
    FConsultar->OnClick = [this](TComponent*) { ConsultarClick(); };
    FConsultar->SetTabOrder(int(FRows.size()) * 2 + 10);
    SetClientWidth(width);
    SetClientHeight(by + 37);
    if (!FRows.empty())
        SetActiveControl(FRows.front().Desde);
}

QString TKSDBQbeDialog::RowTitle(int i) const { return FRows.at(size_t(i)).Titulo->Caption(); }

// Null when the field has no row, for instance because its type cannot be queried; Hasta does the
// same.
TEdit* TKSDBQbeDialog::Desde(const QString& campo) const
{
    for (const TRow& r : FRows)
        if (r.Campo.compare(campo, Qt::CaseInsensitive) == 0)
            return r.Desde;
    return nullptr;
}

TEdit* TKSDBQbeDialog::Hasta(const QString& campo) const
{
    for (const TRow& r : FRows)
        if (r.Campo.compare(campo, Qt::CaseInsensitive) == 0)
            return r.Hasta;
    return nullptr;
}

// Rows with both boxes blank are left out. The texts are returned as typed, and ConstruirCondicion
// trims them.
std::vector<TQbeCriterio> TKSDBQbeDialog::Criterios() const
{
    std::vector<TQbeCriterio> r;
    for (const TRow& row : FRows) {
        const QString d = row.Desde->Text(), h = row.Hasta->Text();
        if (!Trim(d).isEmpty() || !Trim(h).isEmpty())
            r.push_back({row.Campo, d, h});
    }
    return r;
}

bool TKSDBQbeDialog::SobreConsulta() const { return FFiltrar && FFiltrar->Checked(); }

void TKSDBQbeDialog::ConsultarClick()
{
    TParams probe;
    FQbe->ConstruirCondicion(Criterios(), probe);  // a bad value raises and the dialog stays
    // Setting the result is what ends the modal loop, so it must come after the test. The
    // condition built for the test is discarded.
    SetModalResult(mrOk);
}

// ---- the button ------------------------------------------------------------------------------

TKSDBQbe::TKSDBQbe(TComponent* AOwner) : TBitBtn(AOwner)
{
    SetCaption(QStringLiteral("Query     "));
    SetHint(QStringLiteral("Query By Example"));
    SetShowHint(true);
    SetGlyph(LensGlyph());
    SetBounds(0, 0, 92, 29);
}

TKSDBQbe::~TKSDBQbe()
{
    // The dataset may outlive the button and would otherwise still notify it when it is destroyed.
    if (FDataset)
        FDataset->RemoveFreeNotification(this);
}

void TKSDBQbe::Notification(TComponent* c, TOperation op)
{
    TBitBtn::Notification(c, op);
    // The dataset is being destroyed, so the pointer is dropped at once; later calls then stop in
    // CheckDataset. The base must be captured anew from the next dataset.
    if (op == opRemove && c == FDataset) {
        FDataset = nullptr;
        FInicializado = false;
    }
}

bool TKSDBQbe::WidgetEvent(QEvent* e)
{
    // Flat reaches the Qt button only here, so a change to it shows at the next paint or show
    // event.
    if ((e->type() == QEvent::Paint || e->type() == QEvent::Show) && Button()->isFlat() != Flat)
        Button()->setFlat(Flat);
    return TBitBtn::WidgetEvent(e);
}

void TKSDBQbe::SetDataset(TClientDataSet* ds)
{
    // Assigning the same dataset again keeps the base, condition and criteria; any other one, null
    // included, clears them.
    if (ds == FDataset)
        return;
    if (FDataset)
        FDataset->RemoveFreeNotification(this);
    FDataset = ds;
    if (FDataset)
        FDataset->FreeNotification(this);
    FInicializado = false;
    FBase.clear();
    FCondicion.clear();
    FCriterios.clear();
}

void TKSDBQbe::CheckDataset() const
{
    if (!FDataset)
        throw EDatabaseError(
            QStringLiteral("El botón de consulta «%1» no tiene un conjunto de datos asignado").arg(Name()));
}

// Takes the dataset's present CommandText as the new base. With conservarCondicion the current
// state is kept as long as that text is still exactly base plus condition; a statement changed
// elsewhere becomes the new base. Pass false only when the text carries no condition of this
// button, or that condition becomes part of the base.
void TKSDBQbe::Inicializar(bool conservarCondicion)
{
    CheckDataset();
    if (conservarCondicion && FInicializado && FDataset->CommandText == FBase + FCondicion)
        return;
    FBase = FDataset->CommandText;
    FCondicion.clear();
    FCriterios.clear();
    FInicializado = true;
}

// The condition is SQL text appended as it stands, so it must bring its own leading blank and
// WHERE or AND. The criteria are cleared only once the query has run, since they describe what the
// dataset shows.
void TKSDBQbe::Kquery(const QString& condicion)
{
    CheckDataset();
    if (!FInicializado)
        Inicializar(false);
    Reopen(condicion, TParams());
    FCriterios.clear();
}

// Closing the dataset would drop an edit in progress or changes not yet sent to the server:
// post the edit and save first, and refuse while changes wait.
void TKSDBQbe::Reopen(const QString& condicion, const TParams& qbeParams)
{
    if (FDataset->Active()) {
        FDataset->CheckBrowseMode();
        if (GuardarCambios && FDataset->ChangeCount() > 0)
            GuardarCambios();
        // Counted again because GuardarCambios may be unset or may have left changes unsaved.
        if (FDataset->ChangeCount() > 0)
            throw EDatabaseError(QStringLiteral("Guarde los cambios o descártelos con Refrescar antes de consultar."));
    }
    const QString oldText = FDataset->CommandText;
    const TParams oldParams = FDataset->Params();
    const bool wasActive = FDataset->Active();
    // The statement's own parameters keep their values, while those of the previous condition are
    // left out; otherwise an old QBE_1 would stand beside the new one.
    TParams next;
    for (const TParam& p : oldParams)
        if (!IsQbeParam(p.Name()))
            next.CreateParam(p.DataType(), p.Name(), p.ParamType()).SetAsVariant(p.Value());
    for (const TParam& p : qbeParams)
        next.CreateParam(p.DataType(), p.Name(), p.ParamType()).SetAsVariant(p.Value());
    try {
        FDataset->Close();
        // Built from the base and not from the current text, so a new condition replaces the last
        // one instead of piling up on it.
        FDataset->CommandText = FBase + condicion;
        FDataset->Params() = next;
        FDataset->Open();
    } catch (...) {
        // The query that failed is dropped; the dataset goes back to what it showed.
        FDataset->CommandText = oldText;
        FDataset->Params() = oldParams;
        if (wasActive) {
            try {
                FDataset->Open();
            } catch (...) {}  // the failed query's fault is the one rethrown
        }
        throw;
    }
    // Set only after Open succeeded. On failure the old text is restored and the old condition
    // still stands, so base plus condition keeps matching the dataset, which Inicializar and
    // Aplicar compare.
    FCondicion = condicion;
}

// Calculated and lookup fields are left out because they have no column in the statement. The
// dialog's rows and the check in ConstruirCondicion both use this list, so what is offered and
// what is accepted stay the same.
std::vector<TField*> TKSDBQbe::CamposConsultables() const
{
    std::vector<TField*> r;
    if (!FDataset)
        return r;
    for (TField* f : FDataset->Fields()) {
        if (f->FieldKind() != fkData || !IsPlainIdentifier(f->FieldName()))
            continue;
        if (IsTextField(f) || IsIntegerField(f) || f->DataType() == ftFloat || f->DataType() == ftDateTime)
            r.push_back(f);
    }
    return r;
}

// Returns the condition and fills params with the values its markers refer to; the first bad field
// or value raises. Without SQLUpperCase and with a Tag other than 1, "ana" for the text field
// NOMBRE gives " WHERE (NOMBRE LIKE :QBE_1 ESCAPE '!')" with QBE_1 holding "ana%". With nothing to
// ask, the result is an empty string.
QString TKSDBQbe::ConstruirCondicion(const std::vector<TQbeCriterio>& criterios, TParams& params) const
{
    CheckDataset();
    const TFormatSettings fs = QbeSettings(FormatoFecha);
    QStringList parts;
    auto addParam = [&](TFieldType type, const Variant& v) {
        // Numbered by the count, so params should arrive empty. The same criteria then get the
        // same names each time, which the comparison in Aplicar depends on.
        const QString name = kParamPrefix + QString::number(params.Count() + 1);
        params.CreateParam(type, name, ptInput).SetAsVariant(v);
        return u':' + name;
    };
    for (const TQbeCriterio& c : criterios) {
        const QString desde = Trim(c.Desde), hasta = Trim(c.Hasta);
        if (desde.isEmpty() && hasta.isEmpty())
            continue;
        TField* f = FDataset->FindField(c.Campo);
        const std::vector<TField*> allowed = CamposConsultables();
        // Checked here too because Aplicar accepts criteria that did not come from the dialog, and
        // the column name enters the SQL as text.
        if (!f || std::find(allowed.begin(), allowed.end(), f) == allowed.end())
            throw EDatabaseError(QStringLiteral("No se puede consultar por el campo «%1»").arg(c.Campo));
        const QString col = f->FieldName();
        const QString label = f->DisplayLabel();
        if (IsTextField(f)) {
            const QString expr = SQLUpperCase ? QStringLiteral("UPPER(%1)").arg(col) : col;
            auto marker = [&](const QString& v) {
                const QString m = addParam(ftString, Variant(v));
                return SQLUpperCase ? QStringLiteral("UPPER(%1)").arg(m) : m;
            };
            // A value alone means "begins with". With an upper limit the texts are compared whole:
            // up to C includes C itself but not CASA, which sorts after it.
            if (hasta.isEmpty()) {
                parts << QStringLiteral("%1 LIKE %2 ESCAPE '!'").arg(expr, marker(EscapeLike(desde) + u'%'));
            } else {
                if (!desde.isEmpty())
                    parts << QStringLiteral("%1 >= %2").arg(expr, marker(desde));
                parts << QStringLiteral("%1 <= %2").arg(expr, marker(hasta));
            }
            continue;
        }
        if (IsIntegerField(f) || f->DataType() == ftFloat) {
            const bool integer = IsIntegerField(f);
            auto number = [&](const QString& text) -> Variant {
                if (integer) {
                    bool ok = false;
                    // The whole text must be an integer within 64 bits, so 1.5 or a number with
                    // thousands separators raises.
                    const qlonglong v = text.toLongLong(&ok);
                    if (!ok)
                        throw EConvertError(
                            QStringLiteral("%1 no es un número entero válido para «%2»").arg(QuotedInput(text), label));
                    return Variant(int64_t(v));
                }
                double v = 0;
                if (ReadTypedNumber(text, v, fs) != TTypedNumber::Ok)
                    throw EConvertError(QStringLiteral("%1 no es un número válido para «%2». Escriba el valor como %3")
                                            .arg(QuotedInput(text), label, TypedNumberExample(fs)));
                return Variant(v);
            };
            const TFieldType type = integer ? ftLargeint : ftFloat;
            const Variant lo = desde.isEmpty() ? Variant() : number(desde);
            const Variant hi = hasta.isEmpty() ? Variant() : number(hasta);
            if (!desde.isEmpty() && !hasta.isEmpty() && lo.AsFloat() > hi.AsFloat())
                throw EConvertError(QStringLiteral("En «%1» el valor inicial es mayor que el final").arg(label));
            // Both sides blank was skipped above, so here desde has a value, and a number alone
            // means equality and not a lower limit.
            if (hasta.isEmpty()) {
                parts << QStringLiteral("%1 = %2").arg(col, addParam(type, lo));
            } else {
                if (!desde.isEmpty())
                    parts << QStringLiteral("%1 >= %2").arg(col, addParam(type, lo));
                parts << QStringLiteral("%1 <= %2").arg(col, addParam(type, hi));
            }
            continue;
        }
        // Dates: whole days, so a stored time of day never hides the record.
        auto date = [&](const QString& text) {
            try {
                return StrToDate(text, fs);
            } catch (const EConvertError&) {
                throw EConvertError(QStringLiteral("%1 no es una fecha válida para «%2». Escriba la fecha como %3")
                                        .arg(QuotedInput(text), label, DateFormatHint(fs)));
            }
        };
        const TDateTime lo = desde.isEmpty() ? TDateTime() : date(desde);
        // A first date alone makes both ends the same, which asks for that single day.
        const TDateTime hi = hasta.isEmpty() ? lo : date(hasta);
        if (!desde.isEmpty() && !hasta.isEmpty() && lo.Value > hi.Value)
            throw EConvertError(QStringLiteral("En «%1» la fecha inicial es mayor que la final").arg(label));
        if (!desde.isEmpty())
            parts << QStringLiteral("%1 >= %2").arg(col, addParam(ftDateTime, Variant(lo)));
        // The end is the start of the following day, excluded. With day numbers, 100 to 102
        // becomes >= 100 and < 103, so a record stored at 102.77 is found.
        parts << QStringLiteral("%1 < %2").arg(col, addParam(ftDateTime, Variant(TDateTime(std::floor(hi.Value) + 1))));
    }
    if (parts.isEmpty())
        return QString();
    // Tag 1 is for a base that already has its WHERE. The condition goes at the very end of the
    // statement, so the base cannot end in ORDER BY or GROUP BY.
    return (Tag() == 1 ? QStringLiteral(" AND (") : QStringLiteral(" WHERE (")) + parts.join(QStringLiteral(" AND "))
        + u')';
}

void TKSDBQbe::Aplicar(const std::vector<TQbeCriterio>& criterios, bool sobreConsulta)
{
    CheckDataset();
    if (!FInicializado)
        Inicializar(false);
    std::vector<TQbeCriterio> all;
    // Earlier criteria stay and the new ones are joined to them with AND: 1 to 10 and then 5 to 20
    // on one field leaves 5 to 10.
    if (sobreConsulta && PermiteFiltro)
        all = FCriterios;
    for (const TQbeCriterio& c : criterios)
        if (!Trim(c.Desde).isEmpty() || !Trim(c.Hasta).isEmpty())
            all.push_back(c);
    TParams params;
    const QString cond = ConstruirCondicion(all, params);
    bool same = FDataset->Active() && cond == FCondicion && FDataset->CommandText == FBase + cond;
    // Equal text is not enough, because the values are in the parameters: searches for 5 and for 7
    // both read COD = :QBE_1. Type and value of each parameter must match too before the query is
    // skipped.
    if (same)
        for (const TParam& p : params) {
            const TParam* cur = FDataset->Params().FindParam(p.Name());
            if (!cur || VarToStr(cur->Value()) != VarToStr(p.Value()) || cur->DataType() != p.DataType())
                same = false;
        }
    if (!same || Refrescar)
        Reopen(cond, params);
    // A query that raises does not get here, so the former criteria remain for the dialog and the
    // description.
    FCriterios = all;
}

QString TKSDBQbe::DescripcionCriterios() const
{
    QStringList partes;
    // Follows the cases of ConstruirCondicion, so a change there needs its counterpart here. A
    // result may read "Edad hasta 30, Nombre empieza por ana".
    for (const TQbeCriterio& c : FCriterios) {
        const QString desde = Trim(c.Desde), hasta = Trim(c.Hasta);
        TField* f = FDataset ? FDataset->FindField(c.Campo) : nullptr;
        const QString label = f ? f->DisplayLabel() : c.Campo;
        // A text alone asks for the values that begin with it, as the condition does.
        if (hasta.isEmpty() && !desde.isEmpty())
            partes << (f && IsTextField(f) ? QStringLiteral("%1 empieza por %2") : QStringLiteral("%1 = %2"))
                          .arg(label, desde);
        else if (desde.isEmpty() && !hasta.isEmpty())
            partes << QStringLiteral("%1 hasta %2").arg(label, hasta);
        else if (!desde.isEmpty())
            partes << QStringLiteral("%1 de %2 a %3").arg(label, desde, hasta);
    }
    return partes.join(QStringLiteral(", "));
}

void TKSDBQbe::Todos()
{
    CheckDataset();
    if (!FInicializado)
        Inicializar(false);
    // An empty condition leaves the base alone, with the statement's own parameters kept.
    Reopen(QString(), TParams());
    FCriterios.clear();
}

void TKSDBQbe::Click()
{
    CheckDataset();
    if (!FInicializado)
        Inicializar(false);
    // The dialog offers the dataset's fields: open it empty when it is closed.
    if (!FDataset->Active())
        Kquery(Tag() == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    TModalResult mr = mrCancel;
    std::vector<TQbeCriterio> criterios;
    bool sobre = false;
    {
        // The block destroys the dialog before any query runs, so the criteria are copied out
        // while its edits still exist.
        TKSDBQbeDialog dlg(nullptr, this);
        dlg.AfterConstruction();
        FDialog = &dlg;
        try {
            mr = dlg.ShowModal();
        } catch (...) {
            // The dialog lives on the stack, so the pointer must be cleared on this way out as
            // well as on the normal one.
            FDialog = nullptr;
            throw;
        }
        FDialog = nullptr;
        criterios = dlg.Criterios();
        sobre = dlg.SobreConsulta();
    }
    if (mr == mrOk)
        Aplicar(criterios, sobre);
    else if (mr == mrAll)
        Todos();
    // Comes last, so the inherited click sees the dataset after the query. It also runs after
    // Cancelar, but not when the query raised.
    TBitBtn::Click();
}
