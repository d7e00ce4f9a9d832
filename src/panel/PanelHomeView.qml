import QtQuick
import Olto.App
import Olto.Panel

// Home: the compact home (460) until onboarding is complete and every permission is granted,
// the wide home (720) then.
OltoPanelBackground {
    id: home
    objectName: "panelHome"
    property CompanionPanelViewModel panel
    property PanelHomeViewModel model
    readonly property bool isWide: home.panel ? home.panel.homeIsWide : false
    width: home.panel ? home.panel.homeWidth : 460
    implicitWidth: width
    implicitHeight: home.isWide ? wide.implicitHeight + 48 : compact.implicitHeight

    PanelCompactHome {
        id: compact
        visible: !home.isWide
        width: home.width
        model: home.model
    }

    // The wide home's place.
    Column {
        id: wide
        visible: home.isWide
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
                objectName: "wideHomeCloseButton"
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
