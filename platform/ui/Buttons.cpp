// Glyph buttons: the bit button with its kinds and the flat speed button.
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

// Cuts the first two images out of a strip of equal widths: with numGlyphs 2, a 32x16 glyph gives
// a 16x16 normal icon from x 0 and a 16x16 disabled icon from x 16. A third or fourth image is not
// used. A null glyph gives a null icon, which TBitBtn::UpdateIcon takes as the sign to use the
// style's icon.
QIcon GlyphIcon(const QPixmap& glyph, int numGlyphs)
{
    if (glyph.isNull())
        return QIcon();
    const int n = std::max(1, numGlyphs);
    const int w = glyph.width() / n;
    // Too narrow to split (say 3 pixels for 4 images, where w is 0): the whole picture serves as
    // the icon.
    if (n == 1 || w <= 0)
        return QIcon(glyph);
    QIcon icon;
    icon.addPixmap(glyph.copy(0, 0, w, glyph.height()), QIcon::Normal);
    icon.addPixmap(glyph.copy(w, 0, w, glyph.height()), QIcon::Disabled);
    return icon;
}

// ---- TSpeedButton ----------------------------------------------------------------------------

namespace {

// Qt paints a pressed button at once, inside the press; the event loop paints it just as soon,
// together with whatever the click changes, so a press costs one painting of the button, not two.
class TSpeedButtonWidget : public QToolButton {
protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // With a menu the press may open it and not return until it closes, so updates must stay
        // on or the button would be frozen meanwhile.
        if (menu()) {
            QToolButton::mousePressEvent(e);
            return;
        }
        setUpdatesEnabled(false);
        QToolButton::mousePressEvent(e);
        setUpdatesEnabled(true);
    }
};

}  // namespace

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner, new TSpeedButtonWidget)
{
    // The tool button's clicked signal already calls Click; with mouse clicks on,
    // TControl::FilterEvent would call it a second time on the release.
    SetMouseClicks(false);
    SetBounds(0, 0, 23, 22);
    QObject::connect(ToolButton(), &QToolButton::clicked, ToolButton(), [this] { Guard([this] { Click(); }); });
    UpdateLook();
}

QToolButton* TSpeedButton::ToolButton() const { return static_cast<QToolButton*>(Widget()); }

void TSpeedButton::SetFlat(bool v)
{
    FFlat = v;
    UpdateLook();
}

void TSpeedButton::SetGlyph(const QPixmap& g)
{
    FGlyph = g;
    UpdateLook();
}

void TSpeedButton::SetNumGlyphs(int n)
{
    // Kept at 1 or more because UpdateLook divides the glyph's width by it.
    FNumGlyphs = std::clamp(n, 1, 4);
    UpdateLook();
}

void TSpeedButton::SetGroupIndex(int g)
{
    FGroupIndex = g;
    UpdateLook();
}

void TSpeedButton::SetDown(bool v)
{
    if (v == FDown)
        return;
    if (!v && FGroupIndex != 0 && !FAllowAllUp)
        return;  // one of the set stays down
    FDown = v;
    // The set is the speed buttons under the same parent with the same nonzero group index; equal
    // indexes under two panels do not affect each other.
    if (v && FGroupIndex != 0 && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
                b && b != this && b->FGroupIndex == FGroupIndex) {
                // Written straight to the field: SetDown(false) would refuse to release a button
                // of a set that does not allow all up.
                b->FDown = false;
                b->UpdateLook();
            }
    UpdateLook();
}

void TSpeedButton::TextChanged() { UpdateLook(); }

