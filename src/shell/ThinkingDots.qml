import QtQuick
import Olto.Shell

// Three pulsing dots; scale and opacity come from NotchStatusFormulas every frame.
Row {
    id: dots
    property color color: "white"
    property real t: NotchStatusFormulas.timelineSeconds()
    spacing: 6
    height: 22

    Timer {
        interval: 16
        repeat: true
        running: dots.visible
        onTriggered: dots.t = NotchStatusFormulas.timelineSeconds()
    }

    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.verticalCenter: parent.verticalCenter
            // 8 across at full size: at its smallest and faintest a dot still reads on the dark bar.
            width: 8
            height: 8
            radius: 4
            color: dots.color
            scale: NotchStatusFormulas.dotScale(index, dots.t)
            opacity: NotchStatusFormulas.dotOpacity(index, dots.t)
        }
    }
}
