#include "agent/OltoAgentManager.h"

#include "app/AuthManager.h"

namespace olto {

OltoAgentManager::OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent)
    : QObject(parent), m_claudeAPI(claudeAPI), m_authManager(authManager)
{
}

AuthManager *OltoAgentManager::authManager() const
{
    return m_authManager;
}

void OltoAgentManager::setMissionText(std::optional<QString> text)
{
    if (text == m_missionText)
        return;
    m_missionText = std::move(text);
    emit missionTextChanged();
}

void OltoAgentManager::setIsRunningAgentTask(bool running)
{
    if (running == m_isRunningAgentTask)
        return;
    m_isRunningAgentTask = running;
    emit isRunningAgentTaskChanged();
}

void OltoAgentManager::reset()
{
    setMissionText(std::nullopt);
    setIsRunningAgentTask(false);
}

} // namespace olto
