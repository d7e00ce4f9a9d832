#pragma once

#include "companion/CompanionManager.h"

namespace olto::test {

// A companion whose voice pipeline the test drives: no real pipeline behind it, and the voice
// state and audio level are set by the test.
class DrivenCompanion : public CompanionManager {
public:
    DrivenCompanion() : CompanionManager(nullptr) {}
    using CompanionManager::setCurrentAudioPowerLevel;
    using CompanionManager::setVoiceState;
};

} // namespace olto::test
