#include "core/ScreenGeometry.h"

#include <QtMath>

namespace olto::ScreenGeometry {

namespace {
// The y of the primary display's bottom edge in Qt's coordinates is global y = 0.
double primaryBottom(const QRect &primary)
{
    return double(primary.y()) + double(primary.height());
}
} // namespace

GlobalPoint globalFromQt(QPointF qtGlobal, const QRect &primary)
{
    return {qtGlobal.x() - primary.x(), primaryBottom(primary) - qtGlobal.y()};
}

QPointF qtFromGlobal(GlobalPoint point, const QRect &primary)
{
    return {point.x + primary.x(), primaryBottom(primary) - point.y};
}

GlobalRect displayFrameFromQt(const QRect &screen, const QRect &primary)
{
    const double bottomQt = double(screen.y()) + double(screen.height());
    return {double(screen.x() - primary.x()), primaryBottom(primary) - bottomQt, double(screen.width()),
            double(screen.height())};
}

QRectF qtFromGlobal(const GlobalRect &rect, const QRect &primary)
{
    const QPointF topLeft = qtFromGlobal(GlobalPoint{rect.x, rect.y + rect.height}, primary);
    return {topLeft, QSizeF(rect.width, rect.height)};
}

LocalPoint localFromGlobal(GlobalPoint point, const GlobalRect &frame)
{
    return {point.x - frame.x, frame.height - (point.y - frame.y)};
}

GlobalPoint globalFromLocal(LocalPoint point, const GlobalRect &frame)
{
    return {frame.x + point.x, frame.y + (frame.height - point.y)};
}

GlobalPoint globalFromPixel(PixelPoint pixel, QSize size, const GlobalRect &frame)
{
    const double sx = size.width() > 0 ? frame.width / size.width() : 1.0;
    const double sy = size.height() > 0 ? frame.height / size.height() : 1.0;
    return globalFromLocal(LocalPoint{pixel.x * sx, pixel.y * sy}, frame);
}

PixelPoint pixelFromGlobal(GlobalPoint point, QSize size, const GlobalRect &frame)
{
    const LocalPoint local = localFromGlobal(point, frame);
    const double sx = frame.width > 0 ? size.width() / frame.width : 1.0;
    const double sy = frame.height > 0 ? size.height() / frame.height : 1.0;
    return {local.x * sx, local.y * sy};
}

QRect deviceFromLogical(const QRect &rect, double ratio)
{
    return QRect(QPoint(qFloor(rect.left() * ratio), qFloor(rect.top() * ratio)),
                 QPoint(qCeil((rect.right() + 1) * ratio) - 1, qCeil((rect.bottom() + 1) * ratio) - 1));
}

QRect logicalFromDevice(const QRect &rect, double ratio)
{
    return QRect(QPoint(qFloor(rect.left() / ratio), qFloor(rect.top() / ratio)),
                 QPoint(qCeil((rect.right() + 1) / ratio) - 1, qCeil((rect.bottom() + 1) / ratio) - 1));
}

} // namespace olto::ScreenGeometry
