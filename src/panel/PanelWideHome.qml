import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel
import Olto.Knowledge

// The wide home, 720 wide: the header (Home and Agents pills, status, settings, close), the
// resume card while there is a last activity, tap to talk beside the music and calendar cards,
// and the footer of quick links, cursor colours and quit. Everything it shows comes from the model.
Column {
    id: wide
    objectName: "wideHome"
    property CompanionPanelViewModel panel
    property PanelHomeViewModel model
    readonly property real inset: 44
    readonly property real innerWidth: wide.width - 2 * wide.inset
    readonly property PanelMusicCardViewModel music: wide.model ? wide.model.musicCard : null
    width: 720
    spacing: 0

    // Header.
    Item {
        width: wide.width
        height: 6 + header.height + 6
        Item {
            id: header
            objectName: "wideHeader"
            x: wide.inset
            y: 6
            width: wide.innerWidth
            height: Math.max(tabs.height, 22)
            Rectangle {
                id: tabs
                // The page switchers: a screen reader hears them as tabs, the current page's selected.
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Pages"
                anchors.verticalCenter: parent.verticalCenter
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
                        objectName: "wideHomeTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: true
                        onClicked: wide.model.showHome()
                        PanelTabPill { symbol: "house.fill"; title: wide.model ? wide.model.homeTabTitle : ""; selected: true }
                    }
                    PanelButton {
                        objectName: "wideAgentsTab"
                        isSelectable: true
                        accessibleRole: Accessible.PageTab
                        isSelected: false
                        onClicked: wide.model.showAgents()
                        PanelTabPill { symbol: "sparkles"; title: wide.model ? wide.model.agentsTabTitle : "" }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VoiceStatusIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    status: wide.model ? wide.model.status : null
                }
                PanelButton {
                    id: gear
                    objectName: "wideSettingsButton"
                    Accessible.name: wide.model ? wide.model.settingsTooltip : ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: wide.model.showSettings()
                    ToolTip.visible: gearHover.hovered
                    ToolTip.delay: 0
                    ToolTip.text: wide.model ? wide.model.settingsTooltip : ""
                    HoverHandler { id: gearHover }
                    PanelSymbol { anchors.centerIn: parent; name: "gearshape.fill"; size: 13; color: Theme.adaptive(0.42) }
                }
                PanelButton {
                    objectName: "wideHomeCloseButton"
                    Accessible.name: "Close"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: wide.model.close()
                    PanelSymbol { anchors.centerIn: parent; name: "xmark"; size: 12; color: Theme.adaptive(0.42) }
                }
            }
        }
    }

    // The resume slot.
    Item {
        visible: wide.model ? wide.model.hasResumableActivity : false
        width: wide.width
        height: visible ? resume.height + 4 : 0
        PanelButton {
            id: resume
            objectName: "resumeCard"
            x: wide.inset
            y: 4
            width: wide.innerWidth
            height: resumeCard.height
            onClicked: wide.model.resumeLastActivity()
            PanelResumeCard {
                id: resumeCard
                width: resume.width
                title: wide.model ? wide.model.resumeTitle : ""
                summary: wide.model ? wide.model.resumableActivitySummary : ""
            }
        }
    }

    // The middle row: tap to talk | the music and the calendar.
    Item {
        objectName: "wideMiddleRow"
        width: wide.width
        height: 14 + middle.height + 6
        Item {
            id: middle
            x: wide.inset
            y: 14
            width: wide.innerWidth
            height: Math.max(voice.height, right.height)
            readonly property real columnWidth: (width - 0.5) / 2
            PanelVoiceCard {
                id: voice
                anchors.verticalCenter: parent.verticalCenter
                width: middle.columnWidth - 20
                model: wide.model ? wide.model.voiceCard : null
            }
            PanelHairline {
                objectName: "wideMiddleDivider"
                x: middle.columnWidth
                height: middle.height
                color: Theme.withOpacity(Theme.white, 0.08)
            }
            Column {
                id: right
                anchors.verticalCenter: parent.verticalCenter
                x: middle.columnWidth + 0.5 + 20
                width: middle.columnWidth - 20
                spacing: 0
                Item {
                    visible: wide.music ? wide.music.hasTrack : false
                    width: right.width
                    height: visible ? musicCard.height + 4 : 0
                    PanelMusicCard {
                        id: musicCard
                        y: 2
                        width: right.width
                        model: wide.music
                    }
                }
                Item {
                    visible: wide.music ? wide.music.hasTrack : false
                    width: right.width
                    height: visible ? 12.5 : 0
                    PanelHairline {
                        objectName: "musicCardDivider"
                        y: 6
                        width: parent.width
                        color: Theme.withOpacity(Theme.white, 0.07)
                    }
                }
                Loader {
                    id: upcoming
                    width: right.width
                    active: !!wide.model && wide.visible
                    sourceComponent: OltoUpcomingEventsCard {
                        width: upcoming.width
                        viewModel: wide.model.upcomingEvents
                    }
                }
            }
        }
    }

    // Footer.
    PanelHairline { objectName: "wideFooterDivider"; width: wide.width; color: Theme.withOpacity(Theme.white, 0.07) }
    Item {
        width: wide.width
        height: 11 + footer.height + 15
        Item {
            id: footer
            objectName: "wideFooter"
            x: wide.inset
            y: 11
            width: wide.innerWidth
            height: Math.max(chips.height, swatches.height, 16)
            Row {
                id: chips
                anchors.verticalCenter: parent.verticalCenter
                spacing: 18
                PanelButton {
                    objectName: "connectionsChip"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: wide.model.showConnections()
                    PanelQuickLinkChip { symbol: "puzzlepiece.extension.fill"; title: wide.model ? wide.model.connectionsChipTitle : "" }
                }
                PanelButton {
                    objectName: "memoryChip"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: wide.model.showMemory()
                    PanelQuickLinkChip { symbol: "brain"; title: wide.model ? wide.model.memoryChipTitle : "" }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 18
                Row {
                    id: swatches
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    Repeater {
                        model: wide.model ? wide.model.swatchColors : []
                        PanelButton {
                            required property int index
                            required property color modelData
                            objectName: "cursorSwatch" + index
                            // One choice of four: a radio button, checked while it is the cursor's colour.
                            accessibleRole: Accessible.RadioButton
                            Accessible.name: ["Blue", "Red", "Yellow", "Green"][index] + " cursor"
                            // Not checkable: a click asks the model, whose choice checks it.
                            checked: wide.model ? wide.model.selectedSwatchIndex === index : false
                            anchors.verticalCenter: parent.verticalCenter
                            width: 19
                            height: 19
                            onClicked: wide.model.selectCursorColor(index)
                            PanelCursorSwatch {
                                color: modelData
                                selected: wide.model ? wide.model.selectedSwatchIndex === index : false
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 16
                    color: Theme.withOpacity(Theme.white, 0.1)
                }
                PanelButton {
                    objectName: "wideQuitButton"
                    Accessible.name: "Quit Olto"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    onClicked: wide.model.quit()
                    PanelSymbol { anchors.centerIn: parent; name: "power"; size: 12; color: Theme.adaptive(0.42) }
                }
            }
        }
    }
}
