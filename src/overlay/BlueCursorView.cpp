#include "overlay/BlueCursorView.h"

#include "app/OltoDebugLog.h"
#include "app/Palette.h"
#include "overlay/AnimatedValue.h"
#include "overlay/AnimationTicker.h"
#include "overlay/ContinuousRoundedRect.h"
#include "overlay/MarkPlacement.h"
#include "overlay/ScreenAnnotationsView.h"
#include "overlay/SoftShadow.h"

#include <QConicalGradient>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace olto {

namespace {
const Spring positionSpring{0.2, 0.6};
const Spring bubbleScaleSpring{0.4, 0.6};
const Spring intensitySpring{0.35, 0.8};
constexpr double bubbleFadeDuration = 0.5;
constexpr double dotFadeDuration = 0.25;
constexpr double spinnerFadeDuration = 0.15;
constexpr double voiceResetDuration = 0.6;
constexpr double spinnerTurnSeconds = 0.8;
constexpr double dwellWithStepsQueued = 6.0;
constexpr double dwellWithoutSteps = 4.0;
constexpr double fadeBeforeAdvance = 0.5;
constexpr double captionGap = 4;

// CGRect containment: the lower edges belong to the rectangle, the upper ones do not.
bool frameContains(const GlobalRect &frame, GlobalPoint point, double grownBy = 0)
{
    return point.x >= frame.minX() - grownBy && point.x < frame.maxX() + grownBy && point.y >= frame.minY() - grownBy
        && point.y < frame.maxY() + grownBy;
}

GlobalRect globalRectOf(const QRectF &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QStringList graphemesOf(const QString &text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

// Starts a spring only when the target moves, so a still value costs no frames.
void springTo(AnimatedValue *value, double target, const Spring &spring)
{
    if (value->target() == target && (value->isAnimating() || value->value() == target))
        return;
    value->animate(target, spring);
}

void jumpTo(AnimatedValue *value, double target)
{
    if (value->value() != target || value->isAnimating())
        value->setValue(target);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}
} // namespace

const QStringList BlueCursorView::navigationPointerPhrases = {
    QStringLiteral("right here!"), QStringLiteral("this one!"), QStringLiteral("over here!"),
    QStringLiteral("click this!"), QStringLiteral("here it is!"), QStringLiteral("found it!"),
};

BlueCursorView::BlueCursorView(GlobalRect screenFrame, OverlayCompanion *companion, PointerSource pointer,
                               RandomSource random, QObject *parent)
    : QObject(parent), m_screenFrame(screenFrame), m_companion(companion), m_pointer(std::move(pointer)),
      m_random(std::move(random)), m_usableArea(0, 0, screenFrame.width, screenFrame.height),
      m_smoothedVoiceAudioIntensity(new AnimatedValue(0, this)),
      m_presentedIntensity(new AnimatedValue(0, this)), m_dotX(new AnimatedValue(0, this)),
      m_dotY(new AnimatedValue(0, this)), m_trailX(new AnimatedValue(0, this)), m_trailY(new AnimatedValue(0, this)),
      m_presentedBubbleScale(new AnimatedValue(1, this)), m_presentedBubbleOpacity(new AnimatedValue(0, this)),
      m_dotOpacity(new AnimatedValue(0, this)), m_spinnerOpacity(new AnimatedValue(0, this)),
      m_annotationsView(new ScreenAnnotationsView(QSizeF(screenFrame.width, screenFrame.height), this))
{
    m_bubbleFont.setPixelSize(11);
    m_bubbleFont.setWeight(QFont::Medium);

    const GlobalPoint pointer0 = readPointer();
    m_cursorPosition = {pointer0.x - m_screenFrame.minX() + 35, m_screenFrame.maxY() - pointer0.y + 25};
    m_isCursorOnThisScreen = frameContains(m_screenFrame, pointer0);
    m_dotX->setValue(m_cursorPosition.x);
    m_dotY->setValue(m_cursorPosition.y);
    m_trailX->setValue(m_cursorPosition.x);
    m_trailY->setValue(m_cursorPosition.y);

    // The springs that follow the pointer move together: one frame timer steps them all.
    m_ticker = new AnimationTicker(this);
    AnimationTicker *ticker = m_ticker;
    for (AnimatedValue *value : {m_smoothedVoiceAudioIntensity, m_presentedIntensity, m_dotX, m_dotY, m_trailX,
                                 m_trailY, m_presentedBubbleScale, m_presentedBubbleOpacity, m_dotOpacity,
                                 m_spinnerOpacity})
        value->setTicker(ticker);
    for (AnimatedValue *value : {m_presentedIntensity, m_dotX, m_dotY, m_trailX, m_trailY, m_presentedBubbleScale,
                                 m_presentedBubbleOpacity, m_dotOpacity})
        connect(value, &AnimatedValue::valueChanged, this, &BlueCursorView::invalidate);
    connect(m_spinnerOpacity, &AnimatedValue::valueChanged, this, [this] {
        updateSpinnerTicks();
        invalidate();
    });
    connect(m_smoothedVoiceAudioIntensity, &AnimatedValue::valueChanged, this,
            [this] { springTo(m_presentedIntensity, m_smoothedVoiceAudioIntensity->value(), intensitySpring); });
    connect(m_annotationsView, &ScreenAnnotationsView::repaintNeeded, this, &BlueCursorView::requestRepaint);
    // While the springs move, a move that came too soon and what a frame changed wait for their
    // tick instead of a timer of their own: one wake-up a frame.
    connect(ticker, &AnimationTicker::frameStarted, this, [this] {
        if (m_pendingPointer && !m_followStep.isActive())
            followCursorTick();
    });
    connect(ticker, &AnimationTicker::frameEnded, this, [this] {
        if (m_pendingRepaint.isEmpty())
            return;
        m_repaintFrame.cancel();
        flushRepaint();
    });
    connect(ticker, &AnimationTicker::stoppedBetweenFrames, this, [this] {
        if (m_pendingPointer && !m_followStep.isActive())
            scheduleFollowStep(std::max(0.0, m_lastFollowTime + followInterval - Scheduler::shared().now()));
        if (!m_pendingRepaint.isEmpty())
            requestRepaint(std::exchange(m_pendingRepaint, QRegion()));
    });

    if (m_companion) {
        m_companion->observeOverlayChanges(this, [this](OverlayCompanion::Change change) { handleCompanionChange(change); });
        handleCompanionChange(OverlayCompanion::Change::screenAnnotations);
    }
}

BlueCursorView::~BlueCursorView()
{
    handleDisappear();
}

GlobalPoint BlueCursorView::readPointer() const
{
    ++m_pointerReadCount;
    if (m_pointer)
        return m_pointer();
    QScreen *primary = QGuiApplication::primaryScreen();
    return ScreenGeometry::globalFromQt(QCursor::pos(), primary ? primary->geometry() : QRect());
}

double BlueCursorView::random() const
{
    return m_random ? m_random() : QRandomGenerator::global()->generateDouble();
}

LocalPoint BlueCursorView::pointerInView() const
{
    const GlobalPoint pointer = readPointer();
    return {pointer.x - m_screenFrame.minX(), m_screenFrame.maxY() - pointer.y};
}

double BlueCursorView::smoothedVoiceAudioIntensity() const
{
    return m_smoothedVoiceAudioIntensity->value();
}

bool BlueCursorView::shouldShowCursorHere() const
{
    if (m_wispNavigationMode != WispNavigationMode::followingCursor)
        return true;
    return !(m_companion && m_companion->detectedElementScreenLocation()) && m_isCursorOnThisScreen;
}

// MARK: following

void BlueCursorView::startFollowingCursor()
{
    const GlobalPoint pointer = readPointer();
    m_lastFollowedPointer.reset();
    m_isCursorOnThisScreen = frameContains(m_screenFrame, pointer, 4);
    setCursorPosition({pointer.x - m_screenFrame.minX() + 35, m_screenFrame.maxY() - pointer.y + 25});
    m_isFollowing = true;
    // The first step, one interval on, clamps the unclamped start position.
    m_pendingPointer = pointer;
    scheduleFollowStep(followInterval);
    m_cursorOpacity = 1.0;
    refreshCursorVisibility(false);
    resumeInterruptedNavigation();
    resumePointingAtPublishedTarget();
}

void BlueCursorView::resumeInterruptedNavigation()
{
    // Hidden while it pointed: the dwell ran on, only the ring stopped.
    if (m_wispNavigationMode == WispNavigationMode::pointingAtTarget) {
        if (!isPulsing())
            startPointingPulse();
        return;
    }
    // Hidden in flight: the flight's frames stopped with the view and its end would never come,
    // leaving the cursor neither pointing nor following (a step published meanwhile was never
    // drawn). A flight back ends as it would have; one out is taken up at whatever target is
    // published now.
    if (m_wispNavigationMode != WispNavigationMode::navigatingToTarget || isFlying())
        return;
    if (m_isReturningToCursor || !m_companion || !m_companion->detectedElementScreenLocation()) {
        m_wispFlightScale = 1.0;
        finishNavigation();
        return;
    }
    m_flightCompletion = {};
    m_wispFlightScale = 1.0;
    m_wispNavigationMode = WispNavigationMode::followingCursor;
}

void BlueCursorView::pointerMoved(GlobalPoint pointer)
{
    if (!m_isFollowing)
        return;
    m_pendingPointer = pointer;
    // A fast pointer reports far more moves than frames are shown: one step per interval, taken
    // at once when the last one is that old, else with the springs' next frame or after the rest
    // of the interval.
    if (!m_followStep.isActive()) {
        const double wait = m_lastFollowTime + followInterval - Scheduler::shared().now();
        if (wait <= 0)
            followCursorTick();
        else if (!m_ticker->isRunning())
            scheduleFollowStep(wait);
    }
    // While the springs move, the move's own wake-up draws their frame when it is nearly due, so
    // a moving pointer costs one wake-up a frame, not one for the move and one for the frame.
    m_ticker->tickIfDueWithin(earlyFrameSeconds);
}

void BlueCursorView::pollPointer()
{
    pointerMoved(readPointer());
}

void BlueCursorView::scheduleFollowStep(double delay)
{
    if (m_followStep.isActive())
        return;
    m_followStep = Scheduler::shared().after(delay, this, [this] { followCursorTick(); });
}

void BlueCursorView::followCursorTick()
{
    m_lastFollowTime = Scheduler::shared().now();
    const GlobalPoint pointer = m_pendingPointer ? *m_pendingPointer : readPointer();
    m_pendingPointer.reset();
    followPointer(pointer);
}

void BlueCursorView::followPointer(GlobalPoint pointer)
{
    // A still pointer changes nothing while following: no state write, no frame.
    if (m_wispNavigationMode == WispNavigationMode::followingCursor && m_lastFollowedPointer == pointer)
        return;
    const bool wasOnThisScreen = m_isCursorOnThisScreen;
    m_isCursorOnThisScreen = frameContains(m_screenFrame, pointer, 4);
    if (wasOnThisScreen != m_isCursorOnThisScreen)
        refreshCursorVisibility(false);

    if (m_wispNavigationMode == WispNavigationMode::navigatingToTarget && m_isReturningToCursor) {
        const LocalPoint now{pointer.x - m_screenFrame.minX(), m_screenFrame.maxY() - pointer.y};
        if (std::hypot(now.x - m_cursorPositionWhenNavigationStarted.x, now.y - m_cursorPositionWhenNavigationStarted.y)
            > 100)
            cancelNavigation();
        return;
    }
    if (m_wispNavigationMode != WispNavigationMode::followingCursor)
        return;
    double x = pointer.x - m_screenFrame.minX() + 35;
    double y = m_screenFrame.maxY() - pointer.y + 25;
    x = std::max(20.0, std::min(m_screenFrame.width - 20, x));
    y = std::max(30.0, std::min(m_screenFrame.height - 20, y));
    m_lastFollowedPointer = pointer;
    setCursorPosition({x, y});
}

void BlueCursorView::setCursorPosition(LocalPoint position)
{
    if (position == m_cursorPosition && m_dotX->target() == position.x && m_dotY->target() == position.y)
        return;
    m_cursorPosition = position;
    if (m_wispNavigationMode == WispNavigationMode::followingCursor) {
        springTo(m_dotX, position.x, positionSpring);
        springTo(m_dotY, position.y, positionSpring);
    } else {
        jumpTo(m_dotX, position.x);
        jumpTo(m_dotY, position.y);
    }
    springTo(m_trailX, position.x, positionSpring);
    springTo(m_trailY, position.y, positionSpring);
    invalidate();
}

// MARK: flight

bool BlueCursorView::isTargetOnThisScreen() const
{
    const std::optional<QRectF> frame = m_companion ? m_companion->detectedElementDisplayFrame() : std::nullopt;
    if (!frame)
        return false;
    const GlobalRect display = globalRectOf(*frame);
    const GlobalPoint centre{display.x + display.width / 2, display.y + display.height / 2};
    return frameContains(m_screenFrame, centre) || display == m_screenFrame;
}

LocalPoint BlueCursorView::cursorStopFor(GlobalPoint location) const
{
    const double x = location.x - m_screenFrame.minX() + 8;
    const double y = m_screenFrame.maxY() - location.y + 12;
    return {std::max(20.0, std::min(m_screenFrame.width - 20, x)), std::max(20.0, std::min(m_screenFrame.height - 20, y))};
}

void BlueCursorView::handleDetectedElementChange(std::optional<QPointF> location)
{
    if (!location || !m_companion || !m_companion->detectedElementDisplayFrame())
        return;
    const bool match = isTargetOnThisScreen();
    OltoDebugLog::shared().log(OltoDebugLog::Category::info,
                               QStringLiteral("overlay[") + QString::number(qint64(m_screenFrame.width))
                                   + QStringLiteral("×") + QString::number(qint64(m_screenFrame.height))
                                   + QStringLiteral("@") + QString::number(qint64(m_screenFrame.minX()))
                                   + QStringLiteral(",") + QString::number(qint64(m_screenFrame.minY()))
                                   + QStringLiteral("] detectedElement onChange → match=")
                                   + (match ? QStringLiteral("true") : QStringLiteral("false")));
    if (match)
        startNavigatingToElement({location->x(), location->y()});
}

void BlueCursorView::startNavigatingToElement(GlobalPoint location)
{
    m_cursorPositionWhenNavigationStarted = pointerInView();
    m_wispNavigationMode = WispNavigationMode::navigatingToTarget;
    m_isReturningToCursor = false;
    refreshCursorVisibility(false);
    animateBezierFlight(cursorStopFor(location), [this] {
        if (m_wispNavigationMode == WispNavigationMode::navigatingToTarget)
            arriveAtTarget();
    });
    invalidate();
}

void BlueCursorView::resumePointingAtPublishedTarget()
{
    if (!m_companion || m_wispNavigationMode != WispNavigationMode::followingCursor)
        return;
    const std::optional<QPointF> location = m_companion->detectedElementScreenLocation();
    if (!location || !isTargetOnThisScreen())
        return;
    // Without this the published target would hide every display's cursor until the next press:
    // no view would ever finish the pointing and clear it.
    m_cursorPositionWhenNavigationStarted = pointerInView();
    m_wispNavigationMode = WispNavigationMode::navigatingToTarget;
    m_isReturningToCursor = false;
    setCursorPosition(cursorStopFor({location->x(), location->y()}));
    refreshCursorVisibility(false);
    arriveAtTarget();
}

void BlueCursorView::animateBezierFlight(LocalPoint target, std::function<void()> completion)
{
    m_navigationAnimationTimer.cancel();
    const LocalPoint start = m_cursorPosition;
    const double distance = std::hypot(target.x - start.x, target.y - start.y);
    const double ratio = distance / 800;
    const int frameCount = ratio <= 0.6 ? 36 : int(std::min(ratio, 1.4) / 0.016666666666666666);
    const LocalPoint control{(start.x + target.x) / 2, (start.y + target.y) / 2 - std::min(0.2 * distance, 80.0)};
    m_flight = {start, control, target, frameCount};
    m_flightFrame = 0;
    m_flightCompletion = std::move(completion);
    m_navigationAnimationTimer = Scheduler::shared().every(frameInterval, this, [this] { bezierFlightTick(); });
}

void BlueCursorView::bezierFlightTick()
{
    ++m_flightFrame;
    if (m_flightFrame > m_flight.frameCount) {
        m_navigationAnimationTimer.cancel();
        m_wispFlightScale = 1.0;
        setCursorPosition(m_flight.target);
        if (auto completion = std::exchange(m_flightCompletion, {}))
            completion();
        return;
    }
    const double t = double(m_flightFrame) / m_flight.frameCount;
    const double e = t * t * (3 - 2 * t);
    const double u = 1 - e;
    const LocalPoint &s = m_flight.start, &c = m_flight.control, &g = m_flight.target;
    m_wispFlightScale = 1 + 0.3 * std::sin(M_PI * t);
    setCursorPosition({u * u * s.x + 2 * u * e * c.x + e * e * g.x, u * u * s.y + 2 * u * e * c.y + e * e * g.y});
    invalidate();
}

void BlueCursorView::flyBackToCursor()
{
    const LocalPoint pointer = pointerInView();
    m_cursorPositionWhenNavigationStarted = pointer;
    m_wispNavigationMode = WispNavigationMode::navigatingToTarget;
    m_isReturningToCursor = true;
    animateBezierFlight({pointer.x + 35, pointer.y + 25}, [this] { finishNavigation(); });
    invalidate();
}

void BlueCursorView::cancelNavigation()
{
    m_navigationAnimationTimer.cancel();
    m_flightCompletion = {};
    setNavigationBubbleText(QString());
    m_navigationBubbleOpacity = 0;
    jumpTo(m_presentedBubbleOpacity, 0);
    m_navigationBubbleScale = 1.0;
    jumpTo(m_presentedBubbleScale, 1.0);
    m_wispFlightScale = 1.0;
    finishNavigation();
}

void BlueCursorView::finishNavigation()
{
    m_navigationAnimationTimer.cancel();
    m_flightCompletion = {};
    m_wispNavigationMode = WispNavigationMode::followingCursor;
    m_lastFollowedPointer.reset();
    m_isReturningToCursor = false;
    m_wispFlightScale = 1.0;
    setNavigationBubbleText(QString());
    m_navigationBubbleOpacity = 0;
    jumpTo(m_presentedBubbleOpacity, 0);
    m_navigationBubbleScale = 1.0;
    jumpTo(m_presentedBubbleScale, 1.0);
    invalidate();
    if (m_companion)
        m_companion->clearDetectedElement();
    refreshCursorVisibility(false);
    // The next step puts the cursor back beside the pointer, clamped, wherever it rests.
    if (m_isFollowing) {
        m_pendingPointer.reset();
        scheduleFollowStep(followInterval);
    }
}

void BlueCursorView::handleDisappear()
{
    m_isFollowing = false;
    m_followStep.cancel();
    m_pendingPointer.reset();
    m_repaintFrame.cancel();
    m_navigationAnimationTimer.cancel();
    m_pulsingRingTimer.cancel();
    m_spinnerTicks.cancel();
}

// MARK: pointing

void BlueCursorView::arriveAtTarget()
{
    m_wispNavigationMode = WispNavigationMode::pointingAtTarget;
    setNavigationBubbleText(QString());
    m_navigationBubbleOpacity = 1.0;
    jumpTo(m_presentedBubbleOpacity, 1.0);
    m_navigationBubbleScale = 0.5;
    jumpTo(m_presentedBubbleScale, 0.5);
    startPointingPulse();
    const std::optional<QString> given = m_companion ? m_companion->detectedElementBubbleText() : std::nullopt;
    QString label;
    if (given) {
        label = *given;
    } else {
        const int index = std::clamp(int(random() * navigationPointerPhrases.size()), 0,
                                     int(navigationPointerPhrases.size()) - 1);
        label = navigationPointerPhrases[index];
    }
    m_bubbleLabelSize = bubbleSizeFor(label);
    m_heldDwellGeneration.reset();
    const int generation = ++m_pointingDwellGeneration;
    invalidate();
    typeNavigationBubble(graphemesOf(label), 0, generation);
}

void BlueCursorView::typeNavigationBubble(const QStringList &characters, int index, int generation)
{
    if (m_wispNavigationMode != WispNavigationMode::pointingAtTarget)
        return;
    if (index >= characters.size()) {
        scheduleDwell(generation);
        return;
    }
    setNavigationBubbleText(m_navigationBubbleText + characters[index]);
    if (index == 0) {
        m_navigationBubbleScale = 1.0;
        springTo(m_presentedBubbleScale, 1.0, bubbleScaleSpring);
    }
    const double delay = 0.03 + 0.03 * std::clamp(random(), 0.0, 1.0);
    Scheduler::shared().after(delay, this, [this, characters, index, generation] {
        typeNavigationBubble(characters, index + 1, generation);
    });
}

void BlueCursorView::scheduleDwell(int generation)
{
    // A step the user still has to do keeps its mark however long they take: a user who looked
    // away must still see where to click.
    if (m_companion && m_companion->isUserStepWaitingAtTarget()) {
        m_heldDwellGeneration = generation;
        return;
    }
    const bool hasSteps = m_companion && m_companion->hasPendingPointingSteps();
    Scheduler::shared().after(hasSteps ? dwellWithStepsQueued : dwellWithoutSteps, this,
                              [this, generation] { endPointing(generation); });
}

void BlueCursorView::endHeldPointing()
{
    if (m_heldDwellGeneration)
        endPointing(*std::exchange(m_heldDwellGeneration, std::nullopt));
}

void BlueCursorView::endPointing(int generation)
{
    if (m_wispNavigationMode != WispNavigationMode::pointingAtTarget || m_pointingDwellGeneration != generation)
        return;
    m_navigationBubbleOpacity = 0;
    m_presentedBubbleOpacity->animate(0, bubbleFadeDuration, AnimatedValue::easeOut());
    stopPointingPulse();
    Scheduler::shared().after(fadeBeforeAdvance, this, [this, generation] { advanceAfterPointing(generation); });
}

void BlueCursorView::advanceAfterPointing(int generation)
{
    if (m_wispNavigationMode != WispNavigationMode::pointingAtTarget || m_pointingDwellGeneration != generation)
        return;
    if (m_companion && m_companion->hasPendingPointingSteps())
        m_companion->advancePointingStepQueue();
    else
        flyBackToCursor();
}

void BlueCursorView::startPointingPulse()
{
    stopPointingPulse();
    m_pulsingRingRadius = 8;
    m_pulsingRingOpacity = 0;
    m_pulsePhase = 0;
    m_pulsingRingTimer = Scheduler::shared().every(frameInterval, this, [this] { pulseTick(); });
}

void BlueCursorView::pulseTick()
{
    m_pulsePhase += 1.0 / 60.0;
    const double a = 1 - std::fmod(m_pulsePhase, pulsePeriod) / pulsePeriod;
    m_pulsingRingRadius = 8 + 36 * (1 - a * a);
    m_pulsingRingOpacity = 0.7 * a;
    if (m_wispNavigationMode == WispNavigationMode::pointingAtTarget)
        invalidate();
}

void BlueCursorView::stopPointingPulse()
{
    m_pulsingRingTimer.cancel();
    m_pulsingRingRadius = 8;
    m_pulsingRingOpacity = 0;
    invalidate();
}

void BlueCursorView::setNavigationBubbleText(const QString &text)
{
    if (text == m_navigationBubbleText)
        return;
    m_navigationBubbleText = text;
    m_navigationBubbleSize = bubbleSizeFor(text);
    invalidate();
}

QSizeF BlueCursorView::bubbleSizeFor(const QString &text) const
{
    if (text.isEmpty())
        return {};
    const QFontMetricsF metrics(m_bubbleFont);
    return {metrics.horizontalAdvance(text) + 16, metrics.height() + 8};
}

void BlueCursorView::setUsableArea(const QRectF &area)
{
    const QRectF display(0, 0, m_screenFrame.width, m_screenFrame.height);
    const QRectF usable = area.intersected(display);
    const QRectF chosen = usable.isEmpty() ? display : usable;
    if (chosen == m_usableArea)
        return;
    m_usableArea = chosen;
    m_annotationsView->setUsableArea(m_usableArea == display ? QRectF() : m_usableArea);
    invalidate();
}

// MARK: voice

void BlueCursorView::updateVoiceIntensity(double level)
{
    if (!m_companion || m_companion->voiceState() != CompanionVoiceState::Listening)
        return;
    const double target = std::min(1.0, std::sqrt(std::max(0.0, 3 * level)));
    const double current = m_smoothedVoiceAudioIntensity->value();
    const double factor = target > current ? 0.4 : 0.07;
    m_smoothedVoiceAudioIntensity->setValue(target * factor + current * (1 - factor));
}

void BlueCursorView::resetVoiceIntensity(CompanionVoiceState state)
{
    if (state == CompanionVoiceState::Listening)
        return;
    if (m_smoothedVoiceAudioIntensity->value() != 0 || m_smoothedVoiceAudioIntensity->isAnimating())
        m_smoothedVoiceAudioIntensity->animate(0, voiceResetDuration, AnimatedValue::easeOut());
}

void BlueCursorView::handleCompanionChange(OverlayCompanion::Change change)
{
    switch (change) {
    case OverlayCompanion::Change::voiceState:
        resetVoiceIntensity(m_companion->voiceState());
        refreshCursorVisibility(true);
        break;
    case OverlayCompanion::Change::audioPowerLevel:
        updateVoiceIntensity(m_companion->currentAudioPowerLevel());
        break;
    case OverlayCompanion::Change::detectedElementScreenLocation:
        // The step this view kept pointing at is over (its target cleared) or replaced, on this
        // display or another.
        endHeldPointing();
        handleDetectedElementChange(m_companion->detectedElementScreenLocation());
        refreshCursorVisibility(false);
        break;
    case OverlayCompanion::Change::screenAnnotations: {
        QList<ScreenAnnotation> mine;
        for (const ScreenAnnotation &annotation : m_companion->screenAnnotations())
            if (annotation.displayFrame == m_screenFrame)
                mine.append(annotation);
        m_annotationsView->setAnnotations(mine);
        break;
    }
    case OverlayCompanion::Change::cursorColor:
        if (!m_lastCursorBounds.isEmpty())
            requestRepaint(m_lastCursorBounds);
        break;
    }
}

void BlueCursorView::refreshCursorVisibility(bool voiceStateChanged)
{
    const bool isProcessing = m_companion && m_companion->voiceState() == CompanionVoiceState::Processing;
    const bool show = shouldShowCursorHere();
    const double dot = show && !isProcessing ? m_cursorOpacity : 0;
    const double spinner = show && isProcessing ? m_cursorOpacity : 0;
    if (voiceStateChanged) {
        if (m_dotOpacity->target() != dot)
            m_dotOpacity->animate(dot, dotFadeDuration, AnimatedValue::easeIn());
        if (m_spinnerOpacity->target() != spinner)
            m_spinnerOpacity->animate(spinner, spinnerFadeDuration, AnimatedValue::easeIn());
    } else {
        if (m_dotOpacity->target() != dot)
            m_dotOpacity->setValue(dot);
        if (m_spinnerOpacity->target() != spinner)
            m_spinnerOpacity->setValue(spinner);
    }
}

void BlueCursorView::updateSpinnerTicks()
{
    // The spinner turns for as long as it can be seen; hidden, it costs no frames.
    if (m_spinnerOpacity->value() > 0 && m_isFollowing) {
        if (!m_spinnerTicks.isActive())
            m_spinnerTicks = Scheduler::shared().every(frameInterval, this, [this] { invalidate(); });
    } else {
        m_spinnerTicks.cancel();
    }
}

// MARK: drawing

double BlueCursorView::presentedDotOpacity() const
{
    return m_dotOpacity->value();
}

double BlueCursorView::presentedSpinnerOpacity() const
{
    return m_spinnerOpacity->value();
}

LocalPoint BlueCursorView::presentedDotPosition() const
{
    return {m_dotX->value(), m_dotY->value()};
}

QColor BlueCursorView::cursorColor() const
{
    return OltoCursorColors::color(m_companion ? m_companion->cursorColor() : OltoCursorColor::blue);
}

QRectF BlueCursorView::bubbleRect() const
{
    // Its left edge 10 right of the cursor and its middle 18 below it; where the whole label
    // would leave the usable area, on the other side of the cursor (left of it, above it), or
    // moved inside by the least amount.
    const QSizeF typed = m_navigationBubbleSize;
    const QSizeF whole(std::max(m_bubbleLabelSize.width(), typed.width()), std::max(m_bubbleLabelSize.height(), typed.height()));
    const QPointF anchor(m_trailX->value(), m_trailY->value());
    const QRectF preferred(anchor.x() + 10, anchor.y() + 18 - whole.height() / 2, whole.width(), whole.height());
    const QRectF mirrored(anchor.x() - 10 - whole.width(), anchor.y() - 18 - whole.height() / 2, whole.width(),
                          whole.height());
    QRectF slot = MarkPlacement::place(preferred, mirrored, m_usableArea);
    // Over a caption of this display's marks (often the same place's), just above or below it,
    // whichever is nearer and stays on the usable area.
    for (const QRectF &caption : m_annotationsView->captionRects()) {
        if (!slot.intersects(caption))
            continue;
        QRectF best = slot;
        double bestMove = std::numeric_limits<double>::infinity();
        for (const double top : {caption.top() - captionGap - slot.height(), caption.bottom() + captionGap}) {
            const QRectF moved(slot.left(), top, slot.width(), slot.height());
            if (m_usableArea.contains(moved) && std::abs(top - slot.top()) < bestMove) {
                best = moved;
                bestMove = std::abs(top - slot.top());
            }
        }
        slot = best;
    }
    // The typed part grows away from the cursor.
    const double left = slot.center().x() >= anchor.x() ? slot.left() : slot.right() - typed.width();
    const QPointF centre(left + typed.width() / 2, slot.center().y());
    const QSizeF size = typed * m_presentedBubbleScale->value();
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

namespace {
QRect around(double x, double y, double radius)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius))
        return {};
    return QRectF(x - radius, y - radius, 2 * radius, 2 * radius).toAlignedRect();
}
} // namespace

