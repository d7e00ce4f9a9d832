import QtQuick
import Olto.App

// A close "xmark" (10 semibold, adaptive 0.42) on a circle of the base colour at `fillOpacity`.
Rectangle {
    id: close
    property real size: 22
    property color baseColor: Theme.primary
    property real fillOpacity: 0.08
    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Theme.withOpacity(baseColor, fillOpacity)
    PanelSymbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 10
        color: Theme.adaptive(0.42)
    }
}
