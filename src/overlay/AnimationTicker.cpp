#include "overlay/AnimationTicker.h"

#include "overlay/AnimatedValue.h"

#include <utility>

namespace olto {

AnimationTicker::AnimationTicker(QObject *parent) : QObject(parent) {}

void AnimationTicker::add(AnimatedValue *value)
{
    if (!m_values.contains(value))
        m_values.append(value);
    if (!m_ticks.isActive())
        startTicks();
}

void AnimationTicker::startTicks()
{
    m_lastTickTime = Scheduler::shared().now();
    m_lastTickWasEarly = false;
    m_ticks = Scheduler::shared().every(AnimatedValue::frameInterval, this, [this] {
        m_lastTickWasEarly = false;
        tick();
    });
}

bool AnimationTicker::tickIfDueWithin(double early)
{
    const double now = Scheduler::shared().now();
    const double sinceLastCall = now - std::exchange(m_lastCallTime, now);
    if (!m_ticks.isActive() || m_isTicking)
        return false;
    const double interval = AnimatedValue::frameInterval;
    if (now - m_lastTickTime < interval - early) {
        // A caller about as fast as the frames, coming between two of the timer's: the timer's
        // next frame waits `early` longer (once a frame), so the caller's call after it comes
        // that much nearer the frame, until a call finds it due and the caller draws them.
        if (!m_lastTickWasEarly && !m_isTimerDelayed && sinceLastCall < 1.5 * interval) {
            m_isTimerDelayed = true;
            m_ticks.restartAfter(m_lastTickTime + interval + early - now);
        }
        return false;
    }
    const bool isCallerDriving = std::exchange(m_lastTickWasEarly, true);
    tick();
    // The values may all have stopped in the frame.
    if (m_ticks.isActive())
        m_ticks.restartAfter(interval * (isCallerDriving ? 1.5 : 1.0));
    return true;
}

void AnimationTicker::remove(AnimatedValue *value)
{
    m_values.removeOne(value);
    if (!m_values.isEmpty() || !m_ticks.isActive())
        return;
    m_ticks.cancel();
    if (!m_isTicking)
        emit stoppedBetweenFrames();
}

void AnimationTicker::tick()
{
    m_lastTickTime = Scheduler::shared().now();
    m_isTimerDelayed = false;
    m_isTicking = true;
    emit frameStarted();
    // A value may start, finish or go while others step; one started now steps from the next tick.
    const QList<AnimatedValue *> stepping = m_values;
    for (AnimatedValue *value : stepping) {
        if (m_values.contains(value))
            value->tick();
    }
    m_isTicking = false;
    emit frameEnded();
}

} // namespace olto
