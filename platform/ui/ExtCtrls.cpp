// Panels and images.
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/PaintCache.h"
#include <QPainter>
#include <algorithm>

namespace {

// Draws two controls by hand, a bevelled panel and an image. Each control gives its base class a
// small widget whose paint event looks up the control it belongs to and passes that control's
// Paint a painter open on the widget; if the lookup finds no control of the expected type, nothing
// is drawn. Setters store their value and ask for a repaint. The panel's bevel and border setters
// also realign the children, because AlignRect adds up the same frame depths that Paint strokes,
// and the two must stay in step.
template <class T> class TPaintWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (auto* c = dynamic_cast<T*>(TControl::FromWidget(this))) {
            QPainter p(this);
            c->Paint(p);
        }
    }
};

// The classic three-dimensional frame: top and left in one colour, bottom and right in the other,
// width lines deep; the rectangle shrinks by the frame. A panel repainted under an edit that
// changed leaves out the lines that lie elsewhere: each costs a stroke however it is clipped.
void Frame3D(QPainter& p, QRect& r, const QColor& top, const QColor& bottom, int width)
{
    // The left edge runs from bottom to top, so min and max put the corners in order; a QRect
    // built from them as given would be invalid.
    auto line = [&p](int x1, int y1, int x2, int y2) {
        if (!OutOfPainting(
                &p, QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))), 1))
            p.drawLine(x1, y1, x2, y2);
    };
    for (int i = 0; i < width; ++i) {
        p.setPen(top);
        line(r.left(), r.bottom(), r.left(), r.top());
        line(r.left(), r.top(), r.right(), r.top());
        // Stroked second, so the shared top-right and bottom-left corners take this colour.
        p.setPen(bottom);
        line(r.right(), r.top(), r.right(), r.bottom());
        line(r.right(), r.bottom(), r.left(), r.bottom());
        // The caller's rectangle shrinks too, so the next frame starts inside this one; a width of
        // 0 leaves it untouched.
        r.adjust(1, 1, -1, -1);
    }
}

void BevelColors(TBevelCut b, QColor& top, QColor& bottom)
{
    const QColor light = ColorToQColor(clBtnHighlight);
    const QColor dark = ColorToQColor(clBtnShadow);
    // Only bvLowered swaps the colours; bvSpace comes out like bvRaised.
    top = b == bvLowered ? dark : light;
    bottom = b == bvLowered ? light : dark;
}

}  // namespace

// ---- TPanel ----------------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, new TPaintWidget<TPanel>)
{
    SetAcceptsFocus(false);
    SetDefaultColor(clBtnFace, false);
    SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut b)
{
    FBevelOuter = b;
    Invalidate();
    AlignControls();
}

void TPanel::SetBevelInner(TBevelCut b)
{
    FBevelInner = b;
    Invalidate();
    AlignControls();
}

void TPanel::SetBevelWidth(int w)
{
    // A width of 0 becomes 1; a bevel is removed with bvNone, not by its width.
    FBevelWidth = std::max(1, w);
    Invalidate();
    AlignControls();
}

void TPanel::SetBorderWidth(int w)
{
    FBorderWidth = std::max(0, w);
    Invalidate();
    AlignControls();
}

void TPanel::SetBorderStyle(TBorderStyle s)
{
    FBorderStyle = s;
    Invalidate();
    AlignControls();
}

void TPanel::SetAlignment(TTextAlignment a)
{
    FAlignment = a;
    Invalidate();
}

QRect TPanel::AlignRect() const
{
    int inset = FBorderWidth + (FBorderStyle == bsSingleBorder ? 1 : 0);
    if (FBevelOuter != bvNone)
        inset += FBevelWidth;
    if (FBevelInner != bvNone)
        inset += FBevelWidth;
    // With a single border, both bevels 1 wide and a border width of 2, the inset is 2 + 1 + 1 + 1
    // = 5 on each side.
    return TWinControl::AlignRect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::Paint(QPainter& p)
{
    QRect r(0, 0, Width(), Height());
    const QColor face = ParentColor() && Widget() ? Widget()->palette().window().color() : ColorToQColor(Color());
    p.fillRect(r, face);
    if (FBorderStyle == bsSingleBorder)
        Frame3D(p, r, ColorToQColor(clWindowText), ColorToQColor(clWindowText), 1);
    QColor top, bottom;
    if (FBevelOuter != bvNone) {
        BevelColors(FBevelOuter, top, bottom);
        Frame3D(p, r, top, bottom, FBevelWidth);
    }
    // The face is already filled, so this mainly moves r inwards for the inner bevel and the
    // caption.
    Frame3D(p, r, face, face, FBorderWidth);
    if (FBevelInner != bvNone) {
        BevelColors(FBevelInner, top, bottom);
        Frame3D(p, r, top, bottom, FBevelWidth);
    }
    const QString caption = Caption();
    if (!caption.isEmpty()) {
        p.setPen(Widget()->palette().windowText().color());
        p.setFont(Widget()->font());
        const Qt::Alignment h = FAlignment == taLeft ? Qt::AlignLeft
            : FAlignment == taRight                  ? Qt::AlignRight
                                                     : Qt::AlignHCenter;
        p.drawText(r, int(h | Qt::AlignVCenter), caption);
    }
}

// ---- TImage ----------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner, new TPaintWidget<TImage>) { SetBounds(0, 0, 105, 105); }

void TImage::SetPicture(const QPixmap& p)
{
    FPicture = p;
    Invalidate();
}

void TImage::LoadFromFile(const QString& path)
{
    // Loading into a local keeps the old picture when the file can't be read.
    QPixmap p;
    if (!p.load(path))
        throw Exception(QStringLiteral("No se pudo leer la imagen «%1»").arg(path));
    SetPicture(p);
}

void TImage::SetStretch(bool v)
{
    FStretch = v;
    Invalidate();
}

void TImage::SetCenter(bool v)
{
    FCenter = v;
    Invalidate();
}

void TImage::SetProportional(bool v)
{
    FProportional = v;
    Invalidate();
}

void TImage::Paint(QPainter& p)
{
    if (FPicture.isNull())
        return;
    const QRect area(0, 0, Width(), Height());
    QRect target(QPoint(0, 0), FPicture.size());
    if (FStretch) {
        target = area;
        // Proportional counts only together with Stretch: a 200x100 picture in a 105x105 control
        // is drawn at 105x52.
        if (FProportional) {
            const QSize s = FPicture.size().scaled(area.size(), Qt::KeepAspectRatio);
            target = QRect(QPoint(0, 0), s);
        }
    }
    // A picture larger than the control gets a negative origin, so its middle shows: 205 wide in
    // 105 starts at -50.
    if (FCenter)
        target.moveCenter(area.center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, FPicture);
}