QRect BlueCursorView::cursorLayersBounds() const
{
    QRect bounds;
    const double s = m_presentedIntensity->value();
    const double f = m_wispFlightScale;
    if (m_dotOpacity->value() > 0) {
        const double halo = (16 + 28 * s + 24 * (f - 1)) / 2 + 4 + 4 * s;
        const double glow = (10 + 3 * s) / 2 + 8 + 12 * s + 20 * (f - 1);
        bounds |= around(m_dotX->value(), m_dotY->value(), std::max(halo, glow) * f + 2);
    }
    if (m_spinnerOpacity->value() > 0)
        bounds |= around(m_trailX->value(), m_trailY->value(), 17);
    if (m_wispNavigationMode == WispNavigationMode::pointingAtTarget) {
        if (!m_navigationBubbleText.isEmpty() && m_presentedBubbleOpacity->value() > 0)
            bounds |= bubbleRect().adjusted(-24, -24, 24, 24).toAlignedRect();
        if (m_pulsingRingOpacity > 0)
            bounds |= around(m_cursorPosition.x, m_cursorPosition.y, m_pulsingRingRadius + 2);
    }
    return bounds;
}

void BlueCursorView::invalidate()
{
    const QRect bounds = cursorLayersBounds();
    QRegion dirty(m_lastCursorBounds);
    dirty += bounds;
    m_lastCursorBounds = bounds;
    requestRepaint(dirty);
}

