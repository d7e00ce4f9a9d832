#pragma once

#include "core/CancelToken.h"
#include "core/OneShot.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace olto {

namespace detail {
template <typename T>
QCoro::Task<void> driveInto(std::function<QCoro::Task<T>(CancelToken)> body, CancelToken token, OneShot<T> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body(token);
            done.resume();
        } else {
            done.resume(co_await body(token));
        }
    } catch (...) {
        done.fail(std::current_exception());
    }
}

// Parameters, not captures: the loser may still be running after the race has returned.
template <typename T>
QCoro::Task<void> forwardTo(OneShot<T> done, OneShot<T> winner)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await done.wait();
            winner.resume();
        } else {
            winner.resume(co_await done.wait());
        }
    } catch (...) {
        winner.fail(std::current_exception());
    }
}
} // namespace detail

// Starts `body` now, detached; the returned one-shot carries its result or failure.
template <typename T>
OneShot<T> launch(CancelToken token, std::function<QCoro::Task<T>(CancelToken)> body)
{
    OneShot<T> done;
    detail::driveInto<T>(std::move(body), token, done);
    return done;
}

// Owns one running piece of asynchronous work and its token. Starting new work cancels the
// running one first; any number of coroutines can join the current run.
template <typename T = void>
class CancellableTask {
public:
    CancellableTask() = default;
    CancellableTask(const CancellableTask &) = delete;
    CancellableTask &operator=(const CancellableTask &) = delete;
    ~CancellableTask() { cancel(); }

    void start(std::function<QCoro::Task<T>(CancelToken)> body)
    {
        cancel();
        auto run = std::make_shared<Run>();
        m_run = run; // in place before the body runs, so work that finishes at once can be joined
        detail::driveInto<T>(std::move(body), run->token, run->done);
    }

    // Cancels the current run. Its joiners get Cancelled at once, even when the work itself only
    // notices the token later (or never): a cancelled run has no result to wait for.
    void cancel()
    {
        if (!m_run)
            return;
        auto run = std::move(m_run);
        run->token.cancel();
        run->done.fail(std::make_exception_ptr(Cancelled()));
    }

    // Lets go of the current run without cancelling it: it goes on, and nothing here can join it.
    void release() { m_run.reset(); }

    bool hasTask() const { return m_run != nullptr; }
    bool isRunning() const { return m_run && !m_run->done.isResumed(); }
    CancelToken token() const { return m_run ? m_run->token : CancelToken(); }

    // Waits for the current run; throws Cancelled when there is none or it was cancelled.
    QCoro::Task<T> join() const
    {
        if (!m_run)
            throw Cancelled();
        auto run = m_run;
        co_return co_await run->done.wait();
    }

private:
    struct Run {
        CancelToken token;
        OneShot<T> done;
    };
    std::shared_ptr<Run> m_run;
};

// Runs both pieces of work; the first to finish (with a value or a failure) decides the result
// and the other one's token is cancelled. Cancelling `parent` cancels both.
template <typename T>
QCoro::Task<T> race(CancelToken parent, std::function<QCoro::Task<T>(CancelToken)> first,
                    std::function<QCoro::Task<T>(CancelToken)> second)
{
    parent.throwIfCancelled();
    CancelToken a = parent.child();
    CancelToken b = parent.child();
    OneShot<T> winner;
    // The parent's cancel ends the race at once, even if neither piece of work notices its token.
    QObject guard;
    parent.onCancel(&guard, [winner]() mutable { winner.fail(std::make_exception_ptr(Cancelled())); });
    struct CancelBoth {
        CancelToken a, b;
        ~CancelBoth() { a.cancel(); b.cancel(); }
    } cancelBoth{a, b};
    detail::forwardTo<T>(launch<T>(a, std::move(first)), winner);
    detail::forwardTo<T>(launch<T>(b, std::move(second)), winner);
    co_return co_await winner.wait();
}

} // namespace olto
