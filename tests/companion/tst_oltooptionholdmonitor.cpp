#include "companion/OltoOptionHoldMonitor.h"
#include "core/Scheduler.h"
#include "support/FakeModifierMonitor.h"

#include <QTest>

#include <X11/keysym.h>

using namespace olto;
using test::FakeModifierMonitorFactory;

namespace {
// One step of a script: modifier sets ("alt,shift", "" for none), "key", "button", "move" (the
// pointer goes 20 to the right), "nudge" (3 to the right), or "wait 0.15".
void runStep(const QString &step, FakeModifierMonitorFactory &keyboard, ManualScheduler &clock, QPoint &pointer)
{
    if (step.startsWith(QLatin1String("wait "))) {
        clock.advance(step.mid(5).toDouble());
        return;
    }
    if (step == QLatin1String("key")) {
        keyboard.pressKey(XK_a);
        return;
    }
    if (step == QLatin1String("button")) {
        keyboard.pressButton();
        return;
    }
    if (step == QLatin1String("move") || step == QLatin1String("nudge")) {
        pointer += QPoint(step == QLatin1String("move") ? 20 : 3, 0);
        keyboard.movePointer(pointer);
        return;
    }
    static const QHash<QString, ModifierKey> names = {
        {"shift", ModifierKey::Shift}, {"ctrl", ModifierKey::Control}, {"alt", ModifierKey::Alt},
        {"super", ModifierKey::Super}, {"altgr", ModifierKey::AltGr},  {"hyper", ModifierKey::Hyper},
        {"caps", ModifierKey::CapsLock}, {"num", ModifierKey::NumLock},
    };
    ModifierFlags flags;
    for (const QString &name : step.split(QLatin1Char(','), Qt::SkipEmptyParts))
        flags |= names.value(name);
    keyboard.setModifiers(flags);
}
} // namespace

