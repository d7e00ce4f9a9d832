#include "core/OneShot.h"
#include "support/CoroTest.h"

#include <QTest>
#include <optional>

using namespace olto;
using olto::test::Started;

class TestOneShot : public QObject {
    Q_OBJECT
private slots:
    void secondResumeIsIgnored()
    {
        OneShot<int> shot;
        QVERIFY(!shot.isResumed());
        QVERIFY(shot.resume(1));
        QVERIFY(shot.isResumed());
        QVERIFY(!shot.resume(2));
        QVERIFY(!shot.fail(std::make_exception_ptr(OltoError("test", 1, "late"))));
        QCOMPARE(test::runSync(shot.wait()), 1);
    }

    void failAfterResumeIsIgnoredAndResumeAfterFailToo()
    {
        OneShot<QString> shot;
        QVERIFY(shot.fail(std::make_exception_ptr(OltoError("net", 7, "no route"))));
        QVERIFY(!shot.resume(QStringLiteral("value")));
        try {
            test::runSync(shot.wait());
            QFAIL("no failure");
        } catch (const OltoError &e) {
            QCOMPARE(e.domain(), QStringLiteral("net"));
            QCOMPARE(e.code(), 7);
            QCOMPARE(e.message(), QStringLiteral("no route"));
        }
    }

    void resumptionIsPostedNotRunInsideResume()
    {
        OneShot<int> shot;
        Started<int> waiter(shot.wait());
        QVERIFY(!waiter.isDone());
        shot.resume(42);
        // The waiter must not run inside resume(); it runs from the event loop.
        QVERIFY(!waiter.isDone());
        QVERIFY(waiter.waitDone());
        QCOMPARE(waiter.value(), 42);
    }

    void waitersBeforeAndAfterResumption()
    {
        OneShot<int> shot;
        Started<int> before1(shot.wait());
        Started<int> before2(shot.wait());
        shot.resume(5);
        Started<int> betweenResumeAndDelivery(shot.wait());
        QVERIFY(before1.waitDone());
        QVERIFY(before2.waitDone());
        QVERIFY(betweenResumeAndDelivery.waitDone());
        Started<int> after(shot.wait());
        QVERIFY(after.isDone()); // delivered already: no further trip through the event loop
        for (const auto *w : {&before1, &before2, &betweenResumeAndDelivery, &after})
            QCOMPARE(w->value(), 5);
    }

    void voidOneShotAndCopiesShareState()
    {
        OneShot<void> shot;
        OneShot<void> copy = shot;
        Started<void> waiter(copy.wait());
        QVERIFY(shot.resume());
        QVERIFY(!copy.resume());
        QVERIFY(waiter.waitDone());
        QVERIFY(!waiter.hasFailed());
    }

    void failWakesEveryWaiterWithTheError()
    {
        OneShot<int> shot;
        Started<int> a(shot.wait());
        Started<int> b(shot.wait());
        shot.fail(std::make_exception_ptr(Cancelled()));
        QVERIFY(a.waitDone() && b.waitDone());
        QVERIFY(a.failedWith<Cancelled>());
        QVERIFY(b.failedWith<Cancelled>());
    }

    void droppedOneShotWithPendingWakeUpStillWakesItsWaiters()
    {
        // Every copy of the one-shot goes away between the resumption and its posted wake-up: the
        // waiters hold the state, so they still get the value, exactly once each.
        std::optional<Started<int>> first;
        std::optional<Started<int>> second;
        {
            OneShot<int> shot;
            first.emplace(shot.wait());
            second.emplace(shot.wait());
            QVERIFY(shot.resume(7));
        }
        QVERIFY(!first->isDone());
        QVERIFY(first->waitDone());
        QVERIFY(second->waitDone());
        QCOMPARE(first->value(), 7);
        QCOMPARE(second->value(), 7);
    }
};

QTEST_GUILESS_MAIN(TestOneShot)
#include "tst_oneshot.moc"
