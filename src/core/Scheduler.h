#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace olto {

struct ScheduledEntry;

// A handle to delayed or repeating work. Dropping the handle does not cancel the work;
// `cancel` does, and so does destroying the context object the work was scheduled with.
class ScheduledWork {
public:
    ScheduledWork() = default;
    explicit ScheduledWork(std::shared_ptr<ScheduledEntry> entry) : m_entry(std::move(entry)) {}
    void cancel();
    bool isActive() const;
    // Counts the delay, or the interval to the next run, again from now: for work that came
    // early by other means and would otherwise run again too soon. Nothing when not active.
    void restart();
    // As `restart`, but the next run comes `delay` from now; a repeating work's runs after that
    // are an interval apart again.
    void restartAfter(double delay);

private:
    std::shared_ptr<ScheduledEntry> m_entry;
};

// Every delay, poll, timeout and watchdog goes through a Scheduler, so tests can drive time by
// hand. Times are seconds. `shared()` is the process's scheduler (real unless a test installed
// a manual one).
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    // The calendar moment, in seconds since 1970-01-01 00:00:00 UTC. Dates that are stored or
    // compared with stored ones come from here, so a test can place and move them by hand.
    virtual double secondsSinceEpoch() const = 0;
    // Runs `work` once after `seconds`, in `context`'s thread, unless `context` dies first.
    virtual ScheduledWork after(double seconds, QObject *context, std::function<void()> work) = 0;
    // Runs `work` every `interval` seconds until cancelled or `context` dies.
    virtual ScheduledWork every(double interval, QObject *context, std::function<void()> work) = 0;

    // Waits `seconds`; throws Cancelled when `token` is cancelled first (or already was).
    QCoro::Task<void> sleep(double seconds, CancelToken token = CancelToken::none());

    static Scheduler &shared();
    // Installs `scheduler` as the shared one (tests); nullptr restores the real scheduler.
    static void setShared(Scheduler *scheduler);
};

class RealScheduler : public Scheduler {
public:
    double now() const override;
    double secondsSinceEpoch() const override;
    ScheduledWork after(double seconds, QObject *context, std::function<void()> work) override;
    ScheduledWork every(double interval, QObject *context, std::function<void()> work) override;
};

// A clock that only moves when `advance` is called; due work runs in due order, inside `advance`.
class ManualScheduler : public Scheduler {
public:
    ManualScheduler();
    ~ManualScheduler() override;
    double now() const override { return m_now; }
    // Starts at `initialSecondsSinceEpoch` and moves with `advance`.
    double secondsSinceEpoch() const override { return m_epochAtZero + m_now; }
    void setSecondsSinceEpoch(double seconds) { m_epochAtZero = seconds - m_now; }
    // 2026-06-01 00:00:00 UTC: a fixed calendar moment, so dates written in tests are stable.
    static constexpr double initialSecondsSinceEpoch = 1780272000.0;
    ScheduledWork after(double seconds, QObject *context, std::function<void()> work) override;
    ScheduledWork every(double interval, QObject *context, std::function<void()> work) override;

    // Moves the clock forward, running every piece of work that falls due on the way. Posted
    // events (such as one-shot wake-ups) are processed after each run so chains of work settle.
    void advance(double seconds);
    int pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    double m_now = 0;
    double m_epochAtZero = initialSecondsSinceEpoch;
};

// Installs a ManualScheduler as the shared scheduler for a scope.
class ScopedManualScheduler {
public:
    ScopedManualScheduler() { Scheduler::setShared(&clock); }
    ~ScopedManualScheduler() { Scheduler::setShared(nullptr); }
    ManualScheduler clock;
};

} // namespace olto
