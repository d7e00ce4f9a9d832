// olto-test: desktop
#include "CompanionRig.h"
#include "companion/OltoOptionHoldMonitor.h"
#include "companion/OltoRegionFocusController.h"
#include "overlay/OltoLassoPanel.h"
#include "overlay/OltoLassoView.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"

#include <QDir>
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

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_keyboard.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pattern.start(QStringLiteral(OLTO_PATTERN_WINDOW), {});
        QVERIFY(m_pattern.waitForStarted());
        QVERIFY(m_pattern.waitForReadyRead(10000));
        QCOMPARE(m_pattern.readLine().trimmed(), QByteArray("ready"));
    }
    void cleanupTestCase()
    {
        m_pattern.closeWriteChannel();
        if (!m_pattern.waitForFinished(3000))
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

        // A 300 × 200 box around the middle of the screen, where the pattern's four colours meet.
        const QRect box(centre - QPoint(150, 100), QSize(300, 200));
        QList<QPoint> path;
        for (int x = box.left(); x <= box.left() + 300; x += 20)
            path << QPoint(x, box.top());
        for (int y = box.top(); y <= box.top() + 200; y += 20)
            path << QPoint(box.left() + 300, y);
        for (int x = box.left() + 300; x >= box.left(); x -= 20)
            path << QPoint(x, box.top() + 200);
        for (int y = box.top() + 200; y >= box.top(); y -= 20)
            path << QPoint(box.left(), y);
        for (const QPoint &point : path) {
            movePointer(point.x(), point.y());
            QTRY_VERIFY(!controller.lassoView()->allDrawnPoints().isEmpty()
                        && controller.lassoView()->allDrawnPoints().last() == QPointF(point - screen.topLeft()));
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
        QTRY_VERIFY_WITH_TIMEOUT(companion.pendingFocusRegionImageData().has_value(), 10000);
        QImage region;
        QVERIFY(region.loadFromData(*companion.pendingFocusRegionImageData(), "JPEG"));
        QCOMPARE(region.size(), QSize(320, 220));
        region.save(ViewTestHarness::artifactFolder() + QStringLiteral("/lasso-region.png"));
        QVERIFY(isNear(region.pixel(5, 5), Qt::blue));
        QVERIFY(isNear(region.pixel(314, 5), Qt::green));
        QVERIFY(isNear(region.pixel(5, 214), Qt::yellow));
        QVERIFY(isNear(region.pixel(314, 214), Qt::cyan));
        // Under the trail on the green quadrant: the pattern, not the lasso's stroke.
        QVERIFY(isNear(region.pixel(310, 50), Qt::green));
    }
};

QTEST_MAIN(TestRegionFocusDesktop)
#include "tst_regionfocusdesktop.moc"