void BlueCursorView::requestRepaint(const QRegion &region)
{
    if (region.isEmpty())
        return;
    m_pendingRepaint += region;
    // While the springs move, their next frame shows what changed meanwhile.
    if (m_repaintFrame.isActive() || m_ticker->isRunning())
        return;
    // The moves, flight and annotations each step on their own clock; what they change within
    // one frame reaches the screen as one repaint.
    const double wait = m_lastRepaintTime + frameInterval - Scheduler::shared().now();
    if (wait <= 0)
        flushRepaint();
    else
        m_repaintFrame = Scheduler::shared().after(wait, this, [this] { flushRepaint(); });
}

void BlueCursorView::flushRepaint()
{
    m_lastRepaintTime = Scheduler::shared().now();
    const QRegion region = std::exchange(m_pendingRepaint, QRegion());
    if (!region.isEmpty())
        emit repaintNeeded(region);
}

bool BlueCursorView::isAtRest() const
{
    if (m_followStep.isActive() || m_repaintFrame.isActive() || isFlying() || isPulsing() || m_spinnerTicks.isActive())
        return false;
    for (const AnimatedValue *value : {m_smoothedVoiceAudioIntensity, m_presentedIntensity, m_dotX, m_dotY, m_trailX,
                                       m_trailY, m_presentedBubbleScale, m_presentedBubbleOpacity, m_dotOpacity,
                                       m_spinnerOpacity})
        if (value->isAnimating())
            return false;
    return true;
}

