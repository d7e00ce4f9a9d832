#pragma once

#include <QObject>
#include <QString>

namespace olto {

namespace CompanionVoiceStates {
Q_NAMESPACE
// What the companion is doing with the user's voice; shown by the notch status display, the
// cursor view and the panel. The raw values are part of the contract.
enum class CompanionVoiceState { Idle = 0, Listening = 1, Processing = 2, Responding = 3, AwaitingUserStep = 4 };
Q_ENUM_NS(CompanionVoiceState)
} // namespace CompanionVoiceStates

using CompanionVoiceState = CompanionVoiceStates::CompanionVoiceState;

// The state's name as the log writes it: "idle", "listening", "processing", "responding",
// "awaitingUserStep".
QString caseName(CompanionVoiceState state);

} // namespace olto
