#pragma once

#include "core/Scheduler.h"
#include "core/ScreenGeometry.h"
#include "overlay/OverlayCompanion.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QStringList>
#include <functional>
#include <optional>

class QPainter;

namespace olto {

class AnimatedValue;
class AnimationTicker;
class ScreenAnnotationsView;

// The blue cursor of one display's overlay: it rides beside the pointer, flies along a curve to a
// target the companion publishes on this display, points at it with a typed label and a pulsing
// ring, and flies back. It also glows with the microphone level, gives way to a spinner while a
// request is processed, and hosts the display's annotations. Positions are display-local points
// (the overlay window's own coordinates). It paints with `paint` and asks for repaints of only
// what changed through `repaintNeeded`, at most once a frame. It follows the pointer from the
// motion it is told of (`pointerMoved`): a still pointer costs nothing, no timer runs and the
// pointer is never asked for. Timers and delays run on the shared Scheduler with this object as
// their context, so they die with it. GUI thread only.
class BlueCursorView : public QObject {
    Q_OBJECT
public:
    enum class WispNavigationMode { followingCursor, navigatingToTarget, pointingAtTarget };

    // The pointer in global screen points.
    using PointerSource = std::function<GlobalPoint()>;
    // Uniform in [0, 1).
    using RandomSource = std::function<double()>;

    static constexpr double followInterval = 0.016;
    static constexpr double frameInterval = 1.0 / 60.0;
    // How early a pointer move may draw the springs' next frame (moves and frames run on clocks of
    // their own at about the same rate).
    static constexpr double earlyFrameSeconds = 0.004;
    static constexpr double pulsePeriod = 1.4;
    static const QStringList navigationPointerPhrases;

    // Reads the pointer once. Empty sources mean the real pointer and a real random generator.
    BlueCursorView(GlobalRect screenFrame, OverlayCompanion *companion, PointerSource pointer = {},
                   RandomSource random = {}, QObject *parent = nullptr);
    ~BlueCursorView() override;

    // The view came on screen / went away.
    void startFollowingCursor();
    void handleDisappear();
    // The pointer moved to `pointer` (global screen points). Moves are taken at most once a
    // follow interval: the latest one wins.
    void pointerMoved(GlobalPoint pointer);
    // Reads the pointer and takes it as a move: for desktops that report no motion.
    void pollPointer();

    void handleDetectedElementChange(std::optional<QPointF> location);
    void startNavigatingToElement(GlobalPoint location);
    // A view made while a target is published (the overlays rebuilt for a changed display area)
    // takes the pointing up at the target.
    void resumePointingAtPublishedTarget();
    // A view shown again after it was hidden mid-flight or mid-pointing goes on from there.
    void resumeInterruptedNavigation();
    void animateBezierFlight(LocalPoint target, std::function<void()> completion);
    void flyBackToCursor();
    void cancelNavigation();
    void finishNavigation();

    void arriveAtTarget();
    void typeNavigationBubble(const QStringList &characters, int index, int generation);
    void scheduleDwell(int generation);
    // Ends the pointing held for a waiting guided step, as its dwell would have.
    void endHeldPointing();
    void endPointing(int generation);
    void advanceAfterPointing(int generation);

    void startPointingPulse();
    void pulseTick();
    void stopPointingPulse();

    void updateVoiceIntensity(double level);
    void resetVoiceIntensity(CompanionVoiceState state);

    // The part of the display (display-local points) the bubble and the annotations' captions
    // may take: what the desktop's panels leave free. Outside the display it counts for nothing;
    // empty or wholly outside means the whole display.
    void setUsableArea(const QRectF &area);
    QRectF usableArea() const { return m_usableArea; }

    // The dot and spinner show here: always while this display's cursor flies or points,
    // otherwise only with the pointer here and no target published anywhere.
    bool shouldShowCursorHere() const;

    GlobalRect screenFrame() const { return m_screenFrame; }
    LocalPoint cursorPosition() const { return m_cursorPosition; }
    bool isCursorOnThisScreen() const { return m_isCursorOnThisScreen; }
    double cursorOpacity() const { return m_cursorOpacity; }
    WispNavigationMode wispNavigationMode() const { return m_wispNavigationMode; }
    QString navigationBubbleText() const { return m_navigationBubbleText; }
    double navigationBubbleOpacity() const { return m_navigationBubbleOpacity; }
    QSizeF navigationBubbleSize() const { return m_navigationBubbleSize; }
    LocalPoint cursorPositionWhenNavigationStarted() const { return m_cursorPositionWhenNavigationStarted; }
    double wispFlightScale() const { return m_wispFlightScale; }
    double navigationBubbleScale() const { return m_navigationBubbleScale; }
    bool isReturningToCursor() const { return m_isReturningToCursor; }
    double pulsingRingRadius() const { return m_pulsingRingRadius; }
    double pulsingRingOpacity() const { return m_pulsingRingOpacity; }
    int pointingDwellGeneration() const { return m_pointingDwellGeneration; }
    double smoothedVoiceAudioIntensity() const;
    bool isFollowing() const { return m_isFollowing; }
    // No frame, follow step or animation is pending: nothing will wake this view until the
    // pointer moves or the companion changes something.
    bool isAtRest() const;
    // How often the pointer was read (the platform asked where it is) since creation.
    int pointerReadCount() const { return m_pointerReadCount; }
    bool isFlying() const { return m_navigationAnimationTimer.isActive(); }
    bool isPulsing() const { return m_pulsingRingTimer.isActive(); }

