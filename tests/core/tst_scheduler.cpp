#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QDateTime>
#include <QTest>
#include <QTimer>

using namespace olto;
using olto::test::Started;

class TestScheduler : public QObject {
    Q_OBJECT
private slots:
    void sharedIsTheManualClockWhileInstalled()
    {
        Scheduler *real = &Scheduler::shared();
        {
            ScopedManualScheduler scoped;
            QCOMPARE(&Scheduler::shared(), static_cast<Scheduler *>(&scoped.clock));
        }
        QCOMPARE(&Scheduler::shared(), real);
    }

    void calendarTimeFollowsTheClock()
    {
        ManualScheduler clock;
        QCOMPARE(clock.secondsSinceEpoch(), ManualScheduler::initialSecondsSinceEpoch);
        clock.advance(2.5);
        QCOMPARE(clock.secondsSinceEpoch(), ManualScheduler::initialSecondsSinceEpoch + 2.5);
        clock.setSecondsSinceEpoch(1000);
        clock.advance(1);
        QCOMPARE(clock.secondsSinceEpoch(), 1001.0);
        QCOMPARE(clock.now(), 3.5); // the monotonic clock is not moved by a calendar change

        const double wall = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        QVERIFY(qAbs(RealScheduler().secondsSinceEpoch() - wall) < 60);
    }

    void afterRunsWhenDueAndNotBefore()
    {
        ManualScheduler clock;
        QObject context;
        QList<double> ranAt;
        auto work = clock.after(2.5, &context, [&] { ranAt.append(clock.now()); });
        QVERIFY(work.isActive());
        clock.advance(2.4);
        QVERIFY(ranAt.isEmpty());
        QCOMPARE(clock.now(), 2.4);
        clock.advance(0.2);
        QCOMPARE(ranAt, QList<double>{2.5}); // runs with the clock at its due time
        QCOMPARE(clock.now(), 2.6);
        QVERIFY(!work.isActive());
        clock.advance(10);
        QCOMPARE(ranAt.size(), 1);
    }

