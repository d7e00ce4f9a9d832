#pragma once

#include "overlay/OverlayCompanion.h"

#include <QObject>
#include <QPointer>
#include <utility>

namespace olto::test {

// The companion as the overlays see it: published state set by hand, calls back counted.
class FakeOverlayCompanion : public OverlayCompanion {
public:
    struct Step {
        QPointF location;
        QRectF displayFrame;
        std::optional<QString> label;
    };

    CompanionVoiceState state = CompanionVoiceState::Idle;
    double level = 0;
    std::optional<QPointF> location;
    std::optional<QRectF> frame;
    std::optional<QString> bubbleText;
    QList<ScreenAnnotation> annotations;
    OltoCursorColor color = OltoCursorColor::blue;
    QList<Step> queue;
    bool userStepWaits = false;
    int advanceCount = 0;
    int clearCount = 0;

    CompanionVoiceState voiceState() const override { return state; }
    double currentAudioPowerLevel() const override { return level; }
    std::optional<QPointF> detectedElementScreenLocation() const override { return location; }
    std::optional<QRectF> detectedElementDisplayFrame() const override { return frame; }
    std::optional<QString> detectedElementBubbleText() const override { return bubbleText; }
    QList<ScreenAnnotation> screenAnnotations() const override { return annotations; }
    OltoCursorColor cursorColor() const override { return color; }
    bool hasPendingPointingSteps() const override { return !queue.isEmpty(); }
    bool isUserStepWaitingAtTarget() const override { return userStepWaits && location.has_value(); }

    void advancePointingStepQueue() override
    {
        ++advanceCount;
        if (!queue.isEmpty()) {
            const Step step = queue.takeFirst();
            publishTarget(step.location, step.displayFrame, step.label);
        }
    }
    void clearDetectedElement() override
    {
        ++clearCount;
        queue.clear();
        location.reset();
        frame.reset();
        bubbleText.reset();
        notify(Change::detectedElementScreenLocation);
    }
    void observeOverlayChanges(QObject *context, std::function<void(Change)> handler) override
    {
        m_observers.append({context, std::move(handler)});
    }

    // Publishes like the companion: label, frame, then the location the views react to.
    void publishTarget(QPointF at, QRectF displayFrame, std::optional<QString> label)
    {
        bubbleText = std::move(label);
        frame = displayFrame;
        location = at;
        notify(Change::detectedElementScreenLocation);
    }
    void setVoiceState(CompanionVoiceState newState)
    {
        state = newState;
        notify(Change::voiceState);
    }
    void setLevel(double newLevel)
    {
        level = newLevel;
        notify(Change::audioPowerLevel);
    }
    void setColor(OltoCursorColor newColor)
    {
        color = newColor;
        notify(Change::cursorColor);
    }
    void setAnnotations(QList<ScreenAnnotation> list)
    {
        annotations = std::move(list);
        notify(Change::screenAnnotations);
    }
    void notify(Change change)
    {
        const auto observers = m_observers;
        for (const auto &[context, handler] : observers)
            if (context)
                handler(change);
    }

private:
    QList<std::pair<QPointer<QObject>, std::function<void(Change)>>> m_observers;
};

} // namespace olto::test