QRegion BlueCursorView::drawnRegion() const
{
    return m_annotationsView->drawnRegion() + cursorLayersBounds();
}

void BlueCursorView::paint(QPainter &painter, const QRect &dirty) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    m_annotationsView->paint(painter, dirty);
    if (!cursorLayersBounds().intersects(dirty))
        return;
    if (m_wispNavigationMode == WispNavigationMode::pointingAtTarget) {
        if (!m_navigationBubbleText.isEmpty() && m_presentedBubbleOpacity->value() > 0)
            paintBubble(painter);
        if (m_pulsingRingOpacity > 0)
            paintRing(painter);
    }
    if (m_dotOpacity->value() > 0)
        paintDot(painter);
    if (m_spinnerOpacity->value() > 0)
        paintSpinner(painter);
}

void BlueCursorView::paintBubble(QPainter &painter) const
{
    const QColor color = cursorColor();
    const double scale = m_presentedBubbleScale->value();
    const QSizeF size = m_navigationBubbleSize;
    const QPointF centre = bubbleRect().center();
    painter.save();
    painter.setOpacity(std::clamp(m_presentedBubbleOpacity->value(), 0.0, 1.0));
    painter.translate(centre);
    painter.scale(scale, scale);
    const QRectF rect(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    const QPainterPath shape = ContinuousRoundedRect::path(rect, 6);
    // Blurring is the dear part of a frame: the shadow is made again only when it changes.
    const QColor shadowColor = withAlpha(color, 1 - scale + 0.5);
    const double shadowRadius = (1 - scale) * 16 + 6;
    if (m_bubbleShadow.size != size || m_bubbleShadow.color != shadowColor.rgba() || m_bubbleShadow.radius != shadowRadius) {
        m_bubbleShadow.image = SoftShadow::render(shape, shadowColor, shadowRadius, &m_bubbleShadow.offset);
        m_bubbleShadow.size = size;
        m_bubbleShadow.color = shadowColor.rgba();
        m_bubbleShadow.radius = shadowRadius;
    }
    if (!m_bubbleShadow.image.isNull())
        painter.drawImage(m_bubbleShadow.offset, m_bubbleShadow.image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shape);
    painter.setFont(m_bubbleFont);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, m_navigationBubbleText);
    painter.restore();
}

