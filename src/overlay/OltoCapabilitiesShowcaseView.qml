import QtQuick
import Olto.App
import Olto.Overlay

// The capabilities showcase: a dark card headed "Here's what I can do" listing six capability
// cards, one of which may be singled out (enlarged and tinted, the others dimmed), centred in its
// 480 × 560 panel. Everything it shows comes from `state`.
Item {
    id: root
    objectName: "oltoCapabilitiesShowcaseView"

    required property OltoCapabilitiesShowcaseState state
    readonly property color accent: root.state.accent

    implicitWidth: 480
    implicitHeight: 560
    width: implicitWidth
    height: implicitHeight

    // The card's own shadow: black at 0.45, 28 soft, 12 down.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            x: card.x - index * 3
            y: card.y + 12 - index * 3 + 2
            width: card.width + index * 6
            height: card.height + index * 6
            radius: 22 + index * 3
            color: Qt.rgba(0, 0, 0, 0.45 / 6)
            opacity: root.state.cardOpacity
            scale: root.state.cardScale
        }
    }

    Item {
        id: card
        objectName: "card"
        width: 440
        height: content.implicitHeight + 44
        anchors.centerIn: parent
        opacity: root.state.cardOpacity
        scale: root.state.cardScale

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Qt.rgba(8 / 255, 10 / 255, 15 / 255, 1)
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.withOpacity(root.accent, 0.16) }
                GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.03) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "transparent"
            border.width: 1
            border.color: Theme.withOpacity(root.accent, 0.5)
        }

        Column {
            id: content
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 16

            Row {
                objectName: "showcaseHeader"
                spacing: 12

                Item {
                    objectName: "headerTile"
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: -2
                        radius: 12
                        color: Theme.withOpacity(root.accent, 0.25)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        gradient: Gradient {
                            GradientStop { position: 0; color: root.accent }
                            GradientStop { position: 1; color: Theme.withOpacity(root.accent, 0.7) }
                        }
                    }
                    Image {
                        objectName: "headerIcon"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        sourceSize: Qt.size(44, 44)
                        fillMode: Image.PreserveAspectFit
                        source: "qrc:/olto/icons/OltoMenuBarIcon.svg"
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: "Here's what I can do"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: "white"
                        font.pointSize: Theme.fontPoints(17)
                        font.bold: true
                    }
                    Text {
                        text: "Hold Ctrl+Alt and just ask me anything"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.withOpacity("white", 0.6)
                        font.pointSize: Theme.fontPoints(12)
                    }
                }
            }

            Column {
                objectName: "capabilityList"
                // A screen reader hears the cards as a list: each by its title, its blurb as the
                // description, and the one singled out as selected.
                Accessible.role: Accessible.List
                Accessible.name: "Here's what I can do"
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.state.cards
                    Item {
                        id: item
                        required property var modelData
                        objectName: "capabilityCard" + modelData.index
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title
                        Accessible.description: modelData.blurb
                        Accessible.selectable: true
                        Accessible.selected: modelData.isHighlighted
                        width: parent.width
                        height: 34 + 18
                        scale: modelData.cardScale
                        opacity: modelData.cardOpacity
                        z: modelData.highlight > 0 ? 1 : 0
                        readonly property real highlight: Math.min(1, Math.max(0, modelData.highlight))

                        // The glow of the highlighted card: the cursor colour at 0.35, 10 soft.
                        Repeater {
                            model: 4
                            Rectangle {
                                required property int index
                                x: -(index + 1) * 2.5
                                y: -(index + 1) * 2.5
                                width: item.width + (index + 1) * 5
                                height: item.height + (index + 1) * 5
                                radius: 13 + (index + 1) * 2.5
                                color: Theme.withOpacity(root.accent, 0.35 / 5)
                                opacity: item.highlight
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 13
                            color: Qt.rgba(8 / 255, 10 / 255, 15 / 255, 1)
                            opacity: item.highlight
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 13
                            color: Theme.withOpacity("white", 0.03)
                            opacity: 1 - item.highlight
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 13
                            color: Theme.withOpacity(root.accent, 0.14)
                            border.width: 1
                            border.color: Theme.withOpacity(root.accent, 0.6)
                            opacity: item.highlight
                        }

                        Item {
                            objectName: "itemTile"
                            x: 12
                            width: 34
                            height: 34
                            anchors.verticalCenter: parent.verticalCenter
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: Theme.withOpacity("white", 0.08)
                                opacity: 1 - item.highlight
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                opacity: item.highlight
                                gradient: Gradient {
                                    GradientStop { position: 0; color: root.accent }
                                    GradientStop { position: 1; color: Theme.withOpacity(root.accent, 0.7) }
                                }
                            }
                            Image {
                                anchors.centerIn: parent
                                width: 17
                                height: 17
                                sourceSize: Qt.size(17, 17)
                                source: Theme.symbol(item.modelData.icon, item.modelData.isHighlighted ? "white" : root.accent)
                            }
                        }
                        Column {
                            x: 12 + 34 + 13
                            width: parent.width - x - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                width: parent.width
                                text: item.modelData.title
                                color: "white"
                                font.pointSize: Theme.fontPoints(13.5)
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: item.modelData.blurb
                                color: Theme.withOpacity("white", 0.6)
                                font.pointSize: Theme.fontPoints(11.5)
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
