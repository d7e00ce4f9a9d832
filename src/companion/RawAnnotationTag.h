#pragma once

#include "core/ScreenGeometry.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace olto {

// One drawing tag (BOX, OVAL, ARROW, PATH) of a model reply; every number is in the pixels of the
// screenshot sent with the request.
struct RawAnnotationTag {
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Box &) const = default;
    };
    struct Oval {
        double centerX = 0, centerY = 0, radius = 0;
        bool operator==(const Oval &) const = default;
    };
    // The two-number form points at (endX, endY) and has no start; the drawing places its tail.
    struct Arrow {
        std::optional<double> startX, startY;
        double endX = 0, endY = 0;
        bool operator==(const Arrow &) const = default;
    };
    struct Path {
        QList<PixelPoint> points;
        bool operator==(const Path &) const = default;
    };
    // The cases in this order: box, oval, arrow, path.
    using Kind = std::variant<Box, Oval, Arrow, Path>;

    Kind kind;
    // Trimmed of spaces and tabs; present and empty when the label held spaces only.
    std::optional<QString> label;
    std::optional<qint64> screenNumber;

    bool operator==(const RawAnnotationTag &) const = default;
};

} // namespace olto
