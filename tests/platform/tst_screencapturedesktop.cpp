// olto-test: desktop
#include "core/OltoError.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/ScreenCapture.h"
#include "platform/linux/X11WindowWithdrawal.h"
#include "platform/linux/X11ScreenCaptureSource.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTest>

using namespace olto;

namespace {

// A window of our own that must never show in a capture.
// A red window on top of everything, outside the window manager, like our own windows.
class RedWindow : public QRasterWindow {
public:
    explicit RedWindow(const QRect &geometry)
    {
        setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::red);
    }
};

bool isNear(QRgb pixel, QColor expected, int tolerance = 40)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
           && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// The desktop's screens, with one that is no longer there.
class VanishedScreenSource : public X11ScreenCaptureSource {
public:
    QList<CaptureDisplay> displays() override
    {
        QList<CaptureDisplay> displays = X11ScreenCaptureSource::displays();
        displays.append({GlobalRect{20000, 0, 1920, 1080}, QRect(20000, 0, 1920, 1080), 1});
        return displays;
    }
};

// The desktop's own source, noting the threads its grabs run on.
class ThreadRecordingSource : public X11ScreenCaptureSource {
public:
    QImage grab(const QRect &grabRect) override
    {
        grabThreads.append(QThread::currentThread());
        return X11ScreenCaptureSource::grab(grabRect);
    }
    QList<QThread *> grabThreads; // written by the grabbing thread, read after the capture
};

} // namespace

class TestScreenCaptureDesktop : public QObject {
    Q_OBJECT

