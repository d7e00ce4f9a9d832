// olto-test: desktop
#include "core/ConsoleLine.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;
using Transition = WispPushToTalkShortcut::ShortcutTransition;

// The real monitor on the X server, driven by XTest key presses from another connection, as
// another application's keyboard input would be.
class TestPushToTalkDesktop : public QObject {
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

    void ctrlAltPressesAndReleases()
    {
        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy pushToTalk(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher);
        QSignalSpy dictation(&monitor, &GlobalPushToTalkShortcutMonitor::dictationShortcutTransitionPublisher);
        monitor.start();
        QVERIFY(monitor.isRunning());

        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Alt_L, true);
        QTRY_COMPARE(pushToTalk.count(), 1);
        QCOMPARE(pushToTalk.at(0).at(0).value<Transition>(), Transition::pressed);
        QVERIFY(monitor.isShortcutCurrentlyPressed());

        // Typing while the chord is held changes nothing.
        m_keyboard.key(XK_a, true);
        m_keyboard.key(XK_a, false);
        m_keyboard.key(XK_Alt_L, false);
        QTRY_COMPARE(pushToTalk.count(), 2);
        QCOMPARE(pushToTalk.at(1).at(0).value<Transition>(), Transition::released);
        m_keyboard.key(XK_Control_L, false);
        QTest::qWait(100); // let any stray event arrive before the count is checked
        QCOMPARE(pushToTalk.count(), 2);
        QCOMPARE(dictation.count(), 0);
    }

    void ctrlShiftIsDictation()
    {
        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy dictation(&monitor, &GlobalPushToTalkShortcutMonitor::dictationShortcutTransitionPublisher);
        monitor.start();
        m_keyboard.key(XK_Shift_R, true);
        m_keyboard.key(XK_Control_R, true);
        QTRY_COMPARE(dictation.count(), 1);
        m_keyboard.key(XK_Shift_R, false);
        QTRY_COMPARE(dictation.count(), 2);
        QCOMPARE(dictation.at(1).at(0).value<Transition>(), Transition::released);
        m_keyboard.key(XK_Control_R, false);
    }

    void seesTheChordWhileAnotherClientGrabsTheKeyboard()
    {
        Display *grabber = XOpenDisplay(nullptr);
        QVERIFY(grabber);
        const Window window = XCreateSimpleWindow(grabber, DefaultRootWindow(grabber), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(grabber, window);
        XSync(grabber, False);
        const int grab = XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(grabber, False);

        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy pushToTalk(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher);
        monitor.start();
        m_keyboard.key(XK_Alt_L, true);
        m_keyboard.key(XK_Control_L, true);
        const bool sawPress = QTest::qWaitFor([&] { return pushToTalk.count() == 1; }, test::realTimeBound(3000));
        m_keyboard.key(XK_Control_L, false);
        m_keyboard.key(XK_Alt_L, false);
        XUngrabKeyboard(grabber, CurrentTime);
        XCloseDisplay(grabber);
        QCOMPARE(grab, GrabSuccess);
        QVERIFY(sawPress);
    }

    void stopAndStartAgainListensAgain()
    {
        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy pushToTalk(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher);
        ConsoleCapture console;
        monitor.start();
        monitor.stop();
        monitor.start();
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Alt_R, true);
        QTRY_COMPARE(pushToTalk.count(), 1);
        m_keyboard.key(XK_Alt_R, false);
        m_keyboard.key(XK_Control_L, false);
        QTRY_COMPARE(pushToTalk.count(), 2);

        // Each start made a fresh listener, and only the second one heard the chord, once.
        const QStringList lines = console.lines();
        auto count = [&lines](const QString &prefix) {
            return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
        };
        QCOMPARE(count(QStringLiteral("🎹 Attempting to create CGEvent tap...")), 2);
        QCOMPARE(count(QStringLiteral("🎹 CGEvent tap created successfully")), 2);
        QCOMPARE(count(QStringLiteral("⚠️ Global push-to-talk:")), 0);
        QCOMPARE(count(QStringLiteral("🎹 Shortcut: PRESSED (")), 1);
        QCOMPARE(count(QStringLiteral("🎹 Shortcut: RELEASED (")), 1);
        QVERIFY(count(QStringLiteral("🎹 flagsChanged — flags: ")) >= 2);
    }
};

QTEST_GUILESS_MAIN(TestPushToTalkDesktop)
#include "tst_pushtotalkdesktop.moc"
