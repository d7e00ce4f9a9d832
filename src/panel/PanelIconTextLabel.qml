import QtQuick
import Olto.App

// An icon and a text in a row, both in the adaptive colour at `textOpacity`: children that
// draw text or symbols read `foreground`.
Row {
    id: row
    property real textOpacity: 0.65
    readonly property color foreground: Theme.adaptive(textOpacity)
    spacing: 6
}
