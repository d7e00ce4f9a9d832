import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// What Olto remembers about the user, newest first; a row's trash (on hover) forgets that fact,
// the bar under the list forgets them all.
OltoPanelBackground {
    id: page
    objectName: "panelMemoryContent"
    property CompanionPanelViewModel panel
    property QtObject model
    width: 720
    height: 540
    implicitWidth: 720
    implicitHeight: 540

    Component.onCompleted: page.model.reloadItems()

    Column {
        anchors.fill: parent

        // Header
        Item {
            width: parent.width
            height: 14 + homeButton.height + 6
            Row {
                x: 44
                y: 14
                spacing: 8
                PanelButton {
                    id: homeButton
                    objectName: "memoryHomeButton"
                    // Shows a back arrow and a house, as on the skills page: it leaves this page for Home.
                    Accessible.name: "Back to Home"
                    onClicked: page.model.back()
                    Rectangle {
                        width: backLabel.implicitWidth + 20
                        height: backLabel.implicitHeight + 12
                        radius: height / 2
                        color: Theme.withOpacity(Theme.white, 0.05)
                        BackHomeLabel { id: backLabel; anchors.centerIn: parent; spacing: 5; color: Theme.adaptive(0.42) }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Memory"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(1)
                    font.pointSize: Theme.fontPoints(14)
                    font.weight: Font.DemiBold
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 44
                y: 14 + (homeButton.height - height) / 2
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: countText.implicitWidth + 14
                    height: countText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withOpacity(Theme.white, 0.06)
                    Text {
                        id: countText
                        objectName: "countBadge"
                        anchors.centerIn: parent
                        text: String(page.model.count)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(11)
                        font.weight: Font.DemiBold
                    }
                }
                PanelButton {
                    objectName: "memoryCloseButton"
                    Accessible.name: "Close"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: page.panel ? page.panel.postDismissPanel() : undefined
                    PanelCloseButtonLabel { size: 22; baseColor: Theme.white; fillOpacity: 0.06 }
                }
            }
        }

        // Subtitle
        Item {
            width: parent.width
            height: subtitle.implicitHeight + 10
            Text {
                id: subtitle
                x: 44
                text: "What Olto remembers about you across sessions."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11.5)
            }
        }

        // List area
        Item {
            width: parent.width
            height: page.height - y
            Column {
                objectName: "memoryEmptyState"
                visible: page.model.isEmpty
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -20
                width: parent.width - 80
                spacing: 8
                PanelSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "brain"; size: 28; color: Theme.adaptive(0.42) }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Olto hasn't learned anything about you yet."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.65)
                    font.pointSize: Theme.fontPoints(12.5)
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Tell it about yourself or what you're working on, and it'll remember next time."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.42)
                    font.pointSize: Theme.fontPoints(11.5)
                }
            }

            Flickable {
                id: list
                objectName: "memoryList"
                visible: !page.model.isEmpty
                width: parent.width
                height: parent.height - clearBar.height
                contentWidth: width
                contentHeight: rows.height + 10
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                // Inside the body between the flares, which clip the page's edges.
                ScrollBar.vertical: ScrollBar { objectName: "memoryListScrollBar"; Accessible.name: "Memory"; rightPadding: 30; policy: ScrollBar.AsNeeded }

                Column {
                    id: rows
                    x: 30
                    y: 2
                    width: list.width - 60
                    spacing: 4
                    move: Transition { NumberAnimation { properties: "y"; duration: Theme.duration(0.18); easing.type: Easing.OutQuad } }
                    Repeater {
                        model: page.model.items
                        Rectangle {
                            id: row
                            objectName: "memoryRow" + index
                            required property int index
                            required property string itemID
                            required property string text
                            required property bool hasApp
                            required property string sourceAppName
                            required property string symbol
                            required property bool hovered
                            // The forget button shows for the pointer and for the keyboard alike.
                            readonly property bool showsForget: hovered || forgetButton.activeFocus
                            width: rows.width
                            height: Math.max(texts.implicitHeight, showsForget ? 24 : 0) + 20
                            radius: 12
                            color: hovered ? Theme.withOpacity(Theme.white, 0.05) : "transparent"

                            HoverHandler {
                                onHoveredChanged: page.model.hoverRow(row.itemID, hovered)
                            }

                            PanelSymbol {
                                objectName: "memoryRowSymbol"
                                x: 14
                                y: 11
                                width: 16
                                name: row.symbol
                                size: 12
                                color: Theme.adaptive(0.42)
                            }
                            Column {
                                id: texts
                                x: 14 + 16 + 10
                                y: 10
                                width: row.width - x - 14 - 8 - (row.showsForget ? 24 + 10 : 0)
                                spacing: 4
                                Text {
                                    width: parent.width
                                    text: row.text
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    wrapMode: Text.Wrap
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(13)
                                }
                                Rectangle {
                                    objectName: "appChip"
                                    visible: row.hasApp
                                    width: chipText.implicitWidth + 12
                                    height: chipText.implicitHeight + 4
                                    radius: height / 2
                                    color: Theme.withOpacity(Theme.white, 0.06)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: row.sourceAppName
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        color: Theme.adaptive(0.42)
                                        font.pointSize: Theme.fontPoints(10)
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            PanelButton {
                                id: forgetButton
                                objectName: "forgetItem" + row.index
                                Accessible.name: "Forget " + row.text
                                // Undrawn rather than hidden, so Tab still reaches it.
                                activeFocusOnTab: true
                                opacity: row.showsForget ? 1 : 0
                                x: row.width - 14 - width
                                y: 10
                                width: 24
                                height: 24
                                onClicked: page.model.forgetItem(row.itemID)
                                Rectangle {
                                    width: 24
                                    height: 24
                                    radius: 12
                                    color: Theme.withOpacity(Theme.white, 0.07)
                                    PanelSymbol { anchors.centerIn: parent; name: "trash"; size: 11; color: Theme.adaptive(0.42) }
                                }
                                ToolTip.visible: forgetHover.hovered
                                ToolTip.delay: 0
                                ToolTip.text: "Forget this"
                                HoverHandler { id: forgetHover }
                            }
                        }
                    }
                }
            }

            Item {
                id: clearBar
                visible: !page.model.isEmpty
                anchors.bottom: parent.bottom
                width: parent.width
                height: visible ? clearLabel.implicitHeight + 22 + 1 : 0
                Rectangle { width: parent.width; height: 1; color: Theme.withOpacity(Theme.white, 0.06) }
                PanelClearAllButton {
                    objectName: "clearAllMemory"
                    anchors.centerIn: parent
                    onClicked: page.model.clearAllMemory()
                    PanelIconTextLabel {
                        id: clearLabel
                        spacing: 5
                        textOpacity: 0.42
                        PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "trash"; size: 10.5; color: clearLabel.foreground }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Clear all memory"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: clearLabel.foreground
                            font.pointSize: Theme.fontPoints(11.5)
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
