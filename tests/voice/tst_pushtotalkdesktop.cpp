// olto-test: desktop
#include "core/ConsoleLine.h"
#include "platform/SyntheticInput.h"
#include "platform/linux/X11Display.h"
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

    // Keys Olto sends itself (a paste's Ctrl+Shift+V, a terminal's Shift+Insert, typed text, an
    // agent's key held between its press and its release) reach the server like the user's, and
    // our listeners hear them: they are never a chord or a key press of the user's. A chord the
    // user holds right after is still seen, once.
    void ownKeysAreNeverAChord_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Ctrl+Shift+V") << "Ctrl+Shift+V";
        QTest::newRow("Ctrl+Alt+T") << "Ctrl+Alt+T";
        QTest::newRow("Shift+Insert") << "Shift+Insert";
        QTest::newRow("typed text") << "typed";
        QTest::newRow("Ctrl+Shift+V held, then let go") << "held";
    }
    void ownKeysAreNeverAChord()
    {
        QFETCH(QString, keys);
        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy pushToTalk(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher);
        QSignalSpy dictation(&monitor, &GlobalPushToTalkShortcutMonitor::dictationShortcutTransitionPublisher);
        monitor.start();
        std::unique_ptr<ModifierMonitor> keyListener = ModifierMonitor::create();
        keyListener->setReportsKeyPresses(true);
        QVERIFY(keyListener->start());
        QSignalSpy keyPresses(keyListener.get(), &ModifierMonitor::keyPressed);

        SyntheticInput &input = SyntheticInput::shared();
        const ModifierFlags controlShift = ModifierFlags(ModifierKey::Control) | ModifierKey::Shift;
        if (keys == QLatin1String("Ctrl+Shift+V")) {
            QVERIFY(input.sendKeyCombination(controlShift, Qt::Key_V));
        } else if (keys == QLatin1String("Ctrl+Alt+T")) {
            QVERIFY(input.sendKeyCombination(ModifierFlags(ModifierKey::Control) | ModifierKey::Alt, Qt::Key_T));
        } else if (keys == QLatin1String("Shift+Insert")) {
            QVERIFY(input.sendKeyCombination(ModifierKey::Shift, Qt::Key_Insert));
        } else if (keys == QLatin1String("typed")) {
            QVERIFY(input.typeText(QStringLiteral("Hello World!")));
        } else {
            const int v = XKeysymToKeycode(X11Display::shared(), XK_v);
            QVERIFY(input.sendKey(v, controlShift, true));
            // Whatever the listeners read while the keys are down is read now.
            QCoreApplication::processEvents();
            QVERIFY(input.sendKey(v, controlShift, false));
        }
        QCoreApplication::processEvents();

        // The user's own chord and key after ours: events arrive in order, so had ours counted,
        // they would be counted first.
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Shift_L, true);
        m_keyboard.key(XK_x, true);
        m_keyboard.key(XK_x, false);
        const bool sawPress = QTest::qWaitFor([&] { return dictation.count() >= 1 && keyPresses.count() >= 1; },
                                              test::realTimeBound(5000));
        // Let go in any case, so a failure here leaves no key held for the next case.
        m_keyboard.key(XK_Shift_L, false);
        m_keyboard.key(XK_Control_L, false);
        QVERIFY(sawPress);
        QTRY_COMPARE(dictation.count(), 2);
        QCOMPARE(keyPresses.count(), 1);
        QCOMPARE(dictation.at(0).at(0).value<Transition>(), Transition::pressed);
        QCOMPARE(dictation.at(1).at(0).value<Transition>(), Transition::released);
        QCOMPARE(pushToTalk.count(), 0);
        QCOMPARE(keyPresses.at(0).at(0).value<quint32>(), quint32(XK_x));
    }
};

QTEST_GUILESS_MAIN(TestPushToTalkDesktop)
#include "tst_pushtotalkdesktop.moc"
