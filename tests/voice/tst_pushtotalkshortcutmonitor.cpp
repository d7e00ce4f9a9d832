#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "support/FakeModifierMonitor.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using olto::test::FakeModifierMonitorFactory;
using Transition = WispPushToTalkShortcut::ShortcutTransition;

namespace {

constexpr ModifierFlags none{};
constexpr ModifierFlags ctrl = ModifierKey::Control;
constexpr ModifierFlags alt = ModifierKey::Alt;
constexpr ModifierFlags shift = ModifierKey::Shift;
constexpr ModifierFlags super = ModifierKey::Super;
constexpr ModifierFlags caps = ModifierKey::CapsLock;
constexpr ModifierFlags numLock = ModifierKey::NumLock;
constexpr ModifierFlags altGr = ModifierKey::AltGr;

// Both subjects' transitions in the order they were sent: "ptt:pressed", "dictation:released"…
class TransitionLog {
public:
    explicit TransitionLog(GlobalPushToTalkShortcutMonitor &monitor)
    {
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, &m_context,
                         [this](Transition t) { entries << QStringLiteral("ptt:") + name(t); });
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::dictationShortcutTransitionPublisher, &m_context,
                         [this](Transition t) { entries << QStringLiteral("dictation:") + name(t); });
    }
    QStringList entries;

private:
    static QString name(Transition t)
    {
        return t == Transition::pressed ? QStringLiteral("pressed")
                                        : t == Transition::released ? QStringLiteral("released") : QStringLiteral("none");
    }
    QObject m_context;
};

} // namespace

