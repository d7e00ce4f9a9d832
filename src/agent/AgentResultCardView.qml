import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Olto.App
import Olto.Agent

// One result card: the expanded card (title, "Done" badge, close button, the summary, Copy and
// the follow-up button) or the collapsed bubble (the product mark glowing in the task's accent,
// bobbing gently). Both stay pinned to the top-right corner while the window resizes. Everything
// shown comes from `model`; the actions go to `actions` (its followUp, done and expand), which is
// null once its owner is gone.
Item {
    id: root
    objectName: "agentResultCardView"

    required property AgentResultCardModel model

    required property QtObject actions

    readonly property color accent: model.accentColor
    // 1 expanded, 0 collapsed, sprung between the two.
    property real expansion: model.isExpanded ? 1 : 0
    Behavior on expansion {
        // A spring of response 0.3 s and damping fraction 0.92 (the animation steps once a frame).
        SpringAnimation { spring: 7; damping: 0.62; epsilon: 0.001 }
    }

    implicitWidth: model.isExpanded ? 340 : 88
    implicitHeight: model.isExpanded ? 232 : 88
    width: implicitWidth
    height: implicitHeight

    // A symbol image at a point size, tinted.
    component Symbol: Image {
        property string name
        property color tint: "white"
        property real size: 12
        source: Theme.symbol(name, tint)
        width: size
        height: size
        sourceSize: Qt.size(size * 2, size * 2)
        fillMode: Image.PreserveAspectFit
    }

    Item {
        id: frame
        anchors.top: parent.top
        anchors.right: parent.right
        width: root.model.isExpanded ? 340 : 88
        height: root.model.isExpanded ? 232 : 88

        // The expanded card.
        Item {
            id: card
            objectName: "expandedCard"
            anchors.top: parent.top
            anchors.right: parent.right
            width: 340
            height: 232
            opacity: root.expansion
            scale: 0.9 + 0.1 * root.expansion
            transformOrigin: Item.TopRight
            visible: opacity > 0.001
            enabled: root.model.isExpanded

            Rectangle {
                id: cardShape
                anchors.fill: parent
                radius: 18
                color: Qt.rgba(8 / 255, 10 / 255, 15 / 255, 1)
            }
            LinearGradient {
                anchors.fill: parent
                source: cardShape
                start: Qt.point(0, height)
                end: Qt.point(width, 0)
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.withOpacity(root.accent, 0.22) }
                    GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.05) }
                    GradientStop { position: 1; color: "transparent" }
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: "cardTitle"
                        Layout.fillWidth: true
                        text: root.model.title
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: "white"
                        font.pointSize: Theme.fontPoints(14)
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Item { Layout.preferredWidth: 6 }
                    Rectangle {
                        objectName: "doneBadge"
                        implicitWidth: badgeText.implicitWidth + 16
                        implicitHeight: badgeText.implicitHeight + 6
                        radius: height / 2
                        color: Theme.withOpacity(root.accent, 0.16)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: "Done"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: root.accent
                            font.pointSize: Theme.fontPoints(11)
                            font.weight: Font.DemiBold
                        }
                    }
                    PlainButton {
                        objectName: "closeButton"
                        Accessible.name: "Close"
                        onClicked: if (root.actions) root.actions.done()
                        implicitWidth: 22
                        implicitHeight: 22
                        radius: 11
                        color: Theme.withOpacity("white", 0.1)
                        Symbol {
                            anchors.centerIn: parent
                            name: "xmark"
                            tint: Theme.withOpacity("white", 0.55)
                            size: 10
                        }
                    }
                }

                // Named for a screen reader, it and its scroll bar; the summary wraps, so there
                // is nothing to scroll sideways.
                FormTextScroller {
                    id: summaryScroll
                    objectName: "summaryScroll"
                    fieldName: "Result"
                    contentWidth: availableWidth
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    ScrollBar.vertical.policy: ScrollBar.AsNeeded

                    TextEdit {
                        objectName: "cardSummary"
                        width: summaryScroll.availableWidth
                        text: root.model.summary
                        textFormat: TextEdit.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.withOpacity("white", 0.82)
                        selectionColor: Theme.withOpacity(root.accent, 0.5)
                        font.pointSize: Theme.fontPoints(13)
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                    }
                }

                PlainButton {
                    objectName: "copyButton"
                    Accessible.name: "Copy"
                    onClicked: root.model.copySummary()
                    implicitWidth: copyRow.implicitWidth + 24
                    implicitHeight: copyRow.implicitHeight + 14
                    radius: height / 2
                    color: Theme.withOpacity("white", 0.1)
                    Row {
                        id: copyRow
                        anchors.centerIn: parent
                        spacing: 6
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "doc.on.doc"
                            tint: Theme.withOpacity("white", 0.85)
                            size: 12
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Copy"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.withOpacity("white", 0.85)
                            font.pointSize: Theme.fontPoints(12)
                            font.weight: Font.Medium
                        }
                    }
                }

                PlainButton {
                    objectName: "followUpButton"
                    Accessible.name: root.model.followUpText
                    onClicked: if (root.actions) root.actions.followUp()
                    Layout.fillWidth: true
                    implicitHeight: followUpRow.implicitHeight + 24
                    radius: height / 2
                    color: "white"
                    Row {
                        id: followUpRow
                        anchors.centerIn: parent
                        spacing: 10
                        Symbol {
                            objectName: "followUpSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: root.model.followUpSymbol
                            tint: root.model.followUpSymbolColor
                            size: 14
                        }
                        Text {
                            objectName: "followUpText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.followUpText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: "black"
                            font.pointSize: Theme.fontPoints(14)
                            font.weight: Font.DemiBold
                        }
                        Symbol {
                            objectName: "keyboardSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.model.showsKeyboardSymbol
                            name: "keyboard"
                            tint: Theme.withOpacity("black", 0.55)
                            size: 13
                        }
                    }
                }
            }

            Rectangle {
                id: cardBorder
                anchors.fill: parent
                radius: 18
                color: "transparent"
                border.width: 1
                border.color: "white"
                visible: false
            }
            LinearGradient {
                anchors.fill: parent
                source: cardBorder
                start: Qt.point(width, 0)
                end: Qt.point(0, height)
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.withOpacity("white", 0.55) }
                    GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.7) }
                    GradientStop { position: 1; color: Theme.withOpacity("white", 0.22) }
                }
            }
        }

        // The collapsed bubble.
        Item {
            id: bubble
            objectName: "collapsedBubble"
            Accessible.role: Accessible.Button
            Accessible.name: root.model.title
            Accessible.description: "Show the result"
            // The screen reader's one Press (an onPressAction handler would list a second).
            function accessiblePressAction() { if (root.actions) root.actions.expand() }
            anchors.top: parent.top
            anchors.right: parent.right
            width: 88
            height: 88
            opacity: 1 - root.expansion
            scale: 1 - 0.1 * root.expansion
            transformOrigin: Item.TopRight
            visible: opacity > 0.001

            Item {
                id: bobbing
                objectName: "bubbleBobbing"
                anchors.fill: parent
                // Moved by the model in fine steps, only while the bubble is shown: a frame
                // is drawn when it has moved, never for nothing.
                transform: Translate { y: root.model.bobOffset }

            Item {
                id: bubbleLayer
                anchors.fill: parent
                // The tile and its glows drawn once into a texture below the moving item: a
                // frame only moves it.
                layer.enabled: true
                layer.smooth: true

                Item {
                    id: tileArea
                    anchors.fill: parent
                    visible: false

                    Item {
                        id: tile
                        anchors.centerIn: parent
                        width: 44
                        height: 44

                        Rectangle {
                            id: tileShape
                            anchors.fill: parent
                            radius: 15
                            color: Qt.rgba(7 / 255, 9 / 255, 14 / 255, 1)
                        }
                        LinearGradient {
                            anchors.fill: parent
                            source: tileShape
                            start: Qt.point(0, height)
                            end: Qt.point(width, 0)
                            gradient: Gradient {
                                GradientStop { position: 0; color: Theme.withOpacity(root.accent, 0.45) }
                                GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.1) }
                                GradientStop { position: 1; color: "transparent" }
                            }
                        }

                        Item {
                            id: markArea
                            anchors.fill: parent
                            visible: false
                            Image {
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                sourceSize: Qt.size(48, 48)
                                fillMode: Image.PreserveAspectFit
                                source: "qrc:/olto/icons/OltoMenuBarIcon.svg"
                            }
                        }
                        ColorOverlay {
                            id: tintedMark
                            anchors.fill: parent
                            source: markArea
                            color: root.accent
                            visible: false
                        }
                        DropShadow {
                            id: markGlowInner
                            anchors.fill: parent
                            source: tintedMark
                            radius: 7
                            samples: 15
                            color: Theme.withOpacity(root.accent, 0.9)
                            visible: false
                        }
                        DropShadow {
                            anchors.fill: parent
                            source: markGlowInner
                            radius: 12
                            samples: 25
                            color: Theme.withOpacity(root.accent, 0.5)
                        }

                        Rectangle {
                            id: tileBorder
                            anchors.fill: parent
                            radius: 15
                            color: "transparent"
                            border.width: 1.2
                            border.color: "white"
                            visible: false
                        }
                        LinearGradient {
                            anchors.fill: parent
                            source: tileBorder
                            start: Qt.point(width, 0)
                            end: Qt.point(0, height)
                            gradient: Gradient {
                                GradientStop { position: 0; color: Theme.withOpacity("white", 0.85) }
                                GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.9) }
                                GradientStop { position: 1; color: Theme.withOpacity("white", 0.45) }
                            }
                        }
                    }
                }
                DropShadow {
                    id: tileGlowInner
                    anchors.fill: parent
                    source: tileArea
                    radius: 8
                    samples: 17
                    color: Theme.withOpacity(root.accent, 0.6)
                    visible: false
                }
                DropShadow {
                    anchors.fill: parent
                    source: tileGlowInner
                    radius: 16
                    samples: 33
                    color: Theme.withOpacity(root.accent, 0.32)
                }
            }
            }

            // The whole window, not only the tile, reacts.
            MouseArea {
                objectName: "bubbleHitArea"
                anchors.fill: parent
                enabled: !root.model.isExpanded
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onEntered: if (root.actions) root.actions.expand()
                onClicked: if (root.actions) root.actions.expand()
            }
        }
    }
}
