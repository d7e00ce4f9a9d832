import QtQuick
import QtQuick.Shapes

// A soft glow: a circle filled with a radial gradient from `color` to transparent. Drawn as a
// shape so every scene-graph backend shows it (no shader effects).
Shape {
    id: glow
    property color color: "white"
    property real radius: 60
    width: radius * 2
    height: radius * 2
    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: glow.radius; centerY: glow.radius; centerRadius: glow.radius
            focalX: glow.radius; focalY: glow.radius
            GradientStop { position: 0; color: glow.color }
            GradientStop { position: 1; color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, 0) }
        }
        PathAngleArc { centerX: glow.radius; centerY: glow.radius; radiusX: glow.radius; radiusY: glow.radius; startAngle: 0; sweepAngle: 360 }
    }
}
