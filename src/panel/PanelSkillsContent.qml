import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The skills page: the user's own skills with their switches and the editor ("My Skills"), and
// the shared catalog ("Library"). Everything it shows comes from `model` (PanelSkillsViewModel).
OltoPanelBackground {
    id: page
    objectName: "panelSkillsContent"
    property CompanionPanelViewModel panel
    property PanelSkillsViewModel model
    width: 720
    height: 540
    implicitWidth: 720
    implicitHeight: 540
    topFlareRadius: 24
    bottomRadius: 36

    readonly property bool editing: page.model ? page.model.editorVisible : false

    // Escape from a field of the editor, or forwarded by the panel: the editor closes, not the panel.
    Keys.onEscapePressed: (event) => { event.accepted = page.model !== null && page.model.closeEditorOnEscape() }
    readonly property bool onLibrary: page.model ? page.model.segment === PanelSkillsViewModel.Library : false
    readonly property color orange: Qt.rgba(1.0, 0.55, 0.22, 1)

    Item {
        width: 720
        height: 540

        // ---- header
        Item {
            id: header
            x: 44
            y: 14
            width: 720 - 88
            height: Math.max(homeButton.height, 22)
            PanelButton {
                id: homeButton
                objectName: "skillsHomeButton"
                // Shows a back arrow and a house; it leaves the skills (and an open form) for Home.
                Accessible.name: "Back to Home"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: page.model.back()
                Rectangle {
                    implicitWidth: back.implicitWidth + 20
                    implicitHeight: back.implicitHeight + 12
                    radius: height / 2
                    color: Theme.withOpacity(Theme.white, 0.05)
                    BackHomeLabel { id: back; anchors.centerIn: parent; color: Theme.adaptive(0.42) }
                }
            }
            Text {
                anchors.left: homeButton.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Skills"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.adaptive(1)
                font.pointSize: Theme.fontPoints(14)
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "skillCountBadge"
                visible: !page.editing
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: countText.implicitWidth + 14
                implicitHeight: countText.implicitHeight + 4
                radius: height / 2
                color: Theme.withOpacity(Theme.white, 0.06)
                Text {
                    id: countText
                    objectName: "skillCountText"
                    anchors.centerIn: parent
                    text: page.model ? String(page.model.skillCount) : "0"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.adaptive(0.42)
                    font.pointSize: Theme.fontPoints(11)
                    font.weight: Font.DemiBold
                }
            }
            PanelButton {
                id: closeButton
                objectName: "skillsCloseButton"
                Accessible.name: "Close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                onClicked: if (page.panel) page.panel.postDismissPanel()
                PanelCloseIconLabel {}
            }
        }

        // ---- segment bar
        Item {
            id: segmentBar
            visible: !page.editing
            x: 44
            y: header.y + header.height + 6
            width: 720 - 88
            height: visible ? picker.height + 10 : 0
            Rectangle {
                id: picker
                width: pills.implicitWidth + 6
                height: pills.implicitHeight + 6
                radius: height / 2
                color: Theme.withOpacity(Theme.white, 0.05)
                Row {
                    id: pills
                    x: 3
                    y: 3
                    spacing: 3
                    Repeater {
                        model: ["My Skills", "Library"]
                        PanelButton {
                            required property string modelData
                            required property int index
                            objectName: index === 0 ? "mySkillsPill" : "libraryPill"
                            readonly property bool selected: index === 0 ? !page.onLibrary : page.onLibrary
                            isSelectable: true
                            isSelected: selected
                            onClicked: index === 0 ? page.model.showMySkills() : page.model.showLibrary()
                            Rectangle {
                                implicitWidth: pillText.implicitWidth + 28
                                implicitHeight: pillText.implicitHeight + 12
                                radius: height / 2
                                color: parent.parent.selected ? Theme.withOpacity(Theme.white, 0.1) : "transparent"
                                Text {
                                    id: pillText
                                    anchors.centerIn: parent
                                    text: modelData
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(parent.parent.parent.selected ? 1 : 0.42)
                                    font.pointSize: Theme.fontPoints(12.5)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                }
            }
            PanelButton {
                id: openLibraryButton
                objectName: "openLibraryButton"
                anchors.right: parent.right
                anchors.verticalCenter: picker.verticalCenter
                onClicked: page.model.openFullLibrary()
                ToolTip.visible: openLibraryHover.hovered
                ToolTip.text: "Open the full Skills Library"
                ToolTip.delay: 500
                HoverHandler { id: openLibraryHover }
                Rectangle {
                    implicitWidth: openLibraryRow.implicitWidth + 22
                    implicitHeight: openLibraryRow.implicitHeight + 12
                    radius: height / 2
                    color: Theme.withOpacity(Theme.white, 0.06)
                    Row {
                        id: openLibraryRow
                        anchors.centerIn: parent
                        spacing: 5
                        PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "macwindow"; size: 10.5; color: Theme.adaptive(0.65) }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Open Library"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(0.65)
                            font.pointSize: Theme.fontPoints(12)
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        // ---- the content under the header (and the bar)
        Item {
            id: content
            y: page.editing ? header.y + header.height + 6 : segmentBar.y + segmentBar.height
            width: 720
            height: 540 - y

            // "My Skills"
            Item {
                id: mine
                objectName: "mySkillsTab"
                anchors.fill: parent
                visible: !page.editing && !page.onLibrary
                Item {
                    id: intro
                    x: 44
                    width: 720 - 88
                    height: Math.max(introText.implicitHeight, createButton.height) + 10
                    Text {
                        id: introText
                        anchors.left: parent.left
                        anchors.right: createButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: createButton.verticalCenter
                        text: "Active skills shape Olto's answers and guide every agent it runs."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.WordWrap
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(11.5)
                    }
                    PanelButton {
                        id: createButton
                        objectName: "createSkillButton"
                        anchors.right: parent.right
                        onClicked: page.model.startNewSkill()
                        Rectangle {
                            implicitWidth: createRow.implicitWidth + 24
                            implicitHeight: createRow.implicitHeight + 14
                            radius: height / 2
                            color: Theme.withOpacity(Theme.white, 0.1)
                            Row {
                                id: createRow
                                anchors.centerIn: parent
                                spacing: 5
                                PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 10.5; color: Theme.adaptive(1) }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Create a skill"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(12)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                }
                Column {
                    objectName: "mySkillsEmptyState"
                    visible: page.model && page.model.skillCount === 0
                    anchors.centerIn: skillList
                    width: 720
                    spacing: 8
                    PanelSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "wand.and.stars"; size: 28; color: Theme.adaptive(0.42) }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No skills yet."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(12.5)
                        font.weight: Font.Medium
                    }
                    Text {
                        x: 40
                        width: parent.width - 80
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Create a skill to teach Olto a way of working, then activate it to apply it everywhere."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.42)
                        font.pointSize: Theme.fontPoints(11.5)
                    }
                }
                ListView {
                    id: skillList
                    objectName: "skillList"
                    visible: page.model && page.model.skillCount > 0
                    anchors.top: intro.bottom
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 36
                    width: 720
                    clip: true
                    spacing: 8
                    topMargin: 2
                    bottomMargin: 8
                    boundsBehavior: Flickable.StopAtBounds
                    model: page.model ? page.model.skills : null
                    ScrollBar.vertical: ScrollBar { objectName: "skillListScrollBar"; Accessible.name: "My Skills"; rightPadding: 30; policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                    remove: Transition {
                        NumberAnimation { property: "opacity"; to: 0; duration: Theme.duration(0.18); easing.type: Easing.OutQuad }
                    }
                    removeDisplaced: Transition {
                        NumberAnimation { property: "y"; duration: Theme.duration(0.18); easing.type: Easing.OutQuad }
                    }
                    delegate: Item {
                        id: row
                        required property string skillID
                        required property string name
                        required property string category
                        required property string icon
                        required property bool isActive
                        required property string description
                        readonly property bool hovered: page.model.hoveredSkillID === skillID
                        objectName: "skillRow_" + name
                        width: 720
                        height: rowBox.height
                        Rectangle {
                            id: rowBox
                            x: 44
                            width: 720 - 88
                            height: Math.max(texts.implicitHeight, trailing.implicitHeight, 30) + 28
                            radius: 14
                            color: Theme.withOpacity(Theme.white, 0.04)
                            border.color: Theme.withOpacity(Theme.white, 0.06)
                            border.width: 0.5
                            HoverHandler {
                                onHoveredChanged: page.model.hoverSkillRow(row.skillID, hovered)
                            }
                            Rectangle {
                                id: iconTile
                                x: 14
                                y: 14
                                width: 30
                                height: 30
                                radius: 8
                                color: Theme.withOpacity(Theme.white, 0.06)
                                PanelSymbol {
                                    objectName: "skillIcon_" + row.name
                                    anchors.centerIn: parent
                                    skill: true
                                    name: row.icon
                                    size: 15
                                    color: row.isActive ? Theme.accent : Theme.adaptive(0.42)
                                }
                            }
                            Column {
                                id: texts
                                x: iconTile.x + iconTile.width + 12
                                y: 14
                                width: trailing.x - 6 - x
                                spacing: 3
                                Row {
                                    spacing: 6
                                    width: parent.width
                                    Text {
                                        id: nameText
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, parent.width - chip.width - 6)
                                        text: row.name
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: Theme.adaptive(1)
                                        font.pointSize: Theme.fontPoints(13.5)
                                        font.weight: Font.DemiBold
                                    }
                                    Rectangle {
                                        id: chip
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: chipText.implicitWidth + 12
                                        height: chipText.implicitHeight + 3
                                        radius: height / 2
                                        color: Theme.withOpacity(Theme.white, 0.06)
                                        Text {
                                            id: chipText
                                            anchors.centerIn: parent
                                            text: row.category
                                            textFormat: Text.PlainText
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            color: Theme.adaptive(0.42)
                                            font.pointSize: Theme.fontPoints(10)
                                            font.weight: Font.DemiBold
                                        }
                                    }
                                }
                                Text {
                                    width: parent.width
                                    text: row.description
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Theme.adaptive(0.65)
                                    font.pointSize: Theme.fontPoints(11.5)
                                }
                            }
                            Column {
                                id: trailing
                                anchors.right: parent.right
                                anchors.rightMargin: 14
                                y: 14
                                spacing: rowActions.isShown ? 8 : 0
                                Switch {
                                    id: activeSwitch
                                    objectName: "skillSwitch_" + row.name
                                    Accessible.name: row.name
                                    anchors.right: parent.right
                                    scale: 0.75
                                    padding: 0
                                    checked: row.isActive
                                    onToggled: page.model.setSkillActive(row.skillID, checked)
                                    // A capsule track, the accent when on and a faint grey when off, under a light knob.
                                    indicator: Rectangle {
                                        objectName: "skillSwitchTrack_" + row.name
                                        implicitWidth: 48
                                        implicitHeight: 28
                                        y: (activeSwitch.height - height) / 2
                                        radius: height / 2
                                        color: activeSwitch.checked ? activeSwitch.palette.highlight : activeSwitch.palette.midlight
                                        Behavior on color { ColorAnimation { duration: Theme.duration(0.15) } }
                                        Rectangle {
                                            x: 2 + activeSwitch.visualPosition * (parent.width - width - 4)
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.height - 4
                                            height: width
                                            radius: width / 2
                                            color: activeSwitch.palette.windowText
                                            Behavior on x { enabled: !activeSwitch.down; NumberAnimation { duration: Theme.duration(0.15) } }
                                        }
                                    }
                                    PointerCursorView { anchors.fill: parent }
                                }
                                Row {
                                    id: rowActions
                                    objectName: "skillRowActions_" + row.name
                                    anchors.right: parent.right
                                    spacing: 6
                                    // Undrawn rather than hidden, so Tab still reaches the pair; it
                                    // shows for the keyboard as for the pointer. Undrawn, it takes
                                    // neither clicks nor room in the row.
                                    readonly property bool isShown: row.hovered || editSkillButton.activeFocus || deleteSkillButton.activeFocus
                                    height: isShown ? implicitHeight : 0
                                    opacity: isShown ? 1 : 0
                                    Behavior on opacity { NumberAnimation { duration: Theme.duration(0.12); easing.type: Easing.InOutQuad } }
                                    PanelButton {
                                        id: editSkillButton
                                        objectName: "editSkillButton_" + row.name
                                        Accessible.name: "Edit " + row.name
                                        isDrawn: rowActions.isShown
                                        onClicked: page.model.editSkill(row.skillID)
                                        PanelCircleIconLabel { symbol: "pencil"; size: 20 }
                                    }
                                    PanelButton {
                                        id: deleteSkillButton
                                        objectName: "deleteSkillButton_" + row.name
                                        Accessible.name: "Delete " + row.name
                                        isDrawn: rowActions.isShown
                                        onClicked: page.model.deleteSkill(row.skillID)
                                        PanelCircleIconLabel { symbol: "trash"; size: 20 }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // "Library"
            Item {
                id: library
                objectName: "libraryTab"
                anchors.fill: parent
                visible: !page.editing && page.onLibrary
                Flickable {
                    id: chips
                    objectName: "libraryChips"
                    width: 720
                    height: chipRow.height + 8
                    contentWidth: chipRow.width + 88
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    HorizontalScrollHint { id: chipHint; parent: chips; anchors.fill: parent; anchors.bottomMargin: 8; flickable: chips; row: chipRow }
                    Row {
                        id: chipRow
                        x: 44
                        spacing: 6
                        Repeater {
                            model: page.model ? page.model.libraryCategories : []
                            PanelButton {
                                required property string modelData
                                readonly property bool selected: page.model.libraryCategory === modelData
                                isSelectable: true
                                isSelected: selected
                                objectName: "libraryChip_" + modelData
                                // Whole or not drawn: a chip under a fade would show half a word.
                                opacity: chipHint.shows(x, width) || activeFocus ? 1 : 0
                                onActiveFocusChanged: if (activeFocus) chipHint.reveal(x, width)
                                onClicked: page.model.selectLibraryCategory(modelData)
                                Rectangle {
                                    implicitWidth: chipLabel.implicitWidth + 22
                                    implicitHeight: chipLabel.implicitHeight + 10
                                    radius: height / 2
                                    color: Theme.withOpacity(Theme.white, parent.parent.selected ? 0.1 : 0.04)
                                    Text {
                                        id: chipLabel
                                        anchors.centerIn: parent
                                        text: modelData
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        color: Theme.adaptive(parent.parent.parent.selected ? 1 : 0.42)
                                        font.pointSize: Theme.fontPoints(11.5)
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                }
                Item {
                    id: stateArea
                    anchors.top: chips.bottom
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 36
                    width: 720
                    readonly property string state: !page.model ? "" : page.model.libraryLoading ? "loading"
                        : page.model.hasLibraryError ? "error" : page.model.libraryItemCount > 0 ? "rows" : "empty"
                    BusyIndicator {
                        objectName: "librarySpinner"
                        anchors.centerIn: parent
                        visible: stateArea.state === "loading"
                        running: visible
                        scale: 0.8
                    }
                    Column {
                        objectName: "libraryErrorState"
                        visible: stateArea.state === "error"
                        anchors.centerIn: parent
                        width: 720
                        spacing: 8
                        PanelSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "wifi.exclamationmark"; size: 26; color: Theme.adaptive(0.42) }
                        Text {
                            objectName: "libraryErrorText"
                            x: 40
                            width: parent.width - 80
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: page.model ? page.model.libraryError : ""
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.adaptive(0.65)
                            font.pointSize: Theme.fontPoints(12)
                        }
                        PanelButton {
                            objectName: "libraryRetryButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            onClicked: page.model.retryLibrary()
                            Rectangle {
                                implicitWidth: retryText.implicitWidth + 28
                                implicitHeight: retryText.implicitHeight + 12
                                radius: height / 2
                                color: Theme.withOpacity(Theme.white, 0.1)
                                Text {
                                    id: retryText
                                    anchors.centerIn: parent
                                    text: "Retry"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(12)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "libraryEmptyText"
                        visible: stateArea.state === "empty"
                        anchors.centerIn: parent
                        text: "No skills in the Library yet."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.adaptive(0.65)
                        font.pointSize: Theme.fontPoints(12.5)
                    }
                    ListView {
                        id: libraryList
                        objectName: "libraryList"
                        visible: stateArea.state === "rows"
                        anchors.fill: parent
                        clip: true
                        spacing: 8
                        topMargin: 2
                        bottomMargin: 8
                        boundsBehavior: Flickable.StopAtBounds
                        model: page.model ? page.model.libraryItems : null
                        ScrollBar.vertical: ScrollBar { objectName: "libraryListScrollBar"; Accessible.name: "Library"; rightPadding: 30; policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                        delegate: Item {
                            id: entry
                            required property string skillID
                            required property string name
                            required property string icon
                            required property string summary
                            required property bool isTrending
                            required property string authorText
                            required property string usageText
                            required property bool isInstalled
                            objectName: "libraryRow_" + skillID
                            width: 720
                            height: entryBox.height
                            Rectangle {
                                id: entryBox
                                x: 44
                                width: 720 - 88
                                height: Math.max(entryTexts.implicitHeight, addButton.height, 30) + 28
                                radius: 14
                                color: Theme.withOpacity(Theme.white, 0.04)
                                border.color: Theme.withOpacity(Theme.white, 0.06)
                                border.width: 0.5
                                Rectangle {
                                    id: entryIcon
                                    x: 14
                                    y: 14
                                    width: 30
                                    height: 30
                                    radius: 8
                                    color: Theme.withOpacity(Theme.white, 0.06)
                                    PanelSymbol { anchors.centerIn: parent; skill: true; name: entry.icon; size: 15; color: Theme.accent }
                                }
                                Column {
                                    id: entryTexts
                                    x: entryIcon.x + entryIcon.width + 12
                                    y: 14
                                    width: addButton.x - 6 - x
                                    spacing: 3
                                    Row {
                                        spacing: 6
                                        width: parent.width
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: Math.min(implicitWidth, parent.width - (trending.visible ? trending.width + 6 : 0))
                                            text: entry.name
                                            textFormat: Text.PlainText
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Theme.adaptive(1)
                                            font.pointSize: Theme.fontPoints(13.5)
                                            font.weight: Font.DemiBold
                                        }
                                        Rectangle {
                                            id: trending
                                            objectName: "trendingBadge_" + entry.skillID
                                            visible: entry.isTrending
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: trendingText.implicitWidth + 10
                                            height: trendingText.implicitHeight + 3
                                            radius: height / 2
                                            color: Theme.withOpacity(page.orange, 0.15)
                                            Text {
                                                id: trendingText
                                                anchors.centerIn: parent
                                                text: "Trending"
                                                Accessible.role: Accessible.StaticText
                                                Accessible.name: text
                                                color: page.orange
                                                font.pointSize: Theme.fontPoints(9.5)
                                                font.weight: Font.Bold
                                            }
                                        }
                                    }
                                    Text {
                                        width: parent.width
                                        text: entry.summary
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        color: Theme.adaptive(0.65)
                                        font.pointSize: Theme.fontPoints(11.5)
                                    }
                                    Row {
                                        spacing: 10
                                        Text {
                                            objectName: "libraryAuthor_" + entry.skillID
                                            visible: entry.authorText !== ""
                                            text: entry.authorText
                                            textFormat: Text.PlainText
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            color: Theme.adaptive(0.42)
                                            font.pointSize: Theme.fontPoints(10.5)
                                        }
                                        Row {
                                            visible: entry.usageText !== ""
                                            spacing: 3
                                            PanelSymbol { anchors.verticalCenter: parent.verticalCenter; name: "person.2.fill"; size: 9; color: Theme.adaptive(0.42) }
                                            Text {
                                                objectName: "libraryUsage_" + entry.skillID
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: entry.usageText
                                                Accessible.role: Accessible.StaticText
                                                Accessible.name: text
                                                color: Theme.adaptive(0.42)
                                                font.pointSize: Theme.fontPoints(10.5)
                                            }
                                        }
                                    }
                                }
                                PanelButton {
                                    id: addButton
                                    objectName: "libraryAddButton_" + entry.skillID
                                    anchors.right: parent.right
                                    anchors.rightMargin: 14
                                    y: 14
                                    enabled: !entry.isInstalled
                                    opacity: 1
                                    onClicked: page.model.installLibrarySkill(entry.skillID)
                                    Rectangle {
                                        implicitWidth: addRow.implicitWidth + 24
                                        implicitHeight: addRow.implicitHeight + 14
                                        radius: height / 2
                                        color: Theme.withOpacity(Theme.white, entry.isInstalled ? 0.05 : 0.12)
                                        Row {
                                            id: addRow
                                            anchors.centerIn: parent
                                            spacing: 5
                                            PanelSymbol {
                                                anchors.verticalCenter: parent.verticalCenter
                                                name: entry.isInstalled ? "checkmark" : "plus"
                                                size: 10.5
                                                color: Theme.adaptive(entry.isInstalled ? 0.42 : 1)
                                            }
                                            Text {
                                                objectName: "libraryAddText_" + entry.skillID
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: entry.isInstalled ? "Added" : "Add"
                                                Accessible.role: Accessible.StaticText
                                                Accessible.name: text
                                                color: Theme.adaptive(entry.isInstalled ? 0.42 : 1)
                                                font.pointSize: Theme.fontPoints(12)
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

            // The editor
            Flickable {
                id: editor
                objectName: "skillEditor"
                visible: page.editing
                anchors.fill: parent
                anchors.bottomMargin: 36
                clip: true
                contentHeight: form.height + 22
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { objectName: "skillEditorScrollBar"; Accessible.name: "Skill form"; rightPadding: 30; policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                Column {
                    id: form
                    x: 44
                    y: 4
                    width: 720 - 88
                    spacing: 14

                    component FormField: Column {
                        id: field
                        property string label
                        property string placeholder
                        property string fieldName
                        property string value
                        signal edited(string text)
                        width: parent.width
                        spacing: 5
                        Text { text: field.label; color: Theme.adaptive(0.42); font.pointSize: Theme.fontPoints(11); font.weight: Font.DemiBold }
                        TextField {
                            objectName: field.fieldName
                            Accessible.name: field.label
                            width: parent.width
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 8
                            bottomPadding: 8
                            placeholderText: field.placeholder
                            placeholderTextColor: Theme.adaptive(0.3)
                            text: field.value
                            color: Theme.adaptive(1)
                            font.pointSize: Theme.fontPoints(12.5)
                            onTextEdited: field.edited(text)
                            background: Rectangle {
                                radius: 10
                                color: Theme.withOpacity(Theme.white, 0.05)
                                border.color: Theme.withOpacity(Theme.white, 0.08)
                                border.width: 0.5
                            }
                            FocusRing { cornerRadius: 10 }
                        }
                    }

                    FormField {
                        label: "Name"; placeholder: "e.g. Resume Roaster"; fieldName: "skillNameField"
                        value: page.model ? page.model.formName : ""
                        onEdited: (text) => page.model.formName = text
                    }
                    FormField {
                        label: "Summary"; placeholder: "One line on what this skill does"; fieldName: "skillSummaryField"
                        value: page.model ? page.model.formSummary : ""
                        onEdited: (text) => page.model.formSummary = text
                    }
                    FormField {
                        label: "When to use"; placeholder: "When should Olto apply this?"; fieldName: "skillWhenToUseField"
                        value: page.model ? page.model.formWhenToUse : ""
                        onEdited: (text) => page.model.formWhenToUse = text
                    }
                    Column {
                        spacing: 5
                        Text { text: "Category"; color: Theme.adaptive(0.42); font.pointSize: Theme.fontPoints(11); font.weight: Font.DemiBold }
                        ComboBox {
                            id: categoryPicker
                            objectName: "skillCategoryPicker"
                            Accessible.name: "Category"
                            model: page.model ? page.model.skillCategories : []
                            // A category outside the six shows as it is until another is chosen.
                            displayText: page.model ? page.model.formCategory : ""
                            currentIndex: page.model ? page.model.skillCategories.indexOf(page.model.formCategory) : -1
                            onActivated: (index) => page.model.formCategory = page.model.skillCategories[index]
                            implicitWidth: 160
                            implicitHeight: 28
                            font.pointSize: Theme.fontPoints(12)
                            contentItem: Text {
                                leftPadding: 10
                                text: categoryPicker.displayText
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font: categoryPicker.font
                                color: Theme.adaptive(0.65)
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle { radius: 8; color: Theme.withOpacity(Theme.white, 0.06) }
                            FocusRing { cornerRadius: 8 }
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 5
                        Text { text: "Instructions"; color: Theme.adaptive(0.42); font.pointSize: Theme.fontPoints(11); font.weight: Font.DemiBold }
                        Rectangle {
                            width: parent.width
                            height: 160 + 16
                            radius: 10
                            color: Theme.withOpacity(Theme.white, 0.05)
                            border.color: Theme.withOpacity(Theme.white, 0.08)
                            border.width: 0.5
                            FocusRing { cornerRadius: 10; focusItem: instructionsField }
                            FormTextScroller {
                                objectName: "skillInstructionsScroller"
                                fieldName: "Instructions"
                                anchors.fill: parent
                                anchors.margins: 8
                                FormTextArea {
                                    id: instructionsField
                                    objectName: "skillInstructionsField"
                                    Accessible.name: "Instructions"
                                    padding: 0
                                    background: Item {}
                                    color: Theme.adaptive(1)
                                    font.pointSize: Theme.fontPoints(12.5)
                                    wrapMode: TextEdit.Wrap
                                    text: page.model ? page.model.formInstructions : ""
                                    textFormat: TextEdit.PlainText
                                    onTextChanged: if (page.model && text !== page.model.formInstructions) page.model.formInstructions = text
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: saveButton.height
                        PanelButton {
                            objectName: "cancelSkillButton"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: page.model.cancelEditing()
                            Rectangle {
                                implicitWidth: cancelText.implicitWidth + 32
                                implicitHeight: cancelText.implicitHeight + 16
                                radius: height / 2
                                color: Theme.withOpacity(Theme.white, 0.06)
                                Text {
                                    id: cancelText
                                    anchors.centerIn: parent
                                    text: "Cancel"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: Theme.adaptive(0.65)
                                    font.pointSize: Theme.fontPoints(12.5)
                                    font.weight: Font.Medium
                                }
                            }
                        }
                        PanelButton {
                            id: saveButton
                            objectName: "saveSkillButton"
                            anchors.right: parent.right
                            enabled: page.model ? page.model.canSaveSkill : false
                            opacity: 1
                            onClicked: page.model.saveSkill()
                            Rectangle {
                                implicitWidth: saveText.implicitWidth + 36
                                implicitHeight: saveText.implicitHeight + 16
                                radius: height / 2
                                color: Theme.accent
                                opacity: saveButton.enabled ? 1 : 0.4
                                Text {
                                    id: saveText
                                    objectName: "saveSkillText"
                                    anchors.centerIn: parent
                                    text: page.model && page.model.isEditingExisting ? "Save changes" : "Create skill"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    color: "white"
                                    font.pointSize: Theme.fontPoints(12.5)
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
