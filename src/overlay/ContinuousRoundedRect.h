#pragma once

#include <QPainterPath>
#include <QRectF>

namespace olto {

// Rounded rectangles with "continuous" corners: the curvature eases in from each straight edge
// instead of jumping to a circle, so a corner reaches 1.52866 × the radius along each edge. The
// designs round chips and tiles this way.
namespace ContinuousRoundedRect {
// The outline, clockwise in y-down coordinates. A radius too large for the rectangle shrinks so
// the two corners of the shorter side meet in its middle.
QPainterPath path(const QRectF &rect, double cornerRadius);
} // namespace ContinuousRoundedRect

} // namespace olto
