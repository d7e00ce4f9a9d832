import QtQuick
import Olto.Shell

// Three pulsing dots; scale and opacity come from NotchStatusFormulas every frame.
Row {
    id: dots
    property color color: "white"
    property real t: NotchStatusFormulas.timelineSeconds()
    spacing: 5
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
            width: 6
            height: 6
            radius: 3
            color: dots.color
            scale: NotchStatusFormulas.dotScale(index, dots.t)
            opacity: NotchStatusFormulas.dotOpacity(index, dots.t)
        }
    }
}
