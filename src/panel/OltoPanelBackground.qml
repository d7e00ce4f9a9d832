import QtQuick
import Olto.Panel

// The panel chrome: content on the panel shape filled with the surface colour, under a faint
// white sheen at the top that takes no clicks.
Item {
    id: chrome
    property real topFlareRadius: 24
    property real bottomRadius: 36
    property color surfaceColor: Qt.rgba(0.011, 0.011, 0.016, 1)
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    NotchPanelShape {
        objectName: "panelShape"
        anchors.fill: parent
        topFlareRadius: chrome.topFlareRadius
        bottomRadius: chrome.bottomRadius
        fillColor: chrome.surfaceColor
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height / 2
        enabled: false
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.03) }
            GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
}
