import QtQuick
import Olto.App

// The running-task page's progress spinner: three quarters of a ring, turning while animations
// run, in the adaptive colour (the controls' own indicator is drawn for light backgrounds).
Item {
    id: spinner
    property real size: 16
    property color color: Theme.adaptive(0.65)
    property bool running: visible
    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const lineWidth = Math.max(1.5, spinner.size / 8)
            context.lineWidth = lineWidth
            context.lineCap = "round"
            context.strokeStyle = spinner.color
            context.beginPath()
            context.arc(width / 2, height / 2, (Math.min(width, height) - lineWidth) / 2, 0, Math.PI * 1.5)
            context.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && Theme.animationsEnabled
        }
    }
    onColorChanged: ring.requestPaint()
    onSizeChanged: ring.requestPaint()
}
