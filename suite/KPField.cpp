// The lookup button and its glyphs.
#include "suite/KPField.h"
#include <QPainter>
#include <QPainterPath>

// Sets up the magnifier button and draws its image with a static helper that other buttons can use
// for a matching normal and disabled pair.
TKPField::TKPField(TComponent* AOwner) : TSpeedButton(AOwner)
{
    SetFlat(true);
    SetGlyph(MagnifierGlyph());
    SetNumGlyphs(2);
    SetHint(QStringLiteral("Lupa de Ayuda"));
    SetShowHint(true);
}

void TKPField::SetDataSet(TDataSet* ds) { FDataSet = ds; }

void TKPField::SetConexion(TCustomRemoteServer* c) { FConexion = c; }

QPixmap TKPField::TwoStateGlyph(const std::function<void(QPainter& p, const QColor& ink)>& draw)
{
    QPixmap pm(32, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QColor(0, 0, 128));
    // The second pass uses the same coordinates moved to the right half, so x 2 lands on 18. Pen
    // and brush carry over, so `draw` must set its own.
    p.translate(16, 0);
    draw(p, QColor(160, 160, 160));
    return pm;
}

QPixmap TKPField::MagnifierGlyph()
{
    return TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 1.6));
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 40));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(14.2, 14.2));
    });
}
