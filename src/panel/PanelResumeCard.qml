import QtQuick
import Olto.App
import Olto.Panel

// "Continue where you left off": the fixed blue icon, the title over the last activity's summary
// (one line, cut at the end) and a chevron, on a blue-tinted rounded card.
Rectangle {
    id: card
    property string title
    property string summary
    readonly property color blue: Qt.rgba(0.27, 0.56, 1.0, 1)
    height: content.height + 14
    radius: 12
    color: Qt.rgba(0.27, 0.56, 1.0, 0.12)
    border.width: 0.5
    border.color: Qt.rgba(0.27, 0.56, 1.0, 0.22)

    Item {
        id: content
        x: 14
        y: 7
        width: card.width - 28
        height: Math.max(icon.height, texts.height)
        PanelSymbol {
            id: icon
            objectName: "resumeIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.uturn.left.circle.fill"
            size: 15
            color: card.blue
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            x: icon.width + 9
            width: content.width - x - 8 - 9 - chevron.width
            spacing: 1
            Text {
                objectName: "resumeTitle"
                width: parent.width
                text: card.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(12)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                objectName: "resumeSummary"
                width: parent.width
                text: card.summary
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11)
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        PanelSymbol {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 10
            color: Theme.adaptive(0.42)
        }
    }
}
