import QtQuick
import Olto.App

// The keyboard's mark on a control: a thin sky line just outside the control's frame while it
// has the keyboard. Laid as a child of the control (or of an item filling it). Clicks never give
// a panel control the keyboard, so the ring shows only to someone who tabbed there.
// `cornerRadius` follows the control's own shape (a capsule by default).
Rectangle {
    property Item control: parent
    property real cornerRadius: control ? control.height / 2 : 0
    readonly property real gap: 2
    x: -gap
    y: -gap
    width: control ? control.width + 2 * gap : 0
    height: control ? control.height + 2 * gap : 0
    radius: cornerRadius > 0 ? cornerRadius + gap : 0
    color: "transparent"
    border.width: 1.5
    border.color: Theme.sky
    visible: control !== null && control.activeFocus
    antialiasing: true

    // A control the keyboard reaches below or above the visible part of a scrolling page is
    // scrolled into view, with a little room around its ring.
    onVisibleChanged: if (visible) revealInScroller()
    function revealInScroller() {
        for (let scroller = control.parent; scroller; scroller = scroller.parent) {
            if (scroller.flickableDirection === undefined || scroller.contentItem === undefined)
                continue
            const top = control.mapToItem(scroller.contentItem, 0, 0).y - 8
            const bottom = top + control.height + 16
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height))
            return
        }
    }
}
