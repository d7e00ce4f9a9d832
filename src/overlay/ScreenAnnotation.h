#pragma once

#include "core/ScreenGeometry.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace olto {

// A mark the companion draws over one display: a box or an oval around something, an arrow at
// it or a freehand path, with an optional caption. Geometry is in the display's own points
// (origin top-left, y down), drawn as stored; `displayFrame` only picks the display's overlay.
struct ScreenAnnotation {
    struct Box {
        LocalRect rect;
    };
    // The ellipse inscribed in `rect`.
    struct Oval {
        LocalRect rect;
    };
    // Without a start the drawing derives one from the end.
    struct Arrow {
        std::optional<LocalPoint> start;
        LocalPoint end;
    };
    struct Path {
        QList<LocalPoint> points;
    };
    using Kind = std::variant<Box, Oval, Arrow, Path>;

    QUuid id; // a new id is a new mark, which draws itself in
    Kind kind;
    std::optional<QString> label; // absent or empty: no caption
    GlobalRect displayFrame;

    // Equal id, kind, label and frame. Rectangles compare as regions of the plane (a negative
    // size describes the same rectangle as its positive counterpart); points compare exactly.
    bool operator==(const ScreenAnnotation &other) const;
    static bool kindsEqual(const Kind &a, const Kind &b);
    static bool rectsEqual(const LocalRect &a, const LocalRect &b);
    static bool rectsEqual(const GlobalRect &a, const GlobalRect &b);
};

} // namespace olto
