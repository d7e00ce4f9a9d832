#include "overlay/AnimatedValue.h"

#include "overlay/AnimationTicker.h"

#include <QPointF>
#include <algorithm>

namespace olto {

namespace {
QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
} // namespace

AnimatedValue::AnimatedValue(double value, QObject *parent) : QObject(parent), m_target(value)
{
    m_state.value = value;
}

AnimatedValue::~AnimatedValue()
{
    if (m_ticker)
        m_ticker->remove(this);
}

void AnimatedValue::setTicker(AnimationTicker *ticker)
{
    stopTicks();
    m_ticker = ticker;
    if (m_mode != Mode::idle)
        start(m_mode, m_target);
}

void AnimatedValue::stopTicks()
{
    m_ticks.cancel();
    if (m_ticker)
        m_ticker->remove(this);
}

QEasingCurve AnimatedValue::easeIn()
{
    return bezier(QPointF(0.42, 0), QPointF(1, 1));
}

QEasingCurve AnimatedValue::easeOut()
{
    return bezier(QPointF(0, 0), QPointF(0.58, 1));
}

QEasingCurve AnimatedValue::easeInOut()
{
    return bezier(QPointF(0.42, 0), QPointF(0.58, 1));
}

void AnimatedValue::setValue(double value)
{
    stopTicks();
    m_mode = Mode::idle;
    m_target = value;
    publish({value, 0});
}

void AnimatedValue::animate(double target, const Spring &spring)
{
    if (spring.response <= 0) {
        setValue(target);
        return;
    }
    m_spring = spring;
    start(Mode::spring, target);
}

void AnimatedValue::animate(double target, double duration, const QEasingCurve &curve)
{
    if (duration <= 0) {
        setValue(target);
        return;
    }
    m_curve = curve;
    m_duration = duration;
    m_from = m_state.value;
    start(Mode::curve, target);
}

void AnimatedValue::start(Mode mode, double target)
{
    m_mode = mode;
    m_target = target;
    m_startTime = m_lastTime = Scheduler::shared().now();
    if (m_ticker)
        m_ticker->add(this);
    else if (!m_ticks.isActive())
        m_ticks = Scheduler::shared().every(frameInterval, this, [this] { tick(); });
}

void AnimatedValue::tick()
{
    const double now = Scheduler::shared().now();
    bool isDone = false;
    Spring::State next = m_state;
    if (m_mode == Mode::spring) {
        next = m_spring.step(m_state, m_target, now - m_lastTime);
        if (Spring::isSettled(next, m_target)) {
            next = {m_target, 0};
            isDone = true;
        }
    } else if (m_mode == Mode::curve) {
        const double progress = std::min(1.0, (now - m_startTime) / m_duration);
        next.value = m_from + (m_target - m_from) * m_curve.valueForProgress(progress);
        // Kept so that a spring taking over goes on at the curve's speed.
        next.velocity = now > m_lastTime ? (next.value - m_state.value) / (now - m_lastTime) : 0;
        if (progress >= 1) {
            next = {m_target, 0};
            isDone = true;
        }
    } else {
        isDone = true;
    }
    m_lastTime = now;
    if (isDone) {
        stopTicks();
        m_mode = Mode::idle;
    }
    publish(next);
    if (isDone)
        emit finished();
}

void AnimatedValue::publish(Spring::State state)
{
    const bool changed = state.value != m_state.value;
    m_state = state;
    if (changed)
        emit valueChanged();
}

} // namespace olto
