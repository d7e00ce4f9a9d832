import QtQuick
import Olto.App

// A green dot and a short status text ("Connected", "Your key is set").
Row {
    id: status
    property string text
    property real fontSize: 11
    spacing: 6
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 6; height: 6; radius: 3
        color: Theme.green
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: status.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.adaptive(0.65)
        font.pointSize: Theme.fontPoints(status.fontSize)
    }
}
