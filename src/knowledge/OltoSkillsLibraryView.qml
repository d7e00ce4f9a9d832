import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Knowledge

// The Skills Library: browse the shared catalog, activate a skill, review submissions and submit
// a skill of one's own. Everything it shows and enables comes from `viewModel`.
Rectangle {
    id: root
    objectName: "oltoSkillsLibraryView"

    required property OltoSkillsLibraryViewModel viewModel

    readonly property color panelBackground: Qt.rgba(18 / 255, 18 / 255, 20 / 255, 1)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.6)
    readonly property color tertiaryText: Qt.rgba(1, 1, 1, 0.4)
    readonly property color trendingColor: Qt.rgba(1, 0.55, 0.22, 1)

    width: 920
    height: 640
    radius: 20
    color: panelBackground
    clip: true

    // Escape reaches here from whichever control has the focus: none of them takes it.
    focus: true
    Keys.onEscapePressed: root.viewModel.close()

    // A symbol image at a point size, tinted.
    component Symbol: Image {
        property string name
        property color tint: "white"
        property real size: 12
        source: Theme.symbol(name, tint)
        sourceSize: Qt.size(size * 2, size * 2)
        width: size
        height: size
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    // A borderless capsule button: content centred, padded, with the pointing-hand cursor.
    component CapsuleButton: PlainButton {
        id: capsule
        default property alias content: row.data
        horizontalPadding: 14
        verticalPadding: 8
        property real minimumWidth: 0
        property color outline: "transparent"
        implicitWidth: Math.max(minimumWidth, row.implicitWidth + 2 * horizontalPadding)
        implicitHeight: row.implicitHeight + 2 * verticalPadding
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        border.width: outline.a > 0 ? 0.5 : 0
        border.color: outline
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
        }
    }

    component Badge: Rectangle {
        property alias text: label.text
        width: label.implicitWidth + 10
        height: label.implicitHeight + 3
        radius: height / 2
        color: Qt.rgba(1, 0.55, 0.22, 0.15)
        Text {
            id: label
            anchors.centerIn: parent
            text: "Trending"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 9
            font.bold: true
            color: root.trendingColor
        }
    }

    component ChipSection: Column {
        property string label
        property var texts: []
        spacing: 5
        Text {
            text: parent.label
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 0.5
            color: root.tertiaryText
        }
        Row {
            spacing: 6
            Repeater {
                model: parent.parent.texts
                Rectangle {
                    required property string modelData
                    width: chipText.implicitWidth + 20
                    height: chipText.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.08)
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.85)
                    }
                }
            }
        }
    }

    Column {
        anchors.fill: parent

        // Header
        Item {
            id: header
            width: parent.width
            height: headerColumn.implicitHeight + 44

            Column {
                id: headerColumn
                x: 26
                y: 22
                width: parent.width - 52 - headerControls.width - 16
                spacing: 6
                Text {
                    text: "Skills Library"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 24
                    font.bold: true
                    color: "white"
                }
                Text {
                    width: parent.width
                    text: "Active skills become part of Olto, shaping its answers and guiding every agent it runs for you."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 13
                    color: root.secondaryText
                    wrapMode: Text.WordWrap
                }
                Item { width: 1; height: 6 - parent.spacing + 6 }
                CapsuleButton {
                    objectName: "createSkillButton"
                    Accessible.name: "Create a skill"
                    color: Qt.rgba(0, 0, 0, 0.55)
                    outline: Qt.rgba(1, 1, 1, 0.12)
                    onClicked: root.viewModel.openPublishForm()
                    Symbol { name: "plus.circle.fill"; size: 12; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Create a skill"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                }
            }

            Row {
                id: headerControls
                anchors.right: parent.right
                anchors.rightMargin: 26
                y: 22
                spacing: 16
                CapsuleButton {
                    objectName: "reviewToggle"
                    Accessible.name: root.viewModel.reviewToggleText
                    visible: root.viewModel.isAdmin
                    y: 2
                    color: root.viewModel.reviewMode ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.9)
                                                     : Qt.rgba(1, 1, 1, 0.1)
                    outline: Qt.rgba(1, 1, 1, 0.12)
                    onClicked: root.viewModel.toggleReviewMode()
                    Symbol { name: root.viewModel.reviewToggleSymbol; size: 12; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "reviewToggleText"
                        text: root.viewModel.reviewToggleText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                    Rectangle {
                        objectName: "reviewBadge"
                        visible: root.viewModel.badgeText !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeLabel.implicitWidth + 12
                        height: badgeLabel.implicitHeight + 2
                        radius: height / 2
                        color: Qt.rgba(1, 0.72, 0.28, 1)
                        Text {
                            id: badgeLabel
                            anchors.centerIn: parent
                            text: root.viewModel.badgeText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 11
                            font.bold: true
                            color: "black"
                        }
                    }
                }
                PlainButton {
                    objectName: "closeButton"
                    Accessible.name: "Close"
                    onClicked: root.viewModel.close()
                    width: 28
                    height: 28
                    radius: 14
                    color: Qt.rgba(1, 1, 1, 0.08)
                    Symbol { anchors.centerIn: parent; name: "xmark"; size: 12; tint: root.secondaryText }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        // Main row
        Row {
            width: parent.width
            height: parent.height - header.height - 1

            // List column
            Item {
                id: listColumn
                width: 360
                height: parent.height

                Column {
                    id: listHead
                    width: parent.width

                    Item {
                        visible: root.viewModel.reviewMode
                        width: parent.width
                        height: visible ? pendingTitle.implicitHeight + 26 : 0
                        Text {
                            id: pendingTitle
                            x: 18
                            y: 16
                            text: "PENDING REVIEW"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 10
                            font.bold: true
                            font.letterSpacing: 0.6
                            color: root.tertiaryText
                        }
                    }

                    Item {
                        visible: !root.viewModel.reviewMode
                        width: parent.width
                        height: visible ? searchBox.height + 16 : 0
                        Rectangle {
                            id: searchBox
                            x: 18
                            y: 16
                            width: parent.width - 36
                            height: searchField.implicitHeight + 16
                            radius: 10
                            color: Qt.rgba(1, 1, 1, 0.05)
                            FocusRing { cornerRadius: 10; focusItem: searchField }
                            Symbol {
                                id: searchSymbol
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                name: "magnifyingglass"
                                size: 12
                                tint: root.tertiaryText
                            }
                            TextField {
                                id: searchField
                                objectName: "searchField"
                                Accessible.name: "Search skills"
                                anchors.left: searchSymbol.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                padding: 0
                                background: Item {}
                                placeholderText: "Search skills"
                                placeholderTextColor: root.tertiaryText
                                color: "white"
                                font.pixelSize: 13
                                text: root.viewModel.searchText
                                onTextEdited: root.viewModel.searchText = text
                            }
                        }
                    }

                    Flickable {
                        id: chipScroller
                        objectName: "chipRow"
                        visible: !root.viewModel.reviewMode
                        width: parent.width
                        height: visible ? chipRow.height + 24 : 0
                        contentWidth: chipRow.width + 36
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        HorizontalScrollHint { id: chipHint; parent: chipScroller; anchors.fill: parent; flickable: chipScroller; row: chipRow; surfaceColor: root.panelBackground }
                        Row {
                            id: chipRow
                            x: 18
                            y: 12
                            spacing: 6
                            Repeater {
                                model: root.viewModel.chips
                                PlainButton {
                                    required property string modelData
                                    readonly property bool isChosen: root.viewModel.category === modelData
                                    objectName: "chip_" + modelData
                                    Accessible.name: modelData
                                    isSelectable: true
                                    isSelected: isChosen
                                    onClicked: root.viewModel.category = modelData
                                    // Whole or not drawn: a chip under a fade would show half a word.
                                    opacity: chipHint.shows(x, width) || activeFocus ? 1 : 0
                                    onActiveFocusChanged: if (activeFocus) chipHint.reveal(x, width)
                                    width: chipLabel.implicitWidth + 22
                                    height: chipLabel.implicitHeight + 10
                                    radius: height / 2
                                    color: Qt.rgba(1, 1, 1, isChosen ? 0.14 : 0.04)
                                    Text {
                                        id: chipLabel
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: parent.isChosen ? "white" : root.tertiaryText
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    id: listArea
                    anchors.top: listHead.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width

                    ListView {
                        id: list
                        objectName: "skillList"
                        visible: root.viewModel.listState === "list"
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        bottomMargin: 14
                        spacing: 6
                        clip: true
                        model: root.viewModel.rows
                        delegate: Rectangle {
                            required property string skillID
                            required property string name
                            required property string icon
                            required property bool isTrending
                            required property string authorText
                            required property string usageText
                            required property bool isSelected
                            objectName: "row_" + skillID
                            Accessible.role: Accessible.ListItem
                            Accessible.name: name
                            Accessible.description: authorText
                            Accessible.selectable: true
                            Accessible.selected: isSelected
                            // On the Tab chain: Space, Return or Enter shows the skill, as a click does.
                            activeFocusOnTab: true
                            Keys.onSpacePressed: root.viewModel.select(skillID)
                            Keys.onReturnPressed: root.viewModel.select(skillID)
                            Keys.onEnterPressed: root.viewModel.select(skillID)
                            // The screen reader's one Press (an onPressAction handler would list a second).
                            function accessiblePressAction() { root.viewModel.select(skillID) }
                            width: ListView.view.width
                            height: 50
                            radius: 12
                            color: isSelected ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            border.width: 0.5
                            border.color: isSelected ? Qt.rgba(1, 1, 1, 0.14) : "transparent"

                            Rectangle {
                                id: tile
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: 34
                                height: 34
                                radius: 9
                                color: Qt.rgba(1, 1, 1, 0.08)
                                Symbol { anchors.centerIn: parent; name: icon; size: 15; tint: Qt.rgba(1, 1, 1, 0.85) }
                            }
                            Column {
                                anchors.left: tile.right
                                anchors.leftMargin: 10
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Row {
                                    spacing: 5
                                    width: parent.width
                                    Text {
                                        text: name
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: "white"
                                        elide: Text.ElideRight
                                        width: Math.min(implicitWidth, parent.width - (isTrending ? 60 : 0))
                                    }
                                    Badge { visible: isTrending; anchors.verticalCenter: parent.verticalCenter }
                                }
                                Row {
                                    spacing: 6
                                    height: Math.max(13, implicitHeight)
                                    Text {
                                        visible: authorText !== ""
                                        text: authorText
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        font.pixelSize: 11
                                        color: root.tertiaryText
                                        elide: Text.ElideRight
                                    }
                                    Row {
                                        visible: usageText !== ""
                                        spacing: 3
                                        Symbol { name: "person.2.fill"; size: 8.5; tint: root.tertiaryText; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: usageText; font.pixelSize: 11; color: root.tertiaryText }
                                    }
                                }
                            }
                            MouseArea { anchors.fill: parent; onClicked: root.viewModel.select(skillID) }
                            PointerCursorView { anchors.fill: parent }
                            FocusRing { cornerRadius: 12 }
                        }
                    }

                    Text {
                        objectName: "browseEmptyText"
                        visible: root.viewModel.listState === "list" && root.viewModel.emptyListText !== ""
                        anchors.centerIn: parent
                        text: root.viewModel.emptyListText
                        font.pixelSize: 13
                        color: root.secondaryText
                    }

                    Column {
                        objectName: "reviewEmptyState"
                        visible: root.viewModel.listState === "empty"
                        anchors.centerIn: parent
                        spacing: 8
                        Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "checkmark.circle"; size: 24; tint: root.tertiaryText }
                        Text { text: "Nothing to review."; font.pixelSize: 13; color: root.secondaryText }
                    }

                    BusyIndicator {
                        objectName: "loadingSpinner"
                        visible: root.viewModel.listState === "loading"
                        running: visible
                        anchors.centerIn: parent
                        scale: 0.8
                    }

                    Column {
                        objectName: "loadErrorState"
                        visible: root.viewModel.listState === "error"
                        anchors.centerIn: parent
                        width: parent.width
                        spacing: 8
                        Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "wifi.exclamationmark"; size: 24; tint: root.tertiaryText }
                        Text {
                            x: 24
                            width: parent.width - 48
                            text: root.viewModel.errorText
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 12
                            color: root.secondaryText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                        CapsuleButton {
                            objectName: "retryButton"
                            Accessible.name: "Retry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            verticalPadding: 6
                            color: Qt.rgba(1, 1, 1, 0.12)
                            onClicked: root.viewModel.retry()
                            Text { text: "Retry"; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                        }
                    }
                }
            }

            Rectangle { width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.08) }

            // Detail column
            Item {
                id: detailColumn
                width: parent.width - 361
                height: parent.height
                readonly property var skill: root.viewModel.shownSkill

                Column {
                    objectName: "detailEmptyState"
                    visible: !root.viewModel.hasSelectedSkill
                    anchors.centerIn: parent
                    spacing: 8
                    Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "wand.and.stars"; size: 30; tint: root.tertiaryText }
                    Text { text: "Select a skill to see what it does."; font.pixelSize: 13; color: root.secondaryText }
                }

                Item {
                    objectName: "detailPane"
                    visible: root.viewModel.hasSelectedSkill
                    anchors.fill: parent

                    Flickable {
                        id: detailScroll
                        anchors.top: parent.top
                        anchors.bottom: bottomDivider.top
                        width: parent.width
                        contentHeight: detailContent.implicitHeight + 48
                        clip: true
                        ScrollBar.vertical: ScrollBar { objectName: "detailScrollBar"; Accessible.name: "Skill details"; policy: ScrollBar.AsNeeded }

                        Column {
                            id: detailContent
                            x: 24
                            y: 24
                            width: detailScroll.width - 48
                            spacing: 16

                            Item {
                                width: parent.width
                                height: Math.max(textBlock.implicitHeight, 54)
                                Column {
                                    id: textBlock
                                    width: parent.width - 54 - 16
                                    spacing: 8
                                    Row {
                                        spacing: 8
                                        Text {
                                            objectName: "detailName"
                                            // A long name ends in an ellipsis inside the pane, the badge beside it.
                                            width: Math.min(implicitWidth, textBlock.width - (detailBadge.visible ? detailBadge.width + 8 : 0))
                                            elide: Text.ElideRight
                                            text: detailColumn.skill.name ?? ""
                                            textFormat: Text.PlainText
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            font.pixelSize: 22
                                            font.bold: true
                                            color: "white"
                                        }
                                        Badge { id: detailBadge; visible: detailColumn.skill.isTrending ?? false; anchors.verticalCenter: parent.verticalCenter }
                                    }
                                    ChipSection {
                                        visible: (detailColumn.skill.builtFor ?? "") !== ""
                                        label: "BUILT FOR"
                                        texts: visible ? [detailColumn.skill.builtFor] : []
                                    }
                                    ChipSection {
                                        visible: (detailColumn.skill.goodFor ?? []).length > 0
                                        label: "GOOD FOR"
                                        texts: detailColumn.skill.goodFor ?? []
                                    }
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    width: 54
                                    height: 54
                                    radius: 14
                                    color: Qt.rgba(1, 1, 1, 0.08)
                                    Symbol { anchors.centerIn: parent; name: detailColumn.skill.icon ?? ""; size: 22; tint: Qt.rgba(1, 1, 1, 0.85) }
                                }
                            }
                            Text {
                                visible: text !== ""
                                width: parent.width
                                text: detailColumn.skill.summary ?? ""
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: "white"
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                visible: text !== ""
                                width: parent.width
                                text: detailColumn.skill.whenToUse ?? ""
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 13
                                color: root.secondaryText
                                wrapMode: Text.WordWrap
                            }
                            Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
                            Text {
                                text: "INSIDE THIS SKILL"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 10
                                font.bold: true
                                font.letterSpacing: 0.6
                                color: root.tertiaryText
                            }
                            Text {
                                width: parent.width
                                text: detailColumn.skill.instructions ?? ""
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 13
                                lineHeight: 1.2
                                color: Qt.rgba(1, 1, 1, 0.82)
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    Rectangle {
                        id: bottomDivider
                        anchors.bottom: bottomBar.top
                        width: parent.width
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.08)
                    }

                    Item {
                        id: bottomBar
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 44 + 40

                        // Install bar (browse mode)
                        Item {
                            visible: !root.viewModel.reviewMode
                            anchors.fill: parent
                            anchors.margins: 20
                            Row {
                                visible: (detailColumn.skill.usageText ?? "") !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 5
                                Symbol { name: "person.2.fill"; size: 11; tint: root.tertiaryText; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    objectName: "usageLine"
                                    text: detailColumn.skill.usageText ?? ""
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    font.pixelSize: 12
                                    color: root.tertiaryText
                                }
                            }
                            CapsuleButton {
                                objectName: "installButton"
                                Accessible.name: root.viewModel.isShownInstalled ? "Activated" : "Activate Skill"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                horizontalPadding: 22
                                verticalPadding: 12
                                minimumWidth: 180
                                enabled: !root.viewModel.isShownInstalled
                                color: root.viewModel.isShownInstalled ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.65)
                                outline: Qt.rgba(1, 1, 1, 0.14)
                                onClicked: root.viewModel.installShown()
                                readonly property color ink: root.viewModel.isShownInstalled ? root.secondaryText : "white"
                                Symbol {
                                    name: root.viewModel.isShownInstalled ? "checkmark" : "plus.circle.fill"
                                    size: 13
                                    tint: parent.parent.ink
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    objectName: "installButtonText"
                                    text: root.viewModel.isShownInstalled ? "Activated" : "Activate Skill"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: parent.parent.ink
                                }
                            }
                        }

                        // Review bar (review mode)
                        Item {
                            visible: root.viewModel.reviewMode
                            anchors.fill: parent
                            anchors.margins: 20
                            Text {
                                visible: text !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                text: detailColumn.skill.submittedBy ?? ""
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 12
                                color: root.tertiaryText
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 12
                                CapsuleButton {
                                    objectName: "rejectButton"
                                    Accessible.name: "Reject"
                                    horizontalPadding: 20
                                    verticalPadding: 12
                                    enabled: !root.viewModel.isModeratingShown
                                    opacity: enabled ? 1 : 0.5
                                    color: Qt.rgba(1, 0.4, 0.36, 0.14)
                                    onClicked: root.viewModel.moderateShown(false)
                                    Text { text: "Reject"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Qt.rgba(1, 0.5, 0.46, 1) }
                                }
                                CapsuleButton {
                                    objectName: "approveButton"
                                    Accessible.name: "Approve"
                                    horizontalPadding: 22
                                    verticalPadding: 12
                                    minimumWidth: 150
                                    enabled: !root.viewModel.isModeratingShown
                                    opacity: enabled ? 1 : 0.7
                                    color: Theme.accent
                                    onClicked: root.viewModel.moderateShown(true)
                                    BusyIndicator {
                                        visible: root.viewModel.isModeratingShown
                                        running: visible
                                        width: 12
                                        height: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Symbol {
                                        visible: !root.viewModel.isModeratingShown
                                        name: "checkmark.circle.fill"
                                        size: 13
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text { text: "Approve"; font.pixelSize: 14; font.weight: Font.DemiBold; color: "white" }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Publish form
    Item {
        objectName: "publishForm"
        visible: root.viewModel.showPublish
        anchors.fill: parent

        Rectangle {
            objectName: "publishScrim"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.55)
            MouseArea { anchors.fill: parent; onClicked: root.viewModel.dismissPublishForm() }
        }

        Rectangle {
            id: card
            anchors.centerIn: parent
            width: 460
            height: form.implicitHeight + 44
            radius: 18
            color: Qt.rgba(26 / 255, 26 / 255, 28 / 255, 1)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.1)
            // Clicks on the card never reach the scrim.
            MouseArea { anchors.fill: parent }

            component FieldRow: Column {
                property alias label: fieldLabel.text
                property alias placeholder: input.placeholderText
                property alias text: input.text
                property alias fieldName: input.objectName
                signal edited(string text)
                width: parent.width
                spacing: 5
                Text { id: fieldLabel; font.pixelSize: 11; font.weight: Font.DemiBold; color: root.tertiaryText }
                TextField {
                    id: input
                    Accessible.name: fieldLabel.text
                    width: parent.width
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 8
                    bottomPadding: 8
                    background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.06) }
                    placeholderTextColor: root.tertiaryText
                    color: "white"
                    font.pixelSize: 13
                    onTextEdited: parent.edited(text)
                    FocusRing { cornerRadius: 10 }
                }
            }

            Column {
                id: form
                x: 22
                y: 22
                width: parent.width - 44
                spacing: 14

                Item {
                    width: parent.width
                    height: 24
                    Text {
                        objectName: "publishTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.viewModel.publishTitle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: 17
                        font.bold: true
                        color: "white"
                    }
                    PlainButton {
                        objectName: "publishCloseButton"
                        // Apart from the window's own Close for a screen reader.
                        Accessible.name: "Close form"
                        onClicked: root.viewModel.dismissPublishForm()
                        anchors.right: parent.right
                        width: 24
                        height: 24
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.08)
                        Symbol { anchors.centerIn: parent; name: "xmark"; size: 11; tint: root.secondaryText }
                    }
                }

                Text {
                    visible: root.viewModel.publishSubmitted
                    width: parent.width
                    text: "Thanks! Your skill was submitted and will appear in the Library once it's approved."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 13
                    color: root.secondaryText
                    wrapMode: Text.WordWrap
                }
                CapsuleButton {
                    objectName: "publishDoneButton"
                    Accessible.name: "Done"
                    visible: root.viewModel.publishSubmitted
                    horizontalPadding: 18
                    verticalPadding: 8
                    color: Theme.accent
                    onClicked: root.viewModel.finishPublish()
                    Text { text: "Done"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                }

                FieldRow {
                    visible: !root.viewModel.publishSubmitted
                    label: "Name"
                    placeholder: "e.g. Resume Roaster"
                    fieldName: "pubNameField"
                    text: root.viewModel.pubName
                    onEdited: (text) => root.viewModel.pubName = text
                }
                FieldRow {
                    visible: !root.viewModel.publishSubmitted
                    label: "Summary"
                    placeholder: "One line on what it does"
                    fieldName: "pubSummaryField"
                    text: root.viewModel.pubSummary
                    onEdited: (text) => root.viewModel.pubSummary = text
                }
                FieldRow {
                    visible: !root.viewModel.publishSubmitted
                    label: "When to use"
                    placeholder: "When should Olto apply this?"
                    fieldName: "pubWhenToUseField"
                    text: root.viewModel.pubWhenToUse
                    onEdited: (text) => root.viewModel.pubWhenToUse = text
                }
                Row {
                    visible: !root.viewModel.publishSubmitted
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Category"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: root.tertiaryText
                    }
                    ComboBox {
                        id: categoryPicker
                        objectName: "pubCategoryPicker"
                        Accessible.name: "Category"
                        model: root.viewModel.skillCategories
                        currentIndex: Math.max(0, root.viewModel.skillCategories.indexOf(root.viewModel.pubCategory))
                        onActivated: (index) => root.viewModel.pubCategory = root.viewModel.skillCategories[index]
                        implicitWidth: 150
                        implicitHeight: 26
                        font.pixelSize: 12
                        contentItem: Text {
                            leftPadding: 10
                            text: categoryPicker.displayText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font: categoryPicker.font
                            color: root.secondaryText
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle { radius: 8; color: Qt.rgba(1, 1, 1, 0.06) }
                        FocusRing { cornerRadius: 8 }
                    }
                }
                Column {
                    visible: !root.viewModel.publishSubmitted
                    width: parent.width
                    spacing: 5
                    Text { text: "Instructions"; font.pixelSize: 11; font.weight: Font.DemiBold; color: root.tertiaryText }
                    Rectangle {
                        width: parent.width
                        height: 120 + 16
                        radius: 10
                        color: Qt.rgba(1, 1, 1, 0.06)
                        FocusRing { cornerRadius: 10; focusItem: pubInstructionsField }
                        FormTextScroller {
                            objectName: "pubInstructionsScroller"
                            fieldName: "Instructions"
                            anchors.fill: parent
                            anchors.margins: 8
                            FormTextArea {
                                id: pubInstructionsField
                                objectName: "pubInstructionsField"
                                Accessible.name: "Instructions"
                                padding: 0
                                background: Item {}
                                color: "white"
                                font.pixelSize: 13
                                wrapMode: TextEdit.Wrap
                                text: root.viewModel.pubInstructions
                                textFormat: TextEdit.PlainText
                                onTextChanged: if (text !== root.viewModel.pubInstructions) root.viewModel.pubInstructions = text
                            }
                        }
                    }
                }
                Text {
                    objectName: "publishErrorLine"
                    visible: !root.viewModel.publishSubmitted && root.viewModel.publishError !== ""
                    text: root.viewModel.publishError
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 12
                    color: Qt.rgba(1, 0.42, 0.38, 1)
                }
                Item {
                    visible: !root.viewModel.publishSubmitted
                    width: parent.width
                    height: submitButton.height
                    CapsuleButton {
                        id: submitButton
                        objectName: "submitButton"
                        Accessible.name: root.viewModel.submitText
                        anchors.right: parent.right
                        horizontalPadding: 18
                        verticalPadding: 9
                        enabled: root.viewModel.canSubmit && !root.viewModel.publishing
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, root.viewModel.canSubmit ? 1 : 0.4)
                        onClicked: root.viewModel.submit()
                        BusyIndicator {
                            visible: root.viewModel.publishing
                            running: visible
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "submitButtonText"
                            text: root.viewModel.submitText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
