import QtQuick
import Olto.App
import Olto.Knowledge

// The home page's upcoming-events card: today's date on a coloured tile, and beside it the next
// event with when and where it is, a line about the loading state, or the prompt to connect the
// calendar. Every text and choice comes from `viewModel`.
Item {
    id: root
    objectName: "oltoUpcomingEventsCard"

    required property OltoUpcomingEventsCardViewModel viewModel

    // Room for the tile's shadow below it.
    readonly property real shadowRoom: 12

    implicitWidth: 320
    implicitHeight: Math.max(tile.height, column.implicitHeight) + shadowRoom
    width: implicitWidth
    height: implicitHeight

    // The card loads when it comes on screen; leaving cancels that load.
    Component.onCompleted: if (visible) viewModel.appeared()
    Component.onDestruction: viewModel.disappeared()
    onVisibleChanged: visible ? viewModel.appeared() : viewModel.disappeared()

    Row {
        id: row
        y: (root.height - root.shadowRoom - height) / 2
        width: root.width
        spacing: 11

        // The date tile: a purple-to-pink rounded square with its soft purple shadow.
        Item {
            id: tile
            objectName: "upcomingDateTile"
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter

            // Drawn with items, not painted into a canvas: a hidden panel gives its scene graph
            // back, and a canvas then stays blank until something asks it to paint again; items
            // are drawn anew with the scene graph.
            // The shadow: purple at 0.35, 8 soft, 4 down, as rings that fade outwards.
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    readonly property real spread: (index + 1) * 2
                    x: -spread
                    y: 4 - spread
                    width: tile.width + 2 * spread
                    height: tile.height + 2 * spread
                    radius: 11 + spread
                    color: Theme.withOpacity(Theme.purple, 0.35 / 4)
                }
            }
            // The diagonal gradient, purple at the top-left to pink at the bottom-right: a
            // left-to-right gradient under a top-to-bottom one at half strength, which is the same
            // colour everywhere, with the smooth rounded corners of a rectangle.
            Rectangle {
                objectName: "upcomingDateTileFace"
                anchors.fill: parent
                radius: 11
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.purple }
                    GradientStop { position: 1; color: Theme.pink }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 11
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.withOpacity(Theme.purple, 0.5) }
                    GradientStop { position: 1; color: Theme.withOpacity(Theme.pink, 0.5) }
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 0
                Text {
                    objectName: "upcomingMonth"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.viewModel.monthText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 9
                    font.bold: true
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
                Text {
                    objectName: "upcomingDay"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.viewModel.dayText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 18
                    font.bold: true
                    color: "white"
                }
            }
        }

        Column {
            id: column
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - tile.width - row.spacing
            spacing: 2

            // Not connected: the prompt that opens the connections page.
            Item {
                id: connectButton
                objectName: "upcomingConnectButton"
                visible: root.viewModel.contentKind === "connect"
                width: connectRow.implicitWidth
                height: connectRow.implicitHeight
                // A button to a screen reader and to the keyboard, as it is to the pointer.
                Accessible.role: Accessible.Button
                Accessible.name: root.viewModel.messageText
                activeFocusOnTab: true
                Keys.onSpacePressed: root.viewModel.openConnections()
                Keys.onReturnPressed: root.viewModel.openConnections()
                Keys.onEnterPressed: root.viewModel.openConnections()
                function accessiblePressAction() { root.viewModel.openConnections() }
                Row {
                    id: connectRow
                    spacing: 5
                    Text {
                        objectName: "upcomingConnectText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.viewModel.messageText
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                    Image {
                        objectName: "upcomingConnectChevron"
                        anchors.verticalCenter: parent.verticalCenter
                        source: Theme.symbol("chevron.right", Qt.rgba(1, 1, 1, 0.35))
                        sourceSize: Qt.size(18, 18)
                        width: 9
                        height: 9
                        smooth: true
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.viewModel.openConnections()
                }
                PointerCursorView { anchors.fill: parent }
                FocusRing { cornerRadius: 4 }
            }

            // The first event: its title, then when and where.
            Text {
                objectName: "upcomingEventSummary"
                visible: root.viewModel.contentKind === "event"
                width: parent.width
                text: root.viewModel.eventSummary
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.92)
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Text {
                objectName: "upcomingEventDetail"
                visible: root.viewModel.contentKind === "event"
                width: parent.width
                text: root.viewModel.eventDetail
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.5)
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            // Failed, loading or nothing coming up.
            Text {
                objectName: "upcomingMessage"
                visible: root.viewModel.contentKind !== "connect" && root.viewModel.contentKind !== "event"
                width: parent.width
                text: root.viewModel.messageText
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.45)
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
