// olto-test: desktop
#include "core/CancelToken.h"
#include "core/Scheduler.h"
#include "platform/AccessibilityReader.h"
#include "support/CoroTest.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "voice/FocusedTextField.h"

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace olto;

namespace {

// Ends the process with a failure when no lookup has finished for a long while: each lookup is
// bounded to well under a second and a half, so a silence this long is a deadlock, and a
// deadlocked GUI thread could not report a failure itself.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              while (!m_isDone) {
                  const int seen = m_progress;
                  if (!m_changed.wait_for(lock, std::chrono::milliseconds(test::realTimeBound(60000)), [&] { return m_isDone || m_progress != seen; })) {
                      std::fprintf(stderr, "FAIL! focused-field lookups stopped after %d: deadlocked\n", seen);
                      std::fflush(stderr);
                      std::_Exit(1);
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_isDone = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void advance()
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_progress;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_progress = 0;
    bool m_isDone = false;
    std::thread m_thread; // last: it starts once the rest is ready
};

} // namespace

// A press reads the focused field on a worker thread while the GUI thread's event loop goes on,
// with the accessibility library set up there; another application sending accessibility events
// all the while must not deadlock the two.
class TestFocusedTextFieldBusyDesktop : public QObject {
    Q_OBJECT
    ManualScheduler m_clock; // the press's own deadline never fires: each lookup has to finish
    test::TargetWindowProcess m_target;

private slots:
    void initTestCase()
    {
        Scheduler::setShared(&m_clock);
        // A GTK window, which publishes its accessibility without being asked to.
        const QString missing = m_target.startGtkSearchField({QStringLiteral("--busy")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(m_target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("select")), QStringLiteral("ok"));
        // Listing the applications sets the accessibility library up on this (the GUI) thread,
        // as the agent's tools do, and shows when the window has reached the registry.
        QVERIFY(QTest::qWaitFor(
            [] {
                for (const AccessibleApplication &app : AccessibilityReader::shared().applications()) {
                    if (app.name.contains(QLatin1String("search_field_window")))
                        return true;
                }
                return false;
            },
            test::realTimeBound(20000)));
    }

    void cleanupTestCase() { Scheduler::setShared(nullptr); }

    void lookupsOnTheWorkerFinishWhileEventsFlow()
    {
        const QString churnsBefore = m_target.ask(QStringLiteral("churns"));
        Watchdog watchdog;
        int found = 0;
        for (int i = 0; i < 200; ++i) {
            const FocusedFieldReading reading =
                test::runSync(readFocusedField(true, 1000, CancelToken()), 600000);
            watchdog.advance();
            if (reading.field == FocusedTextInputInfo{})
                continue; // an answer that took too long under load is no answer, not a wrong one
            QVERIFY(reading.field.isTextInput);
            QCOMPARE(reading.field.placeholderText, std::optional<QString>(QStringLiteral("Search mail")));
            QCOMPARE(reading.selectedText, std::optional<QString>(QStringLiteral("busy")));
            ++found;
        }
        qInfo("%d of 200 lookups found the field", found);
        QVERIFY(found > 0);
        // The window kept changing throughout, so events were flowing.
        QVERIFY(m_target.ask(QStringLiteral("churns")) != churnsBefore);
    }
};

QTEST_MAIN(TestFocusedTextFieldBusyDesktop)
#include "tst_focusedtextfieldbusydesktop.moc"
