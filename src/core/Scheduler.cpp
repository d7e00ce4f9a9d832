#include "core/Scheduler.h"

#include "core/OltoError.h"
#include "core/OneShot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace olto {

struct ScheduledEntry {
    bool isActive = true;
    bool isRepeating = false;
    double interval = 0;
    double due = 0;
    quint64 sequence = 0;
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> work;
    QPointer<QTimer> timer;              // the real clock's
    const ManualScheduler *hand = nullptr; // the hand clock's, while it lives

    bool contextAlive() const { return !hadContext || context; }
};

static int timerMilliseconds(double seconds)
{
    return std::max(0, int(seconds * 1000.0 + 0.5));
}

void ScheduledWork::cancel()
{
    if (!m_entry)
        return;
    m_entry->isActive = false;
    m_entry->work = nullptr;
    if (m_entry->timer) {
        m_entry->timer->stop();
        m_entry->timer->deleteLater();
    }
}

bool ScheduledWork::isActive() const
{
    return m_entry && m_entry->isActive && m_entry->contextAlive();
}

void ScheduledWork::restart()
{
    if (isActive())
        restartAfter(m_entry->interval);
}

void ScheduledWork::restartAfter(double delay)
{
    if (!isActive())
        return;
    // A real timer starts over in place (its run puts a repeating timer's interval back); a hand
    // clock's entry is due `delay` from its now.
    if (m_entry->timer)
        m_entry->timer->start(timerMilliseconds(delay));
    else if (m_entry->hand)
        m_entry->due = m_entry->hand->now() + std::max(0.0, delay);
}

namespace {
Scheduler *g_override = nullptr;
}

Scheduler &Scheduler::shared()
{
    if (g_override)
        return *g_override;
    static RealScheduler real;
    return real;
}

void Scheduler::setShared(Scheduler *scheduler)
{
    g_override = scheduler;
}

QCoro::Task<void> Scheduler::sleep(double seconds, CancelToken token)
{
    token.throwIfCancelled();
    OneShot<void> woken;
    QObject guard;
    auto work = after(seconds, &guard, [woken]() mutable { woken.resume(); });
    token.onCancel(&guard, [woken]() mutable { woken.resume(); });
    co_await woken.wait();
    work.cancel();
    token.throwIfCancelled();
}

// ---- real clock

double RealScheduler::now() const
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e9;
}

double RealScheduler::secondsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

static ScheduledWork startTimer(double seconds, bool repeating, QObject *context, std::function<void()> work)
{
    auto entry = std::make_shared<ScheduledEntry>();
    entry->isRepeating = repeating;
    entry->interval = seconds;
    entry->context = context;
    entry->hadContext = context != nullptr;
    entry->work = std::move(work);
    auto *timer = new QTimer(context ? context : QCoreApplication::instance());
    // Polls are coarse, so the system can batch their wake-ups with others; one-shot delays,
    // timeouts and frame ticks (animation at 60 a second, where 5 % of slack shows as judder)
    // keep their precision.
    const bool isFrameTick = seconds < 0.05;
    timer->setTimerType(repeating && !isFrameTick ? Qt::CoarseTimer : Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(timerMilliseconds(seconds));
    entry->timer = timer;
    std::weak_ptr<ScheduledEntry> weak = entry;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
        auto e = weak.lock();
        if (!e || !e->isActive) {
            timer->deleteLater();
            return;
        }
        auto work = e->work; // the work may cancel its own handle
        // A repeating run moved by `restartAfter` goes on at its own interval, counted from now.
        if (e->isRepeating && timer->interval() != timerMilliseconds(e->interval))
            timer->setInterval(timerMilliseconds(e->interval));
        if (!e->isRepeating) {
            e->isActive = false;
            e->work = nullptr;
            timer->deleteLater();
        }
        if (work)
            work();
    });
    // The timer holds the entry alive while it runs; the handle only observes it.
    QObject::connect(timer, &QObject::destroyed, [entry] { entry->isActive = false; });
    timer->start();
    return ScheduledWork(entry);
}

