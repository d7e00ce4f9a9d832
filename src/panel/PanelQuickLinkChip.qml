import QtQuick
import Olto.App
import Olto.Panel

// A footer link of the wide home: a symbol (12 semibold) and its title (12 medium), both
// adaptive 0.65, on one line.
Row {
    id: chip
    property string symbol
    property string title
    spacing: 6
    PanelSymbol {
        anchors.verticalCenter: parent.verticalCenter
        name: chip.symbol
        size: 12
        color: Theme.adaptive(0.65)
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: chip.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.adaptive(0.65)
        font.pointSize: Theme.fontPoints(12)
        font.weight: Font.Medium
        maximumLineCount: 1
    }
}
