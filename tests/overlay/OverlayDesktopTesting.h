#pragma once

#include "core/Scheduler.h"

#include <QColor>
#include <QCoreApplication>
#include <QTest>
#include <cstdlib>

namespace olto::test {

// Whether each channel of `c` lies within `tolerance` of `expected`'s.
inline bool looksLike(const QColor &c, const QColor &expected, int tolerance)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}

// Drives the hand clock in frames while the X server paints, then lets the last frame reach
// the screen.
inline void runFrames(ManualScheduler &clock, double seconds)
{
    for (double t = 0; t < seconds; t += 1.0 / 60.0) {
        clock.advance(1.0 / 60.0);
        QCoreApplication::processEvents();
    }
    QTest::qWait(150);
}

} // namespace olto::test
