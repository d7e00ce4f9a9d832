// olto-test: desktop timeout=240
#include "CompanionRig.h"
#include "companion/OltoOptionHoldMonitor.h"
#include "companion/OltoRegionFocusController.h"
#include "overlay/OltoLassoPanel.h"
#include "overlay/OltoLassoView.h"
#include "support/AudioFeeder.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

using namespace olto;
using namespace olto::test;

namespace {
bool isNear(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 40 && qAbs(qGreen(pixel) - expected.green()) < 40
        && qAbs(qBlue(pixel) - expected.blue()) < 40;
}

int shapeRectangleCount(Display *display, Window window)
{
    int count = 0, ordering = 0;
    XRectangle *rectangles = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    if (rectangles)
        XFree(rectangles);
    return count;
}
} // namespace

// The whole hold on the real X server: XTest holds Alt and moves the pointer as a person would,
// over another application's window with a known pattern; the region is grabbed for real.
class TestRegionFocusDesktop : public QObject {
    Q_OBJECT
private:
    QProcess m_pattern;
    XTestKeyboard m_keyboard;
    Display *m_display = nullptr;

    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }

    // The pointer's way around `box`, 20 pixels a step, back to its start.
    static QList<QPoint> pathAround(const QRect &box)
    {
        QList<QPoint> path;
        const int right = box.left() + box.width(), bottom = box.top() + box.height();
        for (int x = box.left(); x <= right; x += 20)
            path << QPoint(x, box.top());
        for (int y = box.top(); y <= bottom; y += 20)
            path << QPoint(right, y);
        for (int x = right; x >= box.left(); x -= 20)
            path << QPoint(x, bottom);
        for (int y = bottom; y >= box.top(); y -= 20)
            path << QPoint(box.left(), y);
        return path;
    }

    // Moves the pointer along `path`, each point reaching the lasso before the next.
    void drawAlong(OltoRegionFocusController &controller, const QList<QPoint> &path, QPoint screenOrigin)
    {
        for (const QPoint &point : path) {
            movePointer(point.x(), point.y());
            const QList<QPointF> &drawn = controller.lassoView()->allDrawnPoints();
            QTRY_VERIFY2(!drawn.isEmpty() && drawn.last() == QPointF(point - screenOrigin),
                         qPrintable(QStringLiteral("%1 points, the last (%2, %3), the pointer (%4, %5)")
                                        .arg(drawn.size())
                                        .arg(drawn.isEmpty() ? -1 : drawn.last().x())
                                        .arg(drawn.isEmpty() ? -1 : drawn.last().y())
                                        .arg(point.x())
                                        .arg(point.y())));
        }
    }

    static void verifyPatternCorners(const QImage &region)
    {
        QCOMPARE(region.size(), QSize(320, 220));
        QVERIFY(isNear(region.pixel(5, 5), Qt::blue));
        QVERIFY(isNear(region.pixel(314, 5), Qt::green));
        QVERIFY(isNear(region.pixel(5, 214), Qt::yellow));
        QVERIFY(isNear(region.pixel(314, 214), Qt::cyan));
        // Under the trail on the green quadrant: the pattern, not the lasso's stroke.
        QVERIFY(isNear(region.pixel(310, 50), Qt::green));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_keyboard.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pattern.start(QStringLiteral(OLTO_PATTERN_WINDOW), {});
        QVERIFY(m_pattern.waitForStarted(test::realTimeBound(30000)));
        QVERIFY(m_pattern.waitForReadyRead(test::realTimeBound(10000)));
        QCOMPARE(m_pattern.readLine().trimmed(), QByteArray("ready"));
    }
    void cleanupTestCase()
    {
        m_pattern.closeWriteChannel();
        if (!m_pattern.waitForFinished(test::realTimeBound(3000)))
            m_pattern.kill();
        if (m_display)
            XCloseDisplay(m_display);
        m_keyboard.close();
    }

    void holdCircleAndRelease()
    {
        CompanionRig rig;
        ModifierMonitor::setFactory({}); // the real keyboard
        ExposedCompanion &companion = rig.make();
        OltoRegionFocusController controller(&companion);
        controller.start();
        QVERIFY(controller.optionHoldMonitor()->eventMonitor());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint centre = screen.center() + QPoint(1, 1);
        movePointer(centre.x(), centre.y());

        m_keyboard.key(XK_Alt_L, true);
        QTRY_VERIFY(controller.optionHoldMonitor()->optionIsDown());
        rig.clock.clock.advance(OltoOptionHoldMonitor::holdConfirmDelay);
        rig.settle();
        // Held alone, Alt takes nothing from the desktop until the pointer moves.
        QVERIFY(controller.optionHoldMonitor()->isAwaitingDrawing());
        QVERIFY(!controller.lassoPanel());
        QCOMPARE(XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync,
                               CurrentTime),
                 GrabSuccess);
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);

        // A 300 × 200 box around the middle of the screen, where the pattern's four colours meet;
        // the drawing starts on its edge.
        const QRect box(centre - QPoint(150, 100), QSize(300, 200));
        const QList<QPoint> path = pathAround(box);
        movePointer(path.at(1).x(), path.at(1).y());
        QTRY_VERIFY(controller.lassoPanel());
        rig.settle();
        OltoLassoPanel *panel = controller.lassoPanel();
        QVERIFY(panel);
        QCOMPARE(panel->geometry(), screen);
        QTRY_VERIFY(panel->hasGrabs());

        // Nobody else gets the keyboard now: the Alt release cannot reach the application beneath.
        const int otherGrab = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync,
                                            GrabModeAsync, CurrentTime);
        QCOMPARE(otherGrab, AlreadyGrabbed);
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, Window(panel->winId()), &attributes);
        QVERIFY(attributes.override_redirect);
        // No compositor here: the window shows only what it has drawn, which is nothing yet.
        QVERIFY(!panel->isCompositing());
        QCOMPARE(shapeRectangleCount(m_display, Window(panel->winId())), 0);

        drawAlong(controller, path, screen.topLeft());
        if (QTest::currentTestFailed()) {
            m_keyboard.key(XK_Alt_L, false);
            return;
        }
        m_keyboard.key(XK_a, true); // after the hold, keys change nothing
        m_keyboard.key(XK_a, false);
        QTRY_VERIFY(shapeRectangleCount(m_display, Window(panel->winId())) > 0);
        QTRY_VERIFY(panel->isExposed());
        QTest::qWait(100); // a frame or two for the picture below
        QDir().mkpath(ViewTestHarness::artifactFolder());
        QGuiApplication::primaryScreen()->grabWindow(0).save(ViewTestHarness::artifactFolder()
                                                               + QStringLiteral("/lasso-on-screen.png"));

        m_keyboard.key(XK_Alt_L, false);
        QTRY_VERIFY(!controller.lassoPanel());
        // The grabs went with the lasso.
        QCOMPARE(XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync,
                               CurrentTime),
                 GrabSuccess);
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);

        rig.clock.clock.advance(OltoRegionFocusController::captureDelay);
        QTRY_VERIFY_WITH_TIMEOUT(companion.pendingFocusRegionImageData().has_value(), test::realTimeBound(10000));
        QImage region;
        QVERIFY(region.loadFromData(*companion.pendingFocusRegionImageData(), "JPEG"));
        region.save(ViewTestHarness::artifactFolder() + QStringLiteral("/lasso-region.png"));
        verifyPatternCorners(region);
    }

    // The whole way with the real companion: the microphone hears speech while Alt is held, the
    // local backend's speech service hears "what is this", and the question goes out as one
    // "/chat" about the circled region only.
    void circledQuestionGoesOutAsOneChat()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the desktop session's microphone");
        TemporaryHome home;
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        auto &script = backend.transcription().streaming().script;
        script.turnTranscript = QStringLiteral("what is this");
        script.formattedTurnTranscript = QStringLiteral("what is this");
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("That is where four colours meet.");
        backend.queueChatTurn(turn);
        QTemporaryDir audioDir;
        const QString wav = audioDir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        AudioFeeder feeder(wav);
        feeder.start();

        ModifierMonitor::setFactory({}); // the real keyboard
        CompanionManager companion(nullptr);
        OltoRegionFocusController controller(&companion);
        controller.start();
        QVERIFY(controller.optionHoldMonitor()->eventMonitor());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint centre = screen.center() + QPoint(1, 1);
        movePointer(centre.x(), centre.y());

        m_keyboard.key(XK_Alt_L, true);
        // The drawing starts on the box's edge once the press is confirmed.
        const QRect box(centre - QPoint(150, 100), QSize(300, 200));
        const QList<QPoint> path = pathAround(box);
        QTRY_VERIFY(controller.optionHoldMonitor()->isAwaitingDrawing());
        movePointer(path.at(1).x(), path.at(1).y());
        QTRY_VERIFY(controller.lassoPanel() && controller.lassoPanel()->hasGrabs());
        // The application beneath cannot get the keyboard, so it never sees the Alt release.
        QCOMPARE(XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync,
                               CurrentTime),
                 AlreadyGrabbed);
        const bool isRecording = QTest::qWaitFor(
            [&] { return companion.dictationManager()->isRecordingFromKeyboardShortcut(); }, test::realTimeBound(10000));
        if (isRecording)
            drawAlong(controller, path, screen.topLeft());
        // Speech for the service to hear while the circle is finished.
        if (isRecording && !QTest::currentTestFailed())
            QTest::qWait(1500);
        // Let go in any case, so a failure leaves no key held for what runs next.
        m_keyboard.key(XK_Alt_L, false);
        QVERIFY(isRecording);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!controller.lassoPanel());

        QVERIFY(QTest::qWaitFor([&] { return backend.http().requestsTo(QStringLiteral("/chat")).size() == 1; }, test::realTimeBound(30000)));
        const QJsonObject body = backend.http().requestsTo(QStringLiteral("/chat")).first().json().object();
        const QJsonArray content = body.value("messages").toArray().last().toObject().value("content").toArray();
        // The region, its caption and the question: no screenshot beside them.
        QCOMPARE(content.size(), 3);
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("image"));
        QCOMPARE(content.at(1).toObject().value("text").toString(),
                 QStringLiteral("A region the user circled on their screen to focus on — answer specifically about "
                                "THIS cropped area, not the whole screen."));
        QVERIFY2(content.at(2).toObject().value("text").toString().contains(QStringLiteral("what is this")),
                 qPrintable(content.at(2).toObject().value("text").toString()));
        int images = 0;
        for (const QJsonValue &block : content)
            images += block.toObject().value("type").toString() == QStringLiteral("image");
        QCOMPARE(images, 1);
        const QByteArray jpeg = QByteArray::fromBase64(
            content.at(0).toObject().value("source").toObject().value("data").toString().toLatin1());
        QImage region;
        QVERIFY(region.loadFromData(jpeg, "JPEG"));
        region.save(ViewTestHarness::artifactFolder() + QStringLiteral("/lasso-chat-region.png"));
        // The drawn box padded by 10 on each side, with the pattern and without the lasso.
        verifyPatternCorners(region);
        QVERIFY(!companion.pendingFocusRegionImageData());
        QTRY_VERIFY_WITH_TIMEOUT(companion.voiceState() == CompanionVoiceState::Idle, test::realTimeBound(30000));
        feeder.stop();
    }
};

QTEST_MAIN(TestRegionFocusDesktop)
#include "tst_regionfocusdesktop.moc"
