#include "logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

namespace
{

// The mark is designed on a 256 x 256 grid and scaled from there.
constexpr qreal grid = 256.0;

QPainterPath tile()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(16, 16, 224, 224), 54, 54);
    return path;
}

// A quill feather leaning to the upper right; its tip rests inside the ring.
QPainterPath feather()
{
    QPainterPath path;
    path.moveTo(104, 158);
    path.cubicTo(120, 120, 150, 78, 203, 52);
    path.cubicTo(196, 98, 166, 134, 120, 150);
    path.lineTo(127, 140);
    path.lineTo(112, 147);
    path.closeSubpath();
    // Two splits in the vane.
    QPainterPath splits;
    splits.addPolygon(QPolygonF({QPointF(192, 90), QPointF(178, 90), QPointF(190, 94)}));
    splits.addPolygon(QPolygonF({QPointF(173, 117), QPointF(157, 117), QPointF(170, 121)}));
    return path.subtracted(splits);
}

} // namespace

void paintLogo(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / grid, box.height() / grid);

    // Soft drop shadow built from widening, fading outlines so it stays crisp at every size.
    painter.setPen(Qt::NoPen);
    for (int step = 6; step >= 1; --step) {
        QPainterPath halo;
        const qreal grow = step * 1.2;
        halo.addRoundedRect(QRectF(16 - grow, 21 - grow, 224 + 2 * grow, 224 + 2 * grow), 54 + grow,
                            54 + grow);
        painter.setBrush(QColor(24, 18, 64, 7));
        painter.drawPath(halo);
    }

    const QPainterPath shape = tile();
    QLinearGradient body(QPointF(16, 16), QPointF(240, 240));
    body.setColorAt(0.0, QColor(0x7b, 0x61, 0xff));
    body.setColorAt(0.55, QColor(0x45, 0x6d, 0xf0));
    body.setColorAt(1.0, QColor(0x12, 0xb5, 0xc6));
    painter.setBrush(body);
    painter.drawPath(shape);

    // Light falling from the top left gives the tile some depth.
    painter.setClipPath(shape);
    QRadialGradient sheen(QPointF(70, 40), 210);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 70));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setBrush(sheen);
    painter.drawRect(QRectF(0, 0, grid, grid));
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 2));
    painter.drawPath(shape);

    // The "O": an open ring whose gap at the upper right lets the quill out. Where the quill
    // crosses the ring a narrow margin is cut away so the two white shapes stay apart.
    QPainterPath arc;
    arc.arcMoveTo(QRectF(66, 66, 124, 124), 72);
    arc.arcTo(QRectF(66, 66, 124, 124), 72, 318);
    QPainterPathStroker ringStroker;
    ringStroker.setWidth(21);
    ringStroker.setCapStyle(Qt::RoundCap);
    const QPainterPath quill = feather();
    QPainterPathStroker marginStroker;
    marginStroker.setWidth(9);
    const QPainterPath ring =
        ringStroker.createStroke(arc).subtracted(quill.united(marginStroker.createStroke(quill)));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(ring);
    painter.drawPath(quill);
    // The shaft runs down the feather as a thin cut in the tile colour.
    QPainterPath shaft;
    shaft.moveTo(110, 152);
    shaft.cubicTo(130, 124, 158, 90, 196, 60);
    painter.setPen(QPen(QColor(0x4d, 0x69, 0xf2), 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(shaft);
    painter.restore();
}
