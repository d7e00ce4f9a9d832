import QtQuick
import Olto.Knowledge

// The upcoming-events card on the panel's dark surface, as the home page shows it, for pictures.
Rectangle {
    required property OltoUpcomingEventsCardViewModel viewModel
    width: 340
    height: card.height + 24
    color: Qt.rgba(18 / 255, 18 / 255, 20 / 255, 1)
    OltoUpcomingEventsCard {
        id: card
        x: 14
        y: 12
        width: parent.width - 28
        viewModel: parent.viewModel
    }
}
