#include "companion/OltoOptionHoldMonitor.h"
#include "core/Scheduler.h"
#include "support/FakeModifierMonitor.h"

#include <QTest>

#include <X11/keysym.h>

using namespace olto;
using test::FakeModifierMonitorFactory;

namespace {
// One step of a script: "+alt" style modifier sets ("alt,shift", "" for none), "key", or "wait 0.15".
void runStep(const QString &step, FakeModifierMonitorFactory &keyboard, ManualScheduler &clock)
{
    if (step.startsWith(QLatin1String("wait "))) {
        clock.advance(step.mid(5).toDouble());
        return;
    }
    if (step == QLatin1String("key")) {
        keyboard.pressKey(XK_a);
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
        QTest::newRow("held 0.2 s, released") << QStringList{"alt", "wait 0.2", "", "wait 1"} << 1 << 1;
        QTest::newRow("tapped 0.15 s") << QStringList{"alt", "wait 0.15", "", "wait 1"} << 0 << 0;
        QTest::newRow("with shift from the start") << QStringList{"alt,shift", "wait 1", "", "wait 1"} << 0 << 0;
        QTest::newRow("ctrl joins before 0.2 s") << QStringList{"alt", "wait 0.1", "alt,ctrl", "alt", "wait 1"} << 0 << 0;
        QTest::newRow("super joins") << QStringList{"alt", "alt,super", "wait 1"} << 0 << 0;
        QTest::newRow("altgr joins") << QStringList{"alt", "alt,altgr", "wait 1"} << 0 << 0;
        QTest::newRow("hyper joins") << QStringList{"alt", "alt,hyper", "wait 1"} << 0 << 0;
        QTest::newRow("spoiled press, then alt alone again")
            << QStringList{"alt,shift", "wait 1", "", "alt", "wait 0.2", ""} << 1 << 1;
        QTest::newRow("a key before 0.2 s") << QStringList{"alt", "wait 0.1", "key", "wait 1", ""} << 0 << 0;
        QTest::newRow("caps lock on") << QStringList{"caps", "caps,alt", "wait 0.2", "caps"} << 1 << 1;
        QTest::newRow("num lock on") << QStringList{"num", "num,alt", "wait 0.2", "num"} << 1 << 1;
        QTest::newRow("after the hold keys and modifiers do not end it")
            << QStringList{"alt", "wait 0.2", "key", "alt,shift", "alt,ctrl", "wait 1"} << 1 << 0;
        QTest::newRow("after the hold only the release ends it")
            << QStringList{"alt", "wait 0.2", "key", "alt,shift", "shift"} << 1 << 1;
        QTest::newRow("a key while alt is up changes nothing") << QStringList{"key", "alt", "wait 0.2", ""} << 1 << 1;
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
        for (const QString &step : steps)
            runStep(step, keyboard, time.clock);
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
        keyboard.setModifiers({});
        QVERIFY(!monitor.optionIsDown() && !monitor.pressInvalidated() && !monitor.holdActivated());
        QCOMPARE(time.clock.pendingCount(), 0);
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
