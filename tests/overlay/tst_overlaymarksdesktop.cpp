// olto-test: desktop-with-wm timeout=120
// The pointing bubble and the captions stay on the part of the screen a person can see, on a real
// X server under a window manager with a panel along the bottom (a dock window that reserves its
// strip, as desktop panels do): a target at each corner, one on the panel itself and one just
// above it, and a caption at the bottom-right corner.
#include "app/OltoCursorColor.h"
#include "core/Scheduler.h"
#include "overlay/AnnotationShapeView.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/OverlayDesktopTesting.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace olto;

namespace {
constexpr int panelHeight = 30;

void setCardinals(Display *display, Window window, const char *property, Atom type, const QList<long> &values)
{
    XChangeProperty(display, window, XInternAtom(display, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values.data()), int(values.size()));
}

using test::looksLike;
} // namespace

class TestOverlayMarksDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    Display *m_display = nullptr;
    Window m_panel = None; // a dock along the bottom edge that reserves its strip, as panels do

    QRect screenGeometry() const { return QGuiApplication::primaryScreen()->geometry(); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        const QRect screen = screenGeometry();
        m_panel = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), screen.left(),
                                      screen.bottom() + 1 - panelHeight, unsigned(screen.width()), panelHeight, 0, 0,
                                      0x303038);
        const Atom dock = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(m_display, m_panel, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&dock), 1);
        // left, right, top, bottom, then the start and end of each edge's strip.
        setCardinals(m_display, m_panel, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL,
                     {0, 0, 0, panelHeight, 0, 0, 0, 0, 0, 0, screen.left(), screen.right()});
        setCardinals(m_display, m_panel, "_NET_WM_STRUT", XA_CARDINAL, {0, 0, 0, panelHeight});
        XMapWindow(m_display, m_panel);
        XSync(m_display, False);
        // The window manager takes the strip off the work area, and Qt the available geometry.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().bottom(),
                                  screen.bottom() - panelHeight, test::realTimeBound(5000));
    }
    void cleanupTestCase()
    {
        if (m_panel != None)
            XDestroyWindow(m_display, m_panel);
        if (m_display)
            XCloseDisplay(m_display);
    }

    void bubbleStaysOnTheUsableArea_data()
    {
        const QRect screen = QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size());
        QTest::addColumn<QPoint>("target"); // display-local
        QTest::newRow("top-left") << QPoint(4, 4);
        QTest::newRow("top-right") << QPoint(screen.right() - 4, 4);
        QTest::newRow("bottom-left, on the panel") << QPoint(30, screen.bottom() - 12);
        QTest::newRow("bottom-right, the clock") << QPoint(screen.right() - 30, screen.bottom() - 12);
        QTest::newRow("just above the panel") << QPoint(screen.center().x(), screen.bottom() - panelHeight - 20);
    }
    void bubbleStaysOnTheUsableArea()
    {
        QFETCH(QPoint, target);
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        OverlayWindowManager manager;
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 700, 400, CurrentTime);
        XSync(m_display, False);
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *window = manager.overlayWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        const QRect qtScreen = screenGeometry();
        const QRect usable = QGuiApplication::primaryScreen()->availableGeometry().translated(-qtScreen.topLeft());
        QCOMPARE(window->cursorView()->usableArea(), QRectF(usable));

        const GlobalRect display = ScreenGeometry::displayFrameFromQt(qtScreen, qtScreen);
        const QString label = QStringLiteral("Click the clock for a calendar");
        companion.publishTarget(QPointF(display.minX() + target.x(), display.maxY() - target.y()),
                                QRectF(display.x, display.y, display.width, display.height), label);
        test::runFrames(time.clock, 4.0); // the flight (up to 1.4 s), the typing (up to 1.8 s), the springs
        BlueCursorView *view = window->cursorView();
        QCOMPARE(view->navigationBubbleText(), label);
        const QRectF bubble = view->bubbleRect();
        QCOMPARE(bubble.size(), view->navigationBubbleSize());
        QVERIFY2(QRectF(usable).contains(bubble), qPrintable(QStringLiteral("bubble %1,%2 %3×%4 outside %5,%6 %7×%8")
                                                                  .arg(bubble.x()).arg(bubble.y()).arg(bubble.width())
                                                                  .arg(bubble.height()).arg(usable.x()).arg(usable.y())
                                                                  .arg(usable.width()).arg(usable.height())));
        // On screen: the bubble's colour fills it, with its white text, above the panel.
        QTest::qWait(100);
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(image.save(QDir(test::ViewTestHarness::artifactFolder())
                               .absoluteFilePath(QStringLiteral("overlay-bubble-") + QString::fromLatin1(QTest::currentDataTag())
                                                     .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                     .remove(QLatin1Char(',')) + QStringLiteral(".png"))));
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        const QRect inner = bubble.toAlignedRect().adjusted(3, 3, -3, -3);
        int bluePixels = 0, whitePixels = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x) {
                bluePixels += looksLike(image.pixelColor(x, y), blue, 30);
                whitePixels += looksLike(image.pixelColor(x, y), Qt::white, 40);
            }
        QVERIFY2(bluePixels > inner.width() * inner.height() / 3, qPrintable(QString::number(bluePixels)));
        QVERIFY(whitePixels > 10);
        manager.hide();
    }

    // A box drawn on the panel at the bottom-right corner, with a long caption: the chip goes
    // above the box, moved left until all of it is on the screen.
    void captionStaysOnTheUsableArea()
    {
        ScopedManualScheduler time;
        test::FakeOverlayCompanion companion;
        const QRect qtScreen = screenGeometry();
        const GlobalRect display = ScreenGeometry::displayFrameFromQt(qtScreen, qtScreen);
        const ScreenAnnotation box{QUuid::createUuid(),
                                   ScreenAnnotation::Box{{double(qtScreen.width() - 64), double(qtScreen.height() - 27), 62, 25}},
                                   QStringLiteral("The clock: click it for a calendar"), display};
        companion.annotations = {box};
        OverlayWindowManager manager;
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 300, 300, CurrentTime);
        XSync(m_display, False);
        manager.show(QGuiApplication::screens(), &companion);
        OverlayWindow *window = manager.overlayWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        test::runFrames(time.clock, 1.5); // drawn in, the caption faded in
        const QRect usable = QGuiApplication::primaryScreen()->availableGeometry().translated(-qtScreen.topLeft());
        const auto centre = AnnotationShapeView::chipCentre(box, QSizeF(qtScreen.size()), QRectF(usable));
        QVERIFY(centre);
        const QSizeF size = AnnotationShapeView::chipSize(*box.label);
        const QRectF chip(centre->x() - size.width() / 2, centre->y() - size.height() / 2, size.width(), size.height());
        QVERIFY(QRectF(usable).contains(chip));
        QVERIFY(chip.bottom() <= box.displayFrame.height - panelHeight);
        QTest::qWait(100);
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(image.save(QDir(test::ViewTestHarness::artifactFolder())
                               .absoluteFilePath(QStringLiteral("overlay-caption-bottom-right.png"))));
        // The chip's colour at both of its ends, beside its text.
        for (const double x : {chip.left() + 6, chip.right() - 6})
            QVERIFY(looksLike(image.pixelColor(QPoint(int(x), int(chip.center().y()))), AnnotationShapeView::accentColor(), 30));
        manager.hide();
    }
};

QTEST_MAIN(TestOverlayMarksDesktop)
#include "tst_overlaymarksdesktop.moc"
