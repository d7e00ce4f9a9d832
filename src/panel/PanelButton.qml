import QtQuick
import Olto.App

// A plain panel button: whatever label it holds, the pointing-hand cursor over its whole frame,
// and `clicked` on a left click. Disabled buttons stay visible and take no clicks.
Item {
    id: button
    signal clicked()
    default property alias label: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: enabled ? 1 : 0.5
    activeFocusOnTab: false

    Item {
        id: holder
        anchors.fill: parent
    }
    MouseArea {
        objectName: button.objectName === "" ? "" : button.objectName + "Area"
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
    PointerCursorView { anchors.fill: parent; visible: button.enabled }
}
