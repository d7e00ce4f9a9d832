import QtQuick
import Olto.App
import Olto.Panel

// One step of the running task: its indicator by status and its summary on one line.
Item {
    id: row
    property string status
    property string inputSummary
    // From the page's view model: the indicator kind and the summary's opacity for `status`.
    property int indicator: PanelAgentTaskViewModel.Spinner
    property real textOpacity: 0.65
    implicitHeight: Math.max(16, summary.implicitHeight) + 8
    implicitWidth: 200

    Item {
        id: indicatorBox
        objectName: "stepIndicator"
        readonly property int kind: row.indicator
        anchors.verticalCenter: parent.verticalCenter
        width: 10
        height: 10
        AgentTaskSpinner {
            objectName: "stepSpinner"
            visible: row.indicator === PanelAgentTaskViewModel.Spinner
            anchors.centerIn: parent
            size: 10
        }
        Rectangle {
            objectName: "stepDot"
            visible: row.indicator !== PanelAgentTaskViewModel.Spinner
            anchors.centerIn: parent
            width: 7
            height: 7
            radius: 3.5
            color: row.indicator === PanelAgentTaskViewModel.OrangeDot ? Theme.orange
                 : row.indicator === PanelAgentTaskViewModel.GreenDot ? Theme.green
                 : row.indicator === PanelAgentTaskViewModel.RedDot ? Theme.red : Theme.adaptive(0.42)
        }
    }
    Text {
        id: summary
        objectName: "stepSummary"
        anchors.left: indicatorBox.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.inputSummary
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        maximumLineCount: 1
        elide: Text.ElideRight
        color: Theme.adaptive(row.textOpacity)
        font.pointSize: Theme.fontPoints(13)
    }
}
