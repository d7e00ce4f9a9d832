#include "CompanionRig.h"
#include "companion/OltoOptionHoldMonitor.h"
#include "companion/OltoRegionFocusController.h"
#include "overlay/OltoLassoPanel.h"
#include "overlay/OltoLassoView.h"
#include "platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QScreen>

using namespace olto;
using namespace olto::test;

namespace {
struct Toast {
    QString symbol, title, subtitle;
};

// A controller over a companion on fakes; the capture answers with the given bytes or fails.
struct RegionRig {
    CompanionRig rig;
    ExposedCompanion &companion = rig.make();
    QPoint pointer{100, 100};
    QList<GlobalRect> capturedRegions;
    bool shouldCaptureFail = false;
    QByteArray nextImage = QByteArrayLiteral("\xff\xd8jpeg-1");
    QList<Toast> toasts;
    OltoRegionFocusController controller{&companion, environment()};

    RegionFocusEnvironment environment()
    {
        RegionFocusEnvironment environment;
        environment.pointerLocation = [this] { return pointer; };
        environment.captureScreenRegion = [this](GlobalRect region) -> QCoro::Task<QByteArray> {
            capturedRegions.append(region);
            if (shouldCaptureFail)
                throw OltoError(ScreenCapture::errorDomain, -4, QStringLiteral("Region is empty or off-screen"));
            co_return QByteArray(nextImage); // a copy: the task takes what it returns
        };
        environment.showToast = [this](const QString &symbol, const QString &title, const QString &subtitle) {
            toasts.append({symbol, title, subtitle});
        };
        return environment;
    }

    // Draws the points, releases and lets the 70 ms capture delay pass.
    void circle(const QList<QPointF> &points)
    {
        controller.beginLasso();
        QVERIFY(controller.lassoView());
        for (const QPointF &point : points)
            controller.lassoView()->mouseMoved(point);
        controller.endLasso();
        rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        rig.settle();
    }
    WispDictationManager *dictation() { return companion.dictationManager(); }
};
} // namespace

class TestOltoRegionFocusController : public QObject {
    Q_OBJECT
private slots:
    void smallestRegionAtTheRightPlace()
    {
        RegionRig r;
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        r.circle({{100, 100}, {108, 100}, {108, 108}});
        QVERIFY(!r.controller.lassoPanel());
        QCOMPARE(r.capturedRegions.size(), 1);
        // (90, 90)–(118, 118) in the lasso, whose display is the primary one; y runs up globally.
        QCOMPARE(r.capturedRegions[0], (GlobalRect{90, double(primary.height() - 118), 28, 28}));
        QCOMPARE(r.companion.pendingFocusRegionImageData(), std::optional<QByteArray>(r.nextImage));
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        QVERIFY(r.toasts.isEmpty());
    }

