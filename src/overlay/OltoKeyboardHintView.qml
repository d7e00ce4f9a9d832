import QtQuick
import Olto.App
import Olto.Overlay

// The keyboard hint: a dark card with a header, a small keyboard whose named keys light up in the
// cursor colour, and a caption line, centred in its 492 × 340 panel. Everything it shows comes
// from `state`.
Item {
    id: root
    objectName: "oltoKeyboardHintView"

    required property OltoKeyboardHintState state
    readonly property real unit: 25
    readonly property real keySpacing: 3.5
    readonly property color accent: root.state.accent

    implicitWidth: 492
    implicitHeight: 340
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
        width: 452
        height: content.implicitHeight + 44
        anchors.centerIn: parent
        opacity: root.state.cardOpacity
        scale: root.state.cardScale

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Qt.rgba(8 / 255, 10 / 255, 15 / 255, 1)
        }
        // Bottom-leading to top-trailing: the cursor colour at 0.14, at 0.03, then clear.
        Rectangle {
            anchors.fill: parent
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.withOpacity(root.accent, 0.14) }
                GradientStop { position: 0.5; color: Theme.withOpacity(root.accent, 0.03) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "transparent"
            border.width: 1
            border.color: Theme.withOpacity(root.accent, 0.45)
        }

        Column {
            id: content
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 16

            Row {
                objectName: "keyboardHeader"
                spacing: 10
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    sourceSize: Qt.size(20, 20)
                    source: Theme.symbol("keyboard", root.accent)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Olto's keys"
                    color: "white"
                    font.pointSize: Theme.fontPoints(16)
                    font.bold: true
                }
            }

            // The keyboard is wider than the space inside the card's padding: it stays centred
            // and reaches into the padding on both sides.
            Item {
                width: parent.width
                height: keyboard.height
                Rectangle {
                    id: keyboard
                    objectName: "keyboard"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: rows.implicitWidth + 20
                    height: rows.implicitHeight + 20
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.35)

                    Column {
                        id: rows
                        x: 10
                        y: 10
                        spacing: root.keySpacing
                        Repeater {
                            model: root.state.rowCount
                            Row {
                                required property int index
                                objectName: "keyRow" + index
                                spacing: root.keySpacing
                                Repeater {
                                    model: root.state.keysOfRow(index)
                                    Item {
                                        id: keyCap
                                        required property var modelData
                                        objectName: modelData.keyID !== "" ? "key_" + modelData.keyID : "blankKey"
                                        width: modelData.keyWidth
                                        height: modelData.keyHeight
                                        scale: modelData.keyScale
                                        z: modelData.lit > 0 ? 1 : 0

                                        // The glow of a lit key: the cursor colour at 0.7, 8 soft.
                                        Repeater {
                                            model: 4
                                            Rectangle {
                                                required property int index
                                                x: -(index + 1) * 2
                                                y: -(index + 1) * 2
                                                width: keyCap.width + (index + 1) * 4
                                                height: keyCap.height + (index + 1) * 4
                                                radius: 5 + (index + 1) * 2
                                                color: Theme.withOpacity(root.accent, 0.7 / 5)
                                                opacity: Math.max(0, keyCap.modelData.lit)
                                            }
                                        }
                                        Rectangle {
                                            anchors.fill: parent
                                            radius: 5
                                            color: Theme.withOpacity("white", 0.055)
                                        }
                                        Rectangle {
                                            objectName: "litFill"
                                            anchors.fill: parent
                                            radius: 5
                                            opacity: Math.min(1, Math.max(0, keyCap.modelData.lit))
                                            gradient: Gradient {
                                                GradientStop { position: 0; color: root.accent }
                                                GradientStop { position: 1; color: Theme.withOpacity(root.accent, 0.72) }
                                            }
                                        }
                                        Text {
                                            visible: keyCap.modelData.hasSymbol
                                            anchors.centerIn: parent
                                            text: keyCap.modelData.symbol
                                            color: keyCap.modelData.isLit ? "white" : Theme.withOpacity("white", 0.28)
                                            font.pointSize: Theme.fontPoints(11)
                                            font.weight: Font.DemiBold
                                        }
                                        Rectangle {
                                            anchors.fill: parent
                                            radius: 5
                                            color: "transparent"
                                            border.width: keyCap.modelData.isLit ? 1 : 0.5
                                            border.color: Theme.withOpacity("white", keyCap.modelData.isLit ? 0.55 : 0.06)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The new caption fades in over the old one.
            Item {
                objectName: "captionLine"
                width: parent.width
                height: caption.implicitHeight
                Text {
                    width: parent.width
                    text: root.state.previousCaptionLine
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: Theme.withOpacity("white", 0.85)
                    font.pointSize: Theme.fontPoints(13.5)
                    font.weight: Font.Medium
                    opacity: 1 - root.state.captionFade
                }
                Text {
                    id: caption
                    objectName: "caption"
                    width: parent.width
                    text: root.state.captionLine
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: Theme.withOpacity("white", 0.85)
                    font.pointSize: Theme.fontPoints(13.5)
                    font.weight: Font.Medium
                    opacity: root.state.captionFade
                }
            }
        }
    }
}
