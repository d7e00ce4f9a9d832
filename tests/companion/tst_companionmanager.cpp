#include "CompanionRig.h"

#include "agent/OltoAgentManager.h"
#include "app/OltoCursorColor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "clients/ProductProxy.h"
#include "companion/OltoRegionFocusController.h"
#include "core/FreedMemory.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "knowledge/OltoMemory.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

class TestCompanionManager : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

    static QString startLine(bool a, bool s, bool m, bool c, bool onboarded)
    {
        auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        return QStringLiteral("🔑 Pindle start — accessibility: ") + text(a) + ", screen: " + text(s) + ", mic: "
               + text(m) + ", screenContent: " + text(c) + ", onboarded: " + text(onboarded);
    }

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void makingItStartsNothing()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        QCOMPARE(companion.currentAudioPowerLevel(), 0.0);
        QVERIFY(!companion.lastTranscript());
        QVERIFY(!companion.hasAccessibilityPermission());
        QVERIFY(!companion.hasScreenRecordingPermission());
        QVERIFY(!companion.hasMicrophonePermission());
        QVERIFY(!companion.hasScreenContentPermission());
        QVERIFY(!companion.allPermissionsGranted());
        QVERIFY(!companion.detectedElementScreenLocation());
        QVERIFY(companion.detectedElementScreenLocationValue().isNull());
        QVERIFY(!companion.detectedElementDisplayFrame());
        QVERIFY(!companion.detectedElementBubbleText());
        QVERIFY(companion.screenAnnotations().isEmpty());
        QVERIFY(!companion.currentImprovedText());
        QVERIFY(!companion.isOverlayVisible());
        QVERIFY(!companion.isRequestingScreenContent());
        QVERIFY(!companion.hasCompletedInitialPermissionCheck());
        QVERIFY(companion.conversationHistory().isEmpty());
        QVERIFY(!companion.isStarted());
        QCOMPARE(CompanionManager::maxOpenAgentCards, 4);
        QCOMPARE(CompanionManager::agentTaskContinuationWindow, 300.0);
        // No permission check, no timer, no window, no listening.
        QCOMPARE(rig.probe.checks, 0);
        QCOMPARE(rig.clock.clock.pendingCount(), 0);
        QVERIFY(companion.overlayWindowManager()->overlayScreens().isEmpty());
        QCOMPARE(rig.monitors.createdCount(), 0);
        QVERIFY(!companion.memory());
        QVERIFY(!companion.agentTaskStore());
    }

    void readsDefaults_data()
    {
        QTest::addColumn<QVariant>("storedColor");
        QTest::addColumn<OltoCursorColor>("color");
        QTest::addColumn<QVariant>("storedCursorEnabled");
        QTest::addColumn<bool>("isCursorEnabled");
        QTest::newRow("nothing stored") << QVariant() << OltoCursorColor::blue << QVariant() << true;
        QTest::newRow("purple, off") << QVariant("purple") << OltoCursorColor::blue << QVariant(false) << false;
        QTest::newRow("green, on") << QVariant("green") << OltoCursorColor::green << QVariant(true) << true;
        QTest::newRow("letter case differs") << QVariant("Red") << OltoCursorColor::blue << QVariant(false) << false;
    }
    void readsDefaults()
    {
        QFETCH(QVariant, storedColor);
        QFETCH(OltoCursorColor, color);
        QFETCH(QVariant, storedCursorEnabled);
        QFETCH(bool, isCursorEnabled);
        CompanionRig rig;
        if (storedColor.isValid())
            UserDefaults::standard().setValue("oltoCursorColor", storedColor);
        if (storedCursorEnabled.isValid())
            UserDefaults::standard().setValue("isPindleCursorEnabled", storedCursorEnabled);
        ExposedCompanion &companion = rig.make();
        QCOMPARE(companion.cursorColor(), color);
        QCOMPARE(companion.isPindleCursorEnabled(), isCursorEnabled);
    }

    void setCursorColorPersistsForTheNextLaunch()
    {
        CompanionRig rig;
        {
            ExposedCompanion &companion = rig.make();
            QSignalSpy changed(&companion, &CompanionManager::cursorColorChanged);
            companion.setCursorColor(OltoCursorColor::green);
            QCOMPARE(companion.cursorColorName(), QStringLiteral("green"));
            QCOMPARE(changed.count(), 1);
        }
        QCOMPARE(UserDefaults::standard().string("oltoCursorColor"), std::optional<QString>("green"));
        UserDefaults::resetStandard(); // a new process reads the file again
        QCOMPARE(rig.make().cursorColor(), OltoCursorColor::green);
    }

    void startWritesThePermissionLine_data()
    {
        QTest::addColumn<bool>("isOnboarded");
        QTest::addColumn<bool>("hasStoredScreenContent");
        QTest::newRow("new user") << false << false;
        QTest::newRow("returning user") << true << true;
    }
    void startWritesThePermissionLine()
    {
        QFETCH(bool, isOnboarded);
        QFETCH(bool, hasStoredScreenContent);
        CompanionRig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", isOnboarded);
        UserDefaults::standard().setValue("hasScreenContentPermission", hasStoredScreenContent);
        rig.probe.grant(true, true, false);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QVERIFY2(rig.console.contains(startLine(true, true, false, hasStoredScreenContent, isOnboarded)),
                 qPrintable(rig.console.lines().join('\n')));
        QVERIFY(companion.isStarted());
        QVERIFY(companion.hasCompletedInitialPermissionCheck());
        // The first refresh comes before the line.
        QCOMPARE(rig.probe.checks, 1);
    }

    void startShowsTheOverlaysOnlyWhenEverythingIsReady_data()
    {
        QTest::addColumn<bool>("isOnboarded");
        QTest::addColumn<bool>("hasScreenContent");
        QTest::addColumn<bool>("isCursorEnabled");
        QTest::addColumn<bool>("isShown");
        QTest::newRow("ready") << true << true << true << true;
        QTest::newRow("not onboarded") << false << true << true << false;
        QTest::newRow("screen content missing") << true << false << true << false;
        QTest::newRow("persistent cursor off") << true << true << false << false;
    }
    void startShowsTheOverlaysOnlyWhenEverythingIsReady()
    {
        QFETCH(bool, isOnboarded);
        QFETCH(bool, hasScreenContent);
        QFETCH(bool, isCursorEnabled);
        QFETCH(bool, isShown);
        CompanionRig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", isOnboarded);
        UserDefaults::standard().setValue("hasScreenContentPermission", hasScreenContent);
        UserDefaults::standard().setValue("isPindleCursorEnabled", isCursorEnabled);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        QSignalSpy visible(&companion, &CompanionManager::isOverlayVisibleChanged);
        companion.start();
        QCOMPARE(companion.isOverlayVisible(), isShown);
        QCOMPARE(visible.count(), isShown ? 1 : 0);
        QCOMPARE(companion.overlayWindowManager()->overlayScreens(),
                 isShown ? QGuiApplication::screens() : QList<QScreen *>());
        QCOMPARE(companion.overlayWindowManager()->companion(), isShown ? static_cast<OverlayCompanion *>(&companion) : nullptr);
    }

    void startStopStartLeavesOneOfEachKind()
    {
        CompanionRig rig;
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        WispDictationManager *dictation = companion.dictationManager();
        GlobalPushToTalkShortcutMonitor *monitor = companion.pushToTalkMonitor();
        const auto counts = [&] {
            return QList<int>{
                rig.clock.clock.pendingCount(),
                ReceiverCount::of(dictation, SIGNAL(isRecordingFromKeyboardShortcutChanged())),
                ReceiverCount::of(dictation, SIGNAL(isRecordingFromMicrophoneButtonChanged())),
                ReceiverCount::of(dictation, SIGNAL(isFinalizingTranscriptChanged())),
                ReceiverCount::of(dictation, SIGNAL(isPreparingToRecordChanged())),
                ReceiverCount::of(dictation, SIGNAL(currentAudioPowerLevelChanged())),
                ReceiverCount::of(monitor, SIGNAL(shortcutTransitionPublisher(olto::WispPushToTalkShortcut::ShortcutTransition))),
                ReceiverCount::of(monitor, SIGNAL(dictationShortcutTransitionPublisher(olto::WispPushToTalkShortcut::ShortcutTransition))),
                ReceiverCount::of(companion.oltoAgentManager(), SIGNAL(missionTextChanged())),
                ReceiverCount::of(qGuiApp, SIGNAL(screenAdded(QScreen*))),
                ReceiverCount::of(QGuiApplication::primaryScreen(), SIGNAL(geometryChanged(QRect))),
                int(rig.monitors.runningMonitors().size()),
                ReceiverCount::of(companion.oltoIntegrationsManager(), SIGNAL(connectedProvidersChanged())),
                int(rig.capture->isStandingBy), // the microphone kept ready for the chord
            };
        };
        const QList<int> none = counts();
        companion.start();
        const QList<int> once = counts();
        QCOMPARE(once.at(1), none.at(1) + 1);
        QCOMPARE(once.at(11), 1); // one chord monitor listening
        companion.stop();
        // Everything goes but the agent's and the integrations' subscriptions, which the next start
        // replaces.
        QList<int> afterStop = none;
        afterStop[0] = once.at(0) - 1; // the poll; other timers (analytics, the warm-up) stay
        afterStop[8] = once.at(8);
        afterStop[12] = once.at(12);
        QCOMPARE(counts(), afterStop);
        companion.start();
        QCOMPARE(counts(), once);
        companion.stop();
        companion.stop(); // harmless twice
        QVERIFY(!companion.isStarted());
    }

    void stopEndsWhatStartBeganAndKeepsThePublishedState()
    {
        CompanionRig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", true);
        UserDefaults::standard().setValue("hasScreenContentPermission", true);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QVERIFY(companion.isOverlayVisible());
        rig.settle();
        companion.setVoiceState(CompanionVoiceState::Processing);
        bool wasCancelled = false;
        companion.currentResponseTask().start([&](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await Scheduler::shared().sleep(60, token);
            } catch (const Cancelled &) {
                wasCancelled = true;
                throw;
            }
        });
        QSignalSpy voice(&companion, &CompanionManager::voiceStateChanged);
        QSignalSpy permissions(&companion, &CompanionManager::permissionsChanged);
        QSignalSpy visible(&companion, &CompanionManager::isOverlayVisibleChanged);

        companion.stop();
        rig.settle();
        QVERIFY(wasCancelled);
        QVERIFY(!companion.currentResponseTask().hasTask());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Processing);
        QVERIFY(companion.isOverlayVisible());
        QVERIFY(companion.allPermissionsGranted());
        QCOMPARE(voice.count() + permissions.count() + visible.count(), 0);
        QVERIFY(companion.overlayWindowManager()->overlayScreens().isEmpty());
        QVERIFY(rig.monitors.runningMonitors().isEmpty());
        const int checks = rig.probe.checks;
        rig.clock.clock.advance(10);
        QCOMPARE(rig.probe.checks, checks);
        QVERIFY(!companion.isStarted());
    }

    void lazyMembersAreMadeOnceFromTheProxyAddress()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        OltoAgentManager *agent = companion.oltoAgentManager();
        QCOMPARE(companion.oltoAgentManager(), agent);
        QCOMPARE(agent->claudeAPI(), companion.claudeAPI());
        QCOMPARE(companion.claudeAPI()->apiURL(), ProductProxy::endpointURL(QStringLiteral("/chat")));
        QCOMPARE(companion.claudeAPI()->model(), QStringLiteral("claude-sonnet-5"));
        QVERIFY(companion.claudeAPI()->apiURL().toString().startsWith(rig.backend.baseUrl().toString()));
        QCOMPARE(companion.elevenLabsTTSClient(), companion.elevenLabsTTSClient());
        QCOMPARE(companion.elevenLabsTTSClient()->proxyURL(), ProductProxy::endpointURL(QStringLiteral("/tts")));
        QVERIFY(ClaudeAPI::hasWarmedUp());
    }

    void theStoresAreMadeAtTheFirstStart()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        companion.start();
        OltoMemory *memory = companion.memory();
        QVERIFY(memory);
        QVERIFY(companion.sessionState());
        QVERIFY(companion.skillStore());
        QVERIFY(companion.agentTaskStore());
        QVERIFY(memory->filePath().startsWith(rig.home.path()));
        companion.stop();
        companion.start();
        QCOMPARE(companion.memory(), memory);
    }

    void theIntegrationsAreRefreshedAtStartAndTheirChangesRepublished()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::oltoIntegrationsManagerChanged);
        companion.start();
        OltoIntegrationsManager *integrations = companion.oltoIntegrationsManager();
        QCOMPARE(integrations->workerBaseURL(), ProductProxy::baseURL());
        // Signed out (no account here): the refresh sends nothing and ends.
        QTRY_VERIFY(!integrations->isRefreshing());
        companion.stop();
        companion.start();
        const int before = int(changed.count());
        emit integrations->connectedProvidersChanged();
        QCOMPARE(changed.count(), before + 1);
    }

    void theAgentsChangesAreTheCompanionsOwn()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::oltoAgentManagerChanged);
        companion.start();
        companion.stop();
        companion.start();
        OltoAgentManager *agent = companion.oltoAgentManager();
        agent->setMissionText(QStringLiteral("Filing the report"));
        QCOMPARE(changed.count(), 1);
        agent->setIsRunningAgentTask(true);
        QCOMPARE(changed.count(), 2);
        agent->reset();
        QCOMPARE(changed.count(), 4);
    }

    void screenChangesRebuildVisibleOverlaysOncePerTurn()
    {
        CompanionRig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", true);
        UserDefaults::standard().setValue("hasScreenContentPermission", true);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QScreen *screen = QGuiApplication::primaryScreen();
        const QString line = QStringLiteral("🖥️ Screen arrangement changed — rebuilding overlays on %1 screen(s)")
                                 .arg(QGuiApplication::screens().size());
        const auto linesNow = [&] { return int(rig.console.lines().count(line)); };

        emit screen->geometryChanged(screen->geometry());
        emit screen->availableGeometryChanged(screen->availableGeometry());
        emit qGuiApp->primaryScreenChanged(screen);
        QCOMPARE(linesNow(), 0); // not inside the signal
        rig.settle();
        QCOMPARE(linesNow(), 1);
        QCOMPARE(companion.overlayWindowManager()->overlayScreens(), QGuiApplication::screens());

        // Hidden overlays are not rebuilt; a stopped companion does not listen.
        companion.setIsOverlayVisible(false);
        emit screen->geometryChanged(screen->geometry());
        rig.settle();
        QCOMPARE(linesNow(), 1);
        companion.setIsOverlayVisible(true);
        companion.stop();
        emit screen->geometryChanged(screen->geometry());
        rig.settle();
        QCOMPARE(linesNow(), 1);
    }

    // A turn's start (the press) drops a release of freed memory still to come, so that the
    // turn's capture never writes into pages just handed back; the turn's end asks for it again.
    void aTurnHoldsOffTheFreedMemoryRelease()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        const int before = rig.clock.clock.pendingCount();
        releaseFreedMemorySoon();
        QCOMPARE(rig.clock.clock.pendingCount(), before + 1);
        companion.setVoiceState(CompanionVoiceState::Listening);
        QCOMPARE(rig.clock.clock.pendingCount(), before);
        companion.setVoiceState(CompanionVoiceState::Processing);
        QCOMPARE(rig.clock.clock.pendingCount(), before);
        companion.setVoiceState(CompanionVoiceState::Idle);
        QCOMPARE(rig.clock.clock.pendingCount(), before + 1);
    }

    void regionFocusStartsListening()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        OltoRegionFocusController controller(&companion);
        QVERIFY(!controller.isListening());
        controller.start();
        QVERIFY(controller.isListening());
        QCOMPARE(OltoRegionFocusController::holdThresholdSeconds, 0.2);
    }
};

QTEST_MAIN(TestCompanionManager)
#include "tst_companionmanager.moc"
