#include "CompanionRig.h"

#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/UserDefaults.h"
#include "overlay/BlueCursorView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

using VS = CompanionVoiceState;
Q_DECLARE_METATYPE(olto::CompanionVoiceState)
Q_DECLARE_METATYPE(QList<olto::CompanionVoiceState>)

namespace {
const ModifierFlags kPushToTalk = ModifierFlags(ModifierKey::Control) | ModifierKey::Alt;
const ModifierFlags kDictation = ModifierFlags(ModifierKey::Control) | ModifierKey::Shift;

// Scripts the companion's agent. The first turn asks to run `command`, or, without one, thinks
// until it is stopped; the turn after a command ends the task. "bash" records what it is asked to
// run and then works until it is stopped.
struct ScriptedAgent {
    int turns = 0;
    QStringList ranCommands;
    int stoppedCommands = 0;

    void install(OltoAgentManager *agent, const QString &command)
    {
        agent->setTurnClient([this, command](QString, QList<QJsonObject>, QList<QJsonObject>, std::optional<QString>,
                                             std::function<void(const QString &)>,
                                             CancelToken token) -> QCoro::Task<AgentTurnResult> {
            AgentTurnResult turn;
            if (++turns > 1) {
                turn.text = QStringLiteral("Done.");
                turn.stopReason = QStringLiteral("end_turn");
                co_return turn;
            }
            if (command.isEmpty())
                co_await Scheduler::shared().sleep(600, token);
            turn.toolCalls = {AgentParsedToolCall{QStringLiteral("toolu_1"), QStringLiteral("bash"),
                                                  QJsonObject{{QStringLiteral("command"), command}}}};
            turn.stopReason = QStringLiteral("tool_use");
            co_return turn;
        });
        agent->toolExecutor()->setHandler(QStringLiteral("bash"), [this](AgentParsedToolCall call, CancelToken token)
                                                                      -> QCoro::Task<AgentToolExecutionResult> {
            ranCommands.append(call.inputJSON.value(QStringLiteral("command")).toString());
            try {
                co_await Scheduler::shared().sleep(600, token);
            } catch (const Cancelled &) {
                ++stoppedCommands;
                throw;
            }
            co_return AgentToolExecutionResult{call.toolUseID, QStringLiteral("Exit code: 0\n(no output)"),
                                               std::nullopt, false};
        });
    }
};

// Advances the manual clock in small steps, so work that wakes on the way runs in time.
void advance(ManualScheduler &clock, double seconds)
{
    const double end = clock.now() + seconds;
    while (clock.now() + 0.05 < end)
        clock.advance(0.05);
    clock.advance(end - clock.now());
}
} // namespace

