import QtQuick
import Olto.App
import Olto.Panel

// The compact home, 460 wide: the header (Home pill, status, close), the onboarding section by
// state (welcome, ready, permissions revoked), the checklist or the Start button, the account
// row for a user with an e-mail, and the quit row. Everything it shows comes from the model.
Column {
    id: compact
    objectName: "compactHome"
    property PanelHomeViewModel model
    readonly property real inset: 44
    readonly property real innerWidth: compact.width - 2 * compact.inset
    readonly property int state: compact.model ? compact.model.onboardingState : PanelHomeViewModel.NewUser
    width: 460
    spacing: 0

    // 1: the header.
    Item {
        width: compact.width
        height: headerRow.height + 28
        Item {
            id: headerRow
            x: compact.inset
            y: 14
            width: compact.innerWidth
            height: Math.max(tabs.height, 22)
            Rectangle {
                id: tabs
                // The page switchers: a screen reader hears them as tabs, the current page's selected.
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Pages"
                anchors.verticalCenter: parent.verticalCenter
                width: homeTab.width + 6
                height: homeTab.height + 6
                radius: height / 2
                color: Theme.withOpacity(Theme.primary, 0.06)
                border.color: Theme.withOpacity(Theme.primary, 0.06)
                border.width: 0.5
                PanelButton {
                    id: homeTab
                    objectName: "homeTabButton"
                    isSelectable: true
                    accessibleRole: Accessible.PageTab
                    isSelected: true
                    x: 3
                    y: 3
                    onClicked: if (compact.model) compact.model.showHome()
                    PanelTabPill {
                        symbol: "house.fill"
                        title: compact.model ? compact.model.homeTabTitle : ""
                        selected: true
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VoiceStatusIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    status: compact.model ? compact.model.status : null
                }
                PanelButton {
                    objectName: "panelCloseButton"
                    Accessible.name: "Close"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: if (compact.model) compact.model.close()
                    PanelCloseButtonLabel { size: 22; fillOpacity: 0.08 }
                }
            }
        }
    }

    // 2: divider.
    Rectangle { x: compact.inset; width: compact.innerWidth; height: 1; color: Theme.separator }

    // 3: the onboarding section.
    Item { width: 1; height: 16 }
    Item {
        x: compact.inset
        width: compact.innerWidth
        height: compact.state === PanelHomeViewModel.NewUser ? welcome.height
              : compact.state === PanelHomeViewModel.ReadyToStart ? ready.height
              : compact.state === PanelHomeViewModel.PermissionsRevoked ? revoked.height : 0

        Column {
            id: welcome
            objectName: "welcomeText"
            visible: compact.state === PanelHomeViewModel.NewUser
            width: parent.width
            spacing: 6
            Text {
                width: parent.width
                text: compact.model ? compact.model.welcomeTitle : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.65)
                font.pointSize: Theme.fontPoints(12)
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: compact.model ? compact.model.welcomeBody : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11)
            }
            Text {
                width: parent.width
                text: compact.model ? compact.model.welcomeNotice : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: Qt.rgba(0.9, 0.4, 0.4, 1)
                font.pointSize: Theme.fontPoints(11)
            }
        }
        Text {
            id: ready
            objectName: "readyText"
            visible: compact.state === PanelHomeViewModel.ReadyToStart
            width: parent.width
            text: compact.model ? compact.model.readyText : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.WordWrap
            color: Theme.adaptive(0.65)
            font.pointSize: Theme.fontPoints(12)
            font.weight: Font.Medium
        }
        Rectangle {
            id: revoked
            objectName: "permissionsRevokedBanner"
            visible: compact.state === PanelHomeViewModel.PermissionsRevoked
            width: parent.width
            height: revokedRow.height + 24
            radius: 12
            color: Theme.withOpacity(Theme.amber, 0.12)
            border.color: Theme.withOpacity(Theme.amber, 0.25)
            border.width: 0.5
            Row {
                id: revokedRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                PanelSymbol {
                    name: "exclamationmark.shield.fill"
                    size: 15
                    color: Theme.amber
                }
                Column {
                    width: revokedRow.width - 25
                    spacing: 2
                    Text {
                        width: parent.width
                        text: compact.model ? compact.model.revokedTitle : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(1)
                        font.pointSize: Theme.fontPoints(13)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        text: compact.model ? compact.model.revokedBody : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.WordWrap
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(11)
                    }
                }
            }
        }
    }

    // 4: the checklist while a permission is missing.
    Item { visible: checklist.visible; width: 1; height: 16 }
    PermissionsChecklist {
        id: checklist
        x: compact.inset
        width: compact.innerWidth
        visible: compact.model ? compact.model.showsChecklist : false
        model: compact.model ? compact.model.checklist : null
    }

    // 5: Start, before onboarding once everything is granted.
    Item { visible: startButton.visible; width: 1; height: 16 }
    PanelButton {
        id: startButton
        objectName: "startButton"
        x: compact.inset
        width: compact.innerWidth
        height: startLabel.height
        visible: compact.model ? compact.model.showsStartButton : false
        onClicked: compact.model.start()
        Rectangle {
            id: startLabel
            width: startButton.width
            height: startText.implicitHeight + 20
            radius: 10
            color: Theme.accent
            Text {
                id: startText
                anchors.centerIn: parent
                text: compact.model ? compact.model.startText : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.white
                font.pointSize: Theme.fontPoints(14)
                font.weight: Font.DemiBold
            }
        }
    }

    // 6, 7: space, divider.
    Item { width: 1; height: 12 }
    Rectangle { x: compact.inset; width: compact.innerWidth; height: 1; color: Theme.separator }

    // 8: the account row, for a user with an e-mail address (its own divider under the page's).
    Column {
        objectName: "accountFooter"
        visible: compact.model ? compact.model.showsAccountFooter : false
        x: compact.inset
        width: compact.innerWidth
        bottomPadding: 4
        Rectangle { width: parent.width; height: 1; color: Theme.separator }
        Item { width: 1; height: 8 }
        Item {
            width: parent.width
            height: Math.max(emailRow.height, signOut.height)
            Row {
                id: emailRow
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - signOut.width - 8
                spacing: 6
                PanelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "person.circle"
                    size: 11
                    color: Theme.adaptive(0.65)
                }
                Text {
                    objectName: "accountEmail"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, emailRow.width - 17)
                    text: compact.model ? compact.model.accountEmail : ""
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: Theme.adaptive(0.65)
                    font.pointSize: Theme.fontPoints(11)
                }
            }
            PanelButton {
                id: signOut
                objectName: "signOutButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: compact.model.signOut()
                Text {
                    text: compact.model ? compact.model.signOutText : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.65)
                    font.pointSize: Theme.fontPoints(11)
                    font.weight: Font.Medium
                }
            }
        }
    }

    // 9: quit.
    Item {
        width: compact.width
        height: quit.height + 24
        PanelButton {
            id: quit
            objectName: "quitButton"
            x: compact.inset
            y: 12
            onClicked: compact.model.quit()
            PanelIconTextLabel {
                id: quitLabel
                textOpacity: 0.65
                spacing: 6
                PanelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "power"
                    size: 11
                    color: quitLabel.foreground
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: compact.model ? compact.model.quitText : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: quitLabel.foreground
                    font.pointSize: Theme.fontPoints(12)
                    font.weight: Font.Medium
                }
            }
        }
    }
    // The rounded bottom of the outline.
    Item { width: 1; height: 8 }
}
