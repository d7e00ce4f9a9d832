#include "panel/PanelPageRegistry.h"

#include "companion/CompanionManager.h"
#include "panel/PanelAgentTaskViewModel.h"
#include "panel/PanelAgentsViewModel.h"
#include "panel/PanelMemoryViewModel.h"
#include "panel/PanelHomeViewModel.h"
#include "app/AuthManager.h"
#include "knowledge/OltoSkillStore.h"
#include "panel/PanelSkillsViewModel.h"
#include "panel/PanelSettingsViewModel.h"
#include "panel/PanelConnectionsViewModel.h"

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
        return {view("PanelHomeView"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelHomeViewModel(c.companionManager, c.authManager,
                                                  qobject_cast<CompanionPanelViewModel *>(parent), parent);
                }};
    case Page::Memory:
        return {view("PanelMemoryContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelMemoryViewModel(c.companionManager ? c.companionManager->memory() : nullptr,
                                                    c.showPage, parent);
                }};
    case Page::Connections:
        return {view("PanelConnectionsContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelConnectionsViewModel(
                        c.companionManager ? c.companionManager->oltoIntegrationsManager() : nullptr, c.showPage, parent);
                }};
    case Page::Settings:
        return {view("PanelSettingsContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelSettingsViewModel(c.authManager, c.showPage, c.showCapabilities, parent);
                }};
    case Page::Agents:
        return {view("PanelAgentsContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    QPointer<CompanionManager> companion = c.companionManager;
                    return new PanelAgentsViewModel(
                        companion ? companion->agentTaskStore() : nullptr,
                        [companion](const SavedAgentTask &task) {
                            if (companion)
                                companion->reopenSavedAgentTask(task);
                        },
                        c.showPage, parent);
                }};
    case Page::Skills:
        return {view("PanelSkillsContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    const auto showPage = c.showPage;
                    auto *model = new PanelSkillsViewModel(c.companionManager ? c.companionManager->skillStore() : nullptr,
                                                           c.authManager, [showPage] { showPage(Page::Home); }, parent);
                    model->reloadSkills();
                    return model;
                }};
    case Page::AgentTask:
        return {view("PanelAgentTaskContent"), [](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelAgentTaskViewModel(
                        c.companionManager ? c.companionManager->oltoAgentManager() : nullptr, parent);
                }};
    }
    return notBuiltYet();
}

} // namespace olto
