#include "companion/CompanionManager.h"

namespace olto {

// Until the result cards are built no card is ever open, so nothing reaches this. Weak, so the
// cards' own definition takes its place as soon as it is linked in.
__attribute__((weak)) void CompanionManager::showAgentResultCard(const AgentTaskResult &) {}

} // namespace olto
