import QtQuick
import Olto.App

// The Home button's label of the skills and memory pages: a chevron and a house.
Row {
    id: back
    property color color: Theme.adaptive(0.65)
    spacing: 4
    PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.left"; size: 11; color: back.color }
    PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "house.fill"; size: 11; color: back.color }
}
