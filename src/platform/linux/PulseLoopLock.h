#pragma once

#include <pulse/thread-mainloop.h>

namespace olto {

// The three loop calls the lock makes, for a caller that finds the library's functions itself.
struct PulseLoopCalls {
    int (*inThread)(pa_threaded_mainloop *);
    void (*lock)(pa_threaded_mainloop *);
    void (*unlock)(pa_threaded_mainloop *);
};

// Locks the client library's loop for the scope, unless there is none or the caller already runs
// on it (its own thread holds the lock while it runs callbacks).
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop *loop)
        : PulseLoopLock(loop, {&pa_threaded_mainloop_in_thread, &pa_threaded_mainloop_lock, &pa_threaded_mainloop_unlock})
    {
    }
    PulseLoopLock(pa_threaded_mainloop *loop, const PulseLoopCalls &calls)
        : m_unlock(calls.unlock), m_loop(loop && !calls.inThread(loop) ? loop : nullptr)
    {
        if (m_loop)
            calls.lock(m_loop);
    }
    ~PulseLoopLock()
    {
        if (m_loop)
            m_unlock(m_loop);
    }
    PulseLoopLock(const PulseLoopLock &) = delete;
    PulseLoopLock &operator=(const PulseLoopLock &) = delete;

private:
    void (*m_unlock)(pa_threaded_mainloop *);
    pa_threaded_mainloop *m_loop;
};

} // namespace olto
