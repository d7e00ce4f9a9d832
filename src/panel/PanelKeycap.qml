import QtQuick
import Olto.App

// A small key cap: the text as given, 10 semibold monospaced, adaptive 0.65, on a white 0.07
// rounded rectangle (radius 5), padded 6 across and 2 down.
Rectangle {
    id: keycap
    objectName: "keycap"
    property alias text: label.text
    width: label.implicitWidth + 12
    height: label.implicitHeight + 4
    radius: 5
    color: Theme.withOpacity(Theme.white, 0.07)
    Text {
        id: label
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.centerIn: parent
        color: Theme.adaptive(0.65)
        font.family: "monospace"
        font.pointSize: Theme.fontPoints(10)
        font.weight: Font.DemiBold
    }
}
