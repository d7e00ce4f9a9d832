import QtQuick
import Olto.App
import Olto.Panel

// The header's status: a 7 × 7 dot with a soft glow of its own colour, then the status word
// (12 medium, adaptive 0.42). Bound to a PanelVoiceStatusViewModel.
Row {
    id: indicator
    objectName: "voiceStatusIndicator"
    property PanelVoiceStatusViewModel status
    readonly property color dotColor: indicator.status ? indicator.status.color : Theme.adaptive(0.42)
    spacing: 5

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        PanelGlow {
            anchors.centerIn: parent
            radius: 6.5
            color: Theme.withOpacity(indicator.dotColor, 0.6)
        }
        Rectangle {
            objectName: "voiceStatusDot"
            anchors.fill: parent
            radius: 3.5
            color: indicator.dotColor
        }
    }
    Text {
        objectName: "voiceStatusText"
        anchors.verticalCenter: parent.verticalCenter
        text: indicator.status ? indicator.status.text : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.adaptive(0.42)
        font.pointSize: Theme.fontPoints(12)
        font.weight: Font.Medium
    }
}
