import QtQuick
import Olto.Panel

// The wide dark bar that names what the companion is doing, with its live indicator.
Item {
    id: hud
    property string label
    property bool showsEqualizerBars: false
    property bool showsThinkingDots: false
    property color indicatorColor: "transparent"
    property real amplitude: 0
    property color surfaceColor: "black"
    width: 320
    height: 28

    NotchPanelShape {
        anchors.fill: parent
        topFlareRadius: 0
        bottomRadius: 16
        fillColor: hud.surfaceColor
        strokeColor: Qt.rgba(1, 1, 1, 0.06)
        strokeWidth: 0.5
    }

    Text {
        objectName: "notchStatusLabel"
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.right: indicator.left
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        text: hud.label
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }

    Item {
        id: indicator
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 22
        EqualizerBars {
            objectName: "notchEqualizerBars"
            anchors.centerIn: parent
            visible: hud.showsEqualizerBars
            color: hud.indicatorColor
            amplitude: hud.amplitude
        }
        ThinkingDots {
            objectName: "notchThinkingDots"
            anchors.centerIn: parent
            visible: hud.showsThinkingDots
            color: hud.indicatorColor
        }
    }
}
