#include "core/CancellableTask.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"

#include <QTest>

using namespace olto;
using olto::test::Started;

namespace {
// Bodies of gated work that have started and not yet returned. Every test opens its gates before
// it ends, so no body stays suspended (and its frame allocated) past the test.
int g_suspendedBodies = 0;

struct SuspendedBody {
    SuspendedBody() { ++g_suspendedBodies; }
    ~SuspendedBody() { --g_suspendedBodies; }
};

// Work that waits for the test to open its gate and ignores its token (the worst case for a
// caller that relies on cancellation).
std::function<QCoro::Task<int>(CancelToken)> gated(OneShot<int> gate, QStringList *log = nullptr,
                                                   QString name = {})
{
    return [gate, log, name](CancelToken token) -> QCoro::Task<int> {
        SuspendedBody body;
        if (log) {
            log->append(QStringLiteral("start ") + name);
            token.onCancel(QCoreApplication::instance(),
                           [log, name] { log->append(QStringLiteral("cancel ") + name); });
        }
        co_return co_await gate.wait();
    };
}
} // namespace

class TestCancellableTask : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QTRY_COMPARE(g_suspendedBodies, 0); }

    void startingNewWorkCancelsTheOldFirst()
    {
        QStringList log;
        CancellableTask<int> task;
        OneShot<int> gate1, gate2;
        task.start(gated(gate1, &log, "one"));
        const CancelToken first = task.token();
        task.start(gated(gate2, &log, "two"));
        QCOMPARE(log, (QStringList{"start one", "cancel one", "start two"}));
        QVERIFY(first.isCancelled());
        QVERIFY(!task.token().isCancelled());
        QVERIFY(task.isRunning());
        gate1.resume(1);
        gate2.resume(2);
        QTRY_VERIFY(!task.isRunning());
    }

    void twoJoinersGetTheSameResult()
    {
        CancellableTask<int> task;
        OneShot<int> gate;
        task.start(gated(gate));
        Started<int> a(task.join());
        Started<int> b(task.join());
        QVERIFY(!a.isDone());
        gate.resume(7);
        QVERIFY(a.waitDone() && b.waitDone());
        QCOMPARE(a.value(), 7);
        QCOMPARE(b.value(), 7);
        QVERIFY(!task.isRunning());
        QVERIFY(task.hasTask());
        // A late joiner still gets the finished run's result.
        QCOMPARE(test::runSync(task.join()), 7);
    }

    void joinWithNothingRunningThrowsCancelled()
    {
        CancellableTask<int> task;
        QVERIFY(!task.hasTask());
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::runSync(task.join()));
    }

    void cancelWakesJoinersEvenIfTheWorkIgnoresItsToken()
    {
        CancellableTask<int> task;
        OneShot<int> gate;
        task.start(gated(gate));
        const CancelToken token = task.token();
        Started<int> joiner(task.join());
        task.cancel();
        QVERIFY(token.isCancelled());
        QVERIFY(joiner.waitDone());
        QVERIFY(joiner.failedWith<Cancelled>());
        QVERIFY(!task.hasTask());
        gate.resume(1); // the abandoned work finishing later changes nothing
        QCoreApplication::sendPostedEvents();
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::runSync(task.join()));
    }

    void replacedRunsJoinersGetCancelledNewJoinersTheNewResult()
    {
        CancellableTask<int> task;
        OneShot<int> gate1, gate2;
        task.start(gated(gate1));
        Started<int> oldJoiner(task.join());
        task.start(gated(gate2));
        Started<int> newJoiner(task.join());
        gate1.resume(1);
        gate2.resume(2);
        QVERIFY(oldJoiner.waitDone() && newJoiner.waitDone());
        QVERIFY(oldJoiner.failedWith<Cancelled>());
        QCOMPARE(newJoiner.value(), 2);
    }

    void failureReachesJoiners()
    {
        CancellableTask<void> task;
        task.start([](CancelToken) -> QCoro::Task<void> {
            throw OltoError("proxy", 502, "bad gateway");
            co_return;
        });
        try {
            test::runSync(task.join());
            QFAIL("no failure");
        } catch (const OltoError &e) {
            QCOMPARE(e.code(), 502);
        }
    }

    void destroyingTheOwnerCancelsTheToken()
    {
        CancelToken token;
        OneShot<int> gate;
        {
            CancellableTask<int> task;
            task.start(gated(gate));
            token = task.token();
        }
        QVERIFY(token.isCancelled());
        gate.resume(1);
    }

    // ---- race

    void race_data()
    {
        QTest::addColumn<double>("firstDelay");
        QTest::addColumn<double>("secondDelay");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<QString>("expected"); // value, or "error:<who>"
        QTest::newRow("first wins") << 1.0 << 2.0 << false << false << "first";
        QTest::newRow("second wins") << 3.0 << 0.5 << false << false << "second";
        QTest::newRow("a failure that finishes first decides") << 1.0 << 2.0 << true << false << "error:first";
        QTest::newRow("a later failure is ignored") << 2.0 << 1.0 << true << false << "second";
        QTest::newRow("second fails first") << 2.0 << 1.0 << false << true << "error:second";
    }

    void race()
    {
        QFETCH(double, firstDelay);
        QFETCH(double, secondDelay);
        QFETCH(bool, firstFails);
        QFETCH(bool, secondFails);
        QFETCH(QString, expected);

        ScopedManualScheduler clock;
        CancelToken tokens[2];
        auto body = [&tokens](int index, double delay, bool fails) {
            return [&tokens, index, delay, fails](CancelToken token) -> QCoro::Task<QString> {
                tokens[index] = token;
                co_await Scheduler::shared().sleep(delay, token);
                const QString who = index == 0 ? QStringLiteral("first") : QStringLiteral("second");
                if (fails)
                    throw OltoError("race", index, who);
                co_return who;
            };
        };
        Started<QString> result(olto::race<QString>(CancelToken(), body(0, firstDelay, firstFails),
                                                    body(1, secondDelay, secondFails)));
        clock.clock.advance(std::min(firstDelay, secondDelay));
        QVERIFY(result.waitDone());
        const int loser = firstDelay < secondDelay ? 1 : 0;
        QVERIFY2(tokens[loser].isCancelled(), "the loser's token is cancelled");
        if (expected.startsWith("error:")) {
            try {
                result.value();
                QFAIL("no failure");
            } catch (const OltoError &e) {
                QCOMPARE(e.message(), expected.mid(6));
            }
        } else {
            QCOMPARE(result.value(), expected);
        }
        QTRY_COMPARE(clock.clock.pendingCount(), 0); // the loser's sleep ends with its token
    }

    void parentCancelCancelsBoth()
    {
        CancelToken parent;
        CancelToken tokens[2];
        OneShot<int> never; // opened only after the race has given up
        auto body = [&tokens, never](int index) {
            return [&tokens, never, index](CancelToken token) -> QCoro::Task<int> {
                SuspendedBody body;
                tokens[index] = token;
                co_return co_await never.wait(); // ignores its token
            };
        };
        Started<int> result(olto::race<int>(parent, body(0), body(1)));
        QVERIFY(!result.isDone());
        parent.cancel();
        QVERIFY(tokens[0].isCancelled());
        QVERIFY(tokens[1].isCancelled());
        QVERIFY(result.waitDone());
        QVERIFY(result.failedWith<Cancelled>());
        never.resume(0); // the abandoned bodies end
    }

    void raceWithCancelledParentThrowsAtOnce()
    {
        CancelToken parent;
        parent.cancel();
        bool didRun = false;
        auto body = [&didRun](CancelToken) -> QCoro::Task<int> {
            didRun = true;
            co_return 1;
        };
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::runSync(olto::race<int>(parent, body, body)));
        QVERIFY(!didRun);
    }
};

QTEST_GUILESS_MAIN(TestCancellableTask)
#include "tst_cancellabletask.moc"
