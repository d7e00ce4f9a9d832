import QtQuick
import Olto.Shell

// Five bars that ripple with the loudness; heights come from NotchStatusFormulas every frame.
Row {
    id: bars
    property color color: "white"
    property real amplitude: 0
    property var barWeights: [0.55, 0.8, 1.0, 0.8, 0.55]
    property real t: NotchStatusFormulas.timelineSeconds()
    spacing: 3
    height: 22

    Timer {
        interval: 16
        repeat: true
        running: bars.visible
        onTriggered: bars.t = NotchStatusFormulas.timelineSeconds()
    }

    Repeater {
        model: 5
        Rectangle {
            required property int index
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: NotchStatusFormulas.barHeight(index, bars.amplitude, bars.barWeights[index], bars.t)
            radius: 1.5
            color: bars.color
        }
    }
}
