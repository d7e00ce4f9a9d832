#include "overlay/AnimationTicker.h"

#include "overlay/AnimatedValue.h"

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
    m_ticks = Scheduler::shared().every(AnimatedValue::frameInterval, this, [this] { tick(); });
}

bool AnimationTicker::tickIfDueWithin(double early)
{
    if (!m_ticks.isActive() || m_isTicking
        || Scheduler::shared().now() - m_lastTickTime < AnimatedValue::frameInterval - early)
        return false;
    m_ticks.restart();
    tick();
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
