import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// Settings: links to the skills page and the capabilities showcase, the user's own service keys,
// and the account (e-mail, sign-out, delete with a second tap to confirm).
OltoPanelBackground {
    id: page
    objectName: "panelSettingsContent"
    property CompanionPanelViewModel panel
    property QtObject model
    readonly property color keyBlue: Qt.rgba(0.27, 0.56, 1.0, 1)
    readonly property color dangerText: Qt.rgba(1.0, 0.42, 0.4, 1)
    width: 720
    height: 540
    implicitWidth: 720
    implicitHeight: 540

    Component.onCompleted: page.model.refreshKeyStatus()

    // A link row: symbol, title over subtitle, chevron, on a faint card.
    component NavigationRow: PanelButton {
        id: navigation
        property string symbol
        property string title
        property string subtitle
        width: parent ? parent.width : 0
        height: card.height
        Rectangle {
            id: card
            width: navigation.width
            height: Math.max(22, texts.implicitHeight) + 14
            radius: 12
            color: Theme.withOpacity(Theme.white, 0.06)
            border.color: Theme.withOpacity(Theme.white, 0.06)
            border.width: 0.5
            PanelSymbol {
                x: 12 + (22 - width) / 2
                anchors.verticalCenter: parent.verticalCenter
                name: navigation.symbol
                size: 14
                color: Theme.adaptive(0.65)
            }
            Column {
                id: texts
                x: 12 + 22 + 11
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 11 - 9 - 12
                spacing: 2
                Text {
                    text: navigation.title
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(1)
                    font.pointSize: Theme.fontPoints(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: navigation.subtitle
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.adaptive(0.42)
                    font.pointSize: Theme.fontPoints(11)
                }
            }
            PanelSymbol {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 9
                color: Theme.adaptive(0.42)
            }
        }
    }

    // One own-key row: the tile, the title with the field or the "set" line, Save or Remove.
    component KeyRow: Item {
        id: keyRow
        property QtObject row
        readonly property string prefix: keyRow.row ? keyRow.row.account : ""
        width: parent ? parent.width : 0
        height: Math.max(40, field.implicitHeight)

        Rectangle {
            id: tile
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 10
            color: Theme.withOpacity(Theme.white, 0.06)
            PanelSymbol {
                objectName: keyRow.prefix + "KeyIcon"
                anchors.centerIn: parent
                name: keyRow.row ? keyRow.row.symbol : ""
                size: 17
                color: keyRow.row && keyRow.row.isSet ? Theme.green : page.keyBlue
            }
        }
        Column {
            id: field
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: keyRow.width - tile.width - 10 - 8 - action.width - 10
            spacing: 5
            Text {
                text: keyRow.row ? keyRow.row.title : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(12.5)
                font.weight: Font.DemiBold
            }
            StatusDotLabel {
                objectName: keyRow.prefix + "KeyStatus"
                visible: keyRow.row !== null && keyRow.row.isSet
                spacing: 5
                text: "Your key is set"
                fontSize: 11
            }
            TextField {
                objectName: keyRow.prefix + "KeyField"
                // The name a screen reader gives this secret field (see SecretFieldAccessible).
                readonly property string accessibleName: keyRow.row ? keyRow.row.title : ""
                Accessible.name: accessibleName
                visible: keyRow.row !== null && !keyRow.row.isSet
                width: Math.min(260 + 16, field.width)
                leftPadding: 8
                rightPadding: 8
                topPadding: 5
                bottomPadding: 5
                echoMode: TextInput.Password
                placeholderText: keyRow.row ? keyRow.row.placeholder : ""
                placeholderTextColor: Theme.adaptive(0.3)
                text: keyRow.row ? keyRow.row.input : ""
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(12)
                // Committing the field does nothing: only Save stores the key.
                onTextEdited: keyRow.row.input = text
                background: Rectangle {
                    radius: 8
                    color: Theme.withOpacity(Theme.white, 0.06)
                }
                FocusRing { cornerRadius: 8 }
            }
        }
        Item {
            id: action
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: keyRow.row && keyRow.row.isSet ? removeButton.width : saveButton.width
            height: keyRow.row && keyRow.row.isSet ? removeButton.height : saveButton.height
            PanelButton {
                id: removeButton
                objectName: keyRow.prefix + "RemoveButton"
                Accessible.name: keyRow.row ? keyRow.row.removeButtonName : ""
                visible: keyRow.row !== null && keyRow.row.isSet
                width: removeLabel.implicitWidth
                height: removeLabel.implicitHeight
                onClicked: keyRow.row.remove()
                CapsuleButtonLabel { id: removeLabel; title: "Remove" }
            }
            PanelButton {
                id: saveButton
                objectName: keyRow.prefix + "SaveButton"
                Accessible.name: keyRow.row ? keyRow.row.saveButtonName : ""
                visible: keyRow.row !== null && !keyRow.row.isSet
                enabled: keyRow.row !== null && keyRow.row.canSave
                width: saveLabel.width
                height: saveLabel.height
                onClicked: keyRow.row.save()
                Rectangle {
                    id: saveLabel
                    width: saveText.implicitWidth + 32
                    height: saveText.implicitHeight + 14
                    radius: height / 2
                    color: page.keyBlue
                    Text {
                        id: saveText
                        anchors.centerIn: parent
                        text: "Save"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.white
                        font.pointSize: Theme.fontPoints(12)
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    // Header
    Item {
        id: header
        width: parent.width
        height: 14 + tabs.height + 10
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
                    objectName: "settingsHomeTab"
                    isSelectable: true
                    accessibleRole: Accessible.PageTab
                    isSelected: false
                    onClicked: page.model.back()
                    PanelTabPill { symbol: "house.fill"; title: "Home"; pageCopy: true }
                }
                PanelButton {
                    objectName: "settingsTab"
                    isSelectable: true
                    accessibleRole: Accessible.PageTab
                    isSelected: true
                    PanelTabPill { symbol: "gearshape.fill"; title: "Settings"; selected: true; pageCopy: true }
                }
            }
        }
        PanelButton {
            objectName: "settingsCloseButton"
            Accessible.name: "Close"
            anchors.right: parent.right
            anchors.rightMargin: 44
            anchors.verticalCenter: tabs.verticalCenter
            width: 22
            height: 22
            onClicked: if (page.panel) page.panel.postDismissPanel()
            PanelCircleIconLabel { symbol: "xmark"; size: 22; fillOpacity: 0.06 }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroll"
        y: header.height
        // Narrower than the page so the bar at its edge stays inside the body between the flares.
        width: parent.width - 30
        height: page.height - y
        contentWidth: width
        contentHeight: list.height + 14
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown only while there is something to scroll, and ended above the rounded bottom corner.
        ScrollBar.vertical: ScrollBar { objectName: "settingsScrollBar"; Accessible.name: "Settings"; bottomPadding: 24; policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Column {
            id: list
            x: 44
            width: page.width - 88
            spacing: 10

            NavigationRow {
                objectName: "settingsSkillsRow"
                symbol: "wand.and.stars"
                title: "Skills"
                subtitle: "Reusable instructions that shape Olto and its agents"
                onClicked: page.model.openSkills()
            }
            NavigationRow {
                objectName: "settingsCapabilitiesRow"
                symbol: "sparkles.rectangle.stack"
                title: "What can Olto do?"
                subtitle: "Olto shows and talks you through what it can do"
                onClicked: page.model.showCapabilities()
            }

            // The agent: its commands' contained shell, when it cannot stand here.
            Text {
                objectName: "containmentOffText"
                visible: page.model.containmentOffText !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.containmentOffText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.62)
                font.pointSize: Theme.fontPoints(11.5)
            }

            // Own keys
            Rectangle {
                objectName: "apiKeysCard"
                width: parent.width
                height: keys.implicitHeight + 28
                radius: 14
                color: Theme.withOpacity(Theme.white, 0.05)
                border.color: Theme.withOpacity(Theme.white, 0.07)
                border.width: 0.5
                Column {
                    id: keys
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    Text {
                        objectName: "apiKeysHeading"
                        text: "USE YOUR OWN API KEYS"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(10)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "apiKeysExplanation"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: page.model.apiKeysExplanation
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(11.5)
                    }
                    KeyRow { objectName: "anthropicKeyRow"; row: page.model.anthropicKey }
                    KeyRow { objectName: "elevenlabsKeyRow"; row: page.model.elevenLabsKey }
                }
            }

            // Account
            Text {
                objectName: "accountHeading"
                text: "ACCOUNT"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(10)
                font.weight: Font.DemiBold
            }
            Item {
                objectName: "accountEmailRow"
                visible: page.model.hasAccountEmail
                width: parent.width
                height: Math.max(emailIcon.height, emailText.implicitHeight) + 2
                PanelSymbol {
                    id: emailIcon
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -1
                    name: "person.circle.fill"
                    size: 15
                    color: Theme.adaptive(0.42)
                }
                Text {
                    id: emailText
                    objectName: "accountEmail"
                    anchors.left: emailIcon.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: emailIcon.verticalCenter
                    width: parent.width - x
                    text: page.model.accountEmail
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: Theme.adaptive(0.65)
                    font.pointSize: Theme.fontPoints(12)
                }
            }
            PanelButton {
                objectName: "signOutButton"
                width: parent.width
                height: signOutLabel.height
                onClicked: page.model.signOut()
                Rectangle {
                    id: signOutLabel
                    width: parent.width
                    height: signOutText.implicitHeight + 22
                    radius: 12
                    color: Theme.withOpacity(Theme.white, 0.06)
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        PanelSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "rectangle.portrait.and.arrow.right"
                            size: 12
                            color: Theme.adaptive(1)
                        }
                        Text {
                            id: signOutText
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Sign out"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(1)
                            font.pointSize: Theme.fontPoints(13)
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
            PanelButton {
                id: deleteButton
                objectName: "deleteAccountButton"
                width: parent.width
                height: deleteLabel.height
                enabled: !page.model.isDeleting
                // 0 idle, 1 confirming: eased in over 0.15 s, dropped at once.
                property real confirmation: 0
                Connections {
                    target: page.model
                    function onDeletionChanged() {
                        if (page.model.confirmingDelete) {
                            confirmAnimation.restart()
                        } else {
                            confirmAnimation.stop()
                            deleteButton.confirmation = 0
                        }
                    }
                }
                NumberAnimation {
                    id: confirmAnimation
                    target: deleteButton
                    property: "confirmation"
                    to: 1
                    duration: Theme.duration(0.15)
                    easing.type: Easing.InOutQuad
                }
                onClicked: page.model.deleteAccountTapped()
                Rectangle {
                    id: deleteLabel
                    width: parent.width
                    height: deleteText.implicitHeight + 22
                    radius: 12
                    color: Theme.withOpacity(Theme.red, 0.06 + 0.10 * deleteButton.confirmation)
                    border.color: Theme.withOpacity(Theme.red, 0.18 + 0.27 * deleteButton.confirmation)
                    border.width: 0.5
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            PanelSymbol {
                                anchors.centerIn: parent
                                visible: !page.model.isDeleting
                                name: "trash"
                                size: 12
                                color: page.dangerText
                            }
                            AgentTaskSpinner {
                                objectName: "deleteSpinner"
                                anchors.centerIn: parent
                                visible: page.model.isDeleting
                                size: 12
                                color: Theme.red
                            }
                        }
                        Text {
                            id: deleteText
                            objectName: "deleteAccountText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.model.deleteAccountTitle
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: page.dangerText
                            font.pointSize: Theme.fontPoints(13)
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
            Text {
                objectName: "deleteWarning"
                visible: page.model.confirmingDelete
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.deleteWarning
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(0.42)
                font.pointSize: Theme.fontPoints(11)
            }
            Text {
                objectName: "accountErrorText"
                visible: page.model.hasErrorMessage
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.errorMessage
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: page.dangerText
                font.pointSize: Theme.fontPoints(11)
            }
        }
    }
}
