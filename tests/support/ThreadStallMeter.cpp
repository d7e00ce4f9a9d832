#include "support/ThreadStallMeter.h"

#include <QFile>
#include <algorithm>
#include <ctime>

namespace olto::test {

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The calling thread's time spent ready to run but not running: the second figure of its
// schedstat. Zero where the kernel does not keep it, which makes every stall count whole.
qint64 waitingForProcessorNs()
{
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

} // namespace

ThreadStallMeter::ThreadStallMeter(int intervalMs)
{
    m_ticker.setInterval(intervalMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { tick(); });
}

void ThreadStallMeter::start()
{
    m_last = mark();
    m_ticker.start();
}

void ThreadStallMeter::stop()
{
    m_ticker.stop();
    tick();
    --m_ticks;
}

ThreadStallMeter::Mark ThreadStallMeter::mark()
{
    // Waiting first: a wait that ends between the two readings then counts as the thread's own.
    const qint64 waiting = waitingForProcessorNs();
    return Mark{monotonicNs(), waiting};
}

qint64 ThreadStallMeter::ownNsBetween(const Mark &from, const Mark &to)
{
    return std::max<qint64>(0, (to.wallNs - from.wallNs) - (to.waitingForProcessorNs - from.waitingForProcessorNs));
}

qint64 ThreadStallMeter::processorNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void ThreadStallMeter::tick()
{
    const Mark now = mark();
    m_longestOwnNs = std::max(m_longestOwnNs, ownNsBetween(m_last, now));
    m_longestWallNs = std::max(m_longestWallNs, now.wallNs - m_last.wallNs);
    m_last = now;
    ++m_ticks;
}

} // namespace olto::test