class TestPushToTalkShortcutMonitor : public QObject {
    Q_OBJECT
private slots:
    // A chord held while the program was busy: the desktop's clock says how long it was held, the
    // program's how much of that it saw. Seen late and less than it missed, it is reported, just
    // before its release; a hold seen in time, or mostly seen, is not. The clock wraps around.
    void holdMissedWhileBusy_data()
    {
        QTest::addColumn<ModifierFlags>("chord");
        QTest::addColumn<quint32>("pressedAt");
        QTest::addColumn<quint32>("heldMs");
        QTest::addColumn<double>("seenSeconds");
        QTest::addColumn<QStringList>("expected");
        const ModifierFlags ptt = ctrl | alt, dictation = ctrl | shift;
        QTest::newRow("seen as held") << ptt << 5000u << 2000u << 2.0 << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("press and release seen together after a freeze")
            << ptt << 5000u << 2000u << 0.0 << QStringList{"ptt:pressed", "missed ptt 2.0 2.0", "ptt:released"};
        QTest::newRow("dictation chord, seen together")
            << dictation << 5000u << 3000u << 0.1
            << QStringList{"dictation:pressed", "missed dictation 3.0 2.9", "dictation:released"};
        QTest::newRow("mostly seen") << ptt << 5000u << 3000u << 2.0 << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("a short tap seen together") << ptt << 5000u << 300u << 0.0
                                                   << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("across the clock's wrap")
            << ptt << 0xffffff00u << 2000u << 0.0 << QStringList{"ptt:pressed", "missed ptt 2.0 2.0", "ptt:released"};
    }
    void holdMissedWhileBusy()
    {
        QFETCH(ModifierFlags, chord);
        QFETCH(quint32, pressedAt);
        QFETCH(quint32, heldMs);
        QFETCH(double, seenSeconds);
        QFETCH(QStringList, expected);
        ManualScheduler clock;
        Scheduler::setShared(&clock);
        FakeModifierMonitorFactory factory;
        GlobalPushToTalkShortcutMonitor monitor;
        monitor.start();
        TransitionLog log(monitor);
        QObject context;
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::holdMissedWhileBusy, &context,
                         [&log](bool isDictationChord, double held, double missed) {
                             log.entries << QStringLiteral("missed %1 %2 %3")
                                                .arg(isDictationChord ? QStringLiteral("dictation") : QStringLiteral("ptt"))
                                                .arg(held, 0, 'f', 1)
                                                .arg(missed, 0, 'f', 1);
                         });
        factory.setModifiers(chord, pressedAt);
        clock.advance(seenSeconds);
        factory.setModifiers(none, pressedAt + heldMs);
        Scheduler::setShared(nullptr);
        QCOMPARE(log.entries, expected);
    }

    void chordRule_data()
    {
        QTest::addColumn<QList<ModifierFlags>>("states");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("ctrl then alt, release ctrl")
            << QList<ModifierFlags>{ctrl, ctrl | alt, alt, none} << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("alt then ctrl, release alt")
            << QList<ModifierFlags>{alt, ctrl | alt, ctrl, none} << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("caps lock and num lock do not matter")
            << QList<ModifierFlags>{caps | numLock, caps | numLock | ctrl, caps | numLock | ctrl | alt, caps | numLock}
            << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("a lock switching while held changes nothing")
            << QList<ModifierFlags>{ctrl | alt, ctrl | alt | caps, ctrl | alt} << QStringList{"ptt:pressed"};
        QTest::newRow("shift added while held releases")
            << QList<ModifierFlags>{ctrl | alt, ctrl | alt | shift} << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("super added while held releases")
            << QList<ModifierFlags>{ctrl | alt, ctrl | alt | super} << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("altgr added while held releases")
            << QList<ModifierFlags>{ctrl | alt, ctrl | alt | altGr} << QStringList{"ptt:pressed", "ptt:released"};
        QTest::newRow("extra modifier first, never a chord")
            << QList<ModifierFlags>{super, super | ctrl, super | ctrl | alt, ctrl | alt | shift} << QStringList{};
        QTest::newRow("extra modifier let go makes the chord")
            << QList<ModifierFlags>{ctrl | alt | super, ctrl | alt} << QStringList{"ptt:pressed"};
        QTest::newRow("dictation pressed and released")
            << QList<ModifierFlags>{shift, shift | ctrl, ctrl, none} << QStringList{"dictation:pressed", "dictation:released"};
        QTest::newRow("dictation broken by alt")
            << QList<ModifierFlags>{ctrl | shift, ctrl | shift | alt, ctrl | alt}
            << QStringList{"dictation:pressed", "dictation:released", "ptt:pressed"};
        QTest::newRow("ctrl+shift to ctrl+alt in one change")
            << QList<ModifierFlags>{ctrl | shift, ctrl | alt}
            << QStringList{"dictation:pressed", "ptt:pressed", "dictation:released"};
        QTest::newRow("ctrl+alt to ctrl+shift in one change")
            << QList<ModifierFlags>{ctrl | alt, ctrl | shift} << QStringList{"ptt:pressed", "ptt:released", "dictation:pressed"};
        QTest::newRow("single modifiers never press")
            << QList<ModifierFlags>{ctrl, none, alt, none, shift, none} << QStringList{};
    }

    void chordRule()
    {
        QFETCH(QList<ModifierFlags>, states);
        QFETCH(QStringList, expected);
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        TransitionLog log(monitor);
        ConsoleCapture console;
        monitor.start();
        for (ModifierFlags state : states)
            keyboard.setModifiers(state);
        QCOMPARE(log.entries, expected);
        QCOMPARE(monitor.isShortcutCurrentlyPressed(), (states.last() & GlobalPushToTalkShortcutMonitor::chordMask())
                                                           == GlobalPushToTalkShortcutMonitor::pushToTalkChord());
    }

    void consoleLinesOfAPressAndRelease()
    {
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        ConsoleCapture console;
        monitor.start();
        keyboard.setModifiers(ctrl | alt);
        keyboard.setModifiers(ctrl | shift);
        QCOMPARE(console.lines(), (QStringList{
                                      "🎹 Attempting to create CGEvent tap...",
                                      "🎹 CGEvent tap created successfully",
                                      "🎹 flagsChanged — flags: [control, alt], wasPressed: false",
                                      "🎹 Shortcut: PRESSED (CGEvent tap)",
                                      "🎹 flagsChanged — flags: [shift, control], wasPressed: true",
                                      "🎹 Shortcut: RELEASED (CGEvent tap)",
                                      "🎹 Dictation shortcut: PRESSED (CGEvent tap)",
                                  }));
    }

    void pressedPropertyNotifiesBeforeTheTransition()
    {
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        ConsoleCapture console;
        QStringList order;
        QObject context; // destroyed first: the monitor also notifies when it is torn down
        connect(&monitor, &GlobalPushToTalkShortcutMonitor::isShortcutCurrentlyPressedChanged, &context,
                [&] { order << QStringLiteral("property=%1").arg(monitor.isShortcutCurrentlyPressed()); });
        connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, &context,
                [&](Transition) { order << QStringLiteral("transition"); });
        monitor.start();
        keyboard.setModifiers(ctrl | alt);
        keyboard.setModifiers(ctrl);
        QCOMPARE(order, (QStringList{"property=1", "transition", "property=0", "transition"}));
    }

    void startTwiceMakesOneSource()
    {
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        TransitionLog log(monitor);
        ConsoleCapture console;
        monitor.start();
        monitor.start();
        QCOMPARE(keyboard.createdCount(), 1);
        QCOMPARE(console.lines().count(QStringLiteral("🎹 Attempting to create CGEvent tap...")), 1);
        keyboard.setModifiers(ctrl | alt);
        QCOMPARE(log.entries, QStringList{"ptt:pressed"}); // one source, one transition
    }

    void stopWhileHeldSendsNothing()
    {
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        TransitionLog log(monitor);
        ConsoleCapture console;
        monitor.start();
        keyboard.setModifiers(ctrl | shift);
        keyboard.setModifiers(ctrl | alt);
        QSignalSpy propertySpy(&monitor, &GlobalPushToTalkShortcutMonitor::isShortcutCurrentlyPressedChanged);
        console.clear();
        monitor.stop();
        QVERIFY(!monitor.isShortcutCurrentlyPressed());
        QVERIFY(!monitor.isDictationShortcutCurrentlyPressed());
        QVERIFY(!monitor.isRunning());
        QCOMPARE(propertySpy.count(), 1);
        QCOMPARE(log.entries, (QStringList{"dictation:pressed", "ptt:pressed", "dictation:released"}));
        QVERIFY(keyboard.runningMonitors().isEmpty());
        QVERIFY(console.lines().isEmpty());

        // After a new start the next change that is not a chord publishes nothing.
        log.entries.clear();
        monitor.start();
        keyboard.setModifiers(ctrl);
        QVERIFY(log.entries.isEmpty());
    }

    void stopWithoutStartOnlyClears()
    {
        GlobalPushToTalkShortcutMonitor monitor;
        QSignalSpy propertySpy(&monitor, &GlobalPushToTalkShortcutMonitor::isShortcutCurrentlyPressedChanged);
        ConsoleCapture console;
        monitor.stop();
        monitor.stop();
        QCOMPARE(propertySpy.count(), 2);
        QVERIFY(console.lines().isEmpty());
    }

    void stopFromInsideATransitionIsSafe()
    {
        FakeModifierMonitorFactory keyboard;
        GlobalPushToTalkShortcutMonitor monitor;
        ConsoleCapture console;
        connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, &monitor,
                [&](Transition) { monitor.stop(); });
        monitor.start();
        keyboard.setModifiers(ctrl | alt);
        QVERIFY(!monitor.isRunning());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(keyboard.runningMonitors().size(), 0);
    }

    void failedStartWarnsAndRetries()
    {
        FakeModifierMonitorFactory keyboard;
        keyboard.setShouldFailToStart(true);
        GlobalPushToTalkShortcutMonitor monitor;
        ConsoleCapture console;
        const QStringList failure{"🎹 Attempting to create CGEvent tap...",
                                  "⚠️ Global push-to-talk: couldn't create CGEvent tap — accessibility permission missing?"};
        monitor.start();
        QCOMPARE(console.lines(), failure);
        QVERIFY(!monitor.isRunning());
        monitor.start();
        QCOMPARE(console.lines(), failure + failure);
        QCOMPARE(keyboard.createdCount(), 2);

        keyboard.setShouldFailToStart(false);
        monitor.start();
        QVERIFY(monitor.isRunning());
    }

    void withoutX11StartFails()
    {
        // The real backend, on a session without an X11 display (such as pure Wayland).
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        GlobalPushToTalkShortcutMonitor monitor;
        ConsoleCapture console;
        monitor.start();
        if (!savedDisplay.isEmpty())
            qputenv("DISPLAY", savedDisplay);
        QCOMPARE(console.lines(),
                 (QStringList{"🎹 Attempting to create CGEvent tap...",
                              "⚠️ Global push-to-talk: couldn't create CGEvent tap — accessibility permission missing?"}));
        QVERIFY(!monitor.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestPushToTalkShortcutMonitor)
#include "tst_pushtotalkshortcutmonitor.moc"
