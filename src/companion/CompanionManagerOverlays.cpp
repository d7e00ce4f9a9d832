#include "companion/CompanionManager.h"

namespace olto {

void CompanionManager::observeOverlayChanges(QObject *context, std::function<void(Change)> handler)
{
    auto forward = [handler](Change change) { return [handler, change] { handler(change); }; };
    connect(this, &CompanionManager::voiceStateChanged, context, forward(Change::voiceState));
    connect(this, &CompanionManager::currentAudioPowerLevelChanged, context, forward(Change::audioPowerLevel));
    connect(this, &CompanionManager::detectedElementScreenLocationChanged, context,
            forward(Change::detectedElementScreenLocation));
    connect(this, &CompanionManager::screenAnnotationsChanged, context, forward(Change::screenAnnotations));
    connect(this, &CompanionManager::cursorColorChanged, context, forward(Change::cursorColor));
}

} // namespace olto
