#pragma once

class QPainter;
class QRectF;

// Paints the Orvelle mark into the square `box`; the area around the mark stays untouched, so on
// a transparent image it ends up transparent.
void paintLogo(QPainter &painter, const QRectF &box);
