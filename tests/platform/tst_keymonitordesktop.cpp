// olto-test: desktop
#include "platform/linux/XkbModifierMonitor.h"
#include "support/XTestKeyboard.h"

#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;

// Key presses beside the modifier changes, from the real X server, as another application's
// keyboard input would arrive.
class TestKeyMonitorDesktop : public QObject {
    Q_OBJECT
private:
    test::XTestKeyboard m_keyboard;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_keyboard.open(), "needs the X display of the desktop session");
    }
    void cleanupTestCase()
    {
        m_keyboard.close();
    }

    void reportsKeysButNotModifiers()
    {
        XkbModifierMonitor monitor;
        monitor.setReportsKeyPresses(true);
        QSignalSpy keys(&monitor, &ModifierMonitor::keyPressed);
        QSignalSpy modifiers(&monitor, &ModifierMonitor::modifiersChanged);
        QVERIFY(monitor.start());

        m_keyboard.key(XK_Alt_L, true);
        QTRY_COMPARE(modifiers.count(), 1);
        m_keyboard.key(XK_a, true);
        m_keyboard.key(XK_a, false);
        QTRY_COMPARE(keys.count(), 1);
        QCOMPARE(keys.at(0).at(0).value<quint32>(), quint32(XK_a));
        m_keyboard.key(XK_Alt_L, false);
        m_keyboard.key(XK_Caps_Lock, true);
        m_keyboard.key(XK_Caps_Lock, false);
        m_keyboard.key(XK_Caps_Lock, true);
        m_keyboard.key(XK_Caps_Lock, false);
        m_keyboard.key(XK_Escape, true);
        m_keyboard.key(XK_Escape, false);
        QTRY_COMPARE(keys.count(), 2);
        QCOMPARE(keys.at(1).at(0).value<quint32>(), quint32(XK_Escape)); // the locks were not keys
    }

    void keysWhileAnotherClientGrabsTheKeyboard()
    {
        XkbModifierMonitor monitor;
        monitor.setReportsKeyPresses(true);
        QSignalSpy keys(&monitor, &ModifierMonitor::keyPressed);
        QVERIFY(monitor.start());
        Display *grabber = XOpenDisplay(nullptr);
        QVERIFY(grabber);
        QCOMPARE(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime),
                 GrabSuccess);
        XSync(grabber, False);
        m_keyboard.key(XK_b, true);
        m_keyboard.key(XK_b, false);
        QTRY_COMPARE(keys.count(), 1);
        XUngrabKeyboard(grabber, CurrentTime);
        XCloseDisplay(grabber);
    }

    void silentUnlessAsked()
    {
        XkbModifierMonitor monitor;
        QSignalSpy keys(&monitor, &ModifierMonitor::keyPressed);
        QSignalSpy modifiers(&monitor, &ModifierMonitor::modifiersChanged);
        QVERIFY(monitor.start());
        m_keyboard.key(XK_c, true);
        m_keyboard.key(XK_c, false);
        m_keyboard.key(XK_Shift_L, true);
        m_keyboard.key(XK_Shift_L, false);
        QTRY_COMPARE(modifiers.count(), 2); // the key went by before the shift
        QCOMPARE(keys.count(), 0);
    }
};

QTEST_MAIN(TestKeyMonitorDesktop)
#include "tst_keymonitordesktop.moc"
