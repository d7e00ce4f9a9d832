import QtQuick
import Olto.Panel

// The signed-in home page: who is signed in and whether the companion can work.
OltoPanelBackground {
    id: home
    required property CompanionPanelViewModel model
    width: 720
    implicitHeight: column.implicitHeight + 48
    topFlareRadius: 24
    bottomRadius: 36

    Column {
        id: column
        x: 44
        y: 20
        width: parent.width - 88
        spacing: 10

        Item {
            width: parent.width
            height: 22
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Olto"
                color: Qt.rgba(0.972549, 0.972549, 0.972549, 1)
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "panelCloseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                color: Qt.rgba(0.972549, 0.972549, 0.972549, 0.42)
                font.pixelSize: 12
                font.weight: Font.DemiBold
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -5
                    cursorShape: Qt.PointingHandCursor
                    onClicked: home.model.close()
                }
            }
        }
        Text {
            objectName: "panelSignedInEmail"
            text: home.model.signedInEmail
            color: Qt.rgba(0.972549, 0.972549, 0.972549, 0.42)
            font.pointSize: 9.5
        }
    }
}
