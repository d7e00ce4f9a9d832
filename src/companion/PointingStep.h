#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace olto {

// One queued stop of the pointing cursor: where (global screen points, y up), on which display,
// and the label beside it.
struct PointingStep {
    QPointF screenLocation;
    QRectF displayFrame;
    std::optional<QString> bubbleLabel;
    bool operator==(const PointingStep &) const = default;
};

} // namespace olto