    struct Flight {
        LocalPoint start, control, target;
        int frameCount = 0;
    };
    // The latest flight's curve.
    Flight lastFlight() const { return m_flight; }

    // What is drawn now (the animated values as they stand).
    double presentedDotOpacity() const;
    double presentedSpinnerOpacity() const;
    LocalPoint presentedDotPosition() const;
    // The bubble as drawn now: beside the cursor, on the side that keeps the whole label on the
    // usable area, and inside it; off the captions of this display's marks where there is room.
    QRectF bubbleRect() const;
    QColor cursorColor() const;

    ScreenAnnotationsView *annotationsView() const { return m_annotationsView; }

    // Paints every layer that meets `dirty` (display-local points) onto a cleared surface.
    void paint(QPainter &painter, const QRect &dirty) const;
    // Everything currently drawn, annotations included.
    QRegion drawnRegion() const;

signals:
    void repaintNeeded(const QRegion &region);

private:
    bool isTargetOnThisScreen() const;
    // Where the cursor stops for a target point: 8 right of and 12 below it, inside the view.
    LocalPoint cursorStopFor(GlobalPoint location) const;

    LocalPoint pointerInView() const;
    GlobalPoint readPointer() const;
    double random() const;
    void scheduleFollowStep(double delay);
    void followCursorTick();
    void followPointer(GlobalPoint pointer);
    void requestRepaint(const QRegion &region);
    void flushRepaint();
    void bezierFlightTick();
    void setCursorPosition(LocalPoint position);
    void setNavigationBubbleText(const QString &text);
    QSizeF bubbleSizeFor(const QString &text) const;
    void handleCompanionChange(OverlayCompanion::Change change);
    void refreshCursorVisibility(bool voiceStateChanged);
    void updateSpinnerTicks();
    void invalidate();
    QRect cursorLayersBounds() const;

    void paintBubble(QPainter &painter) const;
    void paintRing(QPainter &painter) const;
    void paintDot(QPainter &painter) const;
    void renderDot(const QColor &color, double intensity, double flightScale, double pixelRatio) const;
    void paintSpinner(QPainter &painter) const;

    GlobalRect m_screenFrame;
    OverlayCompanion *m_companion;
    PointerSource m_pointer;
    RandomSource m_random;

    LocalPoint m_cursorPosition;
    bool m_isCursorOnThisScreen = false;
    bool m_isFollowing = false;
    // The next follow step, and the move it takes (none: read the pointer then).
    ScheduledWork m_followStep;
    std::optional<GlobalPoint> m_pendingPointer;
    double m_lastFollowTime = -1e9;
    mutable int m_pointerReadCount = 0;
    double m_cursorOpacity = 0;
    WispNavigationMode m_wispNavigationMode = WispNavigationMode::followingCursor;
    QString m_navigationBubbleText;
    double m_navigationBubbleOpacity = 0;
    QSizeF m_navigationBubbleSize;
    // The whole label's bubble: it chooses the side, so the bubble never jumps across while typed.
    QSizeF m_bubbleLabelSize;
    QRectF m_usableArea;
    LocalPoint m_cursorPositionWhenNavigationStarted;
    ScheduledWork m_navigationAnimationTimer;
    double m_wispFlightScale = 1.0;
    double m_navigationBubbleScale = 1.0;
    bool m_isReturningToCursor = false;
    double m_pulsingRingRadius = 8.0;
    double m_pulsingRingOpacity = 0.0;
    ScheduledWork m_pulsingRingTimer;
    double m_pulsePhase = 0;
    int m_pointingDwellGeneration = 0;
    // The pointing whose dwell waits for a guided step to end rather than for the clock.
    std::optional<int> m_heldDwellGeneration;

    // The flight under way: frame counter and curve.
    Flight m_flight;
    int m_flightFrame = 0;
    std::function<void()> m_flightCompletion;
    // The pointer the follow position was last computed from; none when it must be recomputed.
    std::optional<GlobalPoint> m_lastFollowedPointer;

    // Presentation: the values as animated toward the state above.
    AnimatedValue *m_smoothedVoiceAudioIntensity;
    AnimatedValue *m_presentedIntensity;
    AnimatedValue *m_dotX, *m_dotY;
    AnimatedValue *m_trailX, *m_trailY; // bubble and spinner
    AnimatedValue *m_presentedBubbleScale;
    AnimatedValue *m_presentedBubbleOpacity;
    AnimatedValue *m_dotOpacity;
    AnimatedValue *m_spinnerOpacity;
    AnimationTicker *m_ticker;
    ScheduledWork m_spinnerTicks;
    ScreenAnnotationsView *m_annotationsView;
    QFont m_bubbleFont;
    QRect m_lastCursorBounds;
    // Repaints wait for the next frame when one was asked for less than a frame ago.
    QRegion m_pendingRepaint;
    ScheduledWork m_repaintFrame;
    double m_lastRepaintTime = -1e9;
    // The bubble's shadow, kept while its size, colour and blur stay the same.
    struct ShadowCache {
        QSizeF size;
        QRgb color = 0;
        double radius = -1;
        QImage image;
        QPointF offset;
    };
    mutable ShadowCache m_bubbleShadow;
    // The dot drawn once for its colour, voice level, flight scale and pixel density: a frame
    // then copies it, where drawing its gradients again fanned each frame out to Qt's painting
    // threads.
    struct DotCache {
        QRgb color = 0;
        double intensity = -1;
        double flightScale = -1;
        double pixelRatio = -1;
        QImage image;
        double extent = 0; // from the dot's centre to the image's edge, in points
    };
    mutable DotCache m_dot;
};

} // namespace olto
