import QtQuick
import Olto.App
import Olto.Panel

// One cursor colour of the footer: a 13 × 13 dot with a glow of its own colour (radius 4 when
// selected, 1.5 otherwise, at 0.7) and, when selected, a ring (1.6 wide, 0.9) around it. The
// selection springs in and out (response 0.3, damping 0.7).
Item {
    id: swatch
    property color color
    property bool selected: false
    readonly property real target: selected ? 1 : 0
    readonly property real settleSeconds: PanelChrome.springSettleSeconds(0.3, 0.7)
    // 0 at the start of a change, 1 when it has settled.
    property real phase: 1
    // 0 unselected, 1 selected, along the spring from the other end.
    readonly property real selection: (1 - target) + (2 * target - 1) * PanelChrome.spring(0.3, 0.7, phase * settleSeconds)
    width: 19
    height: 19

    onSelectedChanged: {
        const ms = Theme.duration(swatch.settleSeconds)
        if (ms <= 0) {
            swatch.phase = 1
            return
        }
        springAnimation.duration = ms
        springAnimation.restart()
    }
    NumberAnimation { id: springAnimation; target: swatch; property: "phase"; from: 0; to: 1 }

    PanelGlow {
        anchors.centerIn: parent
        radius: 6.5 + 1.5 + (4 - 1.5) * Math.max(0, swatch.selection)
        color: Theme.withOpacity(swatch.color, 0.7)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 13
        height: 13
        radius: 6.5
        color: swatch.color
    }
    Rectangle {
        objectName: "swatchRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.6
        border.color: Theme.withOpacity(swatch.color, 0.9 * Math.max(0, Math.min(1, swatch.selection)))
        visible: swatch.selection > 0.001
    }
}
