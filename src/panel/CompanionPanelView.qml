import QtQuick
import Olto.App
import Olto.Panel

// The tray panel's root: the sign-in form while nobody is signed in, the improved-text banner
// while a text waits, else the current page (its view and view model come from the registry).
// Reveal: scales from 0.9 about the top centre and fades in; hide eases back.
Item {
    id: root
    objectName: "companionPanelView"
    required property CompanionPanelViewModel model
    // Where the sign-in view comes from (the account's QML module).
    property url authViewSource: "qrc:/Olto/App/OltoAuthView.qml"
    readonly property int content: root.model.content
    // A shown view that names the control the keyboard goes to (the sign-in's e-mail field):
    // the panel puts the keyboard there whenever it has it and nothing in that view does.
    readonly property Item initialFocusView: root.content === CompanionPanelViewModel.SignIn ? authLoader.item : null
    width: root.model.panelWidth
    implicitWidth: root.model.panelWidth
    implicitHeight: panelContent.implicitHeight

    Component.onCompleted: root.model.animateIn()

    // Escape reaches here from whichever control has the focus (none of them takes it). The page
    // hears it first (the skill editor closes itself); only a key it leaves closes the panel.
    focus: true
    Keys.forwardTo: pageLoader.item ? [pageLoader.item] : []
    Keys.onEscapePressed: root.model.close()

    // Taller than the screen allows: the window stops at the screen's edge and the content scrolls.
    Flickable {
        id: scroller
        objectName: "panelScroller"
        anchors.fill: parent
        contentWidth: width
        // The banner scrolls its own text, so it never scrolls as a whole.
        contentHeight: root.content === CompanionPanelViewModel.ImprovedTextBanner
                       ? Math.min(panelContent.implicitHeight, height) : panelContent.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Item {
            id: panelContent
            objectName: "panelContent"
            width: scroller.width
            implicitHeight: {
                const shown = root.content === CompanionPanelViewModel.SignIn ? authLoader
                            : root.content === CompanionPanelViewModel.ImprovedTextBanner ? banner : pageLoader
                return shown.item ? shown.item.implicitHeight : (shown.implicitHeight || 0)
            }
            height: implicitHeight
            opacity: Math.max(0, Math.min(1, root.model.revealProgress))
            transform: Scale {
                origin.x: panelContent.width / 2
                origin.y: 0
                xScale: 0.9 + 0.1 * root.model.revealProgress
                yScale: 0.9 + 0.1 * root.model.revealProgress
            }

            Loader {
                id: authLoader
                objectName: "authViewLoader"
                anchors.horizontalCenter: parent.horizontalCenter
                active: root.content === CompanionPanelViewModel.SignIn && root.model.authViewModel !== null
                visible: active
                Component.onCompleted: setSource(root.authViewSource, { "viewModel": root.model.authViewModel })
            }

            // The improved-text banner: as tall as its text until the window stops at the
            // screen's edge, then its text scrolls inside it (the header and hint stay).
            ImprovedTextBanner {
                id: banner
                readonly property Item item: banner
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.content === CompanionPanelViewModel.ImprovedTextBanner
                model: root.model.improvedTextBanner
                maximumHeight: scroller.height > 0 ? scroller.height : Infinity
            }

            Loader {
                id: pageLoader
                objectName: "pageLoader"
                anchors.horizontalCenter: parent.horizontalCenter
                active: root.content === CompanionPanelViewModel.Page
                visible: active
                function reload() {
                    // Every switch builds the page afresh, also when two pages share a view.
                    source = ""
                    if (!active)
                        return
                    setSource(root.model.pageView, { "panel": root.model, "model": root.model.pageViewModel })
                }
                onActiveChanged: reload()
                Component.onCompleted: reload()
                Connections {
                    target: root.model
                    function onPanelPageChanged() { pageLoader.reload() }
                }
            }
        }
    }
}
