import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Olto.App

// The sign-in form the panel shows while nobody is signed in. Everything it shows and enables
// comes from `viewModel`; it only lays out, binds and forwards.
Item {
    id: root
    objectName: "oltoAuthView"

    required property OltoAuthViewModel viewModel
    // Where the keyboard goes when the form gets it (the panel puts it there): the e-mail field.
    readonly property Item initialFocusItem: fieldRows.count > 0 && fieldRows.itemAt(0) ? fieldRows.itemAt(0).input : null

    implicitWidth: 720
    implicitHeight: content.implicitHeight
    width: implicitWidth
    height: implicitHeight

    // A blurred drop shadow drawn as stacked rounded rectangles (no effects module on this Qt).
    component SoftShadow: Item {
        property color color: "black"
        property real blur: 8
        property real offsetX: 0
        property real offsetY: 0
        property real cornerRadius: 0
        readonly property int steps: 6
        Repeater {
            model: parent.steps
            Rectangle {
                required property int index
                readonly property real spread: parent.blur * (index + 1) / parent.steps
                x: parent.offsetX - spread / 2
                y: parent.offsetY - spread / 2
                width: parent.width + spread
                height: parent.height + spread
                radius: parent.cornerRadius + spread / 2
                color: parent.color
                opacity: 1.6 / parent.steps
            }
        }
    }

    // The panel's outline: hanging from the top edge, flared inward at the top corners.
    Shape {
        id: panelShape
        anchors.fill: parent
        readonly property real t: Math.min(24, width / 2, height / 2)
        readonly property real b: Math.min(36, (width - 2 * t) / 2, height / 2)
        ShapePath {
            strokeWidth: -1
            fillColor: Theme.panelSurface
            startX: 0; startY: 0
            PathLine { x: panelShape.width; y: 0 }
            PathQuad { x: panelShape.width - panelShape.t; y: panelShape.t; controlX: panelShape.width - panelShape.t; controlY: 0 }
            PathLine { x: panelShape.width - panelShape.t; y: panelShape.height - panelShape.b }
            PathQuad { x: panelShape.width - panelShape.t - panelShape.b; y: panelShape.height; controlX: panelShape.width - panelShape.t; controlY: panelShape.height }
            PathLine { x: panelShape.t + panelShape.b; y: panelShape.height }
            PathQuad { x: panelShape.t; y: panelShape.height - panelShape.b; controlX: panelShape.t; controlY: panelShape.height }
            PathLine { x: panelShape.t; y: panelShape.t }
            PathQuad { x: 0; y: 0; controlX: panelShape.t; controlY: 0 }
        }
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: 0; y2: panelShape.height / 2
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.03) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: panelShape.t; startY: 0
            PathLine { x: panelShape.width - panelShape.t; y: 0 }
            PathLine { x: panelShape.width - panelShape.t; y: panelShape.height / 2 }
            PathLine { x: panelShape.t; y: panelShape.height / 2 }
            PathLine { x: panelShape.t; y: 0 }
        }
    }

    Column {
        id: content
        width: root.width
        spacing: 0

        // Close row
        Item {
            width: parent.width
            height: 14 + 22
            PlainButton {
                id: closeButton
                objectName: "closeButton"
                Accessible.name: "Close"
                x: parent.width - 44 - width
                y: 14
                width: 22
                height: 22
                onClicked: root.viewModel.close()
                Image {
                    anchors.centerIn: parent
                    width: 12; height: 12
                    sourceSize: Qt.size(24, 24)
                    source: Theme.symbol("xmark", Theme.secondaryInk)
                }
            }
        }

        // Form column
        Item {
            width: parent.width
            height: form.implicitHeight + 34
            Column {
                id: form
                objectName: "formColumn"
                width: 380
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 0

                NumberAnimation {
                    id: modeFade
                    target: form; property: "opacity"
                    from: 0.55; to: 1
                    duration: root.viewModel.modeSwitchDuration * 1000
                    easing.type: Easing.InOutQuad
                }
                Connections {
                    target: root.viewModel
                    function onModeChanged() { modeFade.restart() }
                }

                // Header
                Item { width: 1; height: 8 }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 14
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 60; height: 60
                        SoftShadow {
                            anchors.fill: parent
                            color: Theme.withOpacity(Theme.accent, 0.45)
                            blur: 16; offsetY: 5; cornerRadius: 14
                            opacity: 0.5
                        }
                        // The icon's own artwork has the rounded corners.
                        Image {
                            anchors.fill: parent
                            sourceSize: Qt.size(120, 120)
                            source: Theme.symbol("AppIcon", "black")
                        }
                    }
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Text {
                            objectName: "titleText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.viewModel.title
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.ink
                            font.pointSize: Theme.fontPoints(19)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "subtitleText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.viewModel.subtitle
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.secondaryInk
                            font.pointSize: Theme.fontPoints(12.5)
                        }
                    }
                }
                Item { width: 1; height: 24 }

                // Fields
                Column {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        id: fieldRows
                        model: [
                            { symbol: "envelope.fill", name: "email", secret: false },
                            { symbol: "lock.fill", name: "password", secret: true }
                        ]
                        Rectangle {
                            required property var modelData
                            readonly property Item input: field
                            width: form.width
                            height: field.implicitHeight + 22
                            radius: 12
                            color: Theme.fieldFill
                            border.width: 0.5
                            border.color: Theme.fieldBorder
                            FocusRing { cornerRadius: 12; focusItem: field }
                            Row {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                spacing: 10
                                Item {
                                    width: 16
                                    height: parent.height
                                    Image {
                                        anchors.centerIn: parent
                                        width: 13; height: 13
                                        sourceSize: Qt.size(26, 26)
                                        source: Theme.symbol(modelData.symbol, Theme.secondaryInk)
                                    }
                                }
                                TextField {
                                    id: field
                                    objectName: modelData.name + "Field"
                                    // Its name for a screen reader, the password's too (see SecretFieldAccessible).
                                    readonly property string accessibleName: placeholderText
                                    Accessible.name: accessibleName
                                    width: parent.width - 26
                                    anchors.verticalCenter: parent.verticalCenter
                                    padding: 0
                                    background: Item {}
                                    color: Theme.ink
                                    placeholderTextColor: Theme.secondaryInk
                                    selectionColor: Theme.withOpacity(Theme.accent, 0.6)
                                    font.pointSize: Theme.fontPoints(13)
                                    placeholderText: modelData.secret ? root.viewModel.passwordPlaceholder
                                                                      : root.viewModel.emailPlaceholder
                                    echoMode: modelData.secret ? TextInput.Password : TextInput.Normal
                                    inputMethodHints: modelData.secret
                                        ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                        : (Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase)
                                    text: modelData.secret ? root.viewModel.passwordInput : root.viewModel.emailInput
                                    onTextEdited: {
                                        if (modelData.secret)
                                            root.viewModel.passwordInput = text
                                        else
                                            root.viewModel.emailInput = text
                                    }
                                    // Return in the password field submits as the button would (the
                                    // view model refuses an invalid form); in the e-mail field it does nothing.
                                    onAccepted: {
                                        if (modelData.secret)
                                            root.viewModel.submit()
                                    }
                                }
                            }
                        }
                    }
                }

                // Error text
                Item { width: 1; height: 10; visible: root.viewModel.hasErrorMessage }
                Text {
                    objectName: "errorText"
                    visible: root.viewModel.hasErrorMessage
                    width: parent.width
                    text: root.viewModel.errorMessage
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.red
                    font.pointSize: Theme.fontPoints(11)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                // Primary button
                Item { width: 1; height: 14 }
                PlainButton {
                    id: primaryButton
                    focusRadius: 12
                    objectName: "primaryButton"
                    Accessible.name: root.viewModel.primaryButtonTitle
                    width: parent.width
                    height: 42
                    enabled: root.viewModel.isSubmitEnabled
                    onClicked: root.viewModel.submit()
                    SoftShadow {
                        anchors.fill: parent
                        color: Theme.accent
                        blur: 8; offsetY: 2; cornerRadius: 12
                        opacity: root.viewModel.buttonShadowOpacity
                        visible: opacity > 0
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.withOpacity(Theme.accent, root.viewModel.buttonFillOpacity)
                    }
                    BusyIndicator {
                        objectName: "spinner"
                        anchors.centerIn: parent
                        visible: root.viewModel.isLoading
                        running: visible
                        scale: 0.65
                        palette.dark: Theme.white
                    }
                    Text {
                        objectName: "primaryButtonText"
                        anchors.centerIn: parent
                        visible: !root.viewModel.isLoading
                        text: root.viewModel.primaryButtonTitle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.white
                        font.pointSize: Theme.fontPoints(14)
                        font.weight: Font.DemiBold
                    }
                }

                // Mode link
                Item { width: 1; height: 14 }
                PlainButton {
                    id: modeLink
                    focusRadius: 4
                    objectName: "modeLink"
                    Accessible.name: root.viewModel.modeQuestion + " " + root.viewModel.modeAction
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: linkRow.implicitWidth
                    height: linkRow.implicitHeight
                    onClicked: root.viewModel.toggleMode()
                    Row {
                        id: linkRow
                        spacing: 4
                        Text {
                            objectName: "modeQuestionText"
                            text: root.viewModel.modeQuestion
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.secondaryInk
                            font.pointSize: Theme.fontPoints(12)
                        }
                        Text {
                            objectName: "modeActionText"
                            text: root.viewModel.modeAction
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.accentLight
                            font.pointSize: Theme.fontPoints(12)
                        }
                    }
                }
            }
        }
    }
}
