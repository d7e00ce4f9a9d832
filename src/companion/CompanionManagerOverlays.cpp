#include "companion/CompanionManager.h"

namespace olto {

void CompanionManager::advancePointingStepQueue()
{
    if (m_pendingPointingStepQueue.isEmpty())
        return;
    const PointingStep step = m_pendingPointingStepQueue.takeFirst();
    // The views react to the location, so it goes last.
    m_detectedElementBubbleText = step.bubbleLabel;
    emit detectedElementBubbleTextChanged();
    m_detectedElementDisplayFrame = step.displayFrame;
    emit detectedElementDisplayFrameChanged();
    setDetectedElementScreenLocation(step.screenLocation);
}

void CompanionManager::clearDetectedElement()
{
    m_pendingPointingStepQueue.clear();
    setDetectedElementScreenLocation(std::nullopt);
    if (m_detectedElementDisplayFrame) {
        m_detectedElementDisplayFrame.reset();
        emit detectedElementDisplayFrameChanged();
    }
    if (m_detectedElementBubbleText) {
        m_detectedElementBubbleText.reset();
        emit detectedElementBubbleTextChanged();
    }
}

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
