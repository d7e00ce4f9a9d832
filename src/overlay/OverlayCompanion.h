#pragma once

#include "app/OltoCursorColor.h"
#include "overlay/ScreenAnnotation.h"
#include "voice/CompanionVoiceState.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace olto {

// What the overlays read of the companion and the two calls they make back. The companion lives
// in a folder below this one, so it implements this rather than being included. Positions and
// frames are global screen points (origin bottom-left of the primary display, y up). GUI thread.
class OverlayCompanion {
public:
    enum class Change { voiceState, audioPowerLevel, detectedElementScreenLocation, screenAnnotations, cursorColor };

    virtual ~OverlayCompanion() = default;

    virtual CompanionVoiceState voiceState() const = 0;
    virtual double currentAudioPowerLevel() const = 0;
    // The published pointing target. The bubble text and the display frame are published
    // before the location, so a handler of the location's change reads all three current.
    virtual std::optional<QPointF> detectedElementScreenLocation() const = 0;
    virtual std::optional<QRectF> detectedElementDisplayFrame() const = 0;
    virtual std::optional<QString> detectedElementBubbleText() const = 0;
    virtual QList<ScreenAnnotation> screenAnnotations() const = 0;
    virtual OltoCursorColor cursorColor() const = 0;
    virtual bool hasPendingPointingSteps() const = 0;
    // The published target is a guided step the user has not done yet. It stays pointed at, its
    // label shown, for as long as that takes: the step's end clears or replaces the target.
    virtual bool isUserStepWaitingAtTarget() const = 0;

    // Publishes the next queued target (which starts the next flight).
    virtual void advancePointingStepQueue() = 0;
    // Clears the published target and the queue of steps.
    virtual void clearDetectedElement() = 0;

    // Calls `handler` after each change of the published state above, until `context` dies.
    virtual void observeOverlayChanges(QObject *context, std::function<void(Change)> handler) = 0;
};

} // namespace olto
