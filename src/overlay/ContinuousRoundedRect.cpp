#include "overlay/ContinuousRoundedRect.h"

#include <algorithm>

namespace olto::ContinuousRoundedRect {

namespace {
// One corner as three cubic segments, in units of the radius: `a` runs back along the edge
// coming into the corner, `b` along the edge leaving it. The outline is symmetric about a = b.
constexpr double extent = 1.52866483;
struct CornerPoint {
    double a, b;
};
constexpr CornerPoint corner[9] = {
    {1.08849323, 0}, {0.86840689, 0}, {0.63149399, 0.07491100},                 // first segment
    {0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399}, // second
    {0, 0.86840689}, {0, 1.08849323}, {0, extent},                               // third
};

void addCorner(QPainterPath &path, QPointF at, QPointF in, QPointF out, double r)
{
    auto point = [&](CornerPoint p) { return at - in * (p.a * r) + out * (p.b * r); };
    for (int i = 0; i < 9; i += 3)
        path.cubicTo(point(corner[i]), point(corner[i + 1]), point(corner[i + 2]));
}
} // namespace

QPainterPath path(const QRectF &rect, double cornerRadius)
{
    QPainterPath outline;
    const QRectF r = rect.normalized();
    const double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2 / extent);
    if (radius <= 0) {
        outline.addRect(r);
        return outline;
    }
    const double e = extent * radius;
    const QPointF right(1, 0), down(0, 1), left(-1, 0), up(0, -1);
    outline.moveTo(r.left() + e, r.top());
    outline.lineTo(r.right() - e, r.top());
    addCorner(outline, r.topRight(), right, down, radius);
    outline.lineTo(r.right(), r.bottom() - e);
    addCorner(outline, r.bottomRight(), down, left, radius);
    outline.lineTo(r.left() + e, r.bottom());
    addCorner(outline, r.bottomLeft(), left, up, radius);
    outline.lineTo(r.left(), r.top() + e);
    addCorner(outline, r.topLeft(), up, right, radius);
    outline.closeSubpath();
    return outline;
}

} // namespace olto::ContinuousRoundedRect
