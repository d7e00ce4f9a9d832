#pragma once

#include <QObject>

namespace olto {

namespace CompanionVoiceStates {
Q_NAMESPACE
// What the companion is doing with the user's voice; shown by the notch status display, the
// cursor view and the panel.
enum class CompanionVoiceState { Idle, Listening, Processing, Responding, AwaitingUserStep };
Q_ENUM_NS(CompanionVoiceState)
} // namespace CompanionVoiceStates

using CompanionVoiceState = CompanionVoiceStates::CompanionVoiceState;

} // namespace olto
