#include "companion/CompanionManager.h"

#include "agent/AgentServiceTools.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "companion/CompanionActionToasts.h"

namespace olto {

void CompanionManager::installAgentServiceTools(OltoAgentManager &agentManager)
{
    // The toasts go to the process's one presenter, which outlives every agent manager.
    static CompanionActionToasts toasts;
    AgentServiceTools::install(*agentManager.toolExecutor(), &toasts);
}

} // namespace olto
