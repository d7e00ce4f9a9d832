import QtQuick
import Olto.App

// "Clear all …": the button centred in the row it fills, a plain button with the pointing hand.
Item {
    id: clearAll
    signal clicked()
    default property alias label: button.label
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    PanelButton {
        id: button
        objectName: clearAll.objectName === "" ? "" : clearAll.objectName + "Button"
        anchors.horizontalCenter: parent.horizontalCenter
        onClicked: clearAll.clicked()
    }
}
