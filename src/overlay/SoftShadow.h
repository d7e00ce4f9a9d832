#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace olto {

// A blurred drop shadow of a shape, painted with QPainter (this Qt has no effects module).
namespace SoftShadow {
// How far the shadow reaches beyond the shape for a blur `radius`; leave that much room around it.
double reach(double radius);
// Paints the shadow of `shape` in `color`, blurred by `radius` (a Gaussian of deviation radius / 2)
// and moved by `offset`, under whatever is painted next.
void paint(QPainter &painter, const QPainterPath &shape, const QColor &color, double radius, QPointF offset);
// The same shadow as an image to keep and draw again while nothing about it changes; it goes at
// `*topLeft` (in the shape's coordinates, before any offset).
QImage render(const QPainterPath &shape, const QColor &color, double radius, QPointF *topLeft);
} // namespace SoftShadow

} // namespace olto
