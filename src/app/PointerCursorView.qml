import QtQuick

// Laid over a clickable element (anchors.fill: parent) to show the pointing-hand cursor over its
// whole frame. It takes no part in input: it accepts no button, so clicks and drags reach the
// element below, and with no wheel handler the wheel passes through too. Hover is on only because
// the window chooses cursors while it delivers hover.
MouseArea {
    acceptedButtons: Qt.NoButton
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
}