    void regionForDrawing_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QRect>("panelFrame");
        QTest::addColumn<bool>("hasRegion");
        QTest::addColumn<GlobalRect>("region");
        const QRect primary(0, 0, 1920, 1080);
        QTest::newRow("no points") << QList<QPointF>{} << primary << false << GlobalRect{};
        QTest::newRow("7.9 wide") << QList<QPointF>{{10, 10}, {17.9, 30}} << primary << false << GlobalRect{};
        QTest::newRow("7.9 high") << QList<QPointF>{{10, 10}, {30, 17.9}} << primary << false << GlobalRect{};
        QTest::newRow("8 × 8") << QList<QPointF>{{10, 10}, {18, 18}} << primary << true << GlobalRect{0, 1080 - 28, 28, 28};
        QTest::newRow("second display to the right")
            << QList<QPointF>{{100, 200}, {400, 400}} << QRect(1920, 0, 1280, 1024) << true
            << GlobalRect{1920 + 90, 1080 - 410, 320, 220};
    }
    void regionForDrawing()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QRect, panelFrame);
        QFETCH(bool, hasRegion);
        QFETCH(GlobalRect, region);
        const auto result = OltoRegionFocusController::regionForDrawing(points, panelFrame, QRect(0, 0, 1920, 1080));
        QCOMPARE(result.has_value(), hasRegion);
        if (hasRegion)
            QCOMPARE(*result, region);
    }

    void tooSmallADrawingIsCancelledSilently()
    {
        RegionRig r;
        r.circle({{100, 100}, {107.9, 140}});
        QVERIFY(!r.controller.lassoPanel());
        QVERIFY(r.capturedRegions.isEmpty());
        QVERIFY(r.toasts.isEmpty());
        QVERIFY(!r.companion.pendingFocusRegionImageData());
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        QVERIFY(!r.dictation()->isBusy());
    }

    void boundsIncludeFadedPoints()
    {
        RegionRig r;
        r.controller.beginLasso();
        r.controller.lassoView()->mouseMoved({100, 100});
        r.rig.clock.clock.advance(1.0); // the first point's trail has faded
        QVERIFY(r.controller.lassoView()->trail().isEmpty());
        r.controller.lassoView()->mouseMoved({200, 150});
        r.controller.endLasso();
        r.rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        QCOMPARE(r.capturedRegions.size(), 1);
        QCOMPARE(r.capturedRegions[0].width, 120.0);
        QCOMPARE(r.capturedRegions[0].height, 70.0);
    }

    void failedCaptureShowsTheToast()
    {
        RegionRig r;
        r.shouldCaptureFail = true;
        r.circle({{100, 100}, {200, 200}});
        QCOMPARE(r.toasts.size(), 1);
        QCOMPARE(r.toasts[0].symbol, QStringLiteral("exclamationmark.triangle"));
        QCOMPARE(r.toasts[0].title, QStringLiteral("Couldn't capture that region"));
        QCOMPARE(r.toasts[0].subtitle, QStringLiteral("Try circling it again"));
        QVERIFY(!r.companion.pendingFocusRegionImageData());
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        QVERIFY(!r.dictation()->isBusy());
    }

    void secondRegionReplacesTheFirst()
    {
        RegionRig r;
        r.circle({{100, 100}, {200, 200}});
        r.nextImage = QByteArrayLiteral("\xff\xd8jpeg-2");
        r.circle({{300, 300}, {400, 400}});
        QCOMPARE(r.capturedRegions.size(), 2);
        QCOMPARE(r.companion.pendingFocusRegionImageData(), std::optional<QByteArray>(QByteArrayLiteral("\xff\xd8jpeg-2")));
        // The next request takes it, and only that one.
        r.companion.handleRegionFocusTranscript(QStringLiteral("  what is this\n"));
        QCOMPARE(r.companion.lastTranscript(), std::optional<QString>(QStringLiteral("what is this")));
        QVERIFY(!r.companion.pendingFocusRegionImageData());
    }

    void listensWhileTheLassoIsShown()
    {
        RegionRig r;
        r.controller.beginLasso();
        r.rig.settle();
        QVERIFY(r.companion.hasPendingRegionFocusStartTask());
        QVERIFY(r.dictation()->isRecordingFromKeyboardShortcut());
        r.controller.lassoView()->mouseMoved({100, 100});
        r.controller.lassoView()->mouseMoved({200, 200});
        r.controller.endLasso();
        QVERIFY(!r.controller.lassoPanel());
        r.rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        r.rig.settle();
        QVERIFY(r.companion.pendingFocusRegionImageData());
        // A keyboard-shortcut stop: the final words go to the region's question.
        QVERIFY(!r.dictation()->isRecordingFromKeyboardShortcut());
        r.rig.provider->lastSession()->reportFinal(QStringLiteral("what is this"));
        r.rig.settle();
        QCOMPARE(r.companion.lastTranscriptText(), QStringLiteral("what is this"));
        QVERIFY(!r.companion.pendingFocusRegionImageData());
    }

    void busyDictationIsLeftAlone()
    {
        RegionRig r;
        runSync(r.dictation()->startDictationFromKeyboardShortcut(QString(), [](const QString &) {}, [](const QString &) {}));
        QVERIFY(r.dictation()->isBusy());
        const int sessions = int(r.rig.provider->sessions.size());
        r.controller.beginLasso();
        r.rig.settle();
        QVERIFY(r.controller.lassoPanel()); // the lasso still shows
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        QCOMPARE(int(r.rig.provider->sessions.size()), sessions);
        r.controller.lassoView()->mouseMoved({100, 100});
        r.controller.lassoView()->mouseMoved({200, 200});
        r.controller.endLasso();
        r.rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        r.rig.settle();
        QVERIFY(r.companion.pendingFocusRegionImageData());
        QVERIFY(!r.dictation()->isRecordingFromKeyboardShortcut());
    }

    void escapeCancelsAndTheReleaseDoesNothing()
    {
        RegionRig r;
        r.controller.start();
        r.rig.monitors.setModifiers(ModifierKey::Alt);
        r.rig.clock.clock.advance(OltoOptionHoldMonitor::holdConfirmDelay);
        r.rig.monitors.movePointer(QPoint(300, 300));
        r.rig.settle();
        QVERIFY(r.controller.lassoView());
        QVERIFY(r.companion.hasPendingRegionFocusStartTask());
        r.controller.lassoView()->mouseMoved({100, 100});
        r.controller.lassoView()->mouseMoved({200, 200});
        r.controller.lassoView()->keyDown(Qt::Key_Escape);
        QVERIFY(!r.controller.lassoPanel());
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        QVERIFY(!r.dictation()->isBusy());
        r.rig.monitors.setModifiers({});
        r.rig.settle();
        r.rig.clock.clock.advance(1);
        QVERIFY(r.capturedRegions.isEmpty());
        QVERIFY(!r.companion.pendingFocusRegionImageData());
    }

    void holdShowsTheLassoOnThePointersScreen()
    {
        RegionRig r;
        r.controller.start();
        QVERIFY(r.controller.isListening());
        r.pointer = QPoint(-5000, -5000); // on no screen's frame
        r.rig.monitors.setModifiers(ModifierKey::Alt);
        r.rig.clock.clock.advance(0.15);
        r.rig.settle();
        QVERIFY(!r.controller.lassoPanel()); // not yet a hold
        r.rig.clock.clock.advance(0.05);
        r.rig.settle();
        // Confirmed, but nothing is shown, heard or recorded until the user draws.
        QVERIFY(!r.controller.lassoPanel());
        QVERIFY(!r.companion.hasPendingRegionFocusStartTask());
        r.rig.monitors.movePointer(QPoint(300, 300));
        r.rig.settle();
        QVERIFY(r.controller.lassoPanel());
        QCOMPARE(r.controller.lassoPanel()->screen(), QGuiApplication::primaryScreen());
        QCOMPARE(r.controller.lassoPanel()->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(r.controller.lassoPanel()->cursor().shape(), Qt::CrossCursor);
        QCOMPARE(r.controller.lassoView()->strokeColor(), OltoCursorColors::color(r.companion.cursorColor()));
        r.controller.lassoView()->mouseMoved({100, 100});
        r.controller.lassoView()->mouseMoved({200, 200});
        r.rig.monitors.setModifiers({});
        r.rig.settle();
        QVERIFY(!r.controller.lassoPanel());
        r.rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        QCOMPARE(r.capturedRegions.size(), 1);
        QCOMPARE(OltoRegionFocusController::screenForPointer(QPoint(10, 10)), QGuiApplication::primaryScreen());
    }
};

QTEST_MAIN(TestOltoRegionFocusController)
#include "tst_oltoregionfocuscontroller.moc"
