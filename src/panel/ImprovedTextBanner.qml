import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The improved-text banner, 460 wide on the panel background: the header, the text in a
// scrolling, selectable block (plain text, never markup), and the paste hint. It grows with its
// text until the panel reaches the screen's height (`maximumHeight`); then only the text scrolls
// and the header and the hint stay in place.
OltoPanelBackground {
    id: banner
    objectName: "improvedTextBanner"
    property ImprovedTextBannerViewModel model
    // The height the panel can give the banner (the window stops at the screen's edge).
    property real maximumHeight: Infinity
    // The side padding, measured from the body between the flares.
    readonly property real sideInset: banner.topFlareRadius + 16
    readonly property real fixedHeight: header.height + hint.height + 2
    width: 460
    implicitWidth: 460
    implicitHeight: fixedHeight + textBlock.implicitHeight
    height: Math.min(implicitHeight, maximumHeight)

    Item {
        id: header
        objectName: "improvedTextHeader"
        width: banner.width
        height: 20 + 28
        Row {
            id: title
            x: banner.sideInset
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PanelSymbol {
                objectName: "improvedTextCheckmark"
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                size: 12
                color: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: banner.model ? banner.model.title : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(14)
                font.weight: Font.DemiBold
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: banner.sideInset
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                objectName: "improvedTextShortcut"
                anchors.verticalCenter: parent.verticalCenter
                text: banner.model ? banner.model.pasteShortcut : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11)
                font.weight: Font.Medium
            }
            PanelButton {
                objectName: "improvedTextCloseButton"
                Accessible.name: "Close"
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                onClicked: if (banner.model) banner.model.dismissImprovedText()
                PanelCloseButtonLabel { size: 20 }
            }
        }
    }
    Rectangle {
        objectName: "improvedTextTopDivider"
        anchors.top: header.bottom
        x: banner.sideInset
        width: banner.width - 2 * banner.sideInset
        height: 1
        color: Theme.separator
    }
    // Named for a screen reader, it and its scroll bar.
    FormTextScroller {
        id: scroller
        objectName: "improvedTextScroller"
        fieldName: "Improved text"
        anchors.top: header.bottom
        anchors.topMargin: 1
        x: banner.topFlareRadius
        width: banner.width - 2 * banner.topFlareRadius
        height: Math.max(0, banner.height - banner.fixedHeight)
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: textBlock.implicitHeight > scroller.height + 0.5 ? ScrollBar.AlwaysOn
                                                                                     : ScrollBar.AsNeeded

        TextEdit {
            id: textBlock
            objectName: "improvedTextBody"
            width: scroller.availableWidth
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            bottomPadding: 14
            text: banner.model ? banner.model.text : ""
            textFormat: TextEdit.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: false
            wrapMode: TextEdit.Wrap
            color: Theme.adaptive(1)
            selectionColor: Theme.withOpacity(Theme.accent, 0.6)
            selectedTextColor: Theme.adaptive(1)
            font.pointSize: Theme.fontPoints(13)
            TextLineSpacing {
                document: textBlock.textDocument
                spacing: 4
            }
        }
    }
    Rectangle {
        objectName: "improvedTextBottomDivider"
        anchors.bottom: hint.top
        x: banner.sideInset
        width: banner.width - 2 * banner.sideInset
        height: 1
        color: Theme.separator
    }
    Text {
        id: hint
        objectName: "improvedTextHint"
        anchors.bottom: parent.bottom
        x: banner.sideInset
        width: banner.width - 2 * banner.sideInset
        topPadding: 12
        bottomPadding: 12
        text: banner.model ? banner.model.pasteHint : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.adaptive(0.42)
        font.pointSize: Theme.fontPoints(10)
    }
}