class TestOltoOptionHoldMonitor : public QObject {
    Q_OBJECT
private slots:
    void holds_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("begins");
        QTest::addColumn<int>("ends");
        QTest::newRow("held 0.2 s, drawn, released") << QStringList{"alt", "wait 0.2", "move", "", "wait 1"} << 1 << 1;
        QTest::newRow("held without drawing") << QStringList{"alt", "wait 1", "nudge", "", "wait 1"} << 0 << 0;
        QTest::newRow("moved before 0.2 s only") << QStringList{"alt", "move", "wait 0.2", "", "wait 1"} << 0 << 0;
        QTest::newRow("moving on after 0.2 s") << QStringList{"alt", "move", "wait 0.2", "move", ""} << 1 << 1;
        QTest::newRow("tapped 0.15 s") << QStringList{"alt", "wait 0.15", "move", "", "wait 1"} << 0 << 0;
        QTest::newRow("with shift from the start") << QStringList{"alt,shift", "wait 1", "move", "", "wait 1"} << 0 << 0;
        QTest::newRow("ctrl joins before 0.2 s") << QStringList{"alt", "wait 0.1", "alt,ctrl", "alt", "wait 1", "move"} << 0 << 0;
        QTest::newRow("super joins") << QStringList{"alt", "alt,super", "wait 1", "move"} << 0 << 0;
        QTest::newRow("altgr joins") << QStringList{"alt", "alt,altgr", "wait 1", "move"} << 0 << 0;
        QTest::newRow("hyper joins") << QStringList{"alt", "alt,hyper", "wait 1", "move"} << 0 << 0;
        QTest::newRow("spoiled press, then alt alone again")
            << QStringList{"alt,shift", "wait 1", "", "alt", "wait 0.2", "move", ""} << 1 << 1;
        QTest::newRow("a key before 0.2 s") << QStringList{"alt", "wait 0.1", "key", "wait 1", "move", ""} << 0 << 0;
        // Alt held a while, then Tab or F4: the desktop's shortcut, not a lasso.
        QTest::newRow("a key after 0.5 s, before drawing") << QStringList{"alt", "wait 0.5", "key", "move", ""} << 0 << 0;
        QTest::newRow("a modifier after 0.5 s, before drawing")
            << QStringList{"alt", "wait 0.5", "alt,shift", "alt", "move", ""} << 0 << 0;
        // Alt+drag moves a window: the button comes before the moves.
        QTest::newRow("a button before drawing") << QStringList{"alt", "wait 0.5", "button", "move", ""} << 0 << 0;
        QTest::newRow("a button before 0.2 s") << QStringList{"alt", "button", "wait 0.2", "move", ""} << 0 << 0;
        QTest::newRow("small moves add up") << QStringList{"alt", "wait 0.2", "nudge", "nudge", ""} << 1 << 1;
        QTest::newRow("caps lock on") << QStringList{"caps", "caps,alt", "wait 0.2", "move", "caps"} << 1 << 1;
        QTest::newRow("num lock on") << QStringList{"num", "num,alt", "wait 0.2", "move", "num"} << 1 << 1;
        QTest::newRow("after the hold keys, buttons and modifiers do not end it")
            << QStringList{"alt", "wait 0.2", "move", "key", "button", "alt,shift", "alt,ctrl", "wait 1"} << 1 << 0;
        QTest::newRow("after the hold only the release ends it")
            << QStringList{"alt", "wait 0.2", "move", "key", "alt,shift", "shift"} << 1 << 1;
        QTest::newRow("a key while alt is up changes nothing")
            << QStringList{"key", "button", "move", "alt", "wait 0.2", "move", ""} << 1 << 1;
    }
    void holds()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, begins);
        QFETCH(int, ends);
        ScopedManualScheduler time;
        FakeModifierMonitorFactory keyboard;
        OltoOptionHoldMonitor monitor;
        int beginCount = 0, endCount = 0;
        monitor.onHoldBegin = [&] { ++beginCount; };
        monitor.onHoldEnd = [&] { ++endCount; };
        QVERIFY(monitor.install(ModifierMonitor::create()));
        QVERIFY(monitor.eventMonitor()->reportsKeyPresses());
        QPoint pointer(500, 500);
        keyboard.movePointer(pointer);
        for (const QString &step : steps)
            runStep(step, keyboard, time.clock, pointer);
        QCOMPARE(beginCount, begins);
        QCOMPARE(endCount, ends);
    }

    void releaseClearsThePress()
    {
        ScopedManualScheduler time;
        FakeModifierMonitorFactory keyboard;
        OltoOptionHoldMonitor monitor;
        monitor.install(ModifierMonitor::create());
        keyboard.setModifiers(ModifierKey::Alt | ModifierKey::Shift);
        QVERIFY(monitor.optionIsDown() && monitor.pressInvalidated());
        QVERIFY(!monitor.eventMonitor()->tracksPointer());
        keyboard.setModifiers({});
        QVERIFY(!monitor.optionIsDown() && !monitor.pressInvalidated() && !monitor.holdActivated());
        QCOMPARE(time.clock.pendingCount(), 0);
    }

    void thePointerIsWatchedOnlyWhileAltIsHeldAlone()
    {
        // Moves wake the process only while they can start a drawing.
        ScopedManualScheduler time;
        FakeModifierMonitorFactory keyboard;
        OltoOptionHoldMonitor monitor;
        monitor.install(ModifierMonitor::create());
        ModifierMonitor *source = monitor.eventMonitor();
        QVERIFY(!source->tracksPointer());
        keyboard.setModifiers(ModifierKey::Alt);
        QVERIFY(source->tracksPointer());
        time.clock.advance(0.2);
        QVERIFY(monitor.isAwaitingDrawing() && !monitor.holdActivated());
        keyboard.pressKey(XK_Tab);
        QVERIFY(!source->tracksPointer() && !monitor.isAwaitingDrawing());
        keyboard.setModifiers({});
        keyboard.setModifiers(ModifierKey::Alt);
        time.clock.advance(0.2);
        keyboard.movePointer(QPoint(40, 40));
        QVERIFY(monitor.holdActivated());
        QVERIFY(!source->tracksPointer()); // the lasso follows the pointer from here
        keyboard.setModifiers({});
        QVERIFY(!source->tracksPointer());
    }

    void replacedSourceRemovesItsListener()
    {
        ScopedManualScheduler time;
        FakeModifierMonitorFactory keyboard;
        OltoOptionHoldMonitor monitor;
        int beginCount = 0;
        monitor.onHoldBegin = [&] { ++beginCount; };
        monitor.install(ModifierMonitor::create());
        monitor.install(ModifierMonitor::create());
        QCOMPARE(keyboard.runningMonitors().size(), 1);
        keyboard.setModifiers(ModifierKey::Alt);
        time.clock.advance(0.2);
        keyboard.movePointer(QPoint(40, 40));
        QCOMPARE(beginCount, 1);

        // A monitor that goes takes its listener with it.
        {
            OltoOptionHoldMonitor other;
            other.install(ModifierMonitor::create());
        }
        QCOMPARE(keyboard.runningMonitors().size(), 1);
    }

    void sourceThatCannotListen()
    {
        FakeModifierMonitorFactory keyboard;
        keyboard.setShouldFailToStart(true);
        OltoOptionHoldMonitor monitor;
        QVERIFY(!monitor.install(ModifierMonitor::create()));
        QVERIFY(!monitor.eventMonitor());
    }
};

QTEST_MAIN(TestOltoOptionHoldMonitor)
#include "tst_oltooptionholdmonitor.moc"
