import QtQuick
import Olto.App
import Olto.Panel

// The shared page frame: 720 × 540 on the panel background, with the close control at the top
// right. Pages not built yet show it as it is; built pages may use it as their root and put
// their content in it (the content area starts under the close control's row).
OltoPanelBackground {
    id: frame
    objectName: "panelPageFrame"
    // The root's view model, and this page's own (none for the bare frame).
    property CompanionPanelViewModel panel
    property QtObject model
    property real frameWidth: 720
    property real frameHeight: 540
    width: frameWidth
    height: frameHeight
    implicitWidth: frameWidth
    implicitHeight: frameHeight

    PanelButton {
        objectName: "pageCloseButton"
        Accessible.name: "Close"
        x: frame.width - frame.topFlareRadius - 20 - width
        y: 16
        width: 22
        height: 22
        onClicked: if (frame.panel) frame.panel.postDismissPanel()
        PanelCloseIconLabel {}
    }
}