void BlueCursorView::paintRing(QPainter &painter) const
{
    painter.save();
    QPen pen(withAlpha(cursorColor(), m_pulsingRingOpacity), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(m_cursorPosition.x, m_cursorPosition.y), m_pulsingRingRadius - 0.75,
                        m_pulsingRingRadius - 0.75);
    painter.restore();
}

void BlueCursorView::paintDot(QPainter &painter) const
{
    const QColor color = cursorColor();
    const double s = std::clamp(m_presentedIntensity->value(), 0.0, 1.0);
    const double f = m_wispFlightScale;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (m_dot.color != color.rgba() || m_dot.intensity != s || m_dot.flightScale != f || m_dot.pixelRatio != ratio) {
        m_dot.color = color.rgba();
        m_dot.intensity = s;
        m_dot.flightScale = f;
        m_dot.pixelRatio = ratio;
        renderDot(color, s, f, ratio);
    }
    painter.save();
    painter.setOpacity(std::clamp(m_dotOpacity->value(), 0.0, 1.0));
    // Whole device pixels: an image copied to a fractional place is resampled span by span.
    const QPointF corner(m_dotX->value() - m_dot.extent, m_dotY->value() - m_dot.extent);
    painter.drawImage(QPointF(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio), m_dot.image);
    painter.restore();
}

