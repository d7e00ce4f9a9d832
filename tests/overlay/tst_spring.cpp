#include "core/Scheduler.h"
#include "overlay/AnimatedValue.h"
#include "overlay/AnimationTicker.h"
#include "overlay/Spring.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <numbers>

using namespace olto;

class TestSpring : public QObject {
    Q_OBJECT

private slots:
    void constantsFromResponseAndDamping()
    {
        const Spring spring{0.42, 0.82};
        QCOMPARE(spring.stiffness(), std::pow(2 * std::numbers::pi / 0.42, 2));
        QCOMPARE(spring.damping(), 4 * std::numbers::pi * 0.82 / 0.42);
    }

    // The exact step satisfies x'' = -k x - c x' and does not depend on how time is cut up.
    void stepIsExactAndFrameRateFree_data()
    {
        QTest::addColumn<double>("dampingFraction");
        QTest::newRow("under-damped") << 0.82;
        QTest::newRow("critical") << 1.0;
        QTest::newRow("over-damped") << 1.6;
        QTest::newRow("undamped") << 0.0;
    }
    void stepIsExactAndFrameRateFree()
    {
        QFETCH(double, dampingFraction);
        const Spring spring{0.42, dampingFraction};
        const Spring::State start{0, 0.5};
        const Spring::State once = spring.step(start, 1, 0.3);
        Spring::State inFrames = start;
        for (int i = 0; i < 18; ++i)
            inFrames = spring.step(inFrames, 1, 0.3 / 18);
        QVERIFY(std::abs(once.value - inFrames.value) < 1e-9);
        QVERIFY(std::abs(once.velocity - inFrames.velocity) < 1e-9);
        // The equation of motion, by finite differences around t = 0.3.
        const double h = 1e-4;
        const Spring::State before = spring.step(start, 1, 0.3 - h), after = spring.step(start, 1, 0.3 + h);
        const double acceleration = (after.velocity - before.velocity) / (2 * h);
        const double expected = -spring.stiffness() * (once.value - 1) - spring.damping() * once.velocity;
        QVERIFY2(std::abs(acceleration - expected) < 1e-3 * std::max(1.0, std::abs(expected)),
                 qPrintable(QString::number(acceleration) + " vs " + QString::number(expected)));
        QVERIFY(std::abs((after.value - before.value) / (2 * h) - once.velocity) < 1e-4);
    }

    void overshootOnlyBelowCriticalDamping()
    {
        auto peak = [](double zeta) {
            Spring::State s{0, 0};
            double highest = 0;
            for (int i = 0; i < 120; ++i) {
                s = Spring{0.42, zeta}.step(s, 1, 1.0 / 60);
                highest = std::max(highest, s.value);
            }
            return highest;
        };
        // ζ = 0.82 overshoots by e^(−πζ/√(1−ζ²)) ≈ 1.1 %.
        QVERIFY(std::abs(peak(0.82) - (1 + std::exp(-std::numbers::pi * 0.82 / std::sqrt(1 - 0.82 * 0.82)))) < 1e-3);
        QVERIFY(peak(1.0) <= 1.0);
        QVERIFY(peak(1.5) <= 1.0);
    }

    void animatedValueOnTheManualClock()
    {
        ScopedManualScheduler time;
        AnimatedValue value(0);
        QSignalSpy finished(&value, &AnimatedValue::finished);
        value.animate(1, Spring{0.42, 0.82});
        QVERIFY(value.isAnimating());
        time.clock.advance(0.2);
        const Spring entrance{0.42, 0.82};
        QCOMPARE(value.value(), entrance.step({0, 0}, 1, 0.2).value);
        time.clock.advance(2);
        QCOMPARE(value.value(), 1.0);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!value.isAnimating());
        QCOMPARE(time.clock.pendingCount(), 0);

