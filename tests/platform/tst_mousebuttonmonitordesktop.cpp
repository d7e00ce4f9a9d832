// olto-test: desktop
#include "platform/MouseButtonMonitor.h"
#include "support/XTestPointer.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

using namespace olto;

namespace {
// Another window on the screen that notes the presses it receives.
class PressedWindow : public QRasterWindow {
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::gray); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};
} // namespace

// The global left-click monitor on the real X server: it hears synthetic clicks on any window,
// takes nothing from the window, ignores other buttons and is gone once deleted.
class TestMouseButtonMonitorDesktop : public QObject {
    Q_OBJECT

    test::XTestPointer m_pointer;

private slots:
    void initTestCase() { QVERIFY2(m_pointer.open(), "needs the X display of the desktop session"); }
    void cleanupTestCase() { m_pointer.close(); }

    void hearsLeftClicksWithoutTakingThem()
    {
        PressedWindow window;
        window.setGeometry(QRect(100, 100, 300, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int leftClicks = 0;
        std::unique_ptr<MouseButtonMonitor> monitor =
            MouseButtonMonitor::installLeftMouseDownMonitor([&leftClicks] { ++leftClicks; });
        QVERIFY(monitor);
        QVERIFY(monitor->isRunning());

        m_pointer.click(QPoint(200, 150));
        QTRY_COMPARE(leftClicks, 1);
        QTRY_COMPARE(window.presses, 1); // the window still got its click
        m_pointer.click(QPoint(200, 150), 3);
        QTRY_COMPARE(window.presses, 2);
        m_pointer.click(QPoint(700, 500)); // on no window of ours
        QTRY_COMPARE(leftClicks, 2);

        monitor.reset();
        m_pointer.click(QPoint(200, 150));
        QTRY_COMPARE(window.presses, 3);
        QTest::qWait(100);
        QCOMPARE(leftClicks, 2);
    }
};

QTEST_MAIN(TestMouseButtonMonitorDesktop)
#include "tst_mousebuttonmonitordesktop.moc"
