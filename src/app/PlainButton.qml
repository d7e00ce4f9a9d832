import QtQuick
import QtQuick.Controls.Basic

// A button drawn by whoever uses it (a colour and radius here, or a label inside): the
// pointing-hand cursor over its whole frame and `clicked` on a left click. It is on the Tab chain
// with a focus ring, and Space, Return and Enter press it. A click never takes the keyboard.
AbstractButton {
    id: button
    // The face behind the label: transparent unless the user gives it a colour.
    property alias color: face.color
    property alias radius: face.radius
    property alias border: face.border
    // What a screen reader takes it for (a radio button, say, when it is one choice of several).
    property int accessibleRole: Accessible.Button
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
    focusPolicy: Qt.TabFocus
    // The pointer's cursor comes from PointerCursorView; hover stays with the rows around.
    hoverEnabled: false
    background: Rectangle {
        id: face
        color: "transparent"
    }
    Accessible.selectable: isSelectable
    Accessible.selected: isSelectable && isSelected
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

    // Takes, and drops, a press that comes before the button is armed.
    MouseArea {
        anchors.fill: parent
        enabled: !button.isArmed
    }
    PointerCursorView { anchors.fill: parent; visible: button.enabled && button.isDrawn }
    FocusRing { control: button; cornerRadius: button.focusRadius }
}
