#include "FakeTranscription.h"

#include "app/OltoDebugLog.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "support/FakeMicrophoneCapture.h"
#include "voice/DictationTranscriptLogger.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/WispDictationManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;
using namespace olto::test;
using Transition = WispPushToTalkShortcut::ShortcutTransition;

namespace {
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}
} // namespace

class TestDictationTranscriptLogger : public QObject {
    Q_OBJECT

    struct Rig {
        QTemporaryDir dir;
        std::unique_ptr<OltoDebugLog> debugLog;
        std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
        FakeMicrophoneCapture *capture = nullptr;
        GlobalPushToTalkShortcutMonitor monitor; // never started: the test sends the transitions
        std::unique_ptr<WispDictationManager> manager;
        std::unique_ptr<DictationTranscriptLogger> logger;

        Rig()
        {
            debugLog = std::make_unique<OltoDebugLog>(dir.path());
            auto fake = std::make_unique<FakeMicrophoneCapture>();
            capture = fake.get();
            WispDictationEnvironment environment;
            environment.provider = provider;
            environment.capture = std::move(fake);
            manager = std::make_unique<WispDictationManager>(std::move(environment));
            logger = std::make_unique<DictationTranscriptLogger>(&monitor, manager.get(), debugLog.get());
        }
        QString logText()
        {
            debugLog->waitForIdle();
            QFile file(debugLog->filePath());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }
    };

private slots:
    void holdLogsFinalTranscript()
    {
        ScopedManualScheduler clock;
        ConsoleCapture console;
        Rig rig;
        emit rig.monitor.shortcutTransitionPublisher(Transition::pressed);
        settle();
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        rig.provider->lastSession()->reportUpdate(QStringLiteral("open the"));
        settle();
        emit rig.monitor.shortcutTransitionPublisher(Transition::released);
        QVERIFY(rig.manager->isFinalizingTranscript());
        rig.provider->lastSession()->reportFinal(QStringLiteral("open the\nterminal"));
        settle();
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.logger->transcriptCount(), 1);
        QVERIFY(console.contains(QStringLiteral("🗣️ Heard: open the\nterminal")));
        QVERIFY(rig.logText().contains(QStringLiteral("[input] heard transcript=\"open the terminal\"")));
    }

    void silentHoldLogsNothing()
    {
        ScopedManualScheduler clock;
        ConsoleCapture console;
        Rig rig;
        emit rig.monitor.shortcutTransitionPublisher(Transition::pressed);
        settle();
        emit rig.monitor.shortcutTransitionPublisher(Transition::released);
        clock.clock.advance(2.8);
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.logger->transcriptCount(), 0);
        QVERIFY(!rig.logText().contains(QStringLiteral("heard")));
    }

    void releaseDuringSessionStartAbandonsIt()
    {
        ScopedManualScheduler clock;
        ConsoleCapture console;
        Rig rig;
        rig.provider->isOpeningHeld = true;
        emit rig.monitor.shortcutTransitionPublisher(Transition::pressed);
        settle();
        emit rig.monitor.shortcutTransitionPublisher(Transition::released);
        rig.provider->completeOpen();
        settle();
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.provider->lastSession()->cancelCount, 1);
        QVERIFY(console.contains(
            QStringLiteral("🎙️ WispDictationManager: start cancelled (shortcut released during session start)")));
    }

    void failureIsLogged()
    {
        ScopedManualScheduler clock;
        ConsoleCapture console;
        Rig rig;
        rig.provider->openFailure = QStringLiteral("couldn't reach the speech service.");
        emit rig.monitor.shortcutTransitionPublisher(Transition::pressed);
        settle();
        emit rig.monitor.shortcutTransitionPublisher(Transition::released);
        QVERIFY(console.contains(QStringLiteral("❌ Voice input: couldn't reach the speech service.")));
        QVERIFY(rig.logText().contains(QStringLiteral("[error] voice input: couldn't reach the speech service.")));
    }
};

QTEST_GUILESS_MAIN(TestDictationTranscriptLogger)
#include "tst_dictationtranscriptlogger.moc"