void BlueCursorView::renderDot(const QColor &color, double s, double f, double ratio) const
{
    // Halo: a disc blurred by a linear fall-off across twice the blur radius.
    const double haloRadius = (16 + 28 * s + 24 * (f - 1)) / 2;
    const double blur = 4 + 4 * s;
    const double haloAlpha = 0.25 + 0.45 * s + 0.5 * (f - 1);
    const double haloOuter = haloRadius + blur;
    // The core's glow, then the core.
    const double coreRadius = (10 + 3 * s) / 2;
    const double glowRadius = 8 + 12 * s + 20 * (f - 1);
    const double glowOuter = coreRadius + glowRadius;

    m_dot.extent = std::ceil(std::max({haloOuter, glowOuter, coreRadius}) * f) + 1;
    const int side = int(std::ceil(2 * m_dot.extent * ratio));
    m_dot.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_dot.image.setDevicePixelRatio(ratio);
    m_dot.image.fill(Qt::transparent);
    QPainter painter(&m_dot.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(m_dot.extent, m_dot.extent);
    painter.scale(f, f);
    painter.setPen(Qt::NoPen);

    QRadialGradient halo(QPointF(0, 0), haloOuter);
    halo.setColorAt(0, withAlpha(color, haloAlpha));
    halo.setColorAt(std::max(0.0, haloRadius - blur) / haloOuter, withAlpha(color, haloAlpha));
    halo.setColorAt(1, withAlpha(color, 0));
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(0, 0), haloOuter, haloOuter);

    QRadialGradient glow(QPointF(0, 0), glowOuter);
    glow.setColorAt(0, withAlpha(color, 0.5));
    glow.setColorAt(coreRadius / glowOuter, withAlpha(color, 0.5));
    glow.setColorAt((coreRadius + glowRadius * 0.4) / glowOuter, withAlpha(color, 0.15));
    glow.setColorAt(1, withAlpha(color, 0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0, 0), glowOuter, glowOuter);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(0, 0), coreRadius, coreRadius);
}

