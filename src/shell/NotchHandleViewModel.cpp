#include "shell/NotchHandleViewModel.h"

#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"

namespace olto {

NotchHandleViewModel::NotchHandleViewModel(CompanionManager *companionManager, OltoAgentManager *agentManager,
                                           QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_agentManager(agentManager)
{
    if (companionManager) {
        connect(companionManager, &CompanionManager::voiceStateChanged, this, &NotchHandleViewModel::stateChanged);
        connect(companionManager, &CompanionManager::currentAudioPowerLevelChanged, this,
                &NotchHandleViewModel::stateChanged);
    }
    if (agentManager) {
        connect(agentManager, &OltoAgentManager::missionTextChanged, this, &NotchHandleViewModel::stateChanged);
        connect(agentManager, &OltoAgentManager::isRunningAgentTaskChanged, this,
                &NotchHandleViewModel::stateChanged);
    }
}

CompanionVoiceState NotchHandleViewModel::voiceState() const
{
    return m_companionManager ? m_companionManager->voiceState() : CompanionVoiceState::Idle;
}

std::optional<QString> NotchHandleViewModel::mission() const
{
    return m_agentManager ? m_agentManager->missionText() : std::nullopt;
}

bool NotchHandleViewModel::showsStatus() const
{
    return NotchStatusFormulas::showsStatus(voiceState(), mission(),
                                            m_agentManager && m_agentManager->isRunningAgentTask());
}

QString NotchHandleViewModel::statusLabel() const
{
    return NotchStatusFormulas::statusLabel(voiceState(), mission());
}

NotchStatusFormulas::IndicatorChoice NotchHandleViewModel::indicator() const
{
    const double level = m_companionManager ? m_companionManager->currentAudioPowerLevel() : 0;
    return NotchStatusFormulas::indicator(voiceState(), mission(), level);
}

void NotchHandleViewModel::tap()
{
    emit tapped();
}

void NotchHandleViewModel::statusHovered()
{
    if (m_agentManager && (m_agentManager->pendingConfirmationRequest() || m_agentManager->hasPendingUserClickRequest()))
        emit hoverOpenRequested();
}

void NotchHandleViewModel::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    emit isHoveringChanged();
    if (hovering)
        emit hoverOpenRequested();
}

} // namespace olto
