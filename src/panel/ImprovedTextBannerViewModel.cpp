#include "panel/ImprovedTextBannerViewModel.h"

#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"

namespace olto {

ImprovedTextBannerViewModel::ImprovedTextBannerViewModel(CompanionManager *companionManager, QObject *parent)
    : QObject(parent), m_companionManager(companionManager)
{
    if (companionManager)
        connect(companionManager, &CompanionManager::currentImprovedTextChanged, this,
                &ImprovedTextBannerViewModel::textChanged);
}

QString ImprovedTextBannerViewModel::text() const
{
    return m_companionManager ? m_companionManager->currentImprovedTextOrEmpty() : QString();
}

void ImprovedTextBannerViewModel::dismissImprovedText()
{
    if (!m_companionManager)
        return;
    m_companionManager->dismissImprovedText();
    // The agent opened the panel to ask about a command: hiding it would hide the question. The
    // root then shows the running task's page with its Allow and Deny.
    OltoAgentManager *agent = m_companionManager->oltoAgentManager();
    if (agent && agent->pendingConfirmationRequest())
        return;
    AppBus::shared().postDismissPanel();
}

} // namespace olto
