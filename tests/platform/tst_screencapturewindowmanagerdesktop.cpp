// olto-test: desktop-with-wm timeout=120
// A screen read on a desktop whose window manager lags behind (stopped here, as a loaded machine
// stalls it): the read waits until the window manager has let our windows go, so it cannot delete
// the states they ask for again when they come back, and a panel never shows in a taskbar.
#include "platform/FloatingWindowSupport.h"
#include "platform/linux/X11ScreenCaptureSource.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/X11WindowProperties.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace olto;

namespace {

class PanelWindow : public QRasterWindow {
public:
    PanelWindow()
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setTitle(QStringLiteral("Floating panel"));
        setGeometry(QRect(700, 300, 300, 200));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkBlue);
    }
};

// The window manager of this display: the openbox process that runs with our DISPLAY.
pid_t windowManagerProcess()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toInt(&isNumber));
        if (!isNumber)
            continue;
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "openbox")
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(display))
            return pid;
    }
    return 0;
}

} // namespace

class TestScreenCaptureWindowManagerDesktop : public QObject {
    Q_OBJECT

    Display *m_display = nullptr;
    pid_t m_windowManager = 0;

    QList<unsigned long> states(Window window)
    {
        return test::windowProperty32(m_display, window, "_NET_WM_STATE", XA_ATOM);
    }
    bool isListed(Window window)
    {
        return test::windowProperty32(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW)
            .contains(window);
    }
    bool isOutOfTheTaskbar(Window window)
    {
        const QList<unsigned long> now = states(window);
        return now.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False))
               && now.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QTRY_VERIFY_WITH_TIMEOUT((m_windowManager = windowManagerProcess()) != 0, test::realTimeBound(10000));
    }

    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void aPanelComesBackOutOfTheTaskbarFromALaggingWindowManager()
    {
        PanelWindow panel;
        panel.create();
        FloatingWindowSupport::prepareFloatingPanel(&panel);
        panel.show();
        const Window id = Window(panel.winId());
        QTRY_VERIFY_WITH_TIMEOUT(isListed(id) && isOutOfTheTaskbar(id), test::realTimeBound(10000));

        // The window manager stalls, with the panel just shown and then read off the screen.
        QVERIFY(::kill(m_windowManager, SIGSTOP) == 0);
        auto resume = qScopeGuard([this] { ::kill(m_windowManager, SIGCONT); });
        X11ScreenCaptureSource source;
        test::Started<std::function<void()>> hide(source.hideOwnWindows());
        bool wasDoneWhileStalled = false, isResumed = false;
        QTimer::singleShot(300, this, [&] {
            wasDoneWhileStalled = hide.isDone();
            ::kill(m_windowManager, SIGCONT);
            isResumed = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return isResumed && hide.isDone(); }, test::realTimeBound(10000)));
        resume.dismiss();
        QVERIFY2(!wasDoneWhileStalled, "the screen was read while the window manager still held the panel");
        // It has let the panel go: nothing of that is left to come after the restore.
        QVERIFY(test::windowProperty32(m_display, id, "WM_STATE", AnyPropertyType).isEmpty());
        QVERIFY(!isListed(id));

        const std::function<void()> restore = hide.value();
        restore();
        QTRY_VERIFY_WITH_TIMEOUT(isListed(id), test::realTimeBound(10000));
        // Listed, it is out of the taskbar from the first look and stays so.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 500) {
            QVERIFY2(isOutOfTheTaskbar(id), "the panel came back into the taskbar");
            QTest::qWait(20);
        }
        QVERIFY(panel.isVisible());
    }
};

QTEST_MAIN(TestScreenCaptureWindowManagerDesktop)
#include "tst_screencapturewindowmanagerdesktop.moc"
