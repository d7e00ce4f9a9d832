import QtQuick
import Olto.App

// The tab pill of the page headers (a label: wrap it in a PanelButton). The root's copy fills
// the selected capsule with the primary colour at 0.1; the pages' copies (`pageCopy`) with white.
Rectangle {
    id: pill
    property string symbol
    property string title
    property bool selected: false
    property bool pageCopy: false
    readonly property color fillColor: selected ? Theme.withOpacity(pageCopy ? Theme.white : Theme.primary, 0.1)
                                                : "transparent"
    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12
    radius: height / 2
    color: fillColor
    PanelTabLabel {
        id: label
        anchors.centerIn: parent
        symbol: pill.symbol
        title: pill.title
        color: Theme.adaptive(pill.selected ? 1 : 0.42)
    }
}
