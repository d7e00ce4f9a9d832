#include "panel/PanelPageRegistry.h"

namespace olto {

// Plugging a page in
// -----------------
// Each page is a QML view in this folder (named as the page: PanelSettingsContent.qml …) beside
// its own C++ view model (PanelSettingsViewModel …). To plug one in, replace its line below:
//
//     case Page::Settings:
//         return {view("PanelSettingsContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
//                     return new PanelSettingsViewModel(c.authManager, c.showPage, parent);
//                 }};
//
// and add the .qml file to QML_FILES in CMakeLists.txt (the .cpp/.h are picked up by themselves).
// - The view is loaded with two properties: `panel` (the CompanionPanelViewModel) and `model`
//   (the page's view model). Its root is the page's own frame on OltoPanelBackground (720 × 540
//   for most pages, see PanelPageFrame.qml, which also shows the close control to copy).
// - The view model is made when the panel switches to the page and deleted when it leaves, so a
//   page's state starts fresh each time. Work that outlives the page (sign-out, loads, connecting
//   an account) must reach the view model only through a QPointer or with it as the context
//   object of the connection, never through a plain pointer or `this` capture.
// - Navigation goes through `showPage` of the context (or `panel.showPage(...)` in QML); the
//   close control calls `panel.postDismissPanel()`.
// - Until a page's line is replaced it shows the shared frame with its close control.

namespace {
QUrl view(const char *name)
{
    return QUrl(QStringLiteral("qrc:/Olto/Panel/%1.qml").arg(QLatin1String(name)));
}

PanelPageEntry notBuiltYet()
{
    return {view("PanelPageFrame"), {}};
}
} // namespace

PanelPageEntry panelPageEntry(CompanionPanelViewModel::PanelPage page)
{
    using Page = CompanionPanelViewModel::PanelPage;
    switch (page) {
    case Page::Home:
        // The home layouts are members of the root: no view model of their own.
        return {view("PanelHomeView"), {}};
    case Page::Memory:
        return notBuiltYet();
    case Page::Connections:
        return notBuiltYet();
    case Page::Settings:
        return notBuiltYet();
    case Page::Agents:
        return notBuiltYet();
    case Page::Skills:
        return notBuiltYet();
    case Page::AgentTask:
        return notBuiltYet();
    }
    return notBuiltYet();
}

} // namespace olto
