#include "companion/CompanionManager.h"

#include "core/ConsoleLine.h"

namespace olto {

// Stands in until request routing lands with its own definition (delete this file then): a card's
// follow-up reaches this point and the transcript is reported, not yet answered.
void CompanionManager::handleUserRequest(const QString &transcript, std::optional<QUuid> agentTaskID, bool forcedDictation)
{
    Q_UNUSED(forcedDictation);
    consoleLine(QStringLiteral("Request not routed yet (task %1): %2")
                    .arg(agentTaskID ? agentTaskID->toString(QUuid::WithoutBraces) : QStringLiteral("none"),
                         transcript.left(40)));
}

} // namespace olto
