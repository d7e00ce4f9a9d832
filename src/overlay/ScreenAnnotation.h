#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// One drawing on a display: a box or oval around `rect`, an arrow to `end` (from `start` when
// given), or a freehand path through `points`. Geometry is in points of the display's own space
// (origin top-left, y down); `displayFrame` picks the one display whose overlay draws it.
struct ScreenAnnotation {
    enum class Kind { box, oval, arrow, path };

    QUuid id;
    Kind kind = Kind::box;
    QRectF rect;
    std::optional<QPointF> start;
    QPointF end;
    QList<QPointF> points;
    std::optional<QString> label;
    QRectF displayFrame;
    bool operator==(const ScreenAnnotation &) const = default;
};

} // namespace olto
