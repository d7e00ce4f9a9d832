import QtQuick
import Olto.App

// A plain panel button: whatever label it holds over the plain button's behaviour. Disabled
// buttons stay visible, dimmed, and take no clicks.
PlainButton {
    id: button
    default property alias label: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: enabled ? 1 : 0.5
    // The focus ring follows the label's outline: its corner radius when it is a rounded shape.
    focusRadius: {
        const shape = holder.children.length > 0 ? holder.children[0] : null
        return shape && typeof shape.radius === "number" && shape.radius > 0 ? shape.radius : height / 2
    }
    // The label's texts, which a screen reader reads; a button that shows only a symbol names itself.
    readonly property string shownText: labelText(holder)
    Accessible.name: shownText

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
}
