// olto-test: desktop
#include "app/OltoSoundPlayer.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "core/ScreenGeometry.h"
#include "overlay/OltoActionToastPanel.h"
#include "overlay/OltoActionToastPresenter.h"
#include "support/SilentSoundPlayer.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <ctime>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace olto;

namespace {
// An ordinary application window under the toast that has the keyboard focus and notes clicks.
class BeneathWindow : public QRasterWindow {
public:
    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area(QPoint(0, 0), size());
        painter.fillRect(area, QColor(226, 230, 236));
        painter.setPen(QColor(60, 64, 72));
        painter.drawText(area.adjusted(20, 150, 0, 0), QStringLiteral("A window beneath the toast"));
    }
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->position().toPoint()); }
};

QList<Atom> atomsOf(Display *display, Window window, const char *property)
{
    QList<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success && data) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            atoms.append(Atom(values[i]));
        XFree(data);
    }
    return atoms;
}
} // namespace

class TestOltoActionToastDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    Display *m_display = nullptr;
    std::unique_ptr<BeneathWindow> m_beneath;
    std::unique_ptr<OltoSoundPlayer> m_sounds;

    QString artifact(const QString &name) { return test::ViewTestHarness::artifactFolder() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        m_sounds = test::silentSoundPlayer();
        // A focused window where the toast will appear.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_beneath = std::make_unique<BeneathWindow>();
        m_beneath->setGeometry(screen.center().x() - 360, 0, 720, 320);
        m_beneath->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_beneath.get(), test::realTimeBound(5000)));
        m_beneath->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_beneath.get(), test::realTimeBound(5000)));
    }
    void cleanupTestCase()
    {
        m_beneath.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    void memoryToastOnTheMainScreen()
    {
        ScopedManualScheduler time;
        OltoActionToastPresenter presenter(m_sounds.get());
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("2 things noted"));
        QQuickView *window = presenter.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        time.clock.advance(1.0); // the entrance has settled

        // Centred on the primary screen, 4 points under the top of its available area.
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect expected(screen->geometry().x() + screen->geometry().width() / 2 - 220, screen->availableGeometry().top() + 4, 440, 128);
        QCOMPARE(window->geometry(), expected);

        // Never focused: the application window keeps the keyboard.
        const Window toast = Window(window->winId());
        QCOMPARE(QGuiApplication::focusWindow(), m_beneath.get());
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        QVERIFY(focus != toast);
        XWMHints *hints = XGetWMHints(m_display, toast);
        QVERIFY(hints);
        QVERIFY(hints->flags & InputHint);
        QVERIFY(!hints->input);
        XFree(hints);

        // Above other windows and on every workspace, out of the taskbar and the pager.
        const QList<Atom> states = atomsOf(m_display, toast, "_NET_WM_STATE");
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_STICKY", False)));
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False)));
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False)));
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False)));
        const QList<Atom> desktop = atomsOf(m_display, toast, "_NET_WM_DESKTOP");
        QCOMPARE(desktop.size(), 1);
        QCOMPARE(quint32(desktop.first()), 0xFFFFFFFFu); // every desktop (Xlib hands 32-bit values out as longs)

        // Shaped to the chip (no compositing manager runs here).
        QQuickItem *chip = presenter.panel()->chip();
        const QRect chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height())).toRect();
        QVERIFY(!window->mask().isEmpty());
        QVERIFY(window->mask().contains(chipRect.center()));
        QVERIFY(!window->mask().contains(chipRect.topLeft()));

        // A click over the chip reaches the window beneath.
        const QPoint target = window->mapToGlobal(chipRect.center());
        m_beneath->presses.clear();
        XTestFakeMotionEvent(m_display, -1, target.x(), target.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        QTRY_COMPARE(m_beneath->presses.size(), 1);
        QCOMPARE(m_beneath->presses.first(), m_beneath->mapFromGlobal(target));
        QCOMPARE(QGuiApplication::focusWindow(), m_beneath.get());

        QVERIFY(window->grabWindow().save(artifact(QStringLiteral("toast-memory.png"))));
        // What the screen shows: the chip over the window beneath, nothing around it blackened.
        QVERIFY(screen->grabWindow(0, expected.x() - 20, 0, expected.width() + 40, expected.bottom() + 20)
                    .save(artifact(QStringLiteral("toast-memory-on-screen.png"))));
        const QImage onScreen = screen->grabWindow(0, expected.x(), expected.y(), expected.width(), expected.height()).toImage();
        QCOMPARE(onScreen.pixelColor(2, 2), QColor(226, 230, 236));
        QCOMPARE(onScreen.pixelColor(chipRect.left() + 1, chipRect.top() + 1), QColor(226, 230, 236));

        // Dismissed after 4 s and ordered out 0.3 s after that.
        time.clock.advance(3.0 + 0.31);
        QVERIFY(!window->isVisible());
    }

    // With the panel open at the top centre (where the notch handle is too), the toast comes
    // below it, and moves down when the panel grows while the toast is up.
    void keepsClearOfTheOpenPanel()
    {
        ScopedManualScheduler time;
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect geometry = screen->geometry();
        BeneathWindow panel; // stands in for the panel: any window there
        panel.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        panel.setGeometry(geometry.center().x() - 380, geometry.top(), 760, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, test::realTimeBound(5000)));
        OltoActionToastPresenter presenter(m_sounds.get());
        presenter.setAreasToKeepClear([&] {
            const QRect notch(geometry.center().x() - 230, geometry.top(), 460, 36);
            return QList<GlobalRect>{ScreenGeometry::displayFrameFromQt(notch, geometry),
                                     ScreenGeometry::displayFrameFromQt(panel.geometry(), geometry)};
        });
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("Likes short answers"));
        QQuickView *window = presenter.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        time.clock.advance(1.0);
        QCOMPARE(window->geometry(), QRect(geometry.x() + geometry.width() / 2 - 220, geometry.top() + 300 + 4, 440, 128));
        QTest::qWait(200); // the chip's frame reaches the screen
        QVERIFY(screen->grabWindow(0, geometry.center().x() - 400, 0, 800, 480)
                    .save(artifact(QStringLiteral("toast-below-the-open-panel.png"))));

        // The panel grows (its content changed): the toast follows once the panel has settled.
        panel.setGeometry(geometry.center().x() - 380, geometry.top(), 760, 420);
        AppBus::shared().postPanelResize();
        time.clock.advance(0.01);
        time.clock.advance(OltoActionToastPresenter::panelSettleSeconds);
        QCOMPARE(window->geometry().top(), geometry.top() + 420 + 4);
        QVERIFY(!window->geometry().intersects(panel.geometry()));
    }

    void calendarToast()
    {
        ScopedManualScheduler time;
        OltoActionToastPresenter presenter(m_sounds.get());
        presenter.showCalendarEvent(QStringLiteral("Design review with the platform team"),
                                    QStringLiteral("2026-03-05T14:07:00Z"));
        QQuickView *window = presenter.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        time.clock.advance(1.0);
        const QImage image = window->grabWindow();
        QVERIFY(image.save(artifact(QStringLiteral("toast-calendar.png"))));
        // The chip's dark surface inside, transparent outside its rounded corner.
        QQuickItem *chip = presenter.panel()->chip();
        const QRect chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height())).toRect();
        QCOMPARE(image.pixelColor(chipRect.topLeft() + QPoint(1, 1)).alpha(), 0);
        QVERIFY(image.pixelColor(chipRect.center() + QPoint(60, 0)).alpha() == 255);
    }
};

QTEST_MAIN(TestOltoActionToastDesktop)
#include "tst_oltoactiontoastdesktop.moc"
