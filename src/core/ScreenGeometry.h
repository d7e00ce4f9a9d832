#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace olto {

// Three coordinate spaces meet in this app; each has its own type so they cannot be mixed up.

// Screenshot pixels: origin top-left of one display's screenshot, y down.
struct PixelPoint {
    double x = 0, y = 0;
    bool operator==(const PixelPoint &) const = default;
};

// Global screen points: origin at the bottom-left of the primary display, y up (the numbers the
// model's replies and the stored frames are written in).
struct GlobalPoint {
    double x = 0, y = 0;
    bool operator==(const GlobalPoint &) const = default;
};

// A rectangle in global screen points; (x, y) is its bottom-left corner.
struct GlobalRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GlobalRect &) const = default;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // Matches Qt's pixel rows: a display's top row (global y = maxY) is inside, and its bottom
    // edge (global y = minY) belongs to whatever lies below, so a point on a shared edge has
    // exactly one display.
    bool contains(GlobalPoint p) const { return p.x >= x && p.x < x + width && p.y > y && p.y <= y + height; }
};

// Display-local points: origin top-left of one display, y down (Qt's screen-relative coordinates).
struct LocalPoint {
    double x = 0, y = 0;
    bool operator==(const LocalPoint &) const = default;
};

// A rectangle in display-local points; (x, y) is its top-left corner.
struct LocalRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const LocalRect &) const = default;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

// The one place where the spaces are converted. Qt's global coordinates (top-left origin of the
// virtual desktop, y down) appear only here.
namespace ScreenGeometry {
GlobalPoint globalFromQt(QPointF qtGlobal, const QRect &primaryQtGeometry);
QPointF qtFromGlobal(GlobalPoint point, const QRect &primaryQtGeometry);
GlobalRect displayFrameFromQt(const QRect &screenQtGeometry, const QRect &primaryQtGeometry);
QRectF qtFromGlobal(const GlobalRect &rect, const QRect &primaryQtGeometry);

LocalPoint localFromGlobal(GlobalPoint point, const GlobalRect &displayFrame);
GlobalPoint globalFromLocal(LocalPoint point, const GlobalRect &displayFrame);

// A screenshot of `displayFrame` taken at `screenshotSize` pixels: pixel → global point.
GlobalPoint globalFromPixel(PixelPoint pixel, QSize screenshotSize, const GlobalRect &displayFrame);
PixelPoint pixelFromGlobal(GlobalPoint point, QSize screenshotSize, const GlobalRect &displayFrame);

// The whole device pixels that cover `rect` (a window's logical pixels) at `ratio` device pixels
// per logical pixel, and the logical pixels that cover a device rectangle.
QRect deviceFromLogical(const QRect &rect, double ratio);
QRect logicalFromDevice(const QRect &rect, double ratio);
} // namespace ScreenGeometry

} // namespace olto
