#include "overlay/MarkPlacement.h"

#include <algorithm>

namespace olto {

namespace {
// How far [start, start + length) reaches beyond [areaStart, areaEnd), on both sides together.
double overflow(double start, double length, double areaStart, double areaEnd)
{
    return std::max(0.0, areaStart - start) + std::max(0.0, start + length - areaEnd);
}

double keptWithin(double start, double length, double areaStart, double areaEnd)
{
    // The far edge first, then the near one: a label too large for the area starts at its edge.
    return std::max(areaStart, std::min(start, areaEnd - length));
}

double placed(double preferred, double mirrored, double length, double areaStart, double areaEnd)
{
    const double preferredOverflow = overflow(preferred, length, areaStart, areaEnd);
    if (preferredOverflow == 0)
        return preferred;
    const double start = overflow(mirrored, length, areaStart, areaEnd) < preferredOverflow ? mirrored : preferred;
    return keptWithin(start, length, areaStart, areaEnd);
}
} // namespace

QRectF MarkPlacement::place(const QRectF &preferred, const QRectF &mirrored, const QRectF &area)
{
    return {placed(preferred.left(), mirrored.left(), preferred.width(), area.left(), area.right()),
            placed(preferred.top(), mirrored.top(), preferred.height(), area.top(), area.bottom()), preferred.width(),
            preferred.height()};
}

} // namespace olto
