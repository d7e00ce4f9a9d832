#pragma once

#include "core/Scheduler.h"
#include "overlay/Spring.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

namespace olto {

class AnimationTicker;

// A number that moves to a new target with a spring or along a timed curve, stepped at 60 frames
// a second on the shared Scheduler's clock (so tests drive it with the manual clock). Views bind
// to `value`. A new animation starts from where the value is; a spring also keeps its speed.
// Values of one view can share an AnimationTicker, one timer for all of them.
class AnimatedValue : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    static constexpr double frameInterval = 1.0 / 60.0;

    explicit AnimatedValue(double value = 0, QObject *parent = nullptr);
    ~AnimatedValue() override;

    double value() const { return m_state.value; }
    double velocity() const { return m_state.velocity; }
    double target() const { return m_target; }
    bool isAnimating() const { return m_mode != Mode::idle; }
    // Steps on `ticker`'s frames from the next animation on (null: a timer of its own).
    void setTicker(AnimationTicker *ticker);

    // Jumps there and stops any animation.
    void setValue(double value);
    void animate(double target, const Spring &spring);
    // `curve` maps elapsed/duration to progress; a duration of 0 or less jumps.
    void animate(double target, double duration, const QEasingCurve &curve);

    // The ease-in of the designs: a cubic Bézier through (0.42, 0) and (1, 1).
    static QEasingCurve easeIn();
    static QEasingCurve easeOut();
    static QEasingCurve easeInOut();

signals:
    void valueChanged();
    // The animation reached its target (not sent when one is replaced or `setValue` stops it).
    void finished();

private:
    friend class AnimationTicker;
    enum class Mode { idle, spring, curve };
    void stopTicks();
    void start(Mode mode, double target);
    void tick();
    void publish(Spring::State state);

    Spring::State m_state;
    double m_target = 0;
    Mode m_mode = Mode::idle;
    Spring m_spring;
    QEasingCurve m_curve;
    double m_from = 0;
    double m_duration = 0;
    double m_startTime = 0;
    double m_lastTime = 0;
    ScheduledWork m_ticks;
    QPointer<AnimationTicker> m_ticker;
};

} // namespace olto
