// The navigator: record buttons with their keys, hints and enabled state.
#include "suite/KNavegador.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

// Shows a dataset's state as a row of buttons and turns clicks into dataset calls. The link
// answers dataset events with UpdateButtons, which works out what is enabled; a click goes through
// BtnClick to BeforeAction, the dataset and then OnClick. VisibleButtons and Flat can change
// without any call here, so FShownButtons and FShownFlat remember what was last applied, and a
// difference found on an update or on showing the widget applies the settings again.
class TNavDataLink : public TDataLink {
public:
    explicit TNavDataLink(TKNavegador* nav) : FNav(nav) {}

protected:
    void ActiveChanged() override { FNav->UpdateButtons(); }
    void DataSetChanged() override { FNav->UpdateButtons(); }
    void DataSetScrolled(int) override { FNav->UpdateButtons(); }
    void EditingChanged() override { FNav->UpdateButtons(); }

private:
    TKNavegador* FNav;
};

namespace {

QPixmap NavGlyph(TNavigateBtn b)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // x is the left edge of a triangle 5 wide and 10 high. For nbFirst, tri(7, true) puts the tip
    // at 7 and the base at 12, just right of the bar that covers 4 to 6.
    auto tri = [&](qreal x, bool left) {
        const QPointF l[3] = {QPointF(x + 5, 3), QPointF(x, 8), QPointF(x + 5, 13)};
        const QPointF r[3] = {QPointF(x, 3), QPointF(x + 5, 8), QPointF(x, 13)};
        p.drawPolygon(left ? l : r, 3);
    };
    switch (b) {
    case nbFirst:
        p.drawRect(QRectF(4, 3, 2, 10));
        tri(7, true);
        break;
    case nbPrior: tri(5, true); break;
    case nbNext: tri(6, false); break;
    case nbLast:
        tri(4, false);
        p.drawRect(QRectF(10, 3, 2, 10));
        break;
    case nbInsert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case nbDelete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case nbEdit: {
        const QPointF pts[3] = {QPointF(3, 11), QPointF(8, 4), QPointF(13, 11)};
        p.drawPolygon(pts, 3);
        break;
    }
    case nbPost: {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF pts[3] = {QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)};
        p.drawPolyline(pts, 3);
        break;
    }
    case nbCancel:
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case nbRefresh: {
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // This one starts at the top and sweeps 270 degrees, leaving the upper right quarter open
        // for the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QPointF head[3] = {QPointF(7, 0.5), QPointF(11, 3), QPointF(7, 5.5)};
        p.drawPolygon(head, 3);
        break;
    }
    }
    return pm;
}

}  // namespace

TKNavegador::TKNavegador(TComponent* AOwner)
    : TWinControl(AOwner, new QWidget), FLink(std::make_unique<TNavDataLink>(this))
{
    SetAcceptsFocus(false);
    for (int i = 0; i < kNavButtonCount; ++i) {
        const auto b = TNavigateBtn(i);
        auto* btn = new TSpeedButton(this);
        btn->SetGlyph(NavGlyph(b));
        btn->SetParent(this);
        btn->OnClick = [this, b](TComponent*) { BtnClick(b); };
        FButtons[size_t(i)] = btn;
    }
    FHints.OnChange = [this] { ApplySettings(); };
    // Sizing comes after the loop because Resized lays the buttons out through FButtons, which
    // must be filled by then.
    SetBounds(0, 0, 240, 25);
    ApplySettings();
}

// The link goes in the body, before the members and the base are destroyed, because its events
// call back into the navigator.
TKNavegador::~TKNavegador() { FLink.reset(); }

TDataSource* TKNavegador::DataSource() const { return FLink->DataSource(); }

void TKNavegador::SetDataSource(TDataSource* ds)
{
    FLink->SetDataSource(ds);
    UpdateButtons();
}

QString TKNavegador::DefaultHint(TNavigateBtn b)
{
    // Indexed by the button's enum value, so the texts must stay in the order of TNavigateBtn.
    static const char16_t* const hints[kNavButtonCount] = {
        u"Primero",  u"Anterior", u"Siguiente", u"Último",   u"Insertar",
        u"Eliminar", u"Editar",   u"Guardar",   u"Cancelar", u"Refrescar",
    };
    return QString::fromUtf16(hints[b]);
}

QString TKNavegador::ButtonHint(TNavigateBtn b) const
{
    // Hint i belongs to button i, and a missing or blank one falls back to the default. A list of
    // "" and "Atrás" gives Primero, Atrás, Siguiente and so on.
    const QString h = int(b) < FHints.Count() ? FHints.Get(int(b)) : QString();
    return h.isEmpty() ? DefaultHint(b) : h;
}

void TKNavegador::SetShortCuts(TNavigateBtn b, const QList<QKeySequence>& keys)
{
    FShortCuts[size_t(b)] = keys;
    FButtons[size_t(b)]->SetHintKeys(ShortCutsToText(keys));
}

bool TKNavegador::ButtonEnabled(TNavigateBtn b) const { return FButtons[size_t(b)]->Enabled(); }

