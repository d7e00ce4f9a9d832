import QtQuick
import Olto.Panel

// The tray panel's root: the sign-in form while nobody is signed in, the pages otherwise.
Item {
    id: root
    objectName: "companionPanelView"
    required property CompanionPanelViewModel model
    // Where the sign-in view comes from (the account's QML module).
    property url authViewSource: "qrc:/Olto/App/OltoAuthView.qml"
    width: root.model.panelWidth
    implicitWidth: root.model.panelWidth
    implicitHeight: content.implicitHeight

    Item {
        id: content
        objectName: "panelContent"
        width: parent.width
        implicitHeight: root.model.showsAuthView ? authLoader.implicitHeight : home.implicitHeight
        height: implicitHeight
        // Reveal: fades and slides down from the top edge when shown, back up when hidden.
        opacity: root.model.isRevealed ? 1 : 0
        transform: Translate { y: root.model.isRevealed ? 0 : -12
            Behavior on y { NumberAnimation { duration: 340; easing.type: Easing.OutCubic } } }
        Behavior on opacity { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }

        Loader {
            id: authLoader
            objectName: "authViewLoader"
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.model.showsAuthView && root.model.authViewModel !== null
            Component.onCompleted: setSource(root.authViewSource, { "viewModel": root.model.authViewModel })
        }

        PanelHomeView {
            id: home
            objectName: "panelHome"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.model.showsAuthView
            model: root.model
        }
    }
}
