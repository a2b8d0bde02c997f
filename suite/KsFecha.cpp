// The date picker: a calendar dropped from a date edit.
#include "suite/KsFecha.h"
#include "suite/KPField.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include <QCalendarWidget>
#include <QPainter>
#include <memory>
#include <QScopedValueRollback>

// ---- TKsCalendario ---------------------------------------------------------------------------

TKsCalendario::TKsCalendario(TComponent* AOwner) : TWinControl(AOwner, new QCalendarWidget)
{
    SetTabStop(true);
    SetMouseClicks(false);
    Calendar()->setGridVisible(true);
    Calendar()->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar()->setFirstDayOfWeek(Qt::Monday);
    // Month and day names appear in Spanish whatever the locale of the system.
    Calendar()->setLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    // Qt sends activated on a double click or Enter. A single click only moves the selection and
    // does not reach OnActivated.
    QObject::connect(Calendar(), &QCalendarWidget::activated, Calendar(), [this](QDate) {
        Guard([this] {
            if (OnActivated)
                OnActivated(this);
        });
    });
}

QCalendarWidget* TKsCalendario::Calendar() const { return static_cast<QCalendarWidget*>(Widget()); }

// ---- TKsFechaForma ---------------------------------------------------------------------------

TKsFechaForma::TKsFechaForma(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption(QStringLiteral("Seleccione la fecha"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(260);
    SetClientHeight(232);
    Calendario = new TKsCalendario(this);
    Calendario->SetParent(this);
    Calendario->SetBounds(6, 6, 248, 184);
    // Activating a day closes the form with the same result as the OK button.
    Calendario->OnActivated = [this](TComponent*) { SetModalResult(mrOk); };
    BtnAceptar = new TBitBtn(this);
    BtnAceptar->SetParent(this);
    BtnAceptar->SetKind(bkOK);
    BtnAceptar->SetBounds(90, 198, 80, 26);
    BtnCancelar = new TBitBtn(this);
    BtnCancelar->SetParent(this);
    BtnCancelar->SetKind(bkCancel);
    BtnCancelar->SetBounds(174, 198, 80, 26);
    SetActiveControl(Calendario);
}

// Gives the selected day however the form was closed, so callers must check the modal result
// first.
QDate TKsFechaForma::Fecha() const { return Calendario->Calendar()->selectedDate(); }

void TKsFechaForma::SetFecha(const QDate& d) { Calendario->Calendar()->setSelectedDate(d); }

// ---- TKsFecha --------------------------------------------------------------------------------

TKsFecha::TKsFecha(TComponent* AOwner) : TSpeedButton(AOwner)
{
    SetGlyph(TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.fillRect(QRectF(2, 3, 12, 3), ink);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Three rows of four small marks stand for the days: their left edges fall at 3, 6, 9 and
        // 12, their tops at 7.5, 9.8 and 12.1.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawRect(QRectF(3 + c * 3, 7.5 + r * 2.3, 1.6, 1.4));
    }));
    SetNumGlyphs(2);
    SetHint(QStringLiteral("Calendario"));
    SetShowHint(true);
}

void TKsFecha::SetDataSource(TDataSource* ds) { FDataLink.SetDataSource(ds); }

// Looks the field up afresh at each call instead of keeping a pointer. A picker without a dataset
// or with a blank DatField raises, and both AplicarFecha and Seleccionar call this first so that
// such a setup is reported rather than passed over.
TField* TKsFecha::Campo() const
{
    TDataSet* ds = FDataLink.DataSet();
    if (!ds)
        throw EInvalidOperation(
            QStringLiteral("El selector de fecha «%1» no tiene una fuente de datos con su conjunto de datos")
                .arg(Name()));
    if (Trim(DatField).isEmpty())
        throw EInvalidOperation(
            QStringLiteral("El selector de fecha «%1» no tiene el campo de la fecha (DatField)").arg(Name()));
    return ds->FieldByName(Trim(DatField));
}

// Judges the dataset and the link but not the field; callers test the field's own CanModify as
// well.
bool TKsFecha::PuedeEditar() const
{
    TDataSet* ds = FDataLink.DataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || FDataLink.ReadOnly())
        return false;
    // An edit already under way is enough. AutoEdit matters only when the button would have to
    // start one.
    if (FDataLink.Editing())
        return true;
    return DataSource()->AutoEdit() && ds->State() == dsBrowse;
}

bool TKsFecha::AplicarFecha(const QDate& d)
{
    TField* f = Campo();
    // These tests come before EditFrom, so an invalid date or a locked field does not put the
    // dataset into edit.
    if (!d.isValid() || !PuedeEditar() || !f->CanModify())
        return false;
    if (!EditFrom(FDataLink, this))
        return false;
    // Edit may have moved to a new record (an empty dataset inserts): find the field again.
    Campo()->SetAsDateTime(QDateToDateTime(d));
    return true;
}

bool TKsFecha::Seleccionar()
{
    TField* f = Campo();
    if (!PuedeEditar() || !f->CanModify())
        return false;
    // The calendar opens on today when the field is null or its value gives no valid date;
    // otherwise it opens on the date stored in the record.
    QDate current = QDate::currentDate();
    if (!f->IsNull()) {
        const QDate d = DateTimeToQDateTime(f->AsDateTime()).date();
        if (d.isValid())
            current = d;
    }
    // Created without an owner and freed by this pointer on return, after the date has been read
    // from it.
    std::unique_ptr<TKsFechaForma> forma(NewForm<TKsFechaForma>(nullptr));
    forma->SetFecha(current);
    TModalResult r = mrCancel;
    {
        // Ventana() returns the form just while this block runs; the former value comes back on an
        // exception too.
        const QScopedValueRollback abierta(FVentana, forma.get());
        r = forma->ShowModal();
    }
    // On mrOk the result is that of AplicarFecha, so it can still be false when the dataset
    // stopped being editable in the meantime.
    return r == mrOk && AplicarFecha(forma->Fecha());
}

void TKsFecha::Click()
{
    // The base click comes first, so its work is done before the calendar opens and before
    // Seleccionar reads the field.
    TSpeedButton::Click();
    Seleccionar();
}