    QProcess m_pattern;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::screens().size(), 1);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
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
    }

    void capturesOtherWindowsWithoutOurs()
    {
        RedWindow red(QRect(100, 100, 400, 300));
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red, test::realTimeBound(5000)));
        // The red window really is on screen before the capture.
        X11ScreenCaptureSource source;
        QVERIFY(QTest::qWaitFor([&] { return isNear(source.grab(QRect(0, 0, 1920, 1080)).pixel(300, 250), Qt::red); }, test::realTimeBound(5000)));

        bool didTimerFireFirst = false;
        std::optional<test::Started<QList<CompanionScreenCapture>>> capture;
        QTimer::singleShot(0, this, [&] { didTimerFireFirst = capture && !capture->isDone(); });
        ThreadRecordingSource recording;
        capture.emplace(ScreenCapture::captureAllScreens(false, 1568, &recording));
        QVERIFY(capture->waitDone());
        QVERIFY2(didTimerFireFirst, "the GUI thread was blocked during the capture");
        QCOMPARE(recording.grabThreads.size(), 1);
        QVERIFY(recording.grabThreads.first() != QThread::currentThread());
        const QList<CompanionScreenCapture> captures = capture->value();

        QCOMPARE(captures.size(), 1);
        const CompanionScreenCapture &screen = captures.first();
        QCOMPARE(screen.label, QStringLiteral("user's screen (cursor is here)"));
        QCOMPARE(screen.displayFrame, (GlobalRect{0, 0, 1920, 1080}));
        QCOMPARE(screen.screenshotWidthInPixels, 1568);
        QCOMPARE(screen.screenshotHeightInPixels, 882);
        const QImage image = QImage::fromData(screen.imageData, "JPEG");
        QCOMPARE(image.size(), QSize(1568, 882));
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        image.save(QDir(test::ViewTestHarness::artifactFolder()).filePath(QStringLiteral("screencapture-desktop.png")));

        const auto at = [&image](int x, int y) { return image.pixel(x * 1568 / 1920, y * 882 / 1080); };
        const struct {
            QPoint point;
            QColor colour;
        } expected[] = {{{480, 270}, QColor(0, 0, 255)},   {{1440, 270}, QColor(0, 255, 0)},
                        {{480, 810}, QColor(255, 255, 0)}, {{1440, 810}, QColor(0, 255, 255)},
                        {{300, 250}, QColor(0, 0, 255)} /* where our red window is */};
        for (const auto &[point, colour] : expected) {
            const QRgb pixel = at(point.x(), point.y());
            QVERIFY2(isNear(pixel, colour), qPrintable(describe(pixel)));
        }

        // Our window is back right after.
        QVERIFY(red.isVisible());
        QVERIFY(QTest::qWaitFor([&] { return isNear(source.grab(QRect(0, 0, 1920, 1080)).pixel(300, 250), Qt::red); }, test::realTimeBound(5000)));
    }

    void capturesARegionAtFullResolution()
    {
        // 200 × 100 points straddling the top two quadrants, 40 points below the top edge.
        const QByteArray jpeg = test::runSync(ScreenCapture::captureScreenRegion(GlobalRect{860, 940, 200, 100}));
        const QImage image = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(image.size(), QSize(200, 100));
        QVERIFY2(isNear(image.pixel(50, 50), QColor(0, 0, 255)), qPrintable(describe(image.pixel(50, 50))));
        QVERIFY2(isNear(image.pixel(150, 50), QColor(0, 255, 0)), qPrintable(describe(image.pixel(150, 50))));
    }

    void aVanishedScreenFailsTheCapture()
    {
        RedWindow red(QRect(100, 100, 50, 50));
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red, test::realTimeBound(5000)));
        VanishedScreenSource source;
        test::Started<QList<CompanionScreenCapture>> capture(ScreenCapture::captureAllScreens(false, 1568, &source));
        QVERIFY(capture.waitDone());
        try {
            capture.value();
            QFAIL("the capture succeeded");
        } catch (const OltoError &error) {
            QCOMPARE(error.domain(), QStringLiteral("ScreenGrab"));
            QCOMPARE(error.code(), 2);
        }
        QVERIFY(red.isVisible());
    }

    // The program hides or closes one of its windows while the screen is read: the restore brings
    // back only the one it still shows.
    void aWindowPutAwayDuringTheCaptureStaysAway_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("hidden") << false;
        QTest::newRow("closed") << true;
    }

    void aWindowPutAwayDuringTheCaptureStaysAway()
    {
        QFETCH(bool, closes);
        RedWindow stays(QRect(100, 100, 200, 200)), leaves(QRect(1100, 100, 200, 200));
        stays.show();
        leaves.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stays, test::realTimeBound(5000)));
        QVERIFY(QTest::qWaitForWindowExposed(&leaves, test::realTimeBound(5000)));
        X11ScreenCaptureSource source;
        const auto pixelAt = [&source](int x, int y) { return source.grab(QRect(0, 0, 1920, 1080)).pixel(x, y); };
        QVERIFY(QTest::qWaitFor([&] { return isNear(pixelAt(1200, 200), Qt::red); }, test::realTimeBound(5000)));

        const std::function<void()> restore = test::runSync(source.hideOwnWindows());
        // Off the screen at once, while the program still takes both for shown.
        QVERIFY2(isNear(pixelAt(200, 200), QColor(0, 0, 255)), qPrintable(describe(pixelAt(200, 200))));
        QVERIFY2(isNear(pixelAt(1200, 200), QColor(0, 255, 0)), qPrintable(describe(pixelAt(1200, 200))));
        QVERIFY(stays.isVisible() && leaves.isVisible());
        if (closes)
            leaves.close();
        else
            leaves.hide();
        // A window the window manager leaves alone comes back on the server alone: for the program
        // it never went away.
        QSignalSpy staysShown(&stays, &QWindow::visibleChanged);
        restore();

        QVERIFY(stays.isVisible());
        QCOMPARE(staysShown.count(), 0);
        QVERIFY(!leaves.isVisible());
        QVERIFY(QTest::qWaitFor([&] { return isNear(pixelAt(200, 200), Qt::red); }, test::realTimeBound(5000)));
        // The map of the window that stays came after any map of the other one would have.
        QVERIFY2(isNear(pixelAt(1200, 200), QColor(0, 255, 0)), qPrintable(describe(pixelAt(1200, 200))));
    }

    // With a compositing manager the screen shows a window until the compositor draws it again:
    // the withdrawal waits for that repaint, not for a guessed frame.
    void aCompositorsRepaintEndsTheWait()
    {
        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted(test::realTimeBound(5000)))
            QSKIP("xcompmgr is not installed");
        const auto cleanUp = qScopeGuard([&compositor] {
            compositor.terminate(); // by its process id
            if (!compositor.waitForFinished(test::realTimeBound(3000)))
                compositor.kill();
        });
        QVERIFY(QTest::qWaitFor([] { return FloatingWindowSupport::isCompositingManagerRunning(); }, test::realTimeBound(5000)));
        RedWindow red(QRect(600, 500, 300, 200));
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red, test::realTimeBound(5000)));
        X11ScreenCaptureSource source;
        const auto pixelAt = [&source](int x, int y) { return source.grab(QRect(0, 0, 1920, 1080)).pixel(x, y); };
        QVERIFY(QTest::qWaitFor([&] { return isNear(pixelAt(700, 600), Qt::red); }, test::realTimeBound(5000)));

        X11WindowWithdrawal withdrawal;
        QVERIFY(withdrawal.withdraw({xcb_window_t(red.winId())}));
        QVERIFY(withdrawal.waitUntilGone(10));
        // The quadrant beneath, drawn again by the compositor.
        const QRgb beneath = pixelAt(700, 600);
        QVERIFY2(isNear(beneath, QColor(255, 255, 0)), qPrintable(describe(beneath)));
        QVERIFY(red.isVisible());
    }

    void noDisplayIsAnError()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        int code = 0;
        QString message;
        QThread *thread = QThread::create([&] {
            try {
                X11ScreenCaptureSource().grab(QRect(0, 0, 10, 10));
            } catch (const OltoError &error) {
                code = error.code();
                message = error.message();
            }
        });
        thread->start();
        thread->wait();
        delete thread;
        qputenv("DISPLAY", display);
        QCOMPARE(code, 1);
        QCOMPARE(message, QStringLiteral("Cannot connect to the X display"));
    }
};

QTEST_MAIN(TestScreenCaptureDesktop)
#include "tst_screencapturedesktop.moc"
