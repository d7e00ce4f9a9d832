import QtQuick
import Olto.App
import Olto.Panel

// Home: compact (460) until onboarding is complete and every permission is granted, wide (720)
// then. The layouts of both grow with the home issues; for now who is signed in and a close.
OltoPanelBackground {
    id: home
    objectName: "panelHome"
    property CompanionPanelViewModel panel
    property QtObject model
    width: home.panel ? home.panel.homeWidth : 460
    implicitWidth: width
    implicitHeight: column.implicitHeight + 48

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
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(19)
                font.weight: Font.DemiBold
            }
            PanelButton {
                objectName: "panelCloseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                onClicked: home.panel.postDismissPanel()
                PanelCloseButtonLabel { size: 22 }
            }
        }
        Text {
            objectName: "panelSignedInEmail"
            text: home.panel ? home.panel.signedInEmail : ""
            color: Theme.adaptive(0.42)
            font.pointSize: Theme.fontPoints(9.5)
        }
    }
}
