import QtQuick
import Olto.App

// The close "xmark" of the skills and running-task headers: 12 semibold, adaptive 0.42, with
// the whole 22 × 22 square as its hit area and no fill.
Item {
    implicitWidth: 22
    implicitHeight: 22
    PanelSymbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 12
        color: Theme.adaptive(0.42)
    }
}
