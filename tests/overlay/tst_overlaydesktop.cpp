// olto-test: desktop timeout=120
// The overlays on a real X server: one override-redirect window per screen that takes no input,
// the cursor beside the real pointer, a published target with its bubble, a fade followed by a
// new set, both with a compositing manager (xcompmgr, started here) and without one (shaped).
#include "app/OltoCursorColor.h"
#include "core/Scheduler.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/OverlayDesktopTesting.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/linux/X11ScreenCaptureSource.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

using namespace olto;

namespace {
const QColor grey(128, 128, 128);

// An ordinary window filling the screen beneath the overlays; notes clicks.
class BeneathWindow : public QRasterWindow {
public:
    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), grey);
    }
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->position().toPoint()); }
};

using test::looksLike;

// The desktop shows through everywhere but `drawn` (sampled every 7 pixels): empty, or where not.
QString notGreyBeyond(const QImage &image, const QRegion &drawn)
{
    int checked = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) {
            if (drawn.contains(QPoint(x, y)))
                continue;
            ++checked;
            if (!looksLike(image.pixelColor(x, y), grey, 0))
                return QStringLiteral("not grey at %1,%2").arg(x).arg(y);
        }
    return checked > 1000 ? QString() : QStringLiteral("only %1 pixels checked").arg(checked);
}
} // namespace

class TestOverlayDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    Display *m_display = nullptr;
    std::unique_ptr<BeneathWindow> m_beneath;
    QProcess m_compositor;

    QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }
    void save(const QImage &image, const QString &name)
    {
        QVERIFY(image.save(QDir(test::ViewTestHarness::artifactFolder()).absoluteFilePath(name + QStringLiteral(".png"))));
    }
    void movePointer(QPoint at)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x(), at.y(), CurrentTime);
        XSync(m_display, False);
    }
    void startCompositor()
    {
        m_compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(m_compositor.waitForStarted(test::realTimeBound(5000)));
        QTRY_VERIFY_WITH_TIMEOUT(FloatingWindowSupport::isCompositingManagerRunning(), test::realTimeBound(5000));
    }
    void stopCompositor()
    {
        if (m_compositor.state() == QProcess::NotRunning)
            return;
        m_compositor.terminate(); // by its process id
        if (!m_compositor.waitForFinished(test::realTimeBound(3000))) {
            m_compositor.kill();
            m_compositor.waitForFinished(test::realTimeBound(3000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!FloatingWindowSupport::isCompositingManagerRunning(), test::realTimeBound(5000));
    }
    void run(ManualScheduler &clock, double seconds) { test::runFrames(clock, seconds); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QVERIFY(!FloatingWindowSupport::isCompositingManagerRunning());
        m_beneath = std::make_unique<BeneathWindow>();
        m_beneath->setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_beneath->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_beneath.get(), test::realTimeBound(5000)));
    }
    void cleanupTestCase()
    {
        stopCompositor();
        m_beneath.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    void composited()
    {
        startCompositor();
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        OverlayWindowManager manager;
        movePointer(QPoint(300, 400));
        manager.show(QGuiApplication::screens(), &companion);
        QCOMPARE(manager.overlayWindows().size(), QGuiApplication::screens().size());
        OverlayWindow *window = manager.overlayWindows().first();
        QCOMPARE(window->transparency(), OverlayWindow::Transparency::composited);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));

        // Bypasses the window manager and has an empty input shape.
        const Window xid = Window(window->winId());
        XWindowAttributes attributes{};
        QVERIFY(XGetWindowAttributes(m_display, xid, &attributes));
        QVERIFY(attributes.override_redirect);
        QCOMPARE(attributes.depth, 32);
        int count = -1, ordering = 0;
        XRectangle *rectangles = XShapeGetRectangles(m_display, xid, ShapeInput, &count, &ordering);
        if (rectangles)
            XFree(rectangles);
        QCOMPARE(count, 0);

        // A click over the overlay reaches the window beneath.
        movePointer(QPoint(900, 600));
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        QTRY_COMPARE(m_beneath->presses, QList<QPoint>{QPoint(900, 600)});

        // The cursor beside the pointer.
        movePointer(QPoint(300, 400));
        run(time.clock, 1.0);
        QCOMPARE(window->cursorView()->cursorPosition(), (LocalPoint{335, 425}));
        QImage image = grab();
        save(image, QStringLiteral("overlay-desktop-composited-cursor"));
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        QVERIFY(looksLike(image.pixelColor(336, 425), blue, 30));
        QVERIFY(looksLike(image.pixelColor(600, 700), grey, 2)); // translucent elsewhere
        QVERIFY(looksLike(image.pixelColor(20, 20), grey, 2));

        // A target on this screen: the cursor flies there and types its label.
        const QRect qtScreen = QGuiApplication::primaryScreen()->geometry();
        companion.publishTarget(QPointF(1000, qtScreen.height() - 500), QRectF(0, 0, qtScreen.width(), qtScreen.height()),
                                QStringLiteral("Open the file"));
        run(time.clock, 2.0); // about a second of flight, then the typing
        QCOMPARE(window->cursorView()->navigationBubbleText(), QStringLiteral("Open the file"));
        image = grab();
        save(image, QStringLiteral("overlay-desktop-composited-bubble"));
        const QRect bubble = window->cursorView()->bubbleRect().toAlignedRect();
        QVERIFY(bubble.left() >= 1000 + 8 + 10 - 2 && bubble.left() <= 1000 + 8 + 10 + 2);
        int bubblePixels = 0, whitePixels = 0;
        for (int y = bubble.top() + 2; y < bubble.bottom() - 1; ++y)
            for (int x = bubble.left() + 2; x < bubble.right() - 1; ++x) {
                const QColor c = image.pixelColor(x, y);
                bubblePixels += looksLike(c, blue, 30);
                whitePixels += looksLike(c, Qt::white, 40);
            }
        QVERIFY2(bubblePixels > bubble.width() * bubble.height() / 3, qPrintable(QString::number(bubblePixels)));
        QVERIFY(whitePixels > 10); // the text
        // Nothing of the cursor is left where it rode before its flight.
        QVERIFY(looksLike(image.pixelColor(336, 425), grey, 2));

        // Faded out, then shown: the new set is fully opaque at once.
        QPointer<OverlayWindow> old = window;
        manager.fadeOut(0.4);
        run(time.clock, 0.1);
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *fresh = manager.overlayWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(fresh, test::realTimeBound(5000)));
        QCOMPARE(fresh->opacity(), 1.0);
        QVERIFY(old && old->opacity() < 1.0);
        run(time.clock, 0.5);
        QVERIFY(!old);
        manager.hide();
        stopCompositor();
    }

    void followsMotionEventsAndRestsWhenStill()
    {
        // Composited: a shaped window is also repainted where its new shape exposes it.
        startCompositor();
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        OverlayWindowManager manager;
        movePointer(QPoint(300, 400));
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *window = manager.overlayWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        QVERIFY(manager.isPointerEventDriven());
        BlueCursorView *view = window->cursorView();
        run(time.clock, 1.0);
        QCOMPARE(view->cursorPosition(), (LocalPoint{335, 425}));

        // Still: no step, frame or animation pending, the pointer never asked for, nothing painted.
        QVERIFY(view->isAtRest());
        const int reads = view->pointerReadCount();
        const int paints = window->paintCount();
        run(time.clock, 2.0);
        QVERIFY(view->isAtRest());
        QCOMPARE(view->pointerReadCount(), reads);
        QCOMPARE(window->paintCount(), paints);

        // Moving: the cursor follows the real pointer from its motion events alone, with at
        // most one frame for each frame of the clock.
        int frames = 0;
        for (int i = 1; i <= 30; ++i) {
            movePointer(QPoint(300 + 10 * i, 400 + 5 * i));
            QTest::qWait(5); // the motion event reaches the overlay's connection
            time.clock.advance(1.0 / 60.0);
            ++frames;
            QCoreApplication::processEvents();
        }
        QVERIFY(QTest::qWaitFor([&] {
            time.clock.advance(1.0 / 60.0);
            ++frames;
            return view->cursorPosition() == LocalPoint{635, 575} && view->isAtRest();
        }, test::realTimeBound(5000)));
        QTest::qWait(150);
        QCOMPARE(view->pointerReadCount(), reads);
        QVERIFY2(window->paintCount() - paints <= frames,
                 qPrintable(QStringLiteral("%1 paints in %2 frames").arg(window->paintCount() - paints).arg(frames)));
        QVERIFY(window->paintCount() > paints);
        manager.hide();
        QVERIFY(!manager.isPointerEventDriven());
        stopCompositor();
    }

    void shapedWithoutCompositor()
    {
        QVERIFY(!FloatingWindowSupport::isCompositingManagerRunning());
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        companion.annotations = {ScreenAnnotation{QUuid::createUuid(), ScreenAnnotation::Box{{600, 300, 200, 100}},
                                                  QStringLiteral("This one"),
                                                  ScreenGeometry::displayFrameFromQt(
                                                      QGuiApplication::primaryScreen()->geometry(),
                                                      QGuiApplication::primaryScreen()->geometry())}};
        OverlayWindowManager manager;
        movePointer(QPoint(300, 400));
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *window = manager.overlayWindows().first();
        QCOMPARE(window->transparency(), OverlayWindow::Transparency::shaped);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        run(time.clock, 1.0);
        const QImage image = grab();
        save(image, QStringLiteral("overlay-desktop-shaped"));

        // Grey everywhere but what the overlay drew.
        const QRegion drawn = window->cursorView()->drawnRegion();
        QVERIFY(drawn.contains(QPoint(335, 425)));
        const QString notGrey = notGreyBeyond(image, drawn);
        QVERIFY2(notGrey.isEmpty(), qPrintable(notGrey));
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        QVERIFY(looksLike(image.pixelColor(336, 425), blue, 30));
        QVERIFY(!window->boundingShape().isEmpty());
        QVERIFY(window->boundingShape().boundingRect().width() < image.width());
        manager.hide();
    }

    void comesBackFromACaptureWithItsFrame_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("composited") << true;
        QTest::newRow("shaped") << false;
    }
    void comesBackFromACaptureWithItsFrame()
    {
        // A capture takes the overlay off the screen for a moment: it comes back with its frame,
        // painted once more, and clear beyond what it draws; the cursor is out of the captured
        // pixels.
        QFETCH(bool, composited);
        if (composited)
            startCompositor();
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        const QRect qtScreen = QGuiApplication::primaryScreen()->geometry();
        companion.annotations = {ScreenAnnotation{QUuid::createUuid(), ScreenAnnotation::Box{{600, 300, 200, 100}},
                                                  QStringLiteral("This one"),
                                                  ScreenGeometry::displayFrameFromQt(qtScreen, qtScreen)}};
        OverlayWindowManager manager;
        movePointer(QPoint(300, 400));
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *window = manager.overlayWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        run(time.clock, 1.0);
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        QTRY_VERIFY(looksLike(grab().pixelColor(336, 425), blue, 30));
        const int paints = window->paintCount();

        X11ScreenCaptureSource source;
        // Under a compositor the hide waits for its repaint.
        const test::Started<std::function<void()>> hiding(source.hideOwnWindows());
        QVERIFY(hiding.waitDone());
        const std::function<void()> restore = hiding.value();
        const QRect grabRect = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(!looksLike(QColor(source.grab(grabRect).pixel(336, 425)), blue, 30));
        restore();
        QTRY_VERIFY(looksLike(grab().pixelColor(336, 425), blue, 30));
        QVERIFY(window->isExposed());
        QVERIFY(window->paintCount() > paints);
        QTest::qWait(150); // the compositor's repaint of the whole window
        const QImage back = grab();
        save(back, QStringLiteral("overlay-desktop-after-capture-") + QLatin1String(QTest::currentDataTag()));
        const QRegion drawn = window->cursorView()->drawnRegion();
        QVERIFY(drawn.contains(QPoint(700, 300)));
        QVERIFY(!looksLike(back.pixelColor(700, 300), grey, 10)); // the box's edge
        const QString notGrey = notGreyBeyond(back, drawn);
        QVERIFY2(notGrey.isEmpty(), qPrintable(notGrey));

        // A whole repaint with nothing changed leaves the screen as it was.
        window->paintNow(QRect(QPoint(0, 0), window->size()));
        QTest::qWait(150);
        QCOMPARE(grab(), back);
        manager.hide();
        stopCompositor();
    }
};

QTEST_MAIN(TestOverlayDesktop)
#include "tst_overlaydesktop.moc"
