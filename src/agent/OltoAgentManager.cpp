#include "agent/OltoAgentManager.h"

namespace olto {

OltoAgentManager::OltoAgentManager(QObject *parent) : QObject(parent) {}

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
