#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QObject>

namespace olto {

class AnimatedValue;

// One 60 Hz frame timer for a group of animated values that belong to one view: it runs only
// while one of them moves and steps them all on the same tick, so values that move together (a
// cursor's x and y, its trail) cost one wake-up a frame instead of one each. Its owner can do
// its own frame work in the same wake-up, before and after the values step.
class AnimationTicker : public QObject {
    Q_OBJECT

public:
    explicit AnimationTicker(QObject *parent = nullptr);

    bool isRunning() const { return m_ticks.isActive(); }
    // For a caller already awake for something the next frame will show (a pointer move): runs
    // that frame now when it is due within `early` seconds (or overdue), and counts the next
    // interval from here, so the frame costs no wake-up of its own. True when it ran.
    // A caller that keeps waking about once a frame comes to draw them all: the timer's frames
    // move towards its calls, and after two frames in a row from the caller the timer waits half
    // a frame longer than usual, so it only takes over (that much late) once the caller stops,
    // instead of beating against the caller's own rate.
    bool tickIfDueWithin(double early);

signals:
    void frameStarted();
    void frameEnded();
    // The last value stopped between frames (set or stopped by hand): no frame follows.
    void stoppedBetweenFrames();

private:
    friend class AnimatedValue;
    void add(AnimatedValue *value);
    void remove(AnimatedValue *value);
    void tick();
    void startTicks();

    QList<AnimatedValue *> m_values;
    ScheduledWork m_ticks;
    double m_lastTickTime = 0; // or when the ticks started
    bool m_isTicking = false;
    bool m_lastTickWasEarly = false; // the last frame came from `tickIfDueWithin`
    bool m_isTimerDelayed = false;   // the timer's next frame was moved towards the caller
    double m_lastCallTime = -1e9;    // of `tickIfDueWithin`
};

} // namespace olto
