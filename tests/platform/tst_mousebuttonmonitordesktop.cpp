// olto-test: desktop
#include "platform/MouseButtonMonitor.h"
#include "support/PressedWindow.h"
#include "support/TestEnvironment.h"
#include "support/XTestPointer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace olto;


// The global left-click monitor on the real X server: it hears synthetic clicks meant for other
// applications, takes nothing from any window, leaves out presses on the program's own windows
// and other buttons, reads buttons through the server's mapping and is gone once deleted.
class TestMouseButtonMonitorDesktop : public QObject {
    Q_OBJECT

    test::XTestPointer m_pointer;

private slots:
    void initTestCase() { QVERIFY2(m_pointer.open(), "needs the X display of the desktop session"); }
    void cleanupTestCase() { m_pointer.close(); }

    void reportsMappedButtonsAndOwnWindows()
    {
        test::PressedWindow window;
        window.setGeometry(QRect(100, 100, 300, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::realTimeBound(5000)));
        std::unique_ptr<MouseButtonMonitor> monitor = MouseButtonMonitor::create();
        QVERIFY(monitor->start());
        QStringList presses;
        connect(monitor.get(), &MouseButtonMonitor::buttonPressed, this,
                [&presses](int button, QPoint at, bool isOnOwnWindow) {
                    presses << QStringLiteral("%1 at %2,%3%4")
                                   .arg(button)
                                   .arg(at.x())
                                   .arg(at.y())
                                   .arg(isOnOwnWindow ? QStringLiteral(" (ours)") : QString());
                });
        // Raw presses carry no position: the monitor reads where the pointer is as it hears them,
        // so each click is heard before the pointer moves on, as a person's clicks are.
        auto clickAndWait = [&](QPoint at, int button) {
            const qsizetype heard = presses.size();
            m_pointer.click(at, button);
            return QTest::qWaitFor([&] { return presses.size() > heard; }, test::realTimeBound(5000));
        };
        QVERIFY(clickAndWait(QPoint(200, 150), 1));
        QVERIFY(clickAndWait(QPoint(700, 500), 3));
        // Left-handed: the physical right button is the left one, for the monitor as for windows.
        QVERIFY(m_pointer.setLeftHanded(true));
        QVERIFY(clickAndWait(QPoint(710, 500), 1));
        QVERIFY(clickAndWait(QPoint(720, 500), 3));
        QVERIFY(m_pointer.setLeftHanded(false));
        QVERIFY(clickAndWait(QPoint(730, 500), 1));
        QCOMPARE(presses, (QStringList{"1 at 200,150 (ours)", "3 at 700,500", "3 at 710,500", "1 at 720,500",
                                       "1 at 730,500"}));
        QCOMPARE(window.presses, 1);
    }

    void leftClickMonitorHearsOnlyClicksMeantForOthers()
    {
        test::PressedWindow window;
        window.setGeometry(QRect(100, 100, 300, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::realTimeBound(5000)));
        int leftClicks = 0;
        std::unique_ptr<MouseButtonMonitor> monitor =
            MouseButtonMonitor::installLeftMouseDownMonitor([&leftClicks] { ++leftClicks; });
        QVERIFY(monitor);
        QVERIFY(monitor->isRunning());

        m_pointer.click(QPoint(200, 150)); // on our own window: the window gets it, the monitor does not
        QTRY_COMPARE(window.presses, 1);
        m_pointer.click(QPoint(700, 500), 3);
        m_pointer.click(QPoint(700, 500)); // on no window of ours
        QTRY_COMPARE(leftClicks, 1);

        monitor.reset();
        m_pointer.click(QPoint(700, 500));
        m_pointer.click(QPoint(200, 150));
        QTRY_COMPARE(window.presses, 2);
        QTest::qWait(100);
        QCOMPARE(leftClicks, 1);
    }
};

QTEST_MAIN(TestMouseButtonMonitorDesktop)
#include "tst_mousebuttonmonitordesktop.moc"
