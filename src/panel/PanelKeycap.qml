import QtQuick
import Olto.App

// A small key cap: the text as given, 10 semibold monospaced, adaptive 0.9, on a white 0.12
// rounded rectangle (radius 5) with a faint rim, padded 6 across and 2 down. Brighter than the
// secondary text around it, so the keys read as keys on the near-black panel.
Rectangle {
    id: keycap
    property alias text: label.text
    width: label.implicitWidth + 12
    height: label.implicitHeight + 4
    radius: 5
    color: Theme.withOpacity(Theme.white, 0.12)
    border.width: 0.5
    border.color: Theme.withOpacity(Theme.white, 0.16)
    Text {
        id: label
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.centerIn: parent
        color: Theme.adaptive(0.9)
        font.family: "monospace"
        font.pointSize: Theme.fontPoints(10)
        font.weight: Font.DemiBold
    }
}
