#pragma once

#include <pulse/thread-mainloop.h>

namespace olto {

// Locks the client library's loop for the scope, unless there is none or the caller already runs
// on it (its own thread holds the lock while it runs callbacks).
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~PulseLoopLock()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    PulseLoopLock(const PulseLoopLock &) = delete;
    PulseLoopLock &operator=(const PulseLoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

} // namespace olto