void BlueCursorView::paintSpinner(QPainter &painter) const
{
    const QColor blue = Palette::cursorBlue();
    const double turn = std::fmod(Scheduler::shared().now(), spinnerTurnSeconds) / spinnerTurnSeconds;
    painter.save();
    painter.setOpacity(std::clamp(m_spinnerOpacity->value(), 0.0, 1.0));
    painter.translate(m_trailX->value(), m_trailY->value());
    painter.rotate(turn * 360);

    // The shadow: a soft band around the circle.
    const double outer = 7 + 6;
    QRadialGradient shadow(QPointF(0, 0), outer);
    shadow.setColorAt(1.0 / outer, withAlpha(blue, 0));
    shadow.setColorAt(7.0 / outer, withAlpha(blue, 0.35));
    shadow.setColorAt(1, withAlpha(blue, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QPointF(0, 0), outer, outer);

    // Clockwise from 0.15 to 0.85 of the outline, fading in along the way. Qt's conical gradient
    // runs counter-clockwise, so its stops are reversed.
    QConicalGradient gradient(QPointF(0, 0), 0);
    gradient.setColorAt(0, blue);
    gradient.setColorAt(1, withAlpha(blue, 0));
    QPen pen(QBrush(gradient), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(-7, -7, 14, 14), int(-0.15 * 360 * 16), int(-0.70 * 360 * 16));
    painter.restore();
}

} // namespace olto
