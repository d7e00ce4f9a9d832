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
    width: root.model.panelWidth
    implicitWidth: root.model.panelWidth
    implicitHeight: panelContent.implicitHeight

    Component.onCompleted: root.model.animateIn()

    // Taller than the screen allows: the window stops at the screen's edge and the content scrolls.
    Flickable {
        id: scroller
        objectName: "panelScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: panelContent.implicitHeight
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

            // The improved-text banner's frame (its content comes with the banner itself).
            OltoPanelBackground {
                id: banner
                objectName: "improvedTextBannerFrame"
                readonly property Item item: banner
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.content === CompanionPanelViewModel.ImprovedTextBanner
                width: 460
                implicitHeight: 120
                PanelButton {
                    objectName: "bannerCloseButton"
                    x: banner.width - banner.topFlareRadius - 20 - width
                    y: 16
                    width: 20
                    height: 20
                    onClicked: root.model.postDismissPanel()
                    PanelCloseButtonLabel { size: 20 }
                }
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
