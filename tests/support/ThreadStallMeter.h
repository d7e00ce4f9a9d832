#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

namespace olto::test {

// The longest the thread that made it went without running its event loop for reasons of its
// own: running its own code or waiting for something (a lock, a reply, the disk). The time the
// machine kept the thread waiting for a processor, although it was ready to run, is left out
// (the kernel counts it per thread), so a busy machine does not lengthen what it measures while a
// GUI thread that blocks still shows as long as it blocked.
class ThreadStallMeter {
public:
    // The thread's clocks at one moment; taken on the measured thread.
    struct Mark {
        qint64 wallNs = 0;
        qint64 waitingForProcessorNs = 0;
    };

    // Ticks every `intervalMs` on the calling thread's event loop once started.
    explicit ThreadStallMeter(int intervalMs = 5);

    void start();
    // Counts the time since the last tick as a gap too.
    void stop();

    // The longest gap between two ticks, less what the machine made the thread wait in it.
    qint64 longestOwnStallMs() const { return m_longestOwnNs / 1'000'000; }
    // The longest gap on the wall clock, for a figure; a busy machine lengthens it.
    qint64 longestWallGapMs() const { return m_longestWallNs / 1'000'000; }
    int ticks() const { return m_ticks; }

    // For a stretch the test runs itself on the measured thread: the thread's own part of the
    // time between two marks.
    static Mark mark();
    static qint64 ownNsBetween(const Mark &from, const Mark &to);
    // The processor time the calling thread has used: what a piece of work costs whatever else
    // the machine runs.
    static qint64 processorNs();
    // Takes a stretch measured with marks into the longest stall.
    void noteOwnNs(qint64 ownNs) { m_longestOwnNs = std::max(m_longestOwnNs, ownNs); }

private:
    void tick();

    QTimer m_ticker;
    Mark m_last;
    qint64 m_longestOwnNs = 0;
    qint64 m_longestWallNs = 0;
    int m_ticks = 0;
};

} // namespace olto::test
