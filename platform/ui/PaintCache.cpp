// A proxy of the application's style that draws the unchanging parts of edits, group boxes and
// indicators from pixmaps it renders once per look.
#include "PaintCache.h"
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Everything the cached primitives read: the option's geometry, state and palette, and for the
// group-box frame the two things it asks its widget and font.
struct TLook {
    int Element = 0;
    int Width = 0, Height = 0;
    int State = 0;
    qint64 Palette = 0;
    int Direction = 0;
    int LineWidth = 0, MidLineWidth = 0, Features = 0;
    int FontHeight = 0;
    bool Titled = false;
    bool operator==(const TLook&) const = default;
};

size_t qHash(const TLook& k, size_t seed = 0)
{
    return qHashMulti(seed, k.Element, k.Width, k.Height, k.State, k.Palette, k.Direction, k.LineWidth,
                      k.MidLineWidth, k.Features, k.FontHeight, k.Titled);
}

bool Cached(QStyle::PrimitiveElement pe)
{
    return pe == QStyle::PE_PanelLineEdit;
}

// A copy is the same picture only at whole-pixel offsets on a raster surface of ratio 1, drawn
// plainly over what is there.
bool CopyLandsExactly(const QPainter* p)
{
    if (!p->isActive() || !p->paintEngine() || p->paintEngine()->type() != QPaintEngine::Raster)
        return false;
    if (p->device()->devicePixelRatio() != 1.0 || p->opacity() != 1.0 ||
        p->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = p->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

class TPaintCacheStyle : public QProxyStyle {
public:
    explicit TPaintCacheStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override
    {
        if (!Cached(pe) || !opt || opt->rect.isEmpty() || !CopyLandsExactly(p)) {
            QProxyStyle::drawPrimitive(pe, opt, p, w);
            return;
        }
        const TLook look = LookOf(pe, opt, w);
        auto it = FPixmaps.constFind(look);
        if (it == FPixmaps.cend()) {
            QPixmap pm(opt->rect.size());
            pm.fill(Qt::transparent);
            {
                QPainter pp(&pm);
                pp.translate(-opt->rect.topLeft());
                pp.setFont(p->font());
                QProxyStyle::drawPrimitive(pe, opt, &pp, w);
            }
            const qint64 bytes = qint64(pm.width()) * pm.height() * 4;
            // A bound for forms that keep making new palettes or sizes.
            if (FBytes + bytes > kMaxBytes) {
                FPixmaps.clear();
                FBytes = 0;
            }
            FBytes += bytes;
            it = FPixmaps.insert(look, pm);
        }
        p->drawPixmap(opt->rect.topLeft(), *it);
    }

    // The parts of a group box are measured on its title's text, two or three times per paint.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc, const QWidget* w) const override
    {
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || !g)
            return QProxyStyle::subControlRect(cc, opt, sc, w);
        const TGroupBoxPart part{int(sc), g->rect, int(g->subControls), int(g->direction), int(g->features),
                                 int(g->textAlignment), g->lineWidth, g->text, g->fontMetrics};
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
    static constexpr size_t kMaxParts = 256;

    struct TGroupBoxPart {
        int Part;
        QRect Rect;
        int SubControls, Direction, Features, Alignment, LineWidth;
        QString Text;
        QFontMetrics Metrics;
        bool operator==(const TGroupBoxPart& o) const
        {
            return Part == o.Part && Rect == o.Rect && SubControls == o.SubControls && Direction == o.Direction &&
                   Features == o.Features && Alignment == o.Alignment && LineWidth == o.LineWidth && Text == o.Text &&
                   Metrics == o.Metrics;
        }
    };

    static TLook LookOf(PrimitiveElement pe, const QStyleOption* opt, const QWidget* w)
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
        if (pe == PE_FrameGroupBox) {
            // The frame starts lower below a title or a check box.
            k.FontHeight = opt->fontMetrics.height();
            const auto* g = qobject_cast<const QGroupBox*>(w);
            k.Titled = !g || g->isCheckable() || !g->title().isEmpty();
        }
        return k;
    }

    mutable QHash<TLook, QPixmap> FPixmaps;
    mutable std::vector<std::pair<TGroupBoxPart, QRect>> FGroupBoxParts;
    mutable qint64 FBytes = 0;
};

QPointer<QStyle> gStyle;
QString gBaseName;

} // namespace

QStyle* PaintCacheStyle()
{
    QStyle* app = QApplication::style();
    if (!app)
        return nullptr;
    const QString name = app->name();
    if (gStyle && gBaseName == name)
        return gStyle;
    QStyle* base = QStyleFactory::create(name);
    if (!base)
        return nullptr;
    // Widgets made before a change of the application's style keep the one they were given.
    gStyle = new TPaintCacheStyle(base);
    gStyle->setParent(qApp);
    gBaseName = name;
    return gStyle;
}

void UsePaintCache(QWidget* w)
{
    if (QStyle* s = PaintCacheStyle())
        w->setStyle(s);
}
