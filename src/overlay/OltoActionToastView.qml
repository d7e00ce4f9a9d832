import QtQuick
import Olto.App
import Olto.Overlay

// The action toast: a chip hanging from the top of its 440 × 128 panel with a symbol tile, a
// title, a one-line subtitle and a checkmark badge. Everything it shows comes from `state`.
Item {
    id: root
    objectName: "oltoActionToastView"

    required property OltoActionToastState state

    implicitWidth: 440
    implicitHeight: 128
    width: implicitWidth
    height: implicitHeight

    Item {
        id: chip
        objectName: "toastChip"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.state.title
        Accessible.description: root.state.subtitle
        visible: root.state.hasToast
        x: 16
        y: 10
        width: root.width - 32
        height: content.implicitHeight + 22
        opacity: root.state.chipOpacity
        scale: root.state.chipScale
        transformOrigin: Item.Top
        transform: Translate { y: root.state.chipOffsetY }

        OltoChipToastBackground {
            objectName: "toastChipBackground"
            anchors.fill: parent
            accent: root.state.accent
        }

        // A row of tile, texts, a flexible gap of at least 10 and the badge, spaced 12 apart,
        // inside padding of 12 leading and 14 trailing; the texts get what is left.
        Item {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 14
            implicitHeight: Math.max(34, texts.implicitHeight, 20)

            Item {
                id: tileHolder
                objectName: "toastIconTile"
                width: 34
                height: 34
                anchors.verticalCenter: parent.verticalCenter

                OltoActionToastIconTile {
                    x: -margin
                    y: -margin
                    width: tileSize + 2 * margin
                    height: tileSize + 2 * margin
                    accent: root.state.accent
                }
                Image {
                    objectName: "toastIcon"
                    anchors.centerIn: parent
                    width: 17
                    height: 17
                    sourceSize: Qt.size(17, 17)
                    source: root.state.hasToast ? Theme.symbol(root.state.iconSystemName, "white") : ""
                }
            }

            Column {
                id: texts
                x: tileHolder.width + 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                readonly property real available: content.width - x - 12 - 10 - 12 - badge.width
                width: Math.max(0, Math.min(Math.max(title.implicitWidth, subtitle.implicitWidth), available))

                Text {
                    id: title
                    objectName: "toastTitle"
                    width: parent.width
                    text: root.state.title
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: "white"
                    font.pointSize: Theme.fontPoints(13.5)
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
                Text {
                    id: subtitle
                    objectName: "toastSubtitle"
                    width: parent.width
                    text: root.state.subtitle
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.withOpacity("white", 0.62)
                    font.pointSize: Theme.fontPoints(12)
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }

            Item {
                id: badge
                objectName: "toastCheckmark"
                width: 20
                height: 20
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.withOpacity("white", 0.12)
                }
                // Stroked inside the circle's edge.
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 0.5
                    border.color: Theme.withOpacity("white", 0.28)
                }
                Image {
                    anchors.centerIn: parent
                    width: 11
                    height: 11
                    sourceSize: Qt.size(11, 11)
                    source: Theme.symbol("checkmark", Theme.withOpacity("white", 0.92))
                }
            }
        }
    }
}
