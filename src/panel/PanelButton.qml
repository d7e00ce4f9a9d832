import QtQuick
import Olto.App

// A plain panel button: whatever label it holds, the pointing-hand cursor over its whole frame,
// and `clicked` on a left click. Disabled buttons stay visible and take no clicks.
Item {
    id: button
    signal clicked()
    default property alias label: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: enabled ? 1 : 0.5
    activeFocusOnTab: false
    // A screen reader reads the label's texts; a button that shows only a symbol names itself.
    Accessible.role: Accessible.Button
    Accessible.name: labelText(holder)
    Accessible.onPressAction: if (button.enabled) button.clicked()
    // A button on the Tab chain presses as a keyboard user expects.
    Keys.onSpacePressed: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    function labelText(item) {
        let parts = []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible)
                continue
            const own = typeof child.text === "string" ? child.text : ""
            const text = own !== "" ? own : labelText(child)
            if (text !== "")
                parts.push(text)
        }
        return parts.join(" ")
    }

    Item {
        id: holder
        anchors.fill: parent
    }
    MouseArea {
        objectName: button.objectName === "" ? "" : button.objectName + "Area"
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
    PointerCursorView { anchors.fill: parent; visible: button.enabled }
}
