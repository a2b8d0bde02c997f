// A proxy of the application's style that draws the frames of edits and the check and radio
// indicators from pixmaps it renders once per look, measures group boxes once per title, and
// leaves out the texts that lie outside what is being painted.
#include "platform/ui/PaintCache.h"
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

long gCopiesDrawn = 0;

// Everything the copied primitives read from their option: geometry, state, palette.
struct TLook {
    int Element = 0;
    int Width = 0, Height = 0;
    int State = 0;
    qint64 Palette = 0;
    int Direction = 0;
    int LineWidth = 0, MidLineWidth = 0, Features = 0;
    int Active = 0;  // complex controls: the part under the mouse or pressed
    QRect Slider;    // scroll bars: where the slider is
    int Ends = 0;    // scroll bars: at which end, which way up, which orientation
    bool operator==(const TLook&) const = default;
};

size_t qHash(const TLook& k, size_t seed = 0)
{
    return qHashMulti(seed, k.Element, k.Width, k.Height, k.State, k.Palette, k.Direction, k.LineWidth, k.MidLineWidth,
                      k.Features, k.Active, k.Slider.x(), k.Slider.y(), k.Slider.width(), k.Slider.height(), k.Ends);
}

// Looks of complex controls, apart from the primitive elements.
constexpr int kScrollBarLook = 0x10000;

bool Cached(QStyle::PrimitiveElement pe)
{
    return pe == QStyle::PE_PanelLineEdit || pe == QStyle::PE_IndicatorRadioButton
        || pe == QStyle::PE_IndicatorCheckBox;
}

