import QtQuick
import QtQuick.Controls.Basic

// A multi-line field of a form. Tab and Shift+Tab leave it for the next or previous control, as
// in every other field, so the form's buttons stay reachable from the keyboard; Ctrl+Tab types a
// tab character.
TextArea {
    id: area
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
            return
        event.accepted = true
        if (event.modifiers & Qt.ControlModifier) {
            area.insert(area.cursorPosition, "\t")
            return
        }
        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
        const next = area.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