void TKNavegador::ApplySettings()
{
    for (int i = 0; i < kNavButtonCount; ++i) {
        TSpeedButton* btn = FButtons[size_t(i)];
        btn->SetHint(ButtonHint(TNavigateBtn(i)));
        btn->SetShowHint(true);
        if (btn->Flat() != Flat)
            btn->SetFlat(Flat);
    }
    // Both remembered values must be current before UpdateButtons runs, FShownFlat here and
    // FShownButtons in LayoutButtons; otherwise it would see a difference and call back into
    // ApplySettings without end.
    FShownFlat = Flat;
    LayoutButtons();
    UpdateButtons();
}

// The shown buttons share the width; the last one takes what the division leaves.
void TKNavegador::LayoutButtons()
{
    FShownButtons = VisibleButtons;
    int count = 0;
    for (int i = 0; i < kNavButtonCount; ++i)
        if (VisibleButtons & (1 << i))
            ++count;
    // At width 240 with 7 buttons shown, each gets 34 and the last 240 - 204 = 36. With none
    // shown, the test avoids a division by zero.
    const int w = count > 0 ? Width() / count : 0;
    int x = 0, shown = 0;
    for (int i = 0; i < kNavButtonCount; ++i) {
        TSpeedButton* btn = FButtons[size_t(i)];
        const bool visible = VisibleButtons & (1 << i);
        btn->SetVisible(visible);
        if (!visible)
            continue;
        ++shown;
        const int bw = shown == count ? Width() - x : w;
        btn->SetBounds(x, 0, bw, Height());
        x += bw;
    }
}

void TKNavegador::Resized()
{
    TWinControl::Resized();
    LayoutButtons();
}

bool TKNavegador::WidgetEvent(QEvent* e)
{
    // Catches settings changed since the last pass when no dataset event has come to apply them.
    if (e->type() == QEvent::Show && (FShownButtons != VisibleButtons || FShownFlat != Flat))
        ApplySettings();
    return TWinControl::WidgetEvent(e);
}

// As the classic navigator: moving needs room in that direction, cancel needs an edit, and post
// needs an edit or changes of a client dataset that still wait for the server.
void TKNavegador::UpdateButtons()
{
    if (FShownButtons != VisibleButtons || FShownFlat != Flat) {
        // ApplySettings ends by calling UpdateButtons again, now with matching values, so the
        // enabling below is done in that inner call.
        ApplySettings();
        return;
    }
    TDataSet* ds = FLink->DataSet();
    // Each condition below starts from active, so a null or closed dataset is not queried and
    // every button ends up disabled.
    const bool active = FLink->Active() && ds;
    const bool canModify = active && ds->CanModify() && !FLink->ReadOnly();
    const bool editing = active && IsEditMode(ds->State());
    const auto* cds = dynamic_cast<const TClientDataSet*>(ds);
    // Lets nbPost work outside an edit: a client dataset being browsed with 2 pending changes has
    // Guardar enabled and Cancelar disabled.
    const bool waiting = active && cds && cds->ChangeCount() > 0;
    const bool bof = active && ds->Bof(), eof = active && ds->Eof();
    auto set = [&](TNavigateBtn b, bool v) { FButtons[size_t(b)]->SetEnabled(v); };
    set(nbFirst, active && !bof);
    set(nbPrior, active && !bof);
    set(nbNext, active && !eof);
    set(nbLast, active && !eof);
    set(nbInsert, canModify);
    set(nbDelete, canModify && !ds->IsEmpty());
    set(nbEdit, canModify && !editing);
    set(nbPost, canModify && (editing || waiting));
    set(nbCancel, canModify && editing);
    set(nbRefresh, active && !editing);
    // Fires at the end of each full pass, even when no button changed state.
    if (OnButtonsChanged)
        OnButtonsChanged(this);
}

void TKNavegador::BtnClick(TNavigateBtn b)
{
    TDataSet* ds = FLink->DataSet();
    if (ds && FLink->Active()) {
        bool handled = false;
        // A handler that sets handled replaces the dataset call, but OnClick below still runs.
        if (BeforeAction)
            BeforeAction(this, b, handled);
        if (!handled) {
            switch (b) {
            case nbFirst: ds->First(); break;
            case nbPrior: ds->Prior(); break;
            case nbNext: ds->Next(); break;
            case nbLast: ds->Last(); break;
            case nbInsert: ds->Insert(); break;
            case nbEdit: ds->Edit(); break;
            case nbPost:
                // With nothing being edited the click only saves what waits (OnClick).
                if (IsEditMode(ds->State()))
                    ds->Post();
                break;
            case nbCancel: ds->Cancel(); break;
            case nbRefresh: ds->Refresh(); break;
            case nbDelete:
                // Answering no skips only the deletion; OnClick is still called, so its handler
                // can't take the click as proof that a record went.
                if (!ConfirmDelete || Confirm(QStringLiteral("¿Desea eliminar el registro?")))
                    ds->Delete();
                break;
            }
        }
    }
    // Reached even without an active dataset, but not when the dataset call above throws.
    if (OnClick)
        OnClick(this, b);
}
