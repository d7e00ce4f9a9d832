import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The connected apps: Google Calendar and GitHub with Connect (the sign-in happens in the
// browser) or Disconnect, three services coming soon, and the last connection error. Everything
// it shows comes from `model` (PanelConnectionsViewModel), which reads the integrations manager.
OltoPanelBackground {
    id: page
    objectName: "panelConnectionsContent"
    property CompanionPanelViewModel panel
    property PanelConnectionsViewModel model
    width: 720
    height: 540
    implicitWidth: 720
    implicitHeight: 540
    topFlareRadius: 24
    bottomRadius: 36

    // The row's symbol once its account is connected: the system green of the scheme.
    readonly property color systemGreen: Theme.isDark ? Qt.rgba(0.19, 0.82, 0.35, 1) : Qt.rgba(0.20, 0.78, 0.35, 1)
    readonly property color connectBlue: Qt.rgba(0.27, 0.56, 1.0, 1)

    Component.onCompleted: if (page.model) page.model.refreshOnAppear()

    Column {
        anchors.fill: parent

        // Header
        Item {
            width: parent.width
            height: 14 + tabs.height + 6
            Rectangle {
                id: tabs
                // The page switchers: a screen reader hears them as tabs, the current page's selected.
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Pages"
                x: 44
                y: 14
                width: tabRow.implicitWidth + 6
                height: tabRow.implicitHeight + 6
                radius: height / 2
                color: Theme.withOpacity(Theme.white, 0.05)
                Row {
                    id: tabRow
                    x: 3
                    y: 3
                    spacing: 3
                    PanelButton {
                        objectName: "connectionsHomeTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: false
                        onClicked: page.model.back()
                        PanelTabPill { symbol: "house.fill"; title: page.model ? page.model.homeTitle : ""; pageCopy: true }
                    }
                    PanelButton {
                        // The page's own tab: selected, and a tap changes nothing.
                        objectName: "connectionsTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: true
                        PanelTabPill {
                            symbol: "puzzlepiece.extension.fill"
                            title: page.model ? page.model.pageTitle : ""
                            selected: true
                            pageCopy: true
                        }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 44
                anchors.verticalCenter: tabs.verticalCenter
                spacing: 8
                AgentTaskSpinner {
                    objectName: "connectionsRefreshSpinner"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.model ? page.model.isRefreshing : false
                    size: 12
                    color: Theme.adaptive(0.65)
                }
                PanelButton {
                    objectName: "connectionsCloseButton"
                    Accessible.name: "Close"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: if (page.panel) page.panel.postDismissPanel()
                    PanelCircleIconLabel { symbol: "xmark"; size: 22; fillOpacity: 0.06 }
                }
            }
        }

        // Subtitle
        Item {
            width: parent.width
            height: subtitle.implicitHeight + 10
            Text {
                id: subtitle
                objectName: "connectionsSubtitle"
                x: 44
                text: page.model ? page.model.subtitle : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11.5)
            }
        }

        // Error banner
        Item {
            objectName: "connectionsErrorBanner"
            visible: page.model ? page.model.hasErrorMessage : false
            width: parent.width
            height: visible ? banner.implicitHeight + 8 : 0
            Row {
                id: banner
                x: 44
                width: parent.width - 88
                spacing: 6
                PanelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 11
                    color: Theme.red
                }
                Text {
                    objectName: "connectionsErrorText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: banner.width - 11 - banner.spacing
                    text: page.model ? page.model.errorMessage : ""
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    wrapMode: Text.Wrap
                    color: Theme.red
                    font.pointSize: Theme.fontPoints(11)
                }
            }
        }

        // The list
        Flickable {
            id: list
            objectName: "connectionsList"
            width: parent.width
            height: page.height - y
            contentWidth: width
            contentHeight: rows.height + 14
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // Inside the body between the flares, which clip the page's edges.
            ScrollBar.vertical: ScrollBar { objectName: "connectionsListScrollBar"; Accessible.name: "Connections"; rightPadding: 30; policy: ScrollBar.AsNeeded }

            Column {
                id: rows
                x: 44
                width: list.width - 88
                Repeater {
                    model: page.model ? page.model.rows : null
                    Column {
                        id: entry
                        required property int index
                        required property string title
                        required property string providerID
                        required property string symbol
                        required property string rowDescription
                        required property bool isConnectable
                        required property bool isConnected
                        required property bool isConnecting
                        required property bool isConnectEnabled
                        required property string connectTitle
                        width: rows.width

                        // The half-point hairline, one device pixel (a fraction of one would
                        // vanish or not depending on where it falls).
                        Rectangle {
                            visible: entry.index > 0
                            width: parent.width
                            height: 1 / Screen.devicePixelRatio
                            color: Theme.withOpacity(Theme.white, 0.06)
                        }
                        Item {
                            objectName: "connectionRow_" + entry.title
                            width: parent.width
                            height: Math.max(40, texts.implicitHeight, trailing.height) + 24
                            opacity: entry.isConnectable ? 1 : 0.6

                            Rectangle {
                                id: tile
                                y: 12 + (parent.height - 24 - height) / 2
                                width: 40
                                height: 40
                                radius: 10
                                color: Theme.withOpacity(Theme.white, 0.06)
                                PanelSymbol {
                                    objectName: "connectionIcon_" + entry.title
                                    anchors.centerIn: parent
                                    name: entry.symbol
                                    size: 17
                                    color: !entry.isConnectable ? Theme.adaptive(0.42)
                                                                : entry.isConnected ? page.systemGreen : page.connectBlue
                                }
                            }
                            Column {
                                id: texts
                                anchors.left: tile.right
                                anchors.leftMargin: 12
                                anchors.right: trailing.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: tile.verticalCenter
                                spacing: entry.isConnectable ? 3 : 2
                                Text {
                                    text: entry.title
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(entry.isConnectable ? 1 : 0.65)
                                    font.pointSize: Theme.fontPoints(13.5)
                                    font.weight: Font.DemiBold
                                }
                                StatusDotLabel {
                                    objectName: "connectionStatus_" + entry.title
                                    visible: entry.isConnected
                                    spacing: 5
                                    text: page.model ? page.model.connectedText : ""
                                    fontSize: 11.5
                                }
                                Text {
                                    objectName: "connectionDescription_" + entry.title
                                    visible: !entry.isConnected
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: entry.rowDescription
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(0.42)
                                    font.pointSize: Theme.fontPoints(11.5)
                                }
                            }

                            // One of the three shows: Disconnect, Connect, or the "Soon" badge.
                            Row {
                                id: trailing
                                anchors.right: parent.right
                                anchors.verticalCenter: tile.verticalCenter

                                PanelButton {
                                    objectName: "disconnectButton_" + entry.providerID
                                    // Each row's button says which account it acts on to a screen reader.
                                    Accessible.name: shownText + " " + entry.title
                                    visible: entry.isConnectable && entry.isConnected
                                    onClicked: page.model.disconnect(entry.providerID)
                                    CapsuleButtonLabel { title: page.model ? page.model.disconnectTitle : "" }
                                }
                                PanelButton {
                                    objectName: "connectButton_" + entry.providerID
                                    Accessible.name: shownText + " " + entry.title
                                    visible: entry.isConnectable && !entry.isConnected
                                    enabled: entry.isConnectEnabled
                                    onClicked: page.model.connect(entry.providerID)
                                    Rectangle {
                                        implicitWidth: connectLabel.implicitWidth + 32
                                        implicitHeight: connectLabel.implicitHeight + 14
                                        radius: height / 2
                                        color: page.connectBlue
                                        Row {
                                            id: connectLabel
                                            anchors.centerIn: parent
                                            spacing: 6
                                            AgentTaskSpinner {
                                                objectName: "connectSpinner_" + entry.providerID
                                                anchors.verticalCenter: parent.verticalCenter
                                                visible: entry.isConnecting
                                                size: 10
                                                color: Theme.white
                                            }
                                            Text {
                                                objectName: "connectTitle_" + entry.providerID
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: entry.connectTitle
                                                Accessible.role: Accessible.StaticText
                                                Accessible.name: text
                                                color: Theme.white
                                                font.pointSize: Theme.fontPoints(12)
                                                font.weight: Font.DemiBold
                                            }
                                        }
                                    }
                                }
                                Rectangle {
                                    objectName: "soonBadge_" + entry.title
                                    visible: !entry.isConnectable
                                    implicitWidth: soonText.implicitWidth + 18
                                    implicitHeight: soonText.implicitHeight + 8
                                    width: implicitWidth
                                    height: implicitHeight
                                    radius: height / 2
                                    color: Theme.withOpacity(Theme.white, 0.06)
                                    Text {
                                        id: soonText
                                        anchors.centerIn: parent
                                        text: page.model ? page.model.soonText : ""
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        color: Theme.adaptive(0.42)
                                        font.pointSize: Theme.fontPoints(10.5)
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
