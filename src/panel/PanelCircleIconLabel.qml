import QtQuick
import Olto.App

// A symbol (10 semibold, adaptive 0.42) on a faint white circle of `size`.
Rectangle {
    id: circle
    property string symbol
    property real size: 22
    property real fillOpacity: 0.06
    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Theme.withOpacity(Theme.white, fillOpacity)
    PanelSymbol {
        anchors.centerIn: parent
        name: circle.symbol
        size: 10
        color: Theme.adaptive(0.42)
    }
}