        // A timed ease-in: slow at its start, done at its end.
        value.animate(0, 0.22, AnimatedValue::easeIn());
        time.clock.advance(0.11);
        QVERIFY(value.value() > 0.6 && value.value() < 0.95);
        time.clock.advance(0.13); // the first frame at or after 0.22 s
        QCOMPARE(value.value(), 0.0);
        QCOMPARE(finished.count(), 2);
    }

    // A spring taking over from a moving value keeps the value's speed.
    void retargetKeepsVelocity()
    {
        ScopedManualScheduler time;
        AnimatedValue value(0);
        value.animate(1, Spring{0.42, 0.82});
        time.clock.advance(0.05);
        const double speed = value.velocity();
        QVERIFY(speed > 1);
        value.animate(0, Spring{0.42, 0.82});
        time.clock.advance(1.0 / 60);
        const Spring::State expected = Spring{0.42, 0.82}.step({Spring{0.42, 0.82}.step({0, 0}, 1, 0.05).value, speed}, 0, 1.0 / 60);
        QVERIFY(std::abs(value.value() - expected.value) < 1e-9);
        value.setValue(0.5);
        QVERIFY(!value.isAnimating());
        QCOMPARE(value.value(), 0.5);
    }

    // Values on one ticker share one timer, which runs only while one of them moves; each moves
    // exactly as it would on a timer of its own.
    void valuesShareOneTicker()
    {
        ScopedManualScheduler time;
        AnimationTicker ticker;
        AnimatedValue x(0), y(0), alone(0);
        x.setTicker(&ticker);
        y.setTicker(&ticker);
        QVERIFY(!ticker.isRunning());
        const Spring spring{0.2, 0.6};
        x.animate(100, spring);
        y.animate(-50, spring);
        alone.animate(100, spring);
        QVERIFY(ticker.isRunning());
        QCOMPARE(time.clock.pendingCount(), 2); // the ticker's and the lone value's
        for (int frame = 0; frame < 3; ++frame) {
            time.clock.advance(AnimatedValue::frameInterval);
            QCOMPARE(x.value(), alone.value());
            QCOMPARE(y.value(), -alone.value() / 2);
        }
        y.setValue(0);
        QVERIFY(ticker.isRunning());
        time.clock.advance(2);
        QCOMPARE(x.value(), 100.0);
        QVERIFY(!x.isAnimating());
        QVERIFY(!ticker.isRunning());
        QCOMPARE(time.clock.pendingCount(), 0);
    }

    // A caller awake about once a frame (a pointer's moves) draws every frame while it goes on,
    // whatever its own rate and jitter, so the ticker's timer never wakes in between; once the
    // caller stops, the timer takes over.
    void aCallerWakingEachFrameDrawsThemAll_data()
    {
        QTest::addColumn<double>("callInterval");
        QTest::newRow("62.5 a second") << 0.016;
        QTest::newRow("125 a second") << 0.008;
        QTest::newRow("60 a second") << AnimatedValue::frameInterval;
    }
    void aCallerWakingEachFrameDrawsThemAll()
    {
        QFETCH(double, callInterval);
        ScopedManualScheduler time;
        AnimationTicker ticker;
        AnimatedValue x(0);
        x.setTicker(&ticker);
        QList<double> frames;
        connect(&ticker, &AnimationTicker::frameStarted, this, [&] { frames.append(time.clock.now()); });
        const Spring spring{0.2, 0.6};
        int calls = 0, framesByCaller = 0;
        for (double target = 10; calls < 120; target += 10, ++calls) {
            x.animate(target, spring);
            // Each call a millisecond early, on time or late in turn.
            time.clock.advance(callInterval + (calls % 3 - 1) * 0.001);
            if (ticker.tickIfDueWithin(0.004))
                ++framesByCaller;
        }
        QVERIFY2(framesByCaller >= frames.size() - 1,
                 qPrintable(QStringLiteral("%1 of %2 frames by the timer").arg(frames.size() - framesByCaller).arg(frames.size())));
        QVERIFY(frames.size() <= calls);
        for (int i = 1; i < frames.size(); ++i)
            QVERIFY2(frames[i] - frames[i - 1] < 0.0185, qPrintable(QString::number(frames[i] - frames[i - 1])));

        // The caller stops: the timer's next frame comes at most half a frame late, then one a frame.
        const int before = int(frames.size());
        time.clock.advance(1.5 * AnimatedValue::frameInterval + 0.001);
        QCOMPARE(frames.size(), before + 1);
        time.clock.advance(AnimatedValue::frameInterval);
        QCOMPARE(frames.size(), before + 2);
    }
};

QTEST_GUILESS_MAIN(TestSpring)
#include "tst_spring.moc"