// A copy is the same picture only at whole-pixel offsets on a raster surface of ratio 1, drawn
// plainly over what is there.
bool CopyLandsExactly(const QPainter* p)
{
    if (!p->isActive() || !p->paintEngine() || p->paintEngine()->type() != QPaintEngine::Raster)
        return false;
    if (p->device()->devicePixelRatio() != 1.0 || p->opacity() != 1.0
        || p->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = p->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

class TPaintCacheStyle : public QProxyStyle {
public:
    explicit TPaintCacheStyle(QStyle* base) : QProxyStyle(base) {}

    // The copy is made over the very colour the frame lands on: every pixel the drawing does not
    // cover fully is read from the surface first, and the copy serves only where they all hold one
    // colour. Over that colour the copy is what the style draws, to the pixel.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override
    {
        const auto draw = [&](QPainter* to) { QProxyStyle::drawPrimitive(pe, opt, to, w); };
        if (!Cached(pe) || !opt || !DrawnFromCopy(LookOf(pe, opt), opt->rect, p, draw))
            draw(p);
    }

    // A scroll bar is repainted whenever its value changes, though over a long table the slider
    // mostly stays on the same pixel; its look is the slider's place, not the value.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override
    {
        const auto draw = [&](QPainter* to) { QProxyStyle::drawComplexControl(cc, opt, to, w); };
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        if (cc != CC_ScrollBar || !bar || styleHint(SH_ScrollBar_Transient, opt, w)) {
            draw(p);
            return;
        }
        TLook look = LookOf(PrimitiveElement(kScrollBarLook), opt);
        look.Features = int(bar->subControls);
        look.Active = int(bar->activeSubControls);
        look.Slider = subControlRect(cc, opt, SC_ScrollBarSlider, w);
        look.Ends = (bar->sliderPosition == bar->minimum ? 1 : 0) | (bar->sliderPosition == bar->maximum ? 2 : 0)
            | (bar->upsideDown ? 4 : 0) | int(bar->orientation) << 3;
        if (!DrawnFromCopy(look, opt->rect, p, draw))
            draw(p);
    }

    // A text lays itself out before the painting is clipped: a group box repainted under an edit
    // whose value changed would shape its title again for no pixel. Unless told otherwise the text
    // stays in its rectangle (overhanging glyphs by less than a line); out of what is being
    // painted it can change nothing.
    void drawItemText(QPainter* p, const QRect& rect, int flags, const QPalette& pal, bool enabled, const QString& text,
                      QPalette::ColorRole role) const override
    {
        if (!(flags & Qt::TextDontClip) && p && OutOfPainting(p, rect, QFontMetrics(p->font()).height()))
            return;
        QProxyStyle::drawItemText(p, rect, flags, pal, enabled, text, role);
    }

    // The parts of a group box are measured on its title's text, two or three times per paint.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override
    {
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || !g)
            return QProxyStyle::subControlRect(cc, opt, sc, w);
        const TGroupBoxPart part{int(sc),           g->rect,          int(g->subControls),
                                 int(g->direction), int(g->features), int(g->textAlignment),
                                 g->lineWidth,      g->text,          g->fontMetrics};
        for (const auto& [known, r] : FGroupBoxParts)
            if (known == part)
                return r;
        const QRect r = QProxyStyle::subControlRect(cc, opt, sc, w);
        if (FGroupBoxParts.size() >= kMaxParts)
            FGroupBoxParts.clear();
        FGroupBoxParts.emplace_back(part, r);
        return r;
    }

private:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // A frame with more open pixels than this is drawn as usual: reading them would cost more.
    static constexpr size_t kMaxOpen = 128;

    struct TCopies {
        bool Copyable = false;      // false: too much of the surface shows through to read it first
        std::vector<QPoint> Open;   // where the drawing lets the surface show through
        QHash<QRgb, QPixmap> Over;  // the drawing over each colour met there (only 0 where none is)
    };
    using TDraw = std::function<void(QPainter*)>;

    // Draws the look from its copy over what lies under rect on p's surface, made now if need be;
    // false where a copy would not be the same picture, and the caller draws.
    bool DrawnFromCopy(const TLook& look, const QRect& rect, QPainter* p, const TDraw& draw) const
    {
        QPoint at;
        QImage* surface = rect.isEmpty() ? nullptr : PaintSurface(p, rect.topLeft(), at);
        if (!surface)
            return false;
        const qint64 bytes = qint64(rect.width()) * rect.height() * 4;
        auto it = FLooks.find(look);
        if (it == FLooks.end()) {
            Reserve(bytes);
            it = FLooks.insert(look, OpenPixels(rect, draw));
        }
        TCopies& copies = *it;
        QRgb under = 0;
        if (!copies.Copyable || (!copies.Open.empty() && !UniformUnder(*surface, at, copies.Open, under)))
            return false;
        auto copy = copies.Over.constFind(under);
        if (copy == copies.Over.cend()) {
            if (!Reserve(bytes))
                return false;  // the copies were just dropped
            copy = copies.Over.insert(under, QPixmap::fromImage(Drawn(rect, draw, QColor::fromRgba(under))));
        }
        p->drawPixmap(rect.topLeft(), *copy);
        ++gCopiesDrawn;
        return true;
    }

    static QImage Drawn(const QRect& rect, const TDraw& draw, const QColor& under)
    {
        QImage im(rect.size(), QImage::Format_ARGB32_Premultiplied);
        im.fill(under);
        QPainter pp(&im);
        pp.translate(-rect.topLeft());
        draw(&pp);
        return im;
    }

    // The pixels whose colour depends on what lies under the drawing: those that come out
    // differently over black and over white (the blend is monotone, so any other colour gives
    // the same where those two agree).
    static TCopies OpenPixels(const QRect& rect, const TDraw& draw)
    {
        const QImage black = Drawn(rect, draw, Qt::black), white = Drawn(rect, draw, Qt::white);
        TCopies copies;
        for (int y = 0; y < black.height(); ++y) {
            const auto* b = reinterpret_cast<const QRgb*>(black.constScanLine(y));
            const auto* wh = reinterpret_cast<const QRgb*>(white.constScanLine(y));
            for (int x = 0; x < black.width(); ++x)
                if (b[x] != wh[x]) {
                    if (copies.Open.size() == kMaxOpen)
                        return {};
                    copies.Open.emplace_back(x, y);
                }
        }
        copies.Copyable = true;
        // Nothing shows through: either drawing is the copy, whatever lies under it.
        if (copies.Open.empty())
            copies.Over.insert(0, QPixmap::fromImage(black));
        return copies;
    }

    static bool UniformUnder(const QImage& surface, QPoint at, const std::vector<QPoint>& open, QRgb& under)
    {
        bool first = true;
        for (const QPoint& o : open) {
            const QPoint q = at + o;
            if (q.x() < 0 || q.y() < 0 || q.x() >= surface.width() || q.y() >= surface.height())
                return false;
            QRgb c = reinterpret_cast<const QRgb*>(surface.constScanLine(q.y()))[q.x()];
            if (surface.format() == QImage::Format_RGB32)
                c |= 0xff000000u;
            if (qAlpha(c) != 255 || (!first && c != under))
                return false;
            under = c;
            first = false;
        }
        return !first;
    }

    // A bound for forms that keep making new palettes, sizes or backgrounds; false when it had to
    // drop every copy to make room.
    bool Reserve(qint64 bytes) const
    {
        const bool room = FBytes + bytes <= kMaxBytes;
        if (!room) {
            FLooks.clear();
            FBytes = 0;
        }
        FBytes += bytes;
        return room;
    }

    static constexpr size_t kMaxParts = 256;

    struct TGroupBoxPart {
        int Part;
        QRect Rect;
        int SubControls, Direction, Features, Alignment, LineWidth;
        QString Text;
        QFontMetrics Metrics;
        bool operator==(const TGroupBoxPart& o) const
        {
            return Part == o.Part && Rect == o.Rect && SubControls == o.SubControls && Direction == o.Direction
                && Features == o.Features && Alignment == o.Alignment && LineWidth == o.LineWidth && Text == o.Text
                && Metrics == o.Metrics;
        }
    };

    static TLook LookOf(PrimitiveElement pe, const QStyleOption* opt)
    {
        TLook k;
        k.Element = int(pe);
        k.Width = opt->rect.width();
        k.Height = opt->rect.height();
        k.State = int(opt->state);
        k.Palette = opt->palette.cacheKey();
        k.Direction = int(opt->direction);
        if (const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(opt)) {
            k.LineWidth = f->lineWidth;
            k.MidLineWidth = f->midLineWidth;
            k.Features = int(f->features);
        } else if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt)) {
            k.Features = int(b->features);
        }
        return k;
    }

    mutable QHash<TLook, TCopies> FLooks;
    mutable std::vector<std::pair<TGroupBoxPart, QRect>> FGroupBoxParts;
    mutable qint64 FBytes = 0;
};

