// The suite's mark, drawn.
#include "suite/Marca.h"
#include <QFont>
#include <QPainter>

// Paints onto a transparent 122 by 61 pixmap: a 48-pixel rounded tile from x 2 to 50 with a white
// initial centred in it, then the name from x 54, four pixels past the tile.
QPixmap LogoTeruvo()
{
    QPixmap pm(122, 61);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 6, 48, 48), 8, 8);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"), 26, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(2, 6, 48, 48), Qt::AlignCenter, QStringLiteral("T"));
    p.setPen(QColor(0, 0, 128));
    f.setPointSize(13);
    p.setFont(f);
    p.drawText(QRectF(54, 6, 68, 48), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Teruvo"));
    return pm;
}
