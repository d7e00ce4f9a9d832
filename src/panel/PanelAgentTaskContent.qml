import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The running agent task: its steps, the risky command waiting for Allow or Deny, and the
// guided step waiting for the user. 720 wide, as tall as its content.
OltoPanelBackground {
    id: page
    objectName: "panelAgentTaskContent"
    property CompanionPanelViewModel panel
    property QtObject model
    width: 720
    implicitWidth: 720
    implicitHeight: column.implicitHeight
    height: implicitHeight

    component Card: Rectangle {
        x: 44
        width: page.width - 88
        radius: 14
        color: Theme.withOpacity(Theme.white, 0.04)
        border.color: Theme.withOpacity(Theme.white, 0.06)
        border.width: 0.5
    }

    Column {
        id: column
        width: page.width

        // Header
        Item {
            width: parent.width
            height: 14 + 22 + 12
            Row {
                x: 44
                y: 14
                height: 22
                spacing: 10
                Item {
                    width: 16
                    height: 22
                    PanelSymbol {
                        objectName: "headerWarning"
                        anchors.centerIn: parent
                        visible: page.model.headerSymbol !== ""
                        name: page.model.headerSymbol
                        size: 13
                        color: Theme.orange
                    }
                    AgentTaskSpinner {
                        objectName: "headerSpinner"
                        anchors.centerIn: parent
                        visible: page.model.headerSymbol === ""
                        size: 14
                        color: Theme.adaptive(0.65)
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "On it…"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(1)
                    font.pointSize: Theme.fontPoints(14)
                    font.weight: Font.DemiBold
                }
            }
            PanelButton {
                objectName: "agentTaskCloseButton"
                Accessible.name: "Close"
                x: parent.width - 44 - width
                y: 14
                width: 22
                height: 22
                onClicked: page.model.close()
                PanelCloseIconLabel {}
            }
        }

        // Steps, or the waiting card
        Item {
            width: parent.width
            height: stepCard.height + 16
            Card {
                id: stepCard
                objectName: page.model.hasSteps ? "stepCard" : "workingCard"
                height: page.model.hasSteps ? stepColumn.implicitHeight + 20 : 16 + 28
                Column {
                    id: stepColumn
                    visible: page.model.hasSteps
                    x: 14
                    y: 10
                    width: parent.width - 28
                    spacing: 2
                    Repeater {
                        model: page.model.steps
                        AgentStepRowView {
                            objectName: "stepRow" + index
                            width: stepColumn.width
                            status: model.status
                            inputSummary: model.inputSummary
                            indicator: page.model.stepIndicator(model.status)
                            textOpacity: page.model.stepTextOpacity(model.status)
                        }
                    }
                }
                Row {
                    visible: !page.model.hasSteps
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    AgentTaskSpinner {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: parent.visible
                        size: 12
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Working on it…"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(13)
                    }
                }
            }
        }

        // The risky command
        Item {
            visible: page.model.hasConfirmation
            width: parent.width
            height: visible ? confirmationCard.height + 16 : 0
            Card {
                id: confirmationCard
                objectName: "confirmationCard"
                height: confirmationColumn.implicitHeight + 28
                Column {
                    id: confirmationColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 10
                    Row {
                        spacing: 6
                        PanelSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "exclamationmark.triangle.fill"
                            size: 11
                            color: Theme.orange
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Confirm command"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.orange
                            font.pointSize: Theme.fontPoints(12)
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: "riskReason"
                        width: parent.width
                        text: page.model.riskReason
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.Wrap
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(12)
                    }
                    // The whole command, wrapped at any character and selectable; taller than
                    // twelve lines it scrolls, and Allow waits until its end has been in view.
                    Rectangle {
                        objectName: "commandBox"
                        width: parent.width
                        height: commandScroller.height + 16
                        radius: 8
                        color: Theme.withOpacity(Theme.white, 0.06)
                        Flickable {
                            id: commandScroller
                            objectName: "commandScroller"
                            readonly property real lineHeight: commandMetrics.height
                            x: 8
                            y: 8
                            width: parent.width - 16
                            height: Math.min(commandText.implicitHeight,
                                             lineHeight * page.model.maxCommandBoxLines)
                            contentWidth: width
                            contentHeight: commandText.implicitHeight
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            function reportEnd() {
                                page.model.setCommandScrolledToEnd(contentHeight <= height + 0.5
                                                                   || contentY + height >= contentHeight - 0.5)
                            }
                            onContentYChanged: reportEnd()
                            onHeightChanged: Qt.callLater(reportEnd)
                            onContentHeightChanged: Qt.callLater(reportEnd)
                            Component.onCompleted: Qt.callLater(reportEnd)
                            Connections {
                                target: page.model
                                function onConfirmationChanged() {
                                    commandScroller.contentY = 0
                                    Qt.callLater(commandScroller.reportEnd)
                                }
                            }
                            ScrollBar.vertical: ScrollBar {
                                objectName: "commandScrollBar"
                                Accessible.name: "Command"
                                minimumSize: 0.08
                                policy: commandScroller.contentHeight > commandScroller.height + 0.5
                                        ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            }
                            TextEdit {
                                id: commandText
                                objectName: "commandText"
                                width: commandScroller.width - 10
                                // Rich text only for the tags that mark escaped characters; the
                                // command itself is fully escaped by the view model.
                                text: page.model.commandMarkup
                                textFormat: TextEdit.RichText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: page.model.commandText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                color: Theme.adaptive(1)
                                selectionColor: Theme.withOpacity(Theme.orange, 0.5)
                                font.family: "DejaVu Sans Mono"
                                font.pointSize: Theme.fontPoints(11)
                            }
                            FontMetrics {
                                id: commandMetricsSource
                                font: commandText.font
                            }
                            Item { id: commandMetrics; height: commandMetricsSource.lineSpacing }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 8
                        PanelButton {
                            objectName: "denyButton"
                            width: (parent.width - 8) / 2
                            height: 33
                            onClicked: page.model.answerConfirmation(false)
                            Rectangle {
                                width: parent.width
                                height: parent.height
                                radius: 10
                                color: Theme.withOpacity(Theme.white, 0.08)
                                Text {
                                    anchors.centerIn: parent
                                    text: "Deny"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(13)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        PanelButton {
                            objectName: "allowButton"
                            width: (parent.width - 8) / 2
                            height: 33
                            enabled: page.model.isAllowEnabled
                            onClicked: page.model.answerConfirmation(true)
                            Rectangle {
                                width: parent.width
                                height: parent.height
                                radius: 10
                                color: Theme.orange
                                Text {
                                    anchors.centerIn: parent
                                    text: "Allow"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: "white"
                                    font.pointSize: Theme.fontPoints(13)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                }
            }
        }

        // The guided step waiting for the user
        Item {
            visible: page.model.hasUserTurn
            width: parent.width
            height: visible ? userTurnCard.height + 16 : 0
            Card {
                id: userTurnCard
                objectName: "userTurnCard"
                height: userTurnColumn.implicitHeight + 24
                Column {
                    id: userTurnColumn
                    x: 14
                    y: 12
                    width: parent.width - 28
                    spacing: 10
                    Row {
                        spacing: 8
                        PanelSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "hand.point.up.left.fill"
                            size: 13
                            color: Theme.orange
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Your turn"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(1)
                            font.pointSize: Theme.fontPoints(13)
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: "userTurnLabel"
                        width: parent.width
                        text: page.model.userTurnLabel
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.Wrap
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(13)
                    }
                    Row {
                        spacing: 8
                        PanelButton {
                            objectName: "continueButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: continueLabel.implicitWidth + 28
                            height: continueLabel.implicitHeight + 12
                            onClicked: page.model.continueUserStep()
                            Rectangle {
                                width: parent.width
                                height: parent.height
                                radius: 6
                                color: Theme.accent
                                Text {
                                    id: continueLabel
                                    anchors.centerIn: parent
                                    text: "Continue"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: "white"
                                    font.pointSize: Theme.fontPoints(12)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "or hold Ctrl+Alt and tell Olto when you're done"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(0.42)
                            font.pointSize: Theme.fontPoints(11)
                        }
                    }
                }
            }
        }
    }
}
