#include "voice/CompanionVoiceState.h"

namespace olto {

QString caseName(CompanionVoiceState state)
{
    switch (state) {
    case CompanionVoiceState::Idle:
        return QStringLiteral("idle");
    case CompanionVoiceState::Listening:
        return QStringLiteral("listening");
    case CompanionVoiceState::Processing:
        return QStringLiteral("processing");
    case CompanionVoiceState::Responding:
        return QStringLiteral("responding");
    case CompanionVoiceState::AwaitingUserStep:
        return QStringLiteral("awaitingUserStep");
    }
    return QString::number(int(state));
}

} // namespace olto
