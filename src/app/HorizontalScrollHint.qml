import QtQuick
import Olto.App

// Laid over a sideways-scrolling row (anchors.fill on the row's Flickable) to show that it
// scrolls: at an edge with more content beyond it, the row fades into `surfaceColor` and a chevron
// button scrolls a page that way. At an edge with nothing more the fade and button are gone, so
// the first and last items are never covered.
Item {
    id: hint
    required property Flickable flickable
    property color surfaceColor: Theme.panelSurface
    property real fadeWidth: 44
    readonly property bool canScrollBack: flickable.contentX > 0.5
    readonly property bool canScrollOn: flickable.contentX < flickable.contentWidth - flickable.width - 0.5

    function scrollBy(delta) {
        flickable.contentX = Math.max(0, Math.min(flickable.contentWidth - flickable.width, flickable.contentX + delta))
    }

    Repeater {
        model: [{ edge: "back", symbol: "chevron.left" }, { edge: "on", symbol: "chevron.right" }]
        Item {
            id: edge
            required property var modelData
            readonly property bool isBack: modelData.edge === "back"
            objectName: isBack ? "scrollHintBack" : "scrollHintOn"
            visible: isBack ? hint.canScrollBack : hint.canScrollOn
            x: isBack ? 0 : hint.width - width
            width: hint.fadeWidth
            height: hint.height
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.withOpacity(hint.surfaceColor, edge.isBack ? 1 : 0) }
                    GradientStop { position: 0.55; color: Theme.withOpacity(hint.surfaceColor, 0.9) }
                    GradientStop { position: 1; color: Theme.withOpacity(hint.surfaceColor, edge.isBack ? 0 : 1) }
                }
            }
            Rectangle {
                objectName: edge.objectName + "Button"
                x: edge.isBack ? 4 : parent.width - width - 4
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 10
                color: Theme.withOpacity(Theme.white, arrowArea.containsMouse ? 0.16 : 0.1)
                Image {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    sourceSize: Qt.size(20, 20)
                    source: Theme.symbol(edge.modelData.symbol, Theme.adaptive(0.8))
                }
                MouseArea {
                    id: arrowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: hint.scrollBy((edge.isBack ? -1 : 1) * hint.flickable.width * 0.6)
                }
            }
        }
    }
}
