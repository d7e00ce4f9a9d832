import QtQuick

// A button drawn by whoever uses it (a colour and radius here, or a label inside): the
// pointing-hand cursor over its whole frame and `clicked` on a left click. It is on the Tab chain
// with a focus ring, and Space, Return and Enter press it. A click never takes the keyboard.
Rectangle {
    id: button
    signal clicked()
    // Pills, switches and chips that show a choice say which one is chosen to a screen reader.
    property bool isSelectable: false
    property bool isSelected: false
    // The ring follows the button's outline: its radius when it has one, else a capsule.
    property real focusRadius: radius > 0 ? radius : height / 2
    // A button faded out (a row's hover button) is not drawn, so it takes no click: a click on
    // that spot before any hover must not act. The keyboard still reaches it, and a button that
    // has the keyboard is drawn by its row.
    property bool isDrawn: opacity > 0
    // Clicks are taken from the turn of the event loop after the button was drawn: a touch or a
    // synthetic click hovers its row and presses in one delivery, and the row's hover must not
    // draw the button in time to take that very press.
    property bool isArmed: false
    onIsDrawnChanged: {
        if (!isDrawn)
            isArmed = false
        else
            Qt.callLater(arm)
    }
    Component.onCompleted: isArmed = isDrawn
    function arm() {
        isArmed = isDrawn
    }
    color: "transparent"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.selectable: isSelectable
    Accessible.selected: isSelectable && isSelected
    Keys.onSpacePressed: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()

    function press() {
        if (button.enabled)
            button.clicked()
    }
    // The screen reader's one Press (see PressableAccessible, which also reports the button
    // disabled while it is). A handler on `Accessible.onPressAction` would list Press a second
    // time next to the one Qt gives every Button.
    function accessiblePressAction() {
        press()
    }

    MouseArea {
        objectName: button.objectName === "" ? "" : button.objectName + "Area"
        anchors.fill: parent
        enabled: button.enabled && button.isArmed
        onClicked: button.clicked()
    }
    PointerCursorView { anchors.fill: parent; visible: button.enabled && button.isDrawn }
    FocusRing { control: button; cornerRadius: button.focusRadius }
}