    void everyRepeatsUntilCancelled()
    {
        ManualScheduler clock;
        QObject context;
        QList<double> ticks;
        auto work = clock.every(1.0, &context, [&] { ticks.append(clock.now()); });
        clock.advance(3.5);
        QCOMPARE(ticks, (QList<double>{1, 2, 3}));
        work.cancel();
        QVERIFY(!work.isActive());
        clock.advance(5);
        QCOMPARE(ticks.size(), 3);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void restartCountsFromNow()
    {
        ManualScheduler clock;
        QObject context;
        QList<double> ticks;
        auto work = clock.every(1.0, &context, [&] { ticks.append(clock.now()); });
        auto once = clock.after(1.0, &context, [&] { ticks.append(-clock.now()); });
        clock.advance(0.75);
        work.restart();
        once.restart();
        clock.advance(2.0);
        QCOMPARE(ticks, (QList<double>{1.75, -1.75, 2.75}));
        once.restart(); // done: nothing to restart
        clock.advance(1.0);
        QCOMPARE(ticks, (QList<double>{1.75, -1.75, 2.75, 3.75}));
    }

    void restartAfterMovesOnlyTheNextRun()
    {
        ManualScheduler clock;
        QObject context;
        QList<double> ticks;
        auto work = clock.every(1.0, &context, [&] { ticks.append(clock.now()); });
        clock.advance(0.5);
        work.restartAfter(2.0);
        clock.advance(4.0);
        QCOMPARE(ticks, (QList<double>{2.5, 3.5, 4.5}));
    }

    void realRestartAfterPutsTheIntervalBack()
    {
        RealScheduler real;
        QObject context;
        int runs = 0;
        ScheduledWork work = real.every(1.0, &context, [&] { ++runs; });
        auto *timer = context.findChild<QTimer *>();
        QVERIFY(timer);
        work.restartAfter(0.05);
        QCOMPARE(timer->interval(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, test::realTimeBound(5000));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        work.cancel();
    }

    void repeatingWorkMayCancelItself()
    {
        ManualScheduler clock;
        QObject context;
        int ticks = 0;
        ScheduledWork work;
        work = clock.every(1.0, &context, [&] {
            if (++ticks == 2)
                work.cancel();
        });
        clock.advance(10);
        QCOMPARE(ticks, 2);
    }

    void destroyedContextDropsTheWork()
    {
        ManualScheduler clock;
        int runs = 0;
        ScheduledWork once, repeating;
        {
            QObject context;
            once = clock.after(1, &context, [&] { ++runs; });
            repeating = clock.every(1, &context, [&] { ++runs; });
            QCOMPARE(clock.pendingCount(), 2);
        }
        QVERIFY(!once.isActive());
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(5);
        QCOMPARE(runs, 0);
    }

    void dueOrderThenSchedulingOrder()
    {
        ManualScheduler clock;
        QObject context;
        QStringList order;
        clock.after(2, &context, [&] { order << "b@2"; });
        clock.after(1, &context, [&] { order << "a@1"; });
        clock.after(2, &context, [&] { order << "c@2"; });
        clock.after(0, &context, [&] { order << "now"; });
        clock.advance(2);
        QCOMPARE(order, (QStringList{"now", "a@1", "b@2", "c@2"}));
    }

    void advanceRunsChainedWork()
    {
        ManualScheduler clock;
        QObject context;
        QStringList order;
        clock.after(1, &context, [&] {
            order << "first";
            clock.after(0, &context, [&] { order << "at once"; });
            clock.after(1, &context, [&] { order << "second"; });
            clock.after(5, &context, [&] { order << "too late"; });
        });
        clock.advance(2);
        QCOMPARE(order, (QStringList{"first", "at once", "second"}));
        QCOMPARE(clock.pendingCount(), 1);
    }

    void advanceSettlesCoroutinesThatSleepInTurn()
    {
        ScopedManualScheduler scoped;
        QList<double> wokeAt;
        auto work = [&]() -> QCoro::Task<void> {
            co_await Scheduler::shared().sleep(1);
            wokeAt.append(Scheduler::shared().now());
            co_await Scheduler::shared().sleep(1);
            wokeAt.append(Scheduler::shared().now());
        };
        Started<void> run(work());
        scoped.clock.advance(1.5);
        QCOMPARE(wokeAt, QList<double>{1});
        scoped.clock.advance(0.5);
        QVERIFY(run.isDone());
        QCOMPARE(wokeAt, (QList<double>{1, 2}));
    }

    void sleepEndsWithCancelled()
    {
        ScopedManualScheduler scoped;
        CancelToken token;
        Started<void> sleeper(Scheduler::shared().sleep(10, token));
        scoped.clock.advance(1);
        QVERIFY(!sleeper.isDone());
        token.cancel();
        QVERIFY(sleeper.waitDone());
        QVERIFY(sleeper.failedWith<Cancelled>());
        QCOMPARE(scoped.clock.pendingCount(), 0); // its timer went with it
    }

    void sleepWithCancelledTokenThrowsAtOnce()
    {
        ScopedManualScheduler scoped;
        CancelToken token;
        token.cancel();
        Started<void> sleeper(Scheduler::shared().sleep(1, token));
        QVERIFY(sleeper.isDone());
        QVERIFY(sleeper.failedWith<Cancelled>());
    }

    void sleepCompletesWhenTheClockReachesIt()
    {
        ScopedManualScheduler scoped;
        Started<void> sleeper(Scheduler::shared().sleep(0.25));
        scoped.clock.advance(0.25);
        QVERIFY(sleeper.isDone());
        QVERIFY(!sleeper.hasFailed());
    }

    void realSchedulerFiresAShortTimer()
    {
        RealScheduler real;
        QObject context;
        const double start = real.now();
        bool didRun = false;
        real.after(0.02, &context, [&] { didRun = true; });
        QTRY_VERIFY_WITH_TIMEOUT(didRun, test::realTimeBound(5000));
        QVERIFY(real.now() - start >= 0.015);
    }

    void realSchedulerCancelAndContext()
    {
        RealScheduler real;
        int runs = 0;
        auto cancelled = real.after(0.01, QCoreApplication::instance(), [&] { ++runs; });
        cancelled.cancel();
        {
            QObject context;
            real.after(0.01, &context, [&] { ++runs; });
        }
        QObject context;
        bool marker = false;
        real.after(0.05, &context, [&] { marker = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marker, test::realTimeBound(5000));
        QCOMPARE(runs, 0);
    }

    void realPollsAreCoarseAndDelaysPrecise()
    {
        // A poll's wake-ups may be batched with others; a delay or timeout keeps its moment.
        RealScheduler real;
        QObject pollContext, delayContext;
        ScheduledWork poll = real.every(1.0, &pollContext, [] {});
        ScheduledWork delay = real.after(1.0, &delayContext, [] {});
        const auto pollTimers = pollContext.findChildren<QTimer *>();
        const auto delayTimers = delayContext.findChildren<QTimer *>();
        QCOMPARE(pollTimers.size(), 1);
        QCOMPARE(delayTimers.size(), 1);
        QCOMPARE(pollTimers[0]->timerType(), Qt::CoarseTimer);
        QCOMPARE(delayTimers[0]->timerType(), Qt::PreciseTimer);
        poll.cancel();
        delay.cancel();
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