// Pushes the whole state to the Qt button again; the setters call it after changing a field, so
// none needs to know what the others show.
void TSpeedButton::UpdateLook()
{
    QToolButton* b = ToolButton();
    if (!b)
        return;
    b->setAutoRaise(FFlat);
    b->setIcon(GlyphIcon(FGlyph, FNumGlyphs));
    // The size is that of one image, not of the strip: 16x16 for a 32x16 glyph with two images.
    if (!FGlyph.isNull())
        b->setIconSize(QSize(FGlyph.width() / FNumGlyphs, FGlyph.height()));
    b->setText(TControl::Text());
    b->setToolButtonStyle(TControl::Text().isEmpty() ? Qt::ToolButtonIconOnly
                              : FGlyph.isNull()      ? Qt::ToolButtonTextOnly
                                                     : Qt::ToolButtonTextBesideIcon);
    b->setCheckable(FGroupIndex != 0);
    b->setChecked(FDown);
}

// The new down state is set before the inherited Click, so a click handler already reads it from
// Down. With AllowAllUp a click toggles the button; without it a click can put the button down but
// not release it.
void TSpeedButton::Click()
{
    if (FGroupIndex != 0)
        SetDown(FAllowAllUp ? !FDown : true);
    TGraphicControl::Click();
}

// ---- TBitBtn ---------------------------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {}

// Any kind but bkCustom overwrites caption, modal result, default and cancel, so a caption of
// one's own must be set after the kind. bkCustom leaves those four as they are and refreshes just
// the icon.
void TBitBtn::SetKind(TBitBtnKind k)
{
    FKind = k;
    struct Look {
        const char16_t* Caption;
        int Result;
        bool Default, Cancel;
    };
    // Indexed by TBitBtnKind: the rows must stay in the enum's order, and a new kind needs its row
    // here.
    static const Look looks[] = {
        {u"", mrNone, false, false},
        {u"Aceptar", mrOk, true, false},
        {u"Cancelar", mrCancel, false, true},
        {u"&Ayuda", mrNone, false, false},
        {u"&Sí", mrYes, true, false},
        {u"&No", mrNo, false, true},
        {u"&Cerrar", mrNone, false, false},
        {u"Abortar", mrAbort, false, false},
        {u"&Reintentar", mrRetry, false, false},
        {u"&Ignorar", mrIgnore, false, false},
        {u"&Todos", mrAll, false, false},
    };
    if (k != bkCustom) {
        const Look& l = looks[k];
        SetCaption(QString::fromUtf16(l.Caption));
        SetModalResult(l.Result);
        SetDefault(l.Default);
        SetCancel(l.Cancel);
    }
    UpdateIcon();
}

void TBitBtn::SetGlyph(const QPixmap& g)
{
    FGlyph = g;
    UpdateIcon();
}

void TBitBtn::SetNumGlyphs(int n)
{
    FNumGlyphs = std::clamp(n, 1, 4);
    UpdateIcon();
}

void TBitBtn::UpdateIcon()
{
    if (!Button())
        return;
    // The button's own glyph wins. Without one, the style's icon for the kind is used, and a kind
    // with no case below gets an empty icon, which also clears the one left by an earlier kind.
    QIcon icon = GlyphIcon(FGlyph, FNumGlyphs);
    if (icon.isNull()) {
        QStyle* s = QApplication::style();
        switch (FKind) {
        case bkOK: icon = s->standardIcon(QStyle::SP_DialogOkButton); break;
        case bkCancel: icon = s->standardIcon(QStyle::SP_DialogCancelButton); break;
        case bkHelp: icon = s->standardIcon(QStyle::SP_DialogHelpButton); break;
        case bkYes: icon = s->standardIcon(QStyle::SP_DialogYesButton); break;
        case bkNo: icon = s->standardIcon(QStyle::SP_DialogNoButton); break;
        case bkClose: icon = s->standardIcon(QStyle::SP_DialogCloseButton); break;
        default: break;
        }
    }
    Button()->setIcon(icon);
}

void TBitBtn::Click()
{
    // The click's own work runs first and the form is closed after it, so a handler still finds
    // the form open.
    if (FKind == bkClose) {
        TButton::Click();
        if (TForm* f = ParentForm())
            f->Close();
        return;
    }
    TButton::Click();
}
