import QtQuick
import Olto.App
import Olto.Panel

// The panel background every layout sits on: the outline filled with the near-black surface,
// the content, and a white glaze fading out over the top half that takes no clicks. QML clips to
// rectangles only, so the content is clipped to the body between the flares; the window's mask
// (made from the same outline) takes the flare corners and the rounded bottom away.
Item {
    id: chrome
    objectName: "oltoPanelBackground"
    property real topFlareRadius: 24
    property real bottomRadius: 36
    property color surfaceColor: Theme.panelSurface
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    readonly property real flare: Math.min(chrome.topFlareRadius, chrome.width / 2, chrome.height / 2)

    NotchPanelShape {
        objectName: "panelShape"
        anchors.fill: parent
        topFlareRadius: chrome.topFlareRadius
        bottomRadius: chrome.bottomRadius
        fillColor: chrome.surfaceColor
    }
    Item {
        id: body
        objectName: "panelBody"
        x: chrome.flare
        width: Math.max(0, chrome.width - 2 * chrome.flare)
        height: chrome.height
        clip: true
        Item {
            id: holder
            x: -body.x
            width: chrome.width
            height: chrome.height
        }
    }
    NotchPanelShape {
        objectName: "panelGlaze"
        anchors.fill: parent
        enabled: false
        topFlareRadius: chrome.topFlareRadius
        bottomRadius: chrome.bottomRadius
        glazeTopOpacity: 0.03
    }
}
