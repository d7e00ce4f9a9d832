import QtQuick
import Olto.App

// The keyboard's mark on a control: a thin sky line just outside the control's frame while it
// has the keyboard. Laid as a child of the control (or of an item filling it). A button or a
// combo box shows it when the keyboard brought it there (Qt Quick Controls' `visualFocus`: Tab,
// not a click); a field that takes typing shows it whenever it has the keyboard, as its text
// cursor does. `cornerRadius` follows the control's own shape (a capsule by default).
Rectangle {
    property Item control: parent
    // The item whose keyboard focus the ring shows, when it is not the one it surrounds (a text
    // area inside its box).
    property Item focusItem: control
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
    visible: focusItem !== null
             && (focusItem.visualFocus !== undefined ? focusItem.visualFocus : focusItem.activeFocus)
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
