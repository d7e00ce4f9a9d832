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
    implicitHeight: home.isWide ? wide.implicitHeight : compact.implicitHeight

    PanelCompactHome {
        id: compact
        visible: !home.isWide
        width: home.width
        model: home.model
    }

    PanelWideHome {
        id: wide
        visible: home.isWide
        width: home.width
        panel: home.panel
        model: home.model
    }
}
