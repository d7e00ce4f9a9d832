import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The scrolling frame around a multi-line form field (a FormTextArea inside). A screen reader
// hears the frame and its scroll bar by the field's name, as the field itself. Built on the
// template rather than the style's ScrollView: the style makes two scroll bars of its own, which
// stay in the accessibility tree without a name even when replaced. The field's lines wrap, so
// there is never anything to scroll sideways and no sideways bar.
T.ScrollView {
    id: scroller
    required property string fieldName
    Accessible.name: fieldName

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    // Placed as the style places its own.
    ScrollBar.vertical: ScrollBar {
        parent: scroller
        x: scroller.mirrored ? 0 : scroller.width - width
        y: scroller.topPadding
        height: scroller.availableHeight
        Accessible.name: scroller.fieldName
    }
}
