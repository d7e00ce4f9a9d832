import QtQuick
import Olto.App

// A small secondary action's label ("Remove", "Disconnect") on a faint capsule.
Rectangle {
    id: capsule
    property string title
    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 14
    radius: height / 2
    color: Theme.withOpacity(Theme.white, 0.08)
    Text {
        id: label
        anchors.centerIn: parent
        text: capsule.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.adaptive(0.65)
        font.pointSize: Theme.fontPoints(12)
        font.weight: Font.DemiBold
    }
}
