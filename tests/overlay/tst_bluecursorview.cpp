#include "app/OltoDebugLog.h"
#include "core/Scheduler.h"
#include "overlay/BlueCursorView.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/ScreenAnnotationsView.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>

using namespace olto;
using olto::test::FakeOverlayCompanion;
using Mode = BlueCursorView::WispNavigationMode;
Q_DECLARE_METATYPE(olto::GlobalRect)

namespace {
constexpr double frame = 1.0 / 60.0;

// One display's cursor view with a hand-driven clock, a fake pointer and a fake companion.
struct Rig {
    ScopedManualScheduler clock;
    FakeOverlayCompanion companion;
    GlobalRect screen;
    GlobalPoint pointer;
    QList<double> randoms{0.0};
    int randomIndex = 0;
    std::unique_ptr<BlueCursorView> view;

    explicit Rig(GlobalRect screenFrame = {0, 0, 1440, 900}, GlobalPoint start = {700, 450})
        : screen(screenFrame), pointer(start)
    {
        view = std::make_unique<BlueCursorView>(
            screen, &companion, [this] { return pointer; },
            [this] { return randoms[randomIndex++ % randoms.size()]; });
        view->startFollowingCursor();
    }
    // The pointer placed at a display-local point, reported as a move.
    void movePointerTo(double x, double y) { setPointer({screen.minX() + x, screen.maxY() - y}); }
    void setPointer(GlobalPoint global)
    {
        pointer = global;
        view->pointerMoved(pointer);
    }
    // The overlays rebuilt (the display's available area changed): a new view comes on screen.
    void rebuild()
    {
        view.reset();
        view = std::make_unique<BlueCursorView>(
            screen, &companion, [this] { return pointer; },
            [this] { return randoms[randomIndex++ % randoms.size()]; });
        view->startFollowingCursor();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            clock.clock.advance(frame + 1e-9);
    }
    void seconds(double s) { clock.clock.advance(s); }
    QRectF screenRect() const { return QRectF(screen.x, screen.y, screen.width, screen.height); }
    // A target whose cursor stop (8 right, 12 below the point) is the local point (x, y).
    void publishStop(double x, double y, std::optional<QString> label)
    {
        companion.publishTarget(QPointF(screen.minX() + x - 8, screen.maxY() - (y - 12)), screenRect(), std::move(label));
    }
    // Flies to a stop and arrives.
    void arriveAt(double x, double y, std::optional<QString> label)
    {
        publishStop(x, y, std::move(label));
        frames(view->lastFlight().frameCount + 1);
    }
};
} // namespace

class TestBlueCursorView : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TemporaryHome> m_home;

