import QtQuick
import Olto.App
import Olto.Panel

// The permissions card: "PERMISSIONS", then one row per permission (green tile and "Granted",
// or an amber tile and its grant control). Rows and texts come from the model.
Column {
    id: checklist
    objectName: "permissionsChecklist"
    property PermissionsChecklistViewModel model
    spacing: 8

    Text {
        objectName: "permissionsHeading"
        width: checklist.width
        bottomPadding: 2
        text: checklist.model ? checklist.model.heading : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.adaptive(0.42)
        font.pointSize: Theme.fontPoints(10)
        font.weight: Font.DemiBold
        font.letterSpacing: 0.3
    }

    Repeater {
        model: checklist.model ? checklist.model.rows : []
        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property bool granted: row.modelData.isGranted
            readonly property color tint: row.granted ? Theme.green : Theme.amber
            objectName: "permissionRow_" + row.modelData.key
            width: checklist.width
            height: Math.max(label.height, control.height) + 20
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            border.color: Qt.rgba(1, 1, 1, 0.06)
            border.width: 0.5

            Row {
                id: label
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 20 - control.width - 8
                spacing: 10
                Rectangle {
                    objectName: "permissionBadge_" + row.modelData.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    radius: 9
                    color: Theme.withOpacity(row.tint, 0.14)
                    PanelSymbol {
                        anchors.centerIn: parent
                        name: row.modelData.symbol
                        size: 13
                        color: row.tint
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: label.width - 42
                    spacing: 1
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(13)
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "permissionHint_" + row.modelData.key
                        visible: text !== ""
                        width: parent.width
                        text: row.modelData.hint
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.WordWrap
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(10)
                    }
                }
            }

            Item {
                id: control
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: row.granted ? grantedBadge.width : grantControls.width
                height: row.granted ? grantedBadge.height : grantControls.height

                Row {
                    id: grantedBadge
                    objectName: "grantedBadge_" + row.modelData.key
                    visible: row.granted
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.green
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: checklist.model ? checklist.model.grantedText : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.green
                        font.pointSize: Theme.fontPoints(11)
                        font.weight: Font.Medium
                    }
                }
                Row {
                    id: grantControls
                    visible: !row.granted
                    spacing: 6
                    PanelButton {
                        objectName: "grantButton_" + row.modelData.key
                        // Each row's "Grant" says what it grants to a screen reader.
                        Accessible.name: shownText + " " + row.modelData.title
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: !row.granted
                        onClicked: checklist.model.grant(row.modelData.key)
                        Rectangle {
                            width: grantText.implicitWidth + 24
                            height: grantText.implicitHeight + 10
                            radius: height / 2
                            color: Theme.accent
                            Text {
                                id: grantText
                                anchors.centerIn: parent
                                text: checklist.model ? checklist.model.grantText : ""
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: Theme.white
                                font.pointSize: Theme.fontPoints(11)
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    PanelButton {
                        objectName: row.modelData.hasFindApp ? "findAppButton" : ""
                        visible: row.modelData.hasFindApp
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: !row.granted
                        onClicked: checklist.model.findAppInAccessibilitySettings()
                        Rectangle {
                            width: findText.implicitWidth + 24
                            height: findText.implicitHeight + 10
                            radius: height / 2
                            color: "transparent"
                            border.color: Qt.rgba(1, 1, 1, 0.16)
                            border.width: 0.8
                            Text {
                                id: findText
                                anchors.centerIn: parent
                                text: checklist.model ? checklist.model.findAppText : ""
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: Theme.adaptive(0.65)
                                font.pointSize: Theme.fontPoints(11)
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }
        }
    }
}
