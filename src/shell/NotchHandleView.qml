import QtQuick
import Olto.Panel
import Olto.Shell

// One display's notch handle: the idle capsule, or the status display while something is going on.
Item {
    id: root
    objectName: "notchHandleView"
    required property NotchHandleViewModel model
    width: 460
    height: 36

    // Status branch: flush with the top edge.
    NotchStatusHUD {
        id: hud
        objectName: "notchStatusHUD"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        transformOrigin: Item.Top
        label: root.model.statusLabel
        showsEqualizerBars: root.model.showsEqualizerBars
        showsThinkingDots: root.model.showsThinkingDots
        indicatorColor: root.model.indicatorColor
        amplitude: root.model.indicatorAmplitude
        surfaceColor: root.model.surfaceColor
        opacity: root.model.showsStatus ? 1 : 0
        scale: root.model.showsStatus ? 1 : 0.9
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 420; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on scale { NumberAnimation { duration: 420; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }

        MouseArea {
            objectName: "notchStatusHitArea"
            anchors.fill: parent
            enabled: root.model.showsStatus
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: root.model.statusHovered()
            onClicked: root.model.tap()
        }
    }

    // Idle branch: a small capsule 6 points below the top edge.
    Item {
        id: idle
        objectName: "notchIdleCapsule"
        y: 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.model.capsuleWidth
        height: 22
        transformOrigin: Item.Top
        opacity: root.model.showsStatus ? 0 : 1
        scale: root.model.showsStatus ? 0.9 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 420; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on scale { NumberAnimation { duration: 420; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on width { NumberAnimation { duration: 320; easing.type: Easing.OutBack; easing.overshoot: 1.0 } }

        // Soft shadow, 1 point down.
        Rectangle {
            x: -1; y: 0
            width: parent.width + 2; height: parent.height + 2
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.3 * 0.5)
        }
        Rectangle {
            objectName: "notchIdleCapsuleBackground"
            anchors.fill: parent
            radius: height / 2
            color: root.model.surfaceColor
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, root.model.borderOpacity)
            Behavior on border.color { ColorAnimation { duration: 200 } }
        }
        Image {
            objectName: "notchIdleIcon"
            anchors.centerIn: parent
            width: 13; height: 13
            sourceSize: Qt.size(26, 26)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/olto/icons/OltoMenuBarIcon.svg"
            opacity: root.model.iconOpacity
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        MouseArea {
            objectName: "notchIdleHitArea"
            anchors.fill: parent
            enabled: !root.model.showsStatus
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: root.model.setHovering(true)
            onExited: root.model.setHovering(false)
            onClicked: root.model.tap()
        }
    }
}