ScheduledWork RealScheduler::after(double seconds, QObject *context, std::function<void()> work)
{
    return startTimer(seconds, false, context, std::move(work));
}

ScheduledWork RealScheduler::every(double interval, QObject *context, std::function<void()> work)
{
    return startTimer(interval, true, context, std::move(work));
}

// ---- manual clock

struct ManualScheduler::Impl {
    std::vector<std::shared_ptr<ScheduledEntry>> entries;
    quint64 nextSequence = 0;
};

ManualScheduler::ManualScheduler() : d(std::make_unique<Impl>()) {}

ManualScheduler::~ManualScheduler()
{
    // Handles may outlive the clock; what they point at no longer runs.
    for (const auto &entry : d->entries)
        entry->isActive = false;
}

static std::shared_ptr<ScheduledEntry> makeManualEntry(double due, double interval, bool repeating, QObject *context,
                                                       std::function<void()> work, quint64 sequence)
{
    auto entry = std::make_shared<ScheduledEntry>();
    entry->due = due;
    entry->interval = interval;
    entry->isRepeating = repeating;
    entry->context = context;
    entry->hadContext = context != nullptr;
    entry->work = std::move(work);
    entry->sequence = sequence;
    return entry;
}

ScheduledWork ManualScheduler::after(double seconds, QObject *context, std::function<void()> work)
{
    auto e = makeManualEntry(m_now + std::max(0.0, seconds), seconds, false, context, std::move(work),
                             d->nextSequence++);
    e->hand = this;
    d->entries.push_back(e);
    return ScheduledWork(e);
}

ScheduledWork ManualScheduler::every(double interval, QObject *context, std::function<void()> work)
{
    auto e = makeManualEntry(m_now + std::max(0.0, interval), interval, true, context, std::move(work),
                             d->nextSequence++);
    e->hand = this;
    d->entries.push_back(e);
    return ScheduledWork(e);
}

int ManualScheduler::pendingCount() const
{
    return int(std::count_if(d->entries.begin(), d->entries.end(),
                             [](const auto &e) { return e->isActive && e->contextAlive(); }));
}

namespace {
// Counts the events delivered on this thread, so settling can tell when nothing is left to do.
class EventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};

// Delivers posted events until none are left. One wake-up can take several hops through the
// event loop (a one-shot's posted resumption, then the queued signal that resumes the awaiting
// coroutine), and events posted while delivering wait for the next round, so a single
// sendPostedEvents is not enough. Bounded, so work that re-posts itself forever cannot hang a test.
void settlePostedEvents()
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        QCoreApplication::sendPostedEvents();
        return;
    }
    EventCounter counter;
    app->installEventFilter(&counter);
    for (int round = 0; round < 1000; ++round) {
        const int before = counter.count;
        QCoreApplication::sendPostedEvents();
        if (counter.count == before)
            break;
    }
    app->removeEventFilter(&counter);
}
} // namespace

void ManualScheduler::advance(double seconds)
{
    const double target = m_now + std::max(0.0, seconds);
    settlePostedEvents();
    for (;;) {
        std::erase_if(d->entries, [](const auto &e) { return !e->isActive || !e->contextAlive(); });
        auto next = std::min_element(d->entries.begin(), d->entries.end(), [](const auto &a, const auto &b) {
            return a->due < b->due || (a->due == b->due && a->sequence < b->sequence);
        });
        if (next == d->entries.end() || (*next)->due > target + 1e-9)
            break;
        auto entry = *next;
        m_now = std::max(m_now, entry->due);
        auto work = entry->work;
        if (entry->isRepeating) {
            entry->due += std::max(entry->interval, 1e-6);
            entry->sequence = d->nextSequence++;
        } else {
            entry->isActive = false;
            entry->work = nullptr;
        }
        if (work)
            work();
        settlePostedEvents();
    }
    m_now = target;
    settlePostedEvents();
}

} // namespace olto
