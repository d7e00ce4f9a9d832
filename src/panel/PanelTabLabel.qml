import QtQuick
import Olto.App

// A tab's symbol (11 semibold) and title (12.5 semibold) in a row, in `color`.
Row {
    id: label
    property string symbol
    property string title
    property color color: Theme.adaptive(1)
    spacing: 5
    PanelSymbol {
        anchors.verticalCenter: parent.verticalCenter
        name: label.symbol
        size: 11
        color: label.color
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: label.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: label.color
        font.pointSize: Theme.fontPoints(12.5)
        font.weight: Font.DemiBold
    }
}
