import QtQuick
import Olto.App

// A symbol by its name, drawn `size` points tall in `color`; `skill` names fall back to the wand.
Image {
    id: symbol
    property string name
    property real size: 11
    property color color: Theme.adaptive(0.42)
    property bool skill: false
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: name === "" ? "" : (skill ? Theme.skillSymbol(name, color) : Theme.symbol(name, color))
}