private slots:
    // The debug log is opened once per process, in this private home.
    void initTestCase() { m_home = std::make_unique<test::TemporaryHome>(); }

    void flightLengthAndCurve_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("frameCount");
        QTest::addColumn<double>("raise");
        QTest::newRow("100 pt") << 100.0 << 36 << 20.0;
        QTest::newRow("480 pt, the last short one") << 480.0 << 36 << 80.0;
        QTest::newRow("800 pt") << 800.0 << 60 << 80.0;
        QTest::newRow("2000 pt") << 2000.0 << 84 << 80.0;
    }
    void flightLengthAndCurve()
    {
        QFETCH(double, distance);
        QFETCH(int, frameCount);
        QFETCH(double, raise);
        Rig rig({0, 0, 4000, 3000}, {100, 2500});
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{135, 525}));
        rig.publishStop(135 + distance, 525, QString());
        const auto flight = rig.view->lastFlight();
        QCOMPARE(flight.frameCount, frameCount);
        QCOMPARE(flight.control.x, 135 + distance / 2);
        QCOMPARE(flight.control.y, 525 - raise);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::navigatingToTarget);

        rig.frames(frameCount / 2);
        QVERIFY(rig.view->wispFlightScale() > 1.29); // swollen mid-flight
        rig.frames(frameCount - frameCount / 2);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{135 + distance, 525}));
        QCOMPARE(rig.view->wispNavigationMode(), Mode::navigatingToTarget); // completion one tick later
        rig.frames(1);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->wispFlightScale(), 1.0);
        QVERIFY(!rig.view->isFlying());
    }

    void pointerMovesDuringFlights()
    {
        Rig rig;
        rig.movePointerTo(300, 300);
        rig.frames(1);
        rig.publishStop(900, 500, QString()); // empty label: the dwell starts at arrival
        rig.frames(10);
        rig.movePointerTo(800, 100); // far away during the outbound flight: nothing
        rig.frames(40);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{900, 500}));
        rig.movePointerTo(300, 300);
        rig.seconds(4.0 + 0.5 + 0.02); // dwell, fade, then the flight back
        QCOMPARE(rig.view->wispNavigationMode(), Mode::navigatingToTarget);
        QVERIFY(rig.view->isReturningToCursor());
        QCOMPARE(rig.view->cursorPositionWhenNavigationStarted(), (LocalPoint{300, 300}));

        rig.movePointerTo(370, 370); // 99 pt: the return goes on
        rig.frames(2);
        QVERIFY(rig.view->isReturningToCursor());
        QCOMPARE(rig.companion.clearCount, 0);
        rig.movePointerTo(400, 300); // 100 pt exactly: still on
        rig.frames(2);
        QVERIFY(rig.view->isReturningToCursor());
        rig.movePointerTo(401, 300);
        rig.seconds(0.016);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
        QVERIFY(!rig.view->isFlying());
        QCOMPARE(rig.companion.clearCount, 1);
        QVERIFY(!rig.companion.location);
        rig.seconds(0.016);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{436, 325}));
    }

    void flightBackCompletes()
    {
        Rig rig;
        rig.movePointerTo(300, 300);
        rig.arriveAt(1000, 600, QString());
        rig.seconds(4.5 + 0.01);
        QVERIFY(rig.view->isReturningToCursor());
        rig.frames(rig.view->lastFlight().frameCount + 1);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
        QCOMPARE(rig.companion.clearCount, 1);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{335, 325}));
    }

    void targetStopsInside_data()
    {
        QTest::addColumn<QPointF>("location");
        QTest::addColumn<QPointF>("stop");
        QTest::newRow("bottom-left corner") << QPointF(0, 0) << QPointF(20, 880);
        QTest::newRow("top-right corner") << QPointF(1440, 900) << QPointF(1420, 20);
        QTest::newRow("inside") << QPointF(500, 400) << QPointF(508, 512);
    }
    void targetStopsInside()
    {
        QFETCH(QPointF, location);
        QFETCH(QPointF, stop);
        Rig rig;
        rig.companion.publishTarget(location, rig.screenRect(), QString());
        QCOMPARE(rig.view->lastFlight().target, (LocalPoint{stop.x(), stop.y()}));
    }

    void followClamps_data()
    {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QPointF>("pointer"); // display-local
        QTest::addColumn<QPointF>("position");
        QTest::newRow("top-left") << QRectF(0, 0, 1440, 900) << QPointF(0, 0) << QPointF(35, 30);
        QTest::newRow("bottom-right") << QRectF(0, 0, 1440, 900) << QPointF(1430, 890) << QPointF(1420, 880);
        QTest::newRow("middle") << QRectF(0, 0, 1440, 900) << QPointF(700, 400) << QPointF(735, 425);
        QTest::newRow("other display's frame") << QRectF(1440, -200, 1920, 1080) << QPointF(100, 100)
                                               << QPointF(135, 125);
        QTest::newRow("narrower than the margins") << QRectF(0, 0, 30, 40) << QPointF(10, 20) << QPointF(20, 30);
    }
    void followClamps()
    {
        QFETCH(QRectF, screen);
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, position);
        Rig rig({screen.x(), screen.y(), screen.width(), screen.height()});
        rig.movePointerTo(pointer.x(), pointer.y());
        rig.view->startFollowingCursor();
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{pointer.x() + 35, pointer.y() + 25})); // not clamped
        rig.seconds(0.016);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{position.x(), position.y()}));
    }

    void onThisScreenGrowsByFour_data()
    {
        QTest::addColumn<QPointF>("pointer"); // global
        QTest::addColumn<bool>("isOnThisScreen");
        QTest::newRow("3 left") << QPointF(-3, 450) << true;
        QTest::newRow("5 left") << QPointF(-5, 450) << false;
        QTest::newRow("3.9 right") << QPointF(1443.9, 450) << true;
        QTest::newRow("4 right") << QPointF(1444, 450) << false;
        QTest::newRow("4 below") << QPointF(700, -4) << true;
        QTest::newRow("5 below") << QPointF(700, -5) << false;
        QTest::newRow("4 above") << QPointF(700, 904) << false;
    }
    void onThisScreenGrowsByFour()
    {
        QFETCH(QPointF, pointer);
        QFETCH(bool, isOnThisScreen);
        Rig rig;
        rig.setPointer({pointer.x(), pointer.y()});
        rig.seconds(0.016);
        QCOMPARE(rig.view->isCursorOnThisScreen(), isOnThisScreen);
        QCOMPARE(rig.view->shouldShowCursorHere(), isOnThisScreen);
    }

    void stillPointerChangesNothing()
    {
        Rig rig;
        rig.seconds(1); // settle the first clamp and the springs
        QSignalSpy repaints(rig.view.get(), &BlueCursorView::repaintNeeded);
        rig.seconds(2);
        QCOMPARE(repaints.count(), 0);
        rig.movePointerTo(100, 100);
        rig.frames(1);
        QVERIFY(repaints.count() > 0);
    }

    void targetOnAnotherDisplay()
    {
        Rig rig;
        rig.companion.publishTarget(QPointF(2000, 500), QRectF(1440, 0, 1920, 1080), QStringLiteral("Save"));
        QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
        QVERIFY(!rig.view->isFlying());
        QVERIFY(!rig.view->shouldShowCursorHere()); // pointing elsewhere: this cursor hides
        OltoDebugLog::shared().waitForIdle();
        QFile log(OltoDebugLog::shared().filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("overlay[1440×900@0,0] detectedElement onChange → match=false")),
                 qPrintable(text));
        // A cleared target is ignored.
        rig.companion.clearDetectedElement();
        QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
        QVERIFY(rig.view->shouldShowCursorHere());
    }

    // Rebuilt while pointing, the view takes the pointing up at the target: the cursor shows
    // there with its label, dwells, flies back and clears the target, so no display's cursor
    // stays hidden. A view on another display keeps following.
    void rebuildWhilePointingResumesAtTheTarget_data()
    {
        QTest::addColumn<bool>("isOnThisDisplay");
        QTest::newRow("target here") << true;
        QTest::newRow("target on another display") << false;
    }
    void rebuildWhilePointingResumesAtTheTarget()
    {
        QFETCH(bool, isOnThisDisplay);
        Rig rig;
        if (isOnThisDisplay) {
            rig.arriveAt(600, 400, QStringLiteral("Save"));
            rig.seconds(1);
        } else {
            rig.companion.publishTarget(QPointF(2000, 500), QRectF(1440, 0, 1920, 1080), QStringLiteral("Save"));
        }
        rig.rebuild();
        if (!isOnThisDisplay) {
            QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
            QVERIFY(!rig.view->shouldShowCursorHere());
            return;
        }
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QVERIFY(rig.view->shouldShowCursorHere());
        QCOMPARE(rig.view->presentedDotOpacity(), 1.0);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{600, 400}));
        QVERIFY(rig.view->isPulsing());
        rig.seconds(1);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("Save"));
        rig.seconds(3.5); // typed in 0.12 s, then 4 s of dwell and 0.5 s of fade
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        rig.seconds(0.2);
        QVERIFY(rig.view->isReturningToCursor());
        rig.frames(rig.view->lastFlight().frameCount + 1);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
        QVERIFY(!rig.companion.location);
        QVERIFY(rig.view->shouldShowCursorHere());
    }

    void emptyLabelDwellsAtOnce()
    {
        Rig rig;
        rig.arriveAt(600, 400, QString());
        QVERIFY(rig.view->isPulsing());
        QCOMPARE(rig.view->navigationBubbleText(), QString());
        QVERIFY(!rig.view->bubbleRect().isValid() || rig.view->navigationBubbleSize().isEmpty());
        rig.seconds(3.99);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        rig.seconds(0.02);
        QVERIFY(!rig.view->isPulsing());
        QCOMPARE(rig.view->navigationBubbleOpacity(), 0.0);
        rig.seconds(0.5);
        QVERIFY(rig.view->isReturningToCursor());
    }

    void missingLabelShowsAPhrase()
    {
        Rig rig;
        QRandomGenerator generator(7); // uniform, and the same every run
        rig.randoms.clear();
        for (int i = 0; i < 997; ++i)
            rig.randoms.append(generator.generateDouble());
        QSet<QString> seen;
        for (int i = 0; i < 60; ++i) {
            rig.arriveAt(i % 2 ? 300 : 900, 400, std::nullopt);
            rig.seconds(1);
            const QString text = rig.view->navigationBubbleText();
            QVERIFY2(BlueCursorView::navigationPointerPhrases.contains(text), qPrintable(text));
            seen.insert(text);
        }
        QCOMPARE(seen.size(), 6);
    }

    void labelTypesByCharacter()
    {
        Rig rig;
        rig.randoms = {0.0}; // 0.03 s a character
        const QString label = QStringLiteral("Tap 👍🏽 é");
        rig.arriveAt(600, 400, label);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("T"));
        QCOMPARE(rig.view->navigationBubbleScale(), 1.0);
        rig.seconds(0.03 * 4 + 0.001);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("Tap 👍🏽"));
        rig.seconds(0.1);
        QCOMPARE(rig.view->navigationBubbleText(), label);
    }

    void newTargetWhileTypingAndDwelling()
    {
        Rig rig;
        rig.randoms = {0.0};
        rig.arriveAt(600, 400, QStringLiteral("abcdefghij"));
        rig.seconds(0.061);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("abc"));
        rig.publishStop(700, 400, QStringLiteral("xy")); // mid-typing
        rig.seconds(0.2);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("abc")); // typing stopped
        rig.frames(rig.view->lastFlight().frameCount + 2 - 12);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("x"));
        QCOMPARE(rig.view->pointingDwellGeneration(), 2);
        rig.seconds(0.031); // "xy" typed: dwell of 4 s from here

        // A new target during that dwell: the old dwell end does nothing.
        rig.seconds(2);
        rig.publishStop(650, 450, QStringLiteral("z"));
        rig.frames(rig.view->lastFlight().frameCount + 1);
        rig.seconds(2.1); // past the old dwell's end
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->navigationBubbleOpacity(), 1.0);
        QVERIFY(rig.view->isPulsing());
        rig.seconds(2);
        QCOMPARE(rig.view->navigationBubbleOpacity(), 0.0);
    }

    void dwellLength_data()
    {
        QTest::addColumn<bool>("hasQueuedSteps");
        QTest::addColumn<double>("dwell");
        QTest::newRow("steps queued") << true << 6.0;
        QTest::newRow("none") << false << 4.0;
    }
    void dwellLength()
    {
        QFETCH(bool, hasQueuedSteps);
        QFETCH(double, dwell);
        Rig rig;
        if (hasQueuedSteps)
            rig.companion.queue.append({QPointF(300, 300), rig.screenRect(), QStringLiteral("next")});
        rig.arriveAt(600, 400, QString());
        rig.seconds(dwell - 0.01);
        QCOMPARE(rig.view->navigationBubbleOpacity(), 1.0);
        rig.seconds(0.02);
        QCOMPARE(rig.view->navigationBubbleOpacity(), 0.0);
        rig.seconds(0.5);
        QCOMPARE(rig.companion.advanceCount, hasQueuedSteps ? 1 : 0);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::navigatingToTarget);
        QCOMPARE(rig.view->isReturningToCursor(), !hasQueuedSteps);
    }

    // A guided step that waits for the user keeps the cursor pointing at it, label shown and ring
    // pulsing, for as long as it waits; its end (the target cleared, or the next step) moves on.
    void waitingStepIsPointedAtUntilItEnds_data()
    {
        QTest::addColumn<bool>("isFollowedByNextStep");
        QTest::newRow("the step is done and its target cleared") << false;
        QTest::newRow("the next step replaces it") << true;
    }
    void waitingStepIsPointedAtUntilItEnds()
    {
        QFETCH(bool, isFollowedByNextStep);
        Rig rig;
        rig.companion.userStepWaits = true;
        const QString label = QStringLiteral("Click the clock for a calendar");
        rig.arriveAt(600, 400, label);
        rig.seconds(60);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->navigationBubbleText(), label);
        QCOMPARE(rig.view->navigationBubbleOpacity(), 1.0);
        QVERIFY(rig.view->isPulsing());
        QCOMPARE(rig.companion.clearCount, 0);

        if (isFollowedByNextStep) {
            rig.arriveAt(900, 300, QStringLiteral("Now the menu"));
            rig.seconds(60);
            QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
            QCOMPARE(rig.view->navigationBubbleText(), QStringLiteral("Now the menu"));
        }
        rig.companion.userStepWaits = false;
        rig.companion.clearDetectedElement();
        QCOMPARE(rig.view->navigationBubbleOpacity(), 0.0);
        QVERIFY(!rig.view->isPulsing());
        rig.seconds(0.51);
        QVERIFY(rig.view->isReturningToCursor());
    }

    void stepQueuedDuringDwellAdvances()
    {
        Rig rig;
        rig.arriveAt(600, 400, QString()); // 4 s: nothing queued yet
        rig.seconds(1);
        rig.companion.queue.append({QPointF(300, 300), rig.screenRect(), QStringLiteral("next")});
        rig.seconds(3.0 + 0.5 + 0.01);
        QCOMPARE(rig.companion.advanceCount, 1);
        QCOMPARE(rig.view->wispNavigationMode(), Mode::navigatingToTarget);
        QVERIFY(!rig.view->isReturningToCursor());
    }

    void pulse_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::newRow("first frame") << 1;
        QTest::newRow("half a period") << 42;
        QTest::newRow("into the second ring") << 90;
    }
    void pulse()
    {
        QFETCH(int, ticks);
        Rig rig;
        rig.publishStop(600, 400, QString());
        rig.frames(rig.view->lastFlight().frameCount + 1);
        QCOMPARE(rig.view->pulsingRingRadius(), 8.0);
        QCOMPARE(rig.view->pulsingRingOpacity(), 0.0);
        rig.frames(ticks);
        double phase = 0;
        for (int i = 0; i < ticks; ++i)
            phase += 1.0 / 60.0;
        const double a = 1 - std::fmod(phase, 1.4) / 1.4;
        QVERIFY(std::abs(rig.view->pulsingRingRadius() - (8 + 36 * (1 - a * a))) < 1e-9);
        QVERIFY(std::abs(rig.view->pulsingRingOpacity() - 0.7 * a) < 1e-9);
        if (ticks == 42) {
            QVERIFY(std::abs(rig.view->pulsingRingRadius() - 35) < 1e-9);
            QVERIFY(std::abs(rig.view->pulsingRingOpacity() - 0.35) < 1e-9);
        }
    }

    void voiceGlow_data()
    {
        QTest::addColumn<bool>("isListening");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("target");
        QTest::newRow("quiet") << true << 0.01 << 0.17320508;
        QTest::newRow("a third") << true << 1.0 / 3.0 << 1.0;
        QTest::newRow("loud") << true << 2.0 << 1.0;
        QTest::newRow("negative") << true << -1.0 << 0.0;
        QTest::newRow("not listening") << false << 0.5 << 0.0;
    }
    void voiceGlow()
    {
        QFETCH(bool, isListening);
        QFETCH(double, level);
        QFETCH(double, target);
        Rig rig;
        rig.companion.state = isListening ? CompanionVoiceState::Listening : CompanionVoiceState::Idle;
        rig.companion.setLevel(level);
        QVERIFY(std::abs(rig.view->smoothedVoiceAudioIntensity() - 0.4 * target) < 1e-6); // rising: 0.4
        if (isListening && target > 0) {
            const double risen = rig.view->smoothedVoiceAudioIntensity();
            rig.companion.setLevel(0); // falling: 0.07
            QVERIFY(std::abs(rig.view->smoothedVoiceAudioIntensity() - 0.93 * risen) < 1e-9);
            rig.companion.setVoiceState(CompanionVoiceState::Processing);
            rig.seconds(0.3);
            QVERIFY(rig.view->smoothedVoiceAudioIntensity() > 0);
            rig.seconds(0.31);
            QCOMPARE(rig.view->smoothedVoiceAudioIntensity(), 0.0);
        }
    }

    void processingSwapsDotForSpinner()
    {
        Rig rig;
        QCOMPARE(rig.view->presentedDotOpacity(), 1.0);
        rig.companion.setVoiceState(CompanionVoiceState::Processing);
        rig.seconds(0.1);
        QVERIFY(rig.view->presentedDotOpacity() > 0 && rig.view->presentedDotOpacity() < 1);
        rig.seconds(0.2);
        QCOMPARE(rig.view->presentedDotOpacity(), 0.0);
        QCOMPARE(rig.view->presentedSpinnerOpacity(), 1.0);
        rig.companion.setVoiceState(CompanionVoiceState::Responding);
        rig.seconds(0.3);
        QCOMPARE(rig.view->presentedDotOpacity(), 1.0);
        QCOMPARE(rig.view->presentedSpinnerOpacity(), 0.0);
    }

    // The bubble keeps the whole label on the part of the display the desktop's panels leave
    // free: beside the cursor as designed where it fits, else on the other side of it, else moved
    // in by the least amount. Each stop lies 20 points inside the display, as the cursor's stops do.
    void bubbleStaysOnTheUsableArea_data()
    {
        QTest::addColumn<GlobalRect>("display");
        QTest::addColumn<QRectF>("usable");
        QTest::addColumn<QPointF>("stop");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("side"); // where the bubble goes: "right below", "left below", …
        const GlobalRect main{0, 0, 1440, 900};
        const QRectF bottomPanel(0, 0, 1440, 870); // a 30-point panel along the bottom
        const QRectF topAndBottom(0, 28, 1440, 842);
        const QString clock = QStringLiteral("Click the clock for a calendar");
        QTest::newRow("middle, as designed") << main << bottomPanel << QPointF(600, 400) << clock << "right below";
        QTest::newRow("top-left corner") << main << bottomPanel << QPointF(20, 20) << clock << "right below";
        QTest::newRow("top-left under a top panel") << main << topAndBottom << QPointF(20, 20) << clock << "right below";
        QTest::newRow("top-right corner") << main << bottomPanel << QPointF(1420, 20) << clock << "left below";
        QTest::newRow("bottom-left, in the panel") << main << bottomPanel << QPointF(60, 880) << clock << "right above";
        QTest::newRow("bottom-right, the clock") << main << bottomPanel << QPointF(1420, 880) << clock << "left above";
        QTest::newRow("just above the panel") << main << bottomPanel << QPointF(700, 860) << clock << "right above";
        QTest::newRow("second display, bottom-right") << GlobalRect{1440, -300, 1920, 1080} << QRectF(0, 0, 1920, 1080)
                                                      << QPointF(1900, 1060) << clock << "left above";
        QTest::newRow("wider than the area") << GlobalRect{0, 0, 120, 300} << QRectF(0, 0, 120, 300)
                                             << QPointF(100, 150) << clock << "from the left edge";
    }
    void bubbleStaysOnTheUsableArea()
    {
        QFETCH(GlobalRect, display);
        QFETCH(QRectF, usable);
        QFETCH(QPointF, stop);
        QFETCH(QString, label);
        QFETCH(QString, side);
        Rig rig(display, {display.x + display.width / 2, display.y + display.height / 2});
        rig.view->setUsableArea(usable);
        QCOMPARE(rig.view->usableArea(), usable);
        rig.arriveAt(stop.x(), stop.y(), label);
        rig.seconds(2.5); // typed, and the trail and the scale settled
        QCOMPARE(rig.view->navigationBubbleText(), label);
        QCOMPARE(rig.view->cursorPosition(), (LocalPoint{stop.x(), stop.y()}));
        const QRectF bubble = rig.view->bubbleRect();
        QCOMPARE(bubble.size(), rig.view->navigationBubbleSize());
        const QRectF inside = usable.adjusted(-0.01, -0.01, 0.01, 0.01);
        if (side == "from the left edge") {
            QCOMPARE(bubble.left(), usable.left());
            return;
        }
        QVERIFY2(inside.contains(bubble), qPrintable(QStringLiteral("%1,%2 %3×%4").arg(bubble.x()).arg(bubble.y())
                                                     .arg(bubble.width()).arg(bubble.height())));
        if (side.startsWith("right"))
            QCOMPARE(bubble.left(), stop.x() + 10);
        else
            QCOMPARE(bubble.right(), stop.x() - 10);
        if (side.endsWith("below") && usable.contains(QRectF(0, stop.y() + 18 - bubble.height() / 2, 1, bubble.height())))
            QCOMPARE(bubble.center().y(), stop.y() + 18);
        if (side.endsWith("above"))
            QVERIFY(bubble.center().y() < stop.y());
    }

    // Pointing at a mark on the bottom panel whose caption stands just above it: the bubble goes
    // above the caption instead of over it.
    void bubbleKeepsOffCaptions()
    {
        Rig rig;
        rig.view->setUsableArea(QRectF(0, 0, 1440, 870));
        rig.companion.annotations = {ScreenAnnotation{QUuid::createUuid(), ScreenAnnotation::Box{{2, 873, 89, 25}},
                                                      QStringLiteral("every program"), rig.screen}};
        rig.companion.notify(OverlayCompanion::Change::screenAnnotations);
        const QList<QRectF> captions = rig.view->annotationsView()->captionRects();
        QCOMPARE(captions.size(), 1);
        rig.arriveAt(70, 880, QStringLiteral("Applications menu"));
        rig.seconds(2);
        const QRectF bubble = rig.view->bubbleRect();
        QVERIFY(!bubble.intersects(captions.first()));
        QVERIFY(bubble.bottom() <= captions.first().top());
        QVERIFY(QRectF(0, 0, 1440, 870).contains(bubble));
    }

    // The side is chosen for the whole label: the bubble grows away from the cursor while typed
    // and never jumps across.
    void bubbleKeepsItsSideWhileTyped()
    {
        Rig rig;
        rig.view->setUsableArea(QRectF(0, 0, 1440, 870));
        const QString label = QStringLiteral("Click the clock for a calendar");
        rig.arriveAt(1420, 880, label);
        rig.seconds(0.6); // the bubble's trail has caught up with the cursor; half the label typed
        QVERIFY(rig.view->navigationBubbleText().size() < label.size());
        QList<double> widths;
        while (rig.view->navigationBubbleText() != label) {
            // Unscaled: the bubble springs to its full size about its centre.
            const QRectF bubble = rig.view->bubbleRect();
            const QSizeF size = rig.view->navigationBubbleSize();
            const double right = bubble.center().x() + size.width() / 2;
            QVERIFY2(qAbs(right - 1410) < 0.01, qPrintable(QString::number(right))); // left of the cursor, growing leftwards
            QVERIFY(bubble.center().y() + size.height() / 2 <= 870);
            widths.append(size.width());
            rig.seconds(0.03);
        }
        QVERIFY(widths.size() > 5 && widths.last() > widths.first());
    }

    // Hidden in the middle of a flight (its frames stop with the view) and shown again: the
    // cursor goes on to point at the published target, or ends a flight back, instead of
    // staying stuck between the two.
    void shownAgainAfterAnInterruptedFlight_data()
    {
        QTest::addColumn<bool>("isFlyingBack");
        QTest::addColumn<bool>("isStepNewMeanwhile");
        QTest::newRow("out to the target") << false << false;
        QTest::newRow("out, a newer step published while hidden") << false << true;
        QTest::newRow("back to the pointer") << true << false;
    }
    void shownAgainAfterAnInterruptedFlight()
    {
        QFETCH(bool, isFlyingBack);
        QFETCH(bool, isStepNewMeanwhile);
        Rig rig;
        if (isFlyingBack) {
            rig.arriveAt(600, 400, QStringLiteral("Save"));
            rig.seconds(4.8); // typed, dwelt 4 s, faded 0.5 s: flying back
            QVERIFY(rig.view->isReturningToCursor());
        } else {
            rig.publishStop(600, 400, QStringLiteral("Save"));
        }
        rig.frames(3);
        QVERIFY(rig.view->isFlying());
        rig.view->handleDisappear();
        rig.seconds(2);
        if (isStepNewMeanwhile)
            rig.publishStop(900, 300, QStringLiteral("Open"));
        rig.view->startFollowingCursor();
        rig.seconds(1);
        if (isFlyingBack) {
            QCOMPARE(rig.view->wispNavigationMode(), Mode::followingCursor);
            QVERIFY(!rig.companion.location);
            return;
        }
        QCOMPARE(rig.view->wispNavigationMode(), Mode::pointingAtTarget);
        QCOMPARE(rig.view->cursorPosition(), isStepNewMeanwhile ? (LocalPoint{900, 300}) : (LocalPoint{600, 400}));
        QCOMPARE(rig.view->navigationBubbleText(), isStepNewMeanwhile ? QStringLiteral("Open") : QStringLiteral("Save"));
        QVERIFY(rig.view->isPulsing());
    }

    void disappearStopsEveryTimer()
    {
        Rig rig;
        rig.publishStop(600, 400, QString());
        rig.frames(3);
        rig.view->handleDisappear();
        QVERIFY(!rig.view->isFollowing());
        QVERIFY(!rig.view->isFlying());
        const LocalPoint at = rig.view->cursorPosition();
        rig.seconds(2);
        QCOMPARE(rig.view->cursorPosition(), at);
    }
};

QTEST_MAIN(TestBlueCursorView)
#include "tst_bluecursorview.moc"
