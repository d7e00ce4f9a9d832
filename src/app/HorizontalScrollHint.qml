import QtQuick
import Olto.App

// Laid over a sideways-scrolling row (anchors.fill on the row's Flickable) to show that it
// scrolls: at an edge with more content beyond it, the row fades into `surfaceColor` and a chevron
// button scrolls that way. At an edge with nothing more the fade and button are gone, so the first
// and last items are never covered.
// Items of `row` (the Flickable's row of chips) are shown whole or not at all: an item reaching
// under a fade is not drawn (bind its opacity to `shows`), so no word is cut and no arrow covers
// an item. An arrow turns a page of whole items; `reveal` scrolls the least that shows an item the
// keyboard reached.
Item {
    id: hint
    required property Flickable flickable
    property Item row: null
    property color surfaceColor: Theme.panelSurface
    property real fadeWidth: 44
    readonly property real maxContentX: Math.max(0, flickable.contentWidth - flickable.width)
    readonly property bool canScrollBack: flickable.contentX > 0.5
    readonly property bool canScrollOn: flickable.contentX < maxContentX - 0.5
    // The part of the content between the fades, in the content's coordinates.
    readonly property real shownLeft: flickable.contentX + (canScrollBack ? fadeWidth : 0)
    readonly property real shownRight: flickable.contentX + flickable.width - (canScrollOn ? fadeWidth : 0)

    // Whether an item of `row` at `x` (in the row) and `width` wide lies wholly between the fades.
    function shows(x, width) {
        const left = (row ? row.x : 0) + x
        return left >= shownLeft - 0.5 && left + width <= shownRight + 0.5
    }
    function scrollTo(contentX) {
        flickable.contentX = Math.max(0, Math.min(maxContentX, contentX))
    }
    // Scrolls the least that shows the item at `x`, `width` wide, of `row` whole.
    function reveal(x, width) {
        const left = (row ? row.x : 0) + x
        if (left < shownLeft)
            scrollTo(left - fadeWidth)
        else if (left + width > shownRight)
            scrollTo(left + width - flickable.width + fadeWidth)
    }
    // Turns a page of whole items: the first item hidden beyond the edge comes to lie at the
    // other edge (or 0.6 of the width, with no `row`).
    function scrollBy(direction) {
        if (!row) {
            scrollTo(flickable.contentX + direction * flickable.width * 0.6)
            return
        }
        const items = row.children
        if (direction > 0) {
            for (let i = 0; i < items.length; ++i) {
                const left = row.x + items[i].x
                if (items[i].visible && items[i].width > 0 && left + items[i].width > shownRight + 0.5) {
                    scrollTo(left - fadeWidth)
                    return
                }
            }
        } else {
            for (let i = items.length - 1; i >= 0; --i) {
                const left = row.x + items[i].x
                if (items[i].visible && items[i].width > 0 && left < shownLeft - 0.5) {
                    scrollTo(left + items[i].width - flickable.width + fadeWidth)
                    return
                }
            }
        }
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
                    onClicked: hint.scrollBy(edge.isBack ? -1 : 1)
                }
            }
        }
    }
}