// The styles made so far. Their code lives in this library, which the host unloads while its
// application object lives on: so the application must not own them, and they go when the
// library does. Widgets hold their style weakly and fall back to the application's.
struct TMadeStyles {
    std::vector<std::unique_ptr<QStyle>> Styles;
    QString BaseName;  // of the last one
};

TMadeStyles& Made()
{
    static TMadeStyles made;
    return made;
}

}  // namespace

QImage* PaintSurface(QPainter* p, const QPoint& point, QPoint& at)
{
    if (!CopyLandsExactly(p))
        return nullptr;
    QPaintDevice* d = p->paintEngine()->paintDevice();
    if (!d || d->devType() != QInternal::Image)
        return nullptr;
    auto* im = static_cast<QImage*>(d);
    if (im->format() != QImage::Format_ARGB32_Premultiplied && im->format() != QImage::Format_RGB32)
        return nullptr;
    at = p->deviceTransform().map(point);
    return im;
}

bool OutOfPainting(QPainter* p, const QRect& r, int margin)
{
    if (!p->isActive() || !p->paintEngine())
        return false;
    const QRegion painted = p->paintEngine()->systemClip();
    if (painted.isEmpty())
        return false;
    const QRectF ink = QRectF(r).adjusted(-margin, -margin, margin + 1, margin + 1);
    return !painted.intersects(p->deviceTransform().mapRect(ink).toAlignedRect().adjusted(-1, -1, 1, 1));
}

QStyle* PaintCacheStyle()
{
    QStyle* app = QApplication::style();
    if (!app)
        return nullptr;
    TMadeStyles& made = Made();
    const QString name = app->name();
    if (!made.Styles.empty() && made.BaseName == name)
        return made.Styles.back().get();
    QStyle* base = QStyleFactory::create(name);
    if (!base)
        return nullptr;
    // Widgets made before a change of the application's style keep the one they were given.
    made.Styles.push_back(std::make_unique<TPaintCacheStyle>(base));
    made.BaseName = name;
    return made.Styles.back().get();
}

void UsePaintCache(QWidget* w)
{
    if (QStyle* s = PaintCacheStyle())
        w->setStyle(s);
}

long PaintCacheCopiesDrawn() { return gCopiesDrawn; }
