import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The saved agent tasks: a two-column grid of cards, newest activity first; a tap reopens a
// task, a card's trash (on hover) removes it, the bar under the grid removes them all.
OltoPanelBackground {
    id: page
    objectName: "panelAgentsContent"
    property CompanionPanelViewModel panel
    property QtObject model
    width: 720
    height: 540
    implicitWidth: 720
    implicitHeight: 540

    Component.onCompleted: page.model.reloadTasks()

    Column {
        anchors.fill: parent

        // Header
        Item {
            width: parent.width
            height: 14 + tabs.height + 6
            Rectangle {
                id: tabs
                // The page switchers: a screen reader hears them as tabs, the current page's selected.
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Pages"
                x: 44
                y: 14
                width: tabRow.implicitWidth + 6
                height: tabRow.implicitHeight + 6
                radius: height / 2
                color: Theme.withOpacity(Theme.white, 0.05)
                Row {
                    id: tabRow
                    x: 3
                    y: 3
                    spacing: 3
                    PanelButton {
                        objectName: "homeTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: false
                        onClicked: page.model.back()
                        PanelTabPill { symbol: "house.fill"; title: "Home"; pageCopy: true }
                    }
                    PanelButton {
                        objectName: "agentsTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: true
                        PanelTabPill { symbol: "sparkles"; title: "Agents"; selected: true; pageCopy: true }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 44
                anchors.verticalCenter: tabs.verticalCenter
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
                    objectName: "agentsCloseButton"
                    Accessible.name: "Close"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: page.panel ? page.panel.postDismissPanel() : undefined
                    PanelCircleIconLabel { symbol: "xmark"; size: 22; fillOpacity: 0.06 }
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
                text: "Tasks Olto has run. Open one to read it again or keep going."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11.5)
            }
        }

        // List area
        Item {
            id: listArea
            width: parent.width
            height: page.height - y
            Column {
                objectName: "agentsEmptyState"
                visible: page.model.isEmpty
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -20
                width: parent.width - 80
                spacing: 8
                PanelSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "sparkles"; size: 28; color: Theme.adaptive(0.42) }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No agent tasks yet."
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
                    text: "Ask Olto to do something on your computer and it'll show up here so you can pick it back up."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.42)
                    font.pointSize: Theme.fontPoints(11.5)
                }
            }

            Flickable {
                id: grid
                objectName: "agentsGrid"
                visible: !page.model.isEmpty
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.duration(0.2); easing.type: Easing.OutQuad } }
                width: parent.width
                height: parent.height - clearBar.height
                contentWidth: width
                contentHeight: cards.height + 10
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                // Inside the body between the flares, which clip the page's edges.
                ScrollBar.vertical: ScrollBar { objectName: "agentsGridScrollBar"; Accessible.name: "Agents"; rightPadding: 30; policy: ScrollBar.AsNeeded }

                Grid {
                    id: cards
                    x: 44
                    y: 2
                    width: grid.width - 88
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 10
                    move: Transition { NumberAnimation { properties: "x,y"; duration: Theme.duration(0.18); easing.type: Easing.OutQuad } }
                    Repeater {
                        id: cardRepeater
                        model: page.model.tasks
                        // A card: at least 132 high, and as tall as the other card of its row.
                        Rectangle {
                            id: card
                            objectName: "taskCard" + index
                            Accessible.role: Accessible.Button
                            Accessible.name: title
                            Accessible.description: summary
                            // On the Tab chain before its Remove button; Return, Enter or Space opens it.
                            activeFocusOnTab: true
                            Keys.onReturnPressed: page.model.openTask(card.taskID)
                            Keys.onEnterPressed: page.model.openTask(card.taskID)
                            Keys.onSpacePressed: page.model.openTask(card.taskID)
                            // The screen reader's one Press (an onPressAction handler would list a second).
                            function accessiblePressAction() { page.model.openTask(card.taskID) }
                            required property int index
                            required property string taskID
                            required property string title
                            required property string summary
                            required property color accentColor
                            required property bool hovered
                            readonly property real contentHeight: Math.max(132, cardColumn.implicitHeight + 28)
                            readonly property Item partner: cardRepeater.count > 0
                                ? cardRepeater.itemAt(index % 2 === 0 ? index + 1 : index - 1) : null
                            width: (cards.width - 10) / 2
                            height: Math.max(contentHeight, partner ? partner.contentHeight : 0)
                            radius: 14
                            color: Theme.withOpacity(accentColor, hovered ? 0.18 : 0.11)
                            border.color: Theme.withOpacity(accentColor, hovered ? 0.36 : 0.22)
                            border.width: 0.5
                            Behavior on color { ColorAnimation { duration: Theme.duration(0.12); easing.type: Easing.InOutQuad } }

                            HoverHandler {
                                onHoveredChanged: page.model.hoverTaskCard(card.taskID, hovered)
                            }
                            TapHandler {
                                onTapped: page.model.openTask(card.taskID)
                            }
                            PointerCursorView { anchors.fill: parent }
                            FocusRing { cornerRadius: card.radius }

                            Column {
                                id: cardColumn
                                x: 14
                                y: 14
                                width: parent.width - 28
                                spacing: 9
                                Item {
                                    width: parent.width
                                    height: 30
                                    Rectangle {
                                        width: 30
                                        height: 30
                                        radius: 9
                                        color: card.accentColor
                                        PanelSymbol { anchors.centerIn: parent; name: "sparkles"; size: 13; color: "white" }
                                    }
                                    PanelButton {
                                        objectName: "removeTask" + card.index
                                        Accessible.name: "Remove " + card.title
                                        anchors.right: parent.right
                                        width: 20
                                        height: 20
                                        // Undrawn rather than hidden, so Tab still reaches it; it shows
                                        // for the keyboard as for the pointer.
                                        activeFocusOnTab: true
                                        opacity: card.hovered || activeFocus ? 1 : 0
                                        Behavior on opacity { NumberAnimation { duration: Theme.duration(0.12) } }
                                        onClicked: page.model.removeTask(card.taskID)
                                        PanelCircleIconLabel { symbol: "trash"; size: 20; fillOpacity: 0.08 }
                                    }
                                }
                                Text {
                                    width: parent.width
                                    text: card.title
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(13)
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    width: parent.width
                                    text: card.summary
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    lineHeightMode: Text.FixedHeight
                                    lineHeight: fontInfo.pixelSize * 1.2 + 1.5
                                    color: Theme.adaptive(0.65)
                                    font.pointSize: Theme.fontPoints(11.5)
                                }
                            }
                        }
                    }
                }
            }

            // The clear bar, under a divider
            Item {
                id: clearBar
                visible: !page.model.isEmpty
                anchors.bottom: parent.bottom
                width: parent.width
                height: visible ? clearLabel.implicitHeight + 22 + 1 : 0
                Rectangle { width: parent.width; height: 1; color: Theme.withOpacity(Theme.white, 0.06) }
                PanelClearAllButton {
                    objectName: "clearAllAgents"
                    anchors.centerIn: parent
                    onClicked: page.model.clearAllTasks()
                    Row {
                        id: clearLabel
                        spacing: 5
                        PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "trash"; size: 10.5; color: Theme.adaptive(0.42) }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Clear all agents"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(0.42)
                            font.pointSize: Theme.fontPoints(11.5)
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
