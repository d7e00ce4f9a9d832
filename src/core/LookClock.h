#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <ctime>

namespace olto {

// Bounds a look at the disk by the work it takes, not by how busy the machine is: the thread's
// own processor time (its reading and the kernel's answers), which other programs do not
// stretch, so a verdict never turns into "could not be checked" on a loaded machine. A mount that
// stops answering costs no processor time while it waits, so the clock's own time bounds the
// look as well, with room for a machine busy many times over.
class LookClock {
public:
    static constexpr qint64 stalledMilliseconds = 3000;

    explicit LookClock(qint64 workMilliseconds) : m_workNanoseconds(workMilliseconds * 1000000) { start(); }

    void start()
    {
        m_wall.start();
        m_workStart = threadNanoseconds();
    }

    qint64 workNanoseconds() const { return threadNanoseconds() - m_workStart; }
    qint64 wallNanoseconds() const { return m_wall.nsecsElapsed(); }
    bool isOver() const
    {
        return workNanoseconds() > m_workNanoseconds || wallNanoseconds() > stalledMilliseconds * 1000000;
    }

    static qint64 threadNanoseconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

private:
    qint64 m_workNanoseconds;
    qint64 m_workStart = 0;
    QElapsedTimer m_wall;
};

} // namespace olto
