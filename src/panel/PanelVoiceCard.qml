import QtQuick
import Olto.App
import Olto.Panel

// Tap to talk: the badge (listening, thinking or ready), the title and the chord's key caps; the
// whole row is one button, disabled while the companion thinks or answers.
PanelButton {
    id: card
    objectName: "voiceCard"
    Accessible.name: card.model ? card.model.title : ""
    // The chord its key caps show, which a screen reader reads with the name.
    Accessible.description: card.model ? [card.model.controlKeycap, card.model.keyJoiner, card.model.optionKeycap].join(" ") : ""
    property PanelVoiceCardViewModel model
    enabled: card.model ? card.model.isEnabled : false
    height: row.height
    onClicked: card.model.tap()

    Row {
        id: row
        width: card.width
        spacing: 12
        Item {
            objectName: "voiceCardBadge"
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: card.model ? card.model.badgeFill : "transparent"
            }
            PanelSymbol {
                objectName: "voiceCardSymbol"
                anchors.centerIn: parent
                name: card.model ? card.model.symbol : ""
                size: 15
                color: card.model ? card.model.symbolColor : Theme.adaptive(1)
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "voiceCardTitle"
                text: card.model ? card.model.title : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(16)
                font.weight: Font.DemiBold
            }
            Row {
                spacing: 4
                PanelKeycap { anchors.verticalCenter: parent.verticalCenter; text: card.model ? card.model.controlKeycap : "" }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.model ? card.model.keyJoiner : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.42)
                    font.pointSize: Theme.fontPoints(10)
                }
                PanelKeycap { anchors.verticalCenter: parent.verticalCenter; text: card.model ? card.model.optionKeycap : "" }
            }
        }
    }
}