class TestCompanionVoiceState : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

    // A started companion with the chords listening, the overlays shown and the persistent
    // cursor as given.
    static ExposedCompanion &startListening(CompanionRig &rig, bool isCursorEnabled = true)
    {
        UserDefaults::standard().setValue("isPindleCursorEnabled", isCursorEnabled);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        rig.settle();
        companion.overlayWindowManager()->show(QGuiApplication::screens(), &companion);
        companion.setIsOverlayVisible(true);
        return companion;
    }

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void rawValuesAndNames_data()
    {
        QTest::addColumn<VS>("state");
        QTest::addColumn<int>("rawValue");
        QTest::addColumn<QString>("name");
        QTest::newRow("idle") << VS::Idle << 0 << "idle";
        QTest::newRow("listening") << VS::Listening << 1 << "listening";
        QTest::newRow("processing") << VS::Processing << 2 << "processing";
        QTest::newRow("responding") << VS::Responding << 3 << "responding";
        QTest::newRow("awaitingUserStep") << VS::AwaitingUserStep << 4 << "awaitingUserStep";
    }
    void rawValuesAndNames()
    {
        QFETCH(VS, state);
        QFETCH(int, rawValue);
        QFETCH(QString, name);
        QCOMPARE(int(state), rawValue);
        QCOMPARE(caseName(state), name);
    }

    void dictationFlagsDecideTheState_data()
    {
        QTest::addColumn<VS>("current");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("finalizing");
        QTest::addColumn<bool>("preparing");
        QTest::addColumn<VS>("expected");
        QTest::newRow("keyboard") << VS::Idle << true << false << false << false << VS::Listening;
        QTest::newRow("microphone button") << VS::Idle << false << true << false << false << VS::Listening;
        QTest::newRow("recording while preparing") << VS::Idle << true << false << false << true << VS::Listening;
        QTest::newRow("finalizing") << VS::Listening << false << false << true << false << VS::Processing;
        QTest::newRow("finalizing while recording") << VS::Listening << true << false << true << false << VS::Processing;
        QTest::newRow("preparing") << VS::Idle << false << false << false << true << VS::Processing;
        QTest::newRow("all false") << VS::Processing << false << false << false << false << VS::Idle;
        QTest::newRow("all false during a step") << VS::AwaitingUserStep << false << false << false << false << VS::Idle;
        QTest::newRow("responding sticks, recording") << VS::Responding << true << false << false << false << VS::Responding;
        QTest::newRow("responding sticks, idle") << VS::Responding << false << false << false << false << VS::Responding;
    }
    void dictationFlagsDecideTheState()
    {
        QFETCH(VS, current);
        QFETCH(bool, keyboard);
        QFETCH(bool, microphone);
        QFETCH(bool, finalizing);
        QFETCH(bool, preparing);
        QFETCH(VS, expected);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        companion.setVoiceState(current);
        companion.updateVoiceStateFromDictation(keyboard, microphone, finalizing, preparing);
        QCOMPARE(companion.voiceState(), expected);
    }

    void everyAssignmentNotifiesButOnlyChangesAreLogged()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::voiceStateChanged);
        companion.setVoiceState(VS::Listening);
        companion.setVoiceState(VS::Listening);
        companion.setVoiceState(VS::AwaitingUserStep);
        QCOMPARE(changed.count(), 3);
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("[voiceState] idle → listening")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[voiceState] listening → awaitingUserStep")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[voiceState]")), 2);
    }

    void aHoldDrivesTheStateThroughTheDictationManager()
    {
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        QSignalSpy changed(&companion, &CompanionManager::voiceStateChanged);
        QCOMPARE(companion.voiceState(), VS::Idle);

        rig.monitors.setModifiers(kPushToTalk);
        QTRY_COMPARE(companion.voiceState(), VS::Listening);
        // The level is mirrored as the microphone hears.
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.05f)));
        QTRY_VERIFY(companion.currentAudioPowerLevel() > 0);
        QCOMPARE(companion.currentAudioPowerLevel(), companion.dictationManager()->currentAudioPowerLevel());

        rig.monitors.setModifiers({});
        QTRY_COMPARE(companion.voiceState(), VS::Processing);
        rig.provider->lastSession()->reportFinal(QStringLiteral("open the settings"));
        // The transcript becomes a request; once it is answered the companion is idle again.
        QTRY_VERIFY(rig.console.contains(QStringLiteral("🗣️ Companion received transcript: open the settings")));
        // The answer is spoken; once its audio ends the companion is idle.
        QTRY_COMPARE((*rig.isSpeechPlaying = false, rig.clock.clock.advance(0.2), companion.voiceState()), VS::Idle);
        QTRY_COMPARE(countContaining(rig.newLogLines(), QStringLiteral("END done")), 1);
        QStringList transitions;
        for (const QString &line : rig.newLogLines())
            if (line.contains(QStringLiteral("[voiceState] ")))
                transitions << line.section(QStringLiteral("[voiceState] "), 1);
        // The permissions are known, so the press records at once: no preparing shows before it.
        QCOMPARE(transitions.first(), QStringLiteral("idle → listening"));
        QVERIFY(transitions.contains(QStringLiteral("listening → processing")));
        QVERIFY(transitions.contains(QStringLiteral("processing → responding")));
        QCOMPARE(transitions.last(), QStringLiteral("responding → idle"));
    }

    // From the release to the end of the reply the state only moves forward: the dictation's
    // flags falling back once the transcript is handed over must not show the request as idle,
    // and neither may a reply that points before it speaks. A reply with nothing to say goes
    // from processing straight to idle.
    void aRequestStaysBusyFromReleaseToTheEndOfItsReply_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<VS>>("states");
        const QList<VS> spoken{VS::Listening, VS::Processing, VS::Responding, VS::Idle};
        QTest::newRow("push-to-talk") << false << QString() << spoken;
        QTest::newRow("dictation chord") << true << QString() << spoken;
        QTest::newRow("pointing reply") << false << QStringLiteral("That's the menu. [POINT:40,860:Menu]") << spoken;
        QTest::newRow("pointing at two places") << false
                                                << QStringLiteral("First here [POINT:40,860:Menu] then there [POINT:1500,860:Clock]")
                                                << spoken;
        QTest::newRow("pointing with nothing to say")
            << false << QStringLiteral("[POINT:40,860:Menu]") << QList<VS>{VS::Listening, VS::Processing, VS::Idle};
    }
    void aRequestStaysBusyFromReleaseToTheEndOfItsReply()
    {
        QFETCH(bool, isDictationChord);
        QFETCH(QString, reply);
        QFETCH(QList<VS>, states);
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        if (!reply.isEmpty()) {
            localbackend::LocalBackend::ChatTurn turn;
            turn.text = reply;
            rig.backend.setChatReply(localbackend::LocalBackend::chatTurnReply(turn));
        }
        rig.monitors.setModifiers(isDictationChord ? kDictation : kPushToTalk);
        QTRY_COMPARE(companion.voiceState(), VS::Listening);

        QList<VS> seen{companion.voiceState()};
        connect(&companion, &CompanionManager::voiceStateChanged, &companion, [&] {
            if (seen.last() != companion.voiceState())
                seen.append(companion.voiceState());
        });
        rig.backend.holdChat();
        rig.monitors.setModifiers({});
        QTRY_COMPARE(companion.voiceState(), VS::Processing);
        rig.provider->lastSession()->reportFinal(QStringLiteral("write a short note"));
        // The whole model call reads processing, also once the flags' delivery has run.
        QTRY_COMPARE(rig.backend.heldChatCount(), 1);
        rig.settle();
        QCOMPARE(companion.voiceState(), VS::Processing);
        rig.backend.releaseChat();

        if (states.contains(VS::Responding)) {
            // Dictation speaks its acknowledgement only after its paste, which waits on the clock.
            QTRY_COMPARE((rig.clock.clock.advance(0.05), companion.voiceState()), VS::Responding);
            *rig.isSpeechPlaying = false;
        }
        QTRY_COMPARE((rig.clock.clock.advance(0.2), companion.voiceState()), VS::Idle);
        QTRY_COMPARE(countContaining(rig.newLogLines(), QStringLiteral("END done")), 1);
        rig.settle();
        QCOMPARE(seen, states);
    }

    void theWatchdogResetsEverythingAfter90Seconds()
    {
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig, false);
        rig.startSpeaking();
        QVERIFY(*rig.isSpeechPlaying);
        companion.oltoAgentManager()->setMissionText(QStringLiteral("Booking the flight"));
        companion.oltoAgentManager()->setIsRunningAgentTask(true);
        bool wasRequestCancelled = false;
        companion.currentResponseTask().start([&](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await Scheduler::shared().sleep(600, token);
            } catch (const Cancelled &) {
                wasRequestCancelled = true;
                throw;
            }
        });
        // A recording from the microphone button has no chord time-out: it runs until something ends it.
        Started<void> dictation(companion.dictationManager()->startDictation(
            WispDictationStartSource::microphoneButton, QString(), [](const QString &) {}, [](const QString &) {}, true));
        QTRY_COMPARE(companion.voiceState(), VS::Listening);
        companion.startVoiceStateWatchdog();

        advance(rig.clock.clock, 89.9);
        QVERIFY(!wasRequestCancelled);
        QCOMPARE(companion.voiceState(), VS::Listening);
        const QString consoleLine = QStringLiteral("⚠️ Voice pipeline watchdog fired — force-resetting to idle after 90s stuck");
        QVERIFY(!rig.console.contains(consoleLine));

        advance(rig.clock.clock, 0.1);
        QVERIFY(rig.console.contains(consoleLine));
        QCOMPARE(countContaining(rig.newLogLines(),
                                 QStringLiteral("[error] watchdog fired — force-reset to idle after 90s with no progress")), 1);
        QVERIFY(wasRequestCancelled);
        QVERIFY(!companion.currentResponseTask().hasTask());
        QVERIFY(!companion.dictationManager()->isBusy());
        QVERIFY(!*rig.isSpeechPlaying);
        QVERIFY(!companion.elevenLabsTTSClient()->isPlaying());
        QVERIFY(!companion.oltoAgentManager()->missionText());
        QVERIFY(!companion.oltoAgentManager()->isRunningAgentTask());
        QCOMPARE(companion.voiceState(), VS::Idle);
        // Last step: the overlays go, as after an answer.
        QVERIFY(companion.isTransientHideRunning());
    }

    void progressEveryTenSecondsKeepsTheWatchdogAway()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        companion.setVoiceState(VS::Processing);
        companion.startVoiceStateWatchdog();
        for (int second = 10; second <= 300; second += 10) {
            advance(rig.clock.clock, 10);
            companion.startVoiceStateWatchdog();
        }
        QCOMPARE(companion.voiceState(), VS::Processing);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("watchdog fired")), 0);
        QVERIFY(companion.isWatchdogRunning());
    }

    void aGuidedStepPausesTheWatchdog()
    {
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        OltoAgentManager *agent = companion.oltoAgentManager();
        companion.setVoiceState(VS::Processing);
        companion.startVoiceStateWatchdog();
        UserClickRequest step;
        step.x = 120;
        step.y = 80;
        step.label = QStringLiteral("Click Save");
        agent->beginUserStepWait(OneShot<>(), step);
        rig.settle();
        QCOMPARE(companion.voiceState(), VS::AwaitingUserStep);
        QVERIFY(!companion.isWatchdogRunning());
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[info] watchdog paused (waiting for user click)")), 1);
        advance(rig.clock.clock, 120); // the user takes their time: nothing is reset
        QCOMPARE(companion.voiceState(), VS::AwaitingUserStep);

        agent->resumeUserStep(QStringLiteral("done"));
        rig.settle();
        QCOMPARE(companion.voiceState(), VS::Processing);
        QVERIFY(companion.isWatchdogRunning());
    }

    // Reading a risky command before answering is not being stuck: the watchdog waits with the
    // card, starts afresh at the answer, and then fires as it always does.
    void theWatchdogWaitsForACommandConfirmation()
    {
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        OltoAgentManager *agent = companion.oltoAgentManager();
        ScriptedAgent script;
        script.install(agent, QStringLiteral("rm -rf build"));
        companion.handleUserRequest(QStringLiteral("clean up the build"));
        QTRY_VERIFY(agent->pendingConfirmationRequest().has_value());
        QVERIFY(!companion.isWatchdogRunning());
        QCOMPARE(countContaining(rig.newLogLines(),
                                 QStringLiteral("[info] watchdog paused (waiting for command confirmation)")),
                 1);

        advance(rig.clock.clock, CompanionManager::voiceWatchdogSeconds + 30);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("watchdog fired")), 0);
        QVERIFY(agent->pendingConfirmationRequest().has_value());
        QCOMPARE(companion.voiceState(), VS::Processing);

        agent->answerCommandConfirmation(true);
        QTRY_COMPARE(script.ranCommands, QStringList{QStringLiteral("rm -rf build")});
        QVERIFY(companion.isWatchdogRunning());
        advance(rig.clock.clock, CompanionManager::voiceWatchdogSeconds - 0.1);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("watchdog fired")), 0);
        advance(rig.clock.clock, 0.2);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[error] watchdog fired")), 1);
        QTRY_COMPARE(script.stoppedCommands, 1);
        QCOMPARE(companion.voiceState(), VS::Idle);
    }

    void closingTheTaskEndsTheRequest_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("closedWhile");
        QTest::addColumn<int>("ran");
        QTest::newRow("the model thinks") << QString() << "thinking" << 0;
        QTest::newRow("a command waits for its answer") << "rm -rf build" << "confirmation" << 0;
        QTest::newRow("a command runs") << "make" << "running" << 1;
    }

    // The task page's Close resets the agent: the interaction ends where it is, nothing after it
    // runs, and the companion is idle at once instead of waiting for its watchdog.
    void closingTheTaskEndsTheRequest()
    {
        QFETCH(QString, command);
        QFETCH(QString, closedWhile);
        QFETCH(int, ran);
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        OltoAgentManager *agent = companion.oltoAgentManager();
        ScriptedAgent script;
        script.install(agent, command);
        companion.handleUserRequest(QStringLiteral("tidy up"));
        if (closedWhile == QLatin1String("thinking"))
            QTRY_COMPARE(script.turns, 1);
        else if (closedWhile == QLatin1String("confirmation"))
            QTRY_VERIFY(agent->pendingConfirmationRequest().has_value());
        else
            QTRY_COMPARE(script.ranCommands.size(), 1);
        QCOMPARE(companion.voiceState(), VS::Processing);

        agent->reset(); // Close
        QTRY_COMPARE(companion.voiceState(), VS::Idle);
        QVERIFY(!companion.isWatchdogRunning());
        QTRY_COMPARE(countContaining(rig.newLogLines(), QStringLiteral("■ END cancelled (task closed)")), 1);
        QCOMPARE(script.stoppedCommands, ran);
        advance(rig.clock.clock, 700); // a stopped turn or command never comes back
        QCOMPARE(script.turns, 1);
        QCOMPARE(script.ranCommands.size(), ran);
        QVERIFY(!agent->isRunningAgentTask());
        QVERIFY(agent->agentSteps().isEmpty());
        QCOMPARE(companion.voiceState(), VS::Idle);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("watchdog fired")), 0);
    }

    void aHeldChordStopsAfter30Seconds_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::addColumn<double>("releasedAfter"); // 0: never
        QTest::addColumn<bool>("isForced");
        QTest::newRow("push-to-talk held") << false << 0.0 << true;
        QTest::newRow("push-to-talk released at 29.9 s") << false << 29.9 << false;
        QTest::newRow("dictation chord held") << true << 0.0 << true;
        QTest::newRow("dictation chord released at 29.9 s") << true << 29.9 << false;
    }
    void aHeldChordStopsAfter30Seconds()
    {
        QFETCH(bool, isDictationChord);
        QFETCH(double, releasedAfter);
        QFETCH(bool, isForced);
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig);
        rig.monitors.setModifiers(isDictationChord ? kDictation : kPushToTalk);
        rig.settle();
        QVERIFY(companion.isChordTimeoutRunning());
        if (!isDictationChord)
            QTRY_VERIFY(companion.dictationManager()->isRecordingFromKeyboardShortcut());
        if (releasedAfter > 0) {
            advance(rig.clock.clock, releasedAfter);
            rig.monitors.setModifiers({});
            rig.settle();
            QVERIFY(!companion.isChordTimeoutRunning());
            advance(rig.clock.clock, 30 - releasedAfter + 1);
        } else {
            advance(rig.clock.clock, 29.9);
            QVERIFY(!rig.console.lines().join('\n').contains("timeout"));
            advance(rig.clock.clock, 0.1);
        }
        const QString message = isDictationChord ? QStringLiteral("⚠️ Dictation chord timeout — forcing stop")
                                                 : QStringLiteral("⚠️ Push-to-talk timeout — forcing stop");
        QCOMPARE(rig.console.contains(message), isForced);
        QVERIFY(!rig.console.lines().join('\n').contains(isDictationChord ? "Push-to-talk timeout" : "Dictation chord timeout"));
        if (!isDictationChord) {
            // Forced or released, the recording is finalised and its transcript still comes.
            QVERIFY(companion.dictationManager()->isFinalizingTranscript());
            QCOMPARE(rig.provider->lastSession()->requestFinalCount, 1);
        }
        rig.monitors.setModifiers({});
    }

    void theTransientHideWaitsForSpeechAndPointing_data()
    {
        QTest::addColumn<bool>("isCursorEnabled");
        QTest::addColumn<bool>("isPressedMeanwhile");
        QTest::addColumn<bool>("isHidden");
        QTest::newRow("persistent cursor on") << true << false << false;
        QTest::newRow("persistent cursor off") << false << false << true;
        QTest::newRow("a press cancels it") << false << true << false;
    }
    void theTransientHideWaitsForSpeechAndPointing()
    {
        QFETCH(bool, isCursorEnabled);
        QFETCH(bool, isPressedMeanwhile);
        QFETCH(bool, isHidden);
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig, isCursorEnabled);
        rig.startSpeaking();
        companion.setDetectedElementScreenLocation(QPointF(400, 300));
        companion.scheduleTransientHideIfNeeded();
        QCOMPARE(companion.isTransientHideRunning(), !isCursorEnabled);

        advance(rig.clock.clock, 2.9);
        rig.companion->elevenLabsTTSClient()->stopPlayback(); // speech ends after 3 s
        if (isPressedMeanwhile) {
            rig.monitors.setModifiers(kPushToTalk);
            rig.settle();
            QVERIFY(!companion.isTransientHideRunning());
        }
        advance(rig.clock.clock, 5); // the pointing ends after 5 s more
        companion.setDetectedElementScreenLocation(std::nullopt);
        advance(rig.clock.clock, 0.9);
        QVERIFY(companion.isOverlayVisible());
        advance(rig.clock.clock, 0.3); // 9 s after the answer (the polls' rounding aside)
        QCOMPARE(companion.isOverlayVisible(), !isHidden);
        QCOMPARE(companion.overlayWindowManager()->isFadingOut(), isHidden);
        advance(rig.clock.clock, 0.4);
        QCOMPARE(companion.overlayWindowManager()->overlayScreens().isEmpty(), isHidden);
        rig.monitors.setModifiers({});
    }

    // With the persistent cursor off, a tour's next step (published after a click, with no
    // press) is drawn: one published in the last second before the fade keeps the overlays up
    // until its own pointing ends, and one published after they faded brings them back.
    void aTourStepIsNeverPublishedOnHiddenOverlays()
    {
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig, false);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const PointingStep step{QPointF(400, 300), QRectF(0, 0, screen.width(), screen.height()), QStringLiteral("Next")};
        companion.scheduleTransientHideIfNeeded();
        advance(rig.clock.clock, 0.5);
        companion.startPointingSteps({step}); // during the last second before the fade
        advance(rig.clock.clock, 2);
        QVERIFY(companion.isOverlayVisible());
        QVERIFY(!companion.overlayWindowManager()->isFadingOut());
        companion.clearDetectedElement(); // the pointing ended
        advance(rig.clock.clock, 1.5);
        QVERIFY(!companion.isOverlayVisible());
        advance(rig.clock.clock, 0.5);
        QVERIFY(companion.overlayWindowManager()->overlayScreens().isEmpty());

        companion.startPointingSteps({step}); // the reply to a click, long after the fade
        QVERIFY(companion.isOverlayVisible());
        QCOMPARE(companion.overlayWindowManager()->overlayScreens().size(), QGuiApplication::screens().size());
        QVERIFY(companion.detectedElementScreenLocation());
        rig.monitors.setModifiers({});
    }

    // A guided step waits as long as the user takes ("Your turn"): the cursor keeps pointing at
    // it with its label, a drag keeps its marks, and neither the cursor's dwell, the marks' own
    // 14 s nor the transient hide of the answer before takes them away. When the step ends they
    // go, and the hide goes on as after any answer.
    void aWaitingStepKeepsItsMarksUntilItEnds_data()
    {
        QTest::addColumn<bool>("isDrag");
        QTest::addColumn<QString>("endedBy");
        for (bool drag : {false, true}) {
            const char *form = drag ? "drag" : "click";
            QTest::addRow("%s step, the user's words", form) << drag << "words";
            QTest::addRow("%s step, the agent reset", form) << drag << "reset";
        }
        QTest::addRow("click step, a click on it") << false << "click";
    }
    void aWaitingStepKeepsItsMarksUntilItEnds()
    {
        QFETCH(bool, isDrag);
        QFETCH(QString, endedBy);
        CompanionRig rig;
        ExposedCompanion &companion = startListening(rig, false);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        CompanionScreenCapture capture = CompanionRig::cursorDisplayCapture();
        capture.displayFrame = GlobalRect{0, 0, double(screen.width()), double(screen.height())};
        capture.displayWidthInPoints = capture.screenshotWidthInPixels = screen.width();
        capture.displayHeightInPoints = capture.screenshotHeightInPixels = screen.height();
        companion.setLastCursorScreenCapture(capture);
        companion.scheduleTransientHideIfNeeded(); // the answer before the step was spoken

        const QString label = QStringLiteral("Click the clock for a calendar");
        UserClickRequest request;
        request.x = 400;
        request.y = 300;
        request.label = label;
        if (isDrag) {
            request.toX = 600;
            request.toY = 500;
            request.waitFor = UserStepWaitMode::userSaysContinue;
        }
        OltoAgentManager *agent = companion.oltoAgentManager();
        agent->beginUserStepWait(OneShot<>(), request);
        rig.settle();
        QCOMPARE(companion.voiceState(), VS::AwaitingUserStep);
        const QList<OverlayWindow *> windows = companion.overlayWindowManager()->overlayWindows();
        QVERIFY(!windows.isEmpty());
        BlueCursorView *cursor = windows.first()->cursorView();

        advance(rig.clock.clock, 120); // the user looked away for two minutes
        QVERIFY(companion.isOverlayVisible());
        QVERIFY(!companion.overlayWindowManager()->isFadingOut());
        QCOMPARE(companion.voiceState(), VS::AwaitingUserStep);
        if (isDrag) {
            QCOMPARE(companion.screenAnnotations().size(), 2);
            QCOMPARE(companion.screenAnnotations().last().label,
                     std::optional<QString>(label + QStringLiteral("  ·  say “done” when you are")));
        } else {
            QCOMPARE(cursor->wispNavigationMode(), BlueCursorView::WispNavigationMode::pointingAtTarget);
            QCOMPARE(cursor->navigationBubbleText(), label);
            QCOMPARE(cursor->navigationBubbleOpacity(), 1.0);
            QVERIFY(cursor->isPulsing());
        }

        if (endedBy == "words")
            companion.resumeUserStepWithTranscript(QStringLiteral("done"));
        else if (endedBy == "reset")
            agent->reset();
        else
            agent->resumeUserStepAfterClick();
        rig.settle();
        QVERIFY(!companion.detectedElementScreenLocation());
        QVERIFY(companion.screenAnnotations().isEmpty());
        QCOMPARE(companion.voiceState(), VS::Processing);
        advance(rig.clock.clock, 0.6);
        QVERIFY(cursor->wispNavigationMode() != BlueCursorView::WispNavigationMode::pointingAtTarget);
        QVERIFY(!cursor->isPulsing());
        advance(rig.clock.clock, 1.2);
        QVERIFY(!companion.isOverlayVisible());
        rig.monitors.setModifiers({});
    }
};

QTEST_MAIN(TestCompanionVoiceState)
#include "tst_companionvoicestate.moc"
