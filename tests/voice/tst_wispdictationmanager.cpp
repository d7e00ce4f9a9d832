#include "FakeTranscription.h"

#include "app/OltoDebugLog.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeMicrophoneCapture.h"
#include "voice/WispDictationManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {

// Lets posted work (session callbacks, level updates, one-shot wake-ups) run.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

const QList<double> kRestingHistory(44, 0.02);

struct Rig {
    QStringList journal;
    FakeMicrophoneCapture *capture = nullptr;
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    MediaAuthorizationStatus speechStatus = MediaAuthorizationStatus::authorized;
    MediaAuthorizationStatus speechAnswer = MediaAuthorizationStatus::authorized;
    int activateCount = 0;
    QTemporaryDir logDir;
    OltoDebugLog debugLog{logDir.path()};
    std::unique_ptr<WispDictationManager> manager;
    QStringList submitted;
    QStringList updated;
    std::vector<std::unique_ptr<Started<void>>> starts;

    Rig()
    {
        auto fakeCapture = std::make_unique<FakeMicrophoneCapture>();
        capture = fakeCapture.get();
        capture->journal = &journal;
        provider->journal = &journal;
        WispDictationEnvironment environment;
        environment.provider = provider;
        environment.capture = std::move(fakeCapture);
        environment.speechRecognitionStatus = [this] { return speechStatus; };
        environment.requestSpeechRecognitionAuthorization = [this]() -> QCoro::Task<MediaAuthorizationStatus> {
            speechStatus = speechAnswer;
            co_return speechAnswer;
        };
        environment.activateApplication = [this] { ++activateCount; };
        environment.debugLog = &debugLog;
        manager = std::make_unique<WispDictationManager>(std::move(environment));
    }

    QString debugLogText()
    {
        debugLog.waitForIdle();
        QFile file(debugLog.filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    auto updateCallback()
    {
        return [this](const QString &text) { updated.append(text); };
    }
    auto submitCallback()
    {
        return [this](const QString &text) {
            // The caller sees an idle manager when the text arrives.
            QVERIFY(!manager->isBusy());
            submitted.append(text);
        };
    }

    Started<void> &startShortcut(CancelToken token = CancelToken::none(), const QString &draft = QString())
    {
        starts.push_back(std::make_unique<Started<void>>(
            manager->startDictationFromKeyboardShortcut(draft, updateCallback(), submitCallback(), token)));
        settle();
        return *starts.back();
    }
    Started<void> &startButton(CancelToken token = CancelToken::none())
    {
        starts.push_back(std::make_unique<Started<void>>(manager->startDictation(
            WispDictationStartSource::microphoneButton, QString(), [](const QString &) {}, submitCallback(), true, token)));
        settle();
        return *starts.back();
    }

    std::shared_ptr<FakeTranscriptionSession> session() const { return provider->lastSession(); }
};

} // namespace

class TestWispDictationManager : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_clock = std::make_unique<ScopedManualScheduler>();
        m_console = std::make_unique<ConsoleCapture>();
    }
    void cleanup()
    {
        m_console.reset();
        m_clock.reset();
    }

    void createdAtRest()
    {
        Rig rig;
        QCOMPARE(rig.manager->transcriptionProviderDisplayName(), QStringLiteral("Fake"));
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.manager->currentAudioPowerLevel(), 0.0);
        QCOMPARE(rig.manager->recordedAudioPowerHistory(), kRestingHistory);
        QVERIFY(!rig.manager->lastErrorMessage());
        QVERIFY(!rig.manager->currentPermissionProblem());
        QVERIFY(!rig.manager->microphoneButtonRecordingStartedAt());
    }

    void shortcutDictationSubmitsFinalTranscript()
    {
        Rig rig;
        Started<void> &start = rig.startShortcut();
        QVERIFY(start.isDone());
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(rig.manager->isKeyboardShortcutSessionActiveOrFinalizing());
        QVERIFY(!rig.manager->isPreparingToRecord());
        QVERIFY(rig.capture->isRunning());
        QCOMPARE(rig.capture->framesPerBuffer, 1024);
        QVERIFY(!rig.manager->microphoneButtonRecordingStartedAt());
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: start requested (keyboardShortcut)")));
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: opening transcription provider Fake")));
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: provider ready, starting audio engine")));
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: recognition session started")));
        // The microphone runs while the session opens, so the first words are not lost.
        QCOMPARE(rig.journal, QStringList({"capture.start", "provider.open"}));

        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::silentBuffer()));
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::silentBuffer()));
        QCOMPARE(rig.session()->appendedBufferCount.load(), 2);

        rig.session()->reportUpdate(QStringLiteral("hello"));
        settle();
        rig.manager->stopDictation(true);
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: stop requested (keyboardShortcut)")));
        QVERIFY(rig.manager->isFinalizingTranscript());
        QVERIFY(!rig.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(rig.manager->isKeyboardShortcutSessionActiveOrFinalizing());
        QVERIFY(rig.manager->isBusy());
        // The microphone stops before the session is asked for its final text.
        QCOMPARE(rig.journal.mid(2), QStringList({"capture.stop", "session.requestFinalTranscript"}));

        rig.session()->reportFinal(QStringLiteral("  hello world "));
        settle();
        QCOMPARE(rig.submitted, QStringList({"hello world"}));
        QVERIFY(rig.updated.isEmpty());
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(!rig.manager->isKeyboardShortcutSessionActiveOrFinalizing());
        QCOMPARE(rig.session()->cancelCount, 1);
        // The fallback was cancelled: nothing more happens later.
        m_clock->clock.advance(10);
        QCOMPARE(rig.submitted.size(), 1);
    }

    void microphoneButtonRecordsStartTime()
    {
        Rig rig;
        rig.startButton();
        QVERIFY(rig.manager->isRecordingFromMicrophoneButton());
        QVERIFY(!rig.manager->isKeyboardShortcutSessionActiveOrFinalizing());
        QVERIFY(rig.manager->microphoneButtonRecordingStartedAt());
        rig.manager->stopDictation(false);
        QVERIFY(rig.manager->isFinalizingTranscript());
        m_clock->clock.advance(2.8);
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(!rig.manager->microphoneButtonRecordingStartedAt());
    }

    void draftModeHandsBackComposedDraft()
    {
        Rig rig;
        rig.startShortcut(CancelToken::none(), QStringLiteral("Dear team,"));
        rig.session()->reportUpdate(QStringLiteral("thanks"));
        settle();
        rig.manager->stopDictation(true);
        m_clock->clock.advance(2.8);
        QCOMPARE(rig.updated, QStringList({"Dear team, thanks"}));
        QVERIFY(rig.submitted.isEmpty());
        QVERIFY(!rig.manager->isBusy());
    }

    void pressWhileFinalizingIsIgnored()
    {
        Rig rig;
        rig.startShortcut();
        rig.manager->stopDictation(true);
        m_console->clear();
        Started<void> &second = rig.startShortcut();
        QVERIFY(second.isDone());
        QVERIFY(m_console->lines().isEmpty());
        QCOMPARE(rig.provider->openCount, 1);
        QVERIFY(rig.manager->isFinalizingTranscript());
        QVERIFY(rig.manager->isBusy());
        m_clock->clock.advance(2.8);
        QVERIFY(!rig.manager->isBusy());
    }

    void stopFromOtherSourceOnlyClearsPreparing()
    {
        Rig rig;
        rig.startButton();
        QSignalSpy finalizing(rig.manager.get(), &WispDictationManager::isFinalizingTranscriptChanged);
        rig.manager->stopDictation(true);
        QVERIFY(rig.manager->isRecordingFromMicrophoneButton());
        QVERIFY(!rig.manager->isFinalizingTranscript());
        QCOMPARE(finalizing.count(), 0);
        QVERIFY(rig.capture->isRunning());
        QCOMPARE(rig.session()->requestFinalCount, 0);

        // While still preparing (session opening), the other source's stop clears only the flag.
        Rig held;
        held.provider->isOpeningHeld = true;
        held.startShortcut();
        QVERIFY(held.manager->isPreparingToRecord());
        held.manager->stopDictation(false);
        QVERIFY(!held.manager->isPreparingToRecord());
        QVERIFY(held.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(!held.manager->isFinalizingTranscript());

        // A second stop while finalising changes nothing.
        rig.manager->stopDictation(false);
        rig.journal.clear();
        rig.manager->stopDictation(false);
        QVERIFY(rig.journal.isEmpty());
        QCOMPARE(rig.session()->requestFinalCount, 1);

        // The held opening ends, so no start is left suspended (and leaked) when the rigs go.
        held.provider->completeOpen();
        settle();
        QCOMPARE(held.provider->heldOpenCount(), std::size_t(0));
    }

    void stopDuringPermissionPromptSupersedesStart_data()
    {
        QTest::addColumn<bool>("isCallerCancelled");
        QTest::newRow("stop only") << false;
        QTest::newRow("stop and caller cancelled") << true;
    }
    void stopDuringPermissionPromptSupersedesStart()
    {
        QFETCH(bool, isCallerCancelled);
        Rig rig;
        rig.capture->status = MediaAuthorizationStatus::notDetermined;
        rig.capture->isPromptHeld = true;
        CancelToken token;
        Started<void> &start = rig.startShortcut(token);
        QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: requesting initial permissions")));
        QCOMPARE(rig.activateCount, 1);
        QCOMPARE(rig.capture->requestAccessCount, 0); // still in the 0.2 s wait
        m_clock->clock.advance(0.2);
        QCOMPARE(rig.capture->requestAccessCount, 1);
        QVERIFY(rig.manager->isPreparingToRecord());

        rig.manager->stopDictation(true);
        if (isCallerCancelled)
            token.cancel();
        rig.capture->answerPrompt(true);
        settle();
        QVERIFY(start.isDone());
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.provider->openCount, 0);
        QCOMPARE(rig.capture->startCount, 0);
        QVERIFY(m_console->contains(isCallerCancelled
            ? QStringLiteral("🎙️ WispDictationManager: start cancelled (shortcut released during permission check)")
            : QStringLiteral("🎙️ WispDictationManager: start request superseded")));
    }

    void stopDuringInitialWaitDoesNotSupersede()
    {
        Rig rig;
        rig.capture->status = MediaAuthorizationStatus::notDetermined;
        Started<void> &start = rig.startShortcut();
        rig.manager->stopDictation(true); // nothing set up yet: only clears "preparing"
        m_clock->clock.advance(0.2);
        settle();
        QVERIFY(start.isDone());
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(rig.capture->isRunning());
    }

    void cancelledCallerAtEachCheck_data()
    {
        QTest::addColumn<int>("checkpoint");
        QTest::addColumn<QString>("line");
        QTest::newRow("permission check") << 1 << "🎙️ WispDictationManager: start cancelled (shortcut released during permission check)";
        QTest::newRow("before recording") << 2 << "🎙️ WispDictationManager: start cancelled (shortcut released before recording began)";
        QTest::newRow("session start") << 3 << "🎙️ WispDictationManager: start cancelled (shortcut released during session start)";
    }
    void cancelledCallerAtEachCheck()
    {
        QFETCH(int, checkpoint);
        QFETCH(QString, line);
        Rig rig;
        CancelToken token;
        rig.provider->isOpeningHeld = true;
        if (checkpoint == 1) {
            rig.capture->status = MediaAuthorizationStatus::notDetermined;
            rig.capture->isPromptHeld = true;
        }
        if (checkpoint == 2) // released while the dictation is being set up
            connect(rig.manager.get(), &WispDictationManager::isRecordingFromKeyboardShortcutChanged, this,
                    [token] { token.cancel(); });
        Started<void> &start = rig.startShortcut(token);
        if (checkpoint == 1) {
            m_clock->clock.advance(0.2);
            token.cancel();
            rig.capture->answerPrompt(true);
            settle();
        }
        if (checkpoint == 3) {
            QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
            token.cancel();
            rig.provider->completeOpen();
            settle();
        }
        QVERIFY(start.isDone());
        QVERIFY(m_console->contains(line));
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(!rig.manager->isKeyboardShortcutSessionActiveOrFinalizing());
        QVERIFY(!rig.capture->isRunning());
        if (checkpoint == 3) {
            QCOMPARE(rig.session()->cancelCount, 1);
            QCOMPARE(rig.capture->startCount, 1);
        } else {
            QCOMPARE(rig.provider->openCount, 0);
        }
    }

    // Released before the session opened: what the microphone heard reaches the late session,
    // which is then asked for its text; the 2.4 s fallback set at the release still bounds it.
    void stopBeforeSessionExistsUsesShortFallback()
    {
        Rig rig;
        rig.provider->isOpeningHeld = true;
        rig.startShortcut();
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.1f)));
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.2f)));
        rig.manager->stopDictation(true);
        QVERIFY(rig.manager->isFinalizingTranscript());
        QVERIFY(!rig.capture->isRunning());
        rig.provider->completeOpen();
        settle();
        QCOMPARE(rig.session()->appendedBufferCount.load(), 2);
        QCOMPARE(rig.session()->requestFinalCount, 1);
        rig.session()->reportUpdate(QStringLiteral("late words"));
        settle();
        m_clock->clock.advance(2.39);
        QVERIFY(rig.manager->isBusy());
        m_clock->clock.advance(0.01);
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.submitted, QStringList({"late words"}));
        QVERIFY(!rig.capture->isRunning());
    }

    void finalWhileRecordingIsOnlyStored()
    {
        Rig rig;
        rig.startShortcut();
        rig.session()->reportFinal(QStringLiteral("early text"));
        settle();
        QVERIFY(rig.submitted.isEmpty());
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        rig.manager->stopDictation(true);
        m_clock->clock.advance(2.79);
        QVERIFY(rig.submitted.isEmpty());
        m_clock->clock.advance(0.01);
        QCOMPARE(rig.submitted, QStringList({"early text"}));
    }

    // A recogniser that a busy machine put behind real time still has the user's words: the
    // fallback waits while it works through the audio, then gives it its usual wait, and ends
    // anyway once the whole wait reaches its bound.
    void aProviderWorkingThroughTheAudioIsWaitedFor_data()
    {
        QTest::addColumn<double>("busyFor");
        QTest::addColumn<bool>("sendsFinal");
        QTest::addColumn<double>("endsAt");
        QTest::addColumn<QString>("submitted");
        QTest::newRow("through at 5 s, then its final") << 5.0 << true << 5.1 << "all the words";
        QTest::newRow("through at 5 s, no final") << 5.0 << false << 7.9 << "the words so far";
        QTest::newRow("never through") << 1000.0 << false << 30.0 << "the words so far";
    }
    void aProviderWorkingThroughTheAudioIsWaitedFor()
    {
        QFETCH(double, busyFor);
        QFETCH(bool, sendsFinal);
        QFETCH(double, endsAt);
        QFETCH(QString, submitted);
        Rig rig;
        rig.startShortcut();
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.1f)));
        rig.session()->reportUpdate(QStringLiteral("the words so far"));
        settle();
        rig.session()->workingThroughAudio = true;
        rig.manager->stopDictation(true);
        const double stoppedAt = m_clock->clock.now();
        const auto advanceTo = [&](double sinceStop) { m_clock->clock.advance(stoppedAt + sinceStop - m_clock->clock.now()); };
        if (busyFor < 1000) {
            advanceTo(busyFor);
            QVERIFY(rig.submitted.isEmpty());
            rig.session()->workingThroughAudio = false;
            advanceTo(busyFor + WispDictationManager::kWorkingThroughAudioCheckSeconds);
            if (sendsFinal) {
                rig.session()->reportFinal(QStringLiteral("all the words"));
                settle();
            }
        }
        advanceTo(endsAt - 0.01);
        QCOMPARE(rig.submitted.size(), sendsFinal ? 1 : 0);
        advanceTo(endsAt);
        QCOMPARE(rig.submitted, QStringList({submitted}));
        QVERIFY(!rig.manager->isBusy());
    }

    void errorWhileFinalizingWithTextEndsNormally()
    {
        Rig rig;
        rig.startShortcut();
        rig.session()->reportUpdate(QStringLiteral("some words"));
        settle();
        rig.manager->stopDictation(true);
        rig.session()->reportError(QStringLiteral("socket closed"));
        settle();
        QCOMPARE(rig.submitted, QStringList({"some words"}));
        QVERIFY(!rig.manager->lastErrorMessage());
        QVERIFY(!rig.manager->isBusy());
    }

    void errorWithoutTextCancelsWithMessage_data()
    {
        QTest::addColumn<bool>("isFinalizing");
        QTest::newRow("recording") << false;
        QTest::newRow("finalizing") << true;
    }
    void errorWithoutTextCancelsWithMessage()
    {
        QFETCH(bool, isFinalizing);
        Rig rig;
        rig.startShortcut();
        if (isFinalizing)
            rig.manager->stopDictation(true);
        rig.session()->reportError(QStringLiteral("the service hung up."));
        settle();
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(rig.submitted.isEmpty());
        QCOMPARE(rig.manager->lastErrorMessage().value_or(QString()), QStringLiteral("the service hung up."));
        QVERIFY(m_console->contains(QStringLiteral("❌ Wisp dictation error (Fake): the service hung up.")));
        QVERIFY(!rig.capture->isRunning());
        QCOMPARE(rig.session()->cancelCount, 1);
        // An error after the end is ignored.
        rig.session()->reportError(QStringLiteral("again"));
        settle();
        QCOMPARE(rig.manager->lastErrorMessage().value_or(QString()), QStringLiteral("the service hung up."));
    }

    void emptyFinalSubmitsNothing_data()
    {
        QTest::addColumn<QString>("finalText");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   \n ";
    }
    void emptyFinalSubmitsNothing()
    {
        QFETCH(QString, finalText);
        Rig rig;
        rig.startShortcut();
        rig.session()->reportUpdate(QStringLiteral("partial words"));
        settle();
        rig.manager->stopDictation(true);
        rig.session()->reportFinal(finalText);
        settle();
        QVERIFY(rig.submitted.isEmpty());
        QVERIFY(rig.updated.isEmpty());
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(!rig.manager->isFinalizingTranscript());
    }

    void lateCallbacksFromPreviousSessionChangeNothing()
    {
        Rig rig;
        rig.startShortcut();
        auto first = rig.session();
        rig.manager->stopDictation(true);
        m_clock->clock.advance(2.8); // first dictation ends by its fallback with no text
        QVERIFY(!rig.manager->isBusy());

        rig.startShortcut();
        auto second = rig.session();
        QVERIFY(second != first);
        first->reportUpdate(QStringLiteral("stale words"));
        first->reportError(QStringLiteral("stale failure"));
        settle();
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        QVERIFY(!rig.manager->lastErrorMessage());
        rig.manager->stopDictation(true);
        first->reportFinal(QStringLiteral("stale final"));
        settle();
        QVERIFY(rig.manager->isFinalizingTranscript());
        QVERIFY(rig.submitted.isEmpty());
        second->reportFinal(QStringLiteral("fresh final"));
        settle();
        QCOMPARE(rig.submitted, QStringList({"fresh final"}));
    }

    void cancelledDictationsSessionDoesNotHijackTheNext()
    {
        Rig rig;
        rig.provider->isOpeningHeld = true;
        rig.startShortcut();
        rig.manager->cancelDictation(false);
        QVERIFY(!rig.manager->isBusy());
        rig.startShortcut();
        QCOMPARE(rig.provider->heldOpenCount(), 2u);
        rig.provider->completeOpen(); // the cancelled dictation's session arrives late
        settle();
        QCOMPARE(rig.provider->sessions[0]->cancelCount, 1);
        QCOMPARE(rig.capture->startCount, 2); // each start runs the microphone while it opens
        QVERIFY(rig.manager->isPreparingToRecord());
        rig.provider->completeOpen();
        settle();
        QVERIFY(!rig.manager->isPreparingToRecord());
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::silentBuffer()));
        QCOMPARE(rig.provider->sessions[1]->appendedBufferCount.load(), 1);
        QCOMPARE(rig.provider->sessions[0]->appendedBufferCount.load(), 0);
    }

    void cancelHandsPartialTranscriptWhenAsked()
    {
        Rig rig;
        rig.startShortcut(CancelToken::none(), QStringLiteral("Note:"));
        rig.session()->reportUpdate(QStringLiteral("buy milk"));
        settle();
        rig.manager->cancelDictation(true);
        QCOMPARE(rig.updated, QStringList({"Note: buy milk"}));
        QVERIFY(rig.submitted.isEmpty());
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.session()->cancelCount, 1);
    }

    // The microphone runs while the session opens; the session gets what it heard in order, then
    // live audio. A start that is given up or fails hands nothing on.
    void audioHeardWhileOpeningReachesTheSession_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("opened") << "opened";
        QTest::newRow("released during the open") << "cancelled";
        QTest::newRow("open failed") << "failed";
    }
    void audioHeardWhileOpeningReachesTheSession()
    {
        QFETCH(QString, outcome);
        Rig rig;
        rig.provider->isOpeningHeld = true;
        if (outcome == QLatin1String("failed"))
            rig.provider->openFailure = QStringLiteral("no token from the proxy.");
        CancelToken token;
        Started<void> &start = rig.startShortcut(token);
        QVERIFY(rig.capture->isRunning());
        QVERIFY(rig.manager->isPreparingToRecord());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.1f * float(i))));
        if (outcome == QLatin1String("cancelled"))
            token.cancel();
        rig.provider->completeOpen();
        settle();
        QVERIFY(start.isDone());
        if (outcome != QLatin1String("opened")) {
            QCOMPARE(rig.session()->appendedBufferCount.load(), 0);
            QVERIFY(!rig.capture->isRunning());
            QVERIFY(!rig.manager->isBusy());
            return;
        }
        QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.4f)));
        QCOMPARE(rig.session()->firstSamples(), QList<float>({0.1f, 0.2f, 0.3f, 0.4f}));
    }

    // About ten seconds are kept for a session that is slow to open; the oldest go first.
    void keptAudioIsBounded()
    {
        Rig rig;
        rig.provider->isOpeningHeld = true;
        rig.startShortcut();
        const int delivered = 500; // 1024 frames at 48 kHz each: 10.7 s
        for (int i = 0; i < delivered; ++i)
            QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(float(i) / 1000.0f)));
        rig.provider->completeOpen();
        settle();
        const int kept = int(WispDictationManager::kMaxKeptAudioSeconds * 48000) / 1024;
        const QList<float> samples = rig.session()->firstSamples();
        QCOMPARE(samples.size(), kept);
        QCOMPARE(samples.first(), float(delivered - kept) / 1000.0f);
        QCOMPARE(samples.last(), float(delivered - 1) / 1000.0f);
    }

    // A provider that never finishes opening (and ignores its token) does not keep the start
    // suspended: the release, the end of the dictation and the manager's teardown each give it up.
    void anOpenThatNeverCompletesIsGivenUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("caller releases") << "released";
        QTest::newRow("fallback after the stop") << "fallback";
        QTest::newRow("cancelDictation") << "cancelled";
        QTest::newRow("manager destroyed") << "destroyed";
    }
    void anOpenThatNeverCompletesIsGivenUp()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.provider->isOpeningHeld = true;
        CancelToken token;
        Started<void> &start = rig.startShortcut(token);
        QVERIFY(!start.isDone());
        if (how == QLatin1String("released")) {
            token.cancel();
            rig.manager->stopDictation(true);
        } else if (how == QLatin1String("fallback")) {
            rig.manager->stopDictation(true);
            settle();
            QVERIFY(!start.isDone()); // the release alone leaves the open its chance
            m_clock->clock.advance(WispDictationManager::kNoSessionFallbackDelaySeconds);
        } else if (how == QLatin1String("cancelled")) {
            rig.manager->cancelDictation(false);
        } else {
            rig.manager.reset();
        }
        settle();
        QVERIFY(start.isDone());
        QVERIFY(rig.provider->openTokens.back().isCancelled());
        if (rig.manager) {
            QVERIFY(!rig.manager->isBusy());
            QVERIFY(!rig.capture->isRunning());
        }
        // A session that shows up after all is closed at once.
        rig.provider->completeOpen();
        settle();
        QCOMPARE(rig.session()->cancelCount, 1);
    }

    // Endings that hand over no text say why, once, on the console and in the debug log.
    void silentEndingsSayWhy_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("line");
        QTest::newRow("no audio captured")
            << "noAudio" << "🎙️ WispDictationManager: no audio was captured while recording; is the microphone muted or in use?";
        QTest::newRow("blank transcript") << "blank" << "🎙️ WispDictationManager: the transcript was blank; nothing to hand over";
        QTest::newRow("service never answers")
            << "silentService" << "🎙️ WispDictationManager: no final transcript from Fake after 2.8 s; finishing with the text so far";
    }
    void silentEndingsSayWhy()
    {
        QFETCH(QString, ending);
        QFETCH(QString, line);
        Rig rig;
        rig.startShortcut();
        if (ending != QLatin1String("noAudio"))
            QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.1f)));
        rig.manager->stopDictation(true);
        if (ending == QLatin1String("blank")) {
            rig.session()->reportFinal(QStringLiteral("  "));
            settle();
        } else {
            m_clock->clock.advance(2.8);
        }
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(rig.submitted.isEmpty());
        QVERIFY2(m_console->contains(line), qPrintable(m_console->lines().join('\n')));
        int quietLines = 0;
        for (const QString &printed : m_console->lines())
            quietLines += printed.contains(QStringLiteral("no audio")) || printed.contains(QStringLiteral("blank"))
                          || printed.contains(QStringLiteral("no final transcript"));
        QCOMPARE(quietLines, 1);
        const QString logged = rig.debugLogText();
        QVERIFY2(logged.contains(line.mid(line.indexOf(QStringLiteral(": ")) + 2)), qPrintable(logged));
    }

    void permissionRefusals_data()
    {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<bool>("isSpeechRequired");
        QTest::addColumn<int>("speech");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("problem");
        const int denied = int(MediaAuthorizationStatus::denied);
        const int restricted = int(MediaAuthorizationStatus::restricted);
        const int authorized = int(MediaAuthorizationStatus::authorized);
        QTest::newRow("microphone denied") << denied << true << authorized
                                           << "microphone permission is required for push to talk." << "microphoneAccessDenied";
        QTest::newRow("microphone restricted") << restricted << false << authorized
                                               << "microphone permission is required for push to talk." << "microphoneAccessDenied";
        QTest::newRow("speech denied") << authorized << true << denied
                                       << "speech recognition permission is required for push to talk." << "speechRecognitionDenied";
        QTest::newRow("speech not needed") << authorized << false << denied << "" << "";
    }
    void permissionRefusals()
    {
        QFETCH(int, microphone);
        QFETCH(bool, isSpeechRequired);
        QFETCH(int, speech);
        QFETCH(QString, message);
        QFETCH(QString, problem);
        Rig rig;
        rig.capture->status = MediaAuthorizationStatus(microphone);
        rig.provider->isSpeechRecognitionRequired = isSpeechRequired;
        rig.speechStatus = MediaAuthorizationStatus(speech);
        rig.startShortcut();
        QCOMPARE(rig.manager->lastErrorMessageText(), message);
        QCOMPARE(rig.manager->currentPermissionProblemName(), problem);
        if (message.isEmpty()) {
            QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
        } else {
            QVERIFY(!rig.manager->isBusy());
            QCOMPARE(rig.provider->openCount, 0);
            QVERIFY(m_console->contains(QStringLiteral("🎙️ WispDictationManager: permissions missing or denied")));
        }
    }

    // With every permission known, the microphone starts within the call: a turn of the event loop
    // first would cost the start of the hold whatever else the GUI thread has queued.
    void knownPermissionsStartTheMicrophoneWithinTheCall_data()
    {
        QTest::addColumn<bool>("isSpeechRequired");
        QTest::newRow("microphone only") << false;
        QTest::newRow("microphone and speech recognition") << true;
    }
    void knownPermissionsStartTheMicrophoneWithinTheCall()
    {
        QFETCH(bool, isSpeechRequired);
        Rig rig;
        rig.provider->isSpeechRecognitionRequired = isSpeechRequired;
        Started<void> start(rig.manager->startDictationFromKeyboardShortcut(QString(), rig.updateCallback(),
                                                                           rig.submitCallback()));
        QVERIFY(rig.capture->isRunning());
        QCOMPARE(rig.provider->openCount, 1);
    }

    void recentPermissionRequestIsReused()
    {
        Rig rig;
        rig.capture->status = MediaAuthorizationStatus::notDetermined;
        rig.capture->isAccessGrantedOnRequest = false;
        rig.startShortcut();
        m_clock->clock.advance(0.2);
        settle();
        QCOMPARE(rig.capture->requestAccessCount, 1);
        QCOMPARE(rig.manager->lastErrorMessageText(), QStringLiteral("microphone permission is required for push to talk."));
        QVERIFY(!rig.manager->isBusy());

        // Within a second: decided from the microphone status alone, without a prompt or a message.
        m_clock->clock.advance(0.5);
        rig.startShortcut();
        QCOMPARE(rig.capture->requestAccessCount, 1);
        QVERIFY(!rig.manager->isBusy());
        QVERIFY(!rig.manager->lastErrorMessage());
        QVERIFY(!rig.manager->currentPermissionProblem());

        // After a second: asked again.
        m_clock->clock.advance(1.0);
        rig.startShortcut();
        QCOMPARE(rig.manager->currentPermissionProblemName(), QStringLiteral("microphoneAccessDenied"));
    }

    void concurrentStartsShareOnePermissionRequest()
    {
        Rig rig;
        rig.capture->status = MediaAuthorizationStatus::notDetermined;
        rig.capture->isPromptHeld = true;
        Started<void> &first = rig.startShortcut();
        m_clock->clock.advance(0.2);
        QCOMPARE(rig.capture->requestAccessCount, 1);
        // The owner cancels the first dictation and starts another while the prompt is up.
        rig.manager->cancelDictation(false);
        Started<void> &second = rig.startShortcut();
        m_clock->clock.advance(0.2);
        QCOMPARE(rig.capture->requestAccessCount, 1);
        rig.capture->answerPrompt(true);
        settle();
        QVERIFY(first.isDone());
        QVERIFY(second.isDone());
        QCOMPARE(rig.provider->openCount, 1);
        QVERIFY(rig.manager->isRecordingFromKeyboardShortcut());
    }

    void sessionOpenFailureReportsError_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("isMicrophoneFailure");
        QTest::addColumn<QString>("message");
        QTest::newRow("provider") << "no token from the proxy." << false << "no token from the proxy.";
        QTest::newRow("provider without text") << " " << false << "couldn't start voice input. try again.";
        QTest::newRow("microphone") << "couldn't open the microphone." << true << "couldn't open the microphone.";
    }
    void sessionOpenFailureReportsError()
    {
        QFETCH(QString, failure);
        QFETCH(bool, isMicrophoneFailure);
        QFETCH(QString, message);
        Rig rig;
        if (isMicrophoneFailure)
            rig.capture->startFailure = failure;
        else
            rig.provider->openFailure = failure;
        Started<void> &start = rig.startShortcut();
        QVERIFY(start.isDone());
        QVERIFY(!start.hasFailed());
        QVERIFY(!rig.manager->isBusy());
        QCOMPARE(rig.manager->lastErrorMessageText(), message);
        QVERIFY(m_console->contains(QStringLiteral("❌ WispDictationManager: failed to start recognition session (Fake): ")
                                    + failure));
        // The microphone starts first: when it cannot, no session is opened at all.
        if (isMicrophoneFailure)
            QCOMPARE(rig.provider->openCount, 0);
    }

    void userFacingErrorMessageTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own description") << 0 << "  the proxy refused.\n" << "the proxy refused.";
        QTest::newRow("blank own description") << 0 << "  " << "fallback.";
        QTest::newRow("other error") << 1 << "Connection refused" << "Connection refused";
        QTest::newRow("generic text") << 1 << "The operation couldn’t be completed." << "fallback.";
        QTest::newRow("no description") << 2 << "" << "fallback.";
    }
    void userFacingErrorMessageTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::exception_ptr error;
        if (kind == 0)
            error = std::make_exception_ptr(OltoError(QStringLiteral("Test"), 1, text));
        else if (kind == 1)
            error = std::make_exception_ptr(std::runtime_error(text.toStdString()));
        else
            error = std::make_exception_ptr(42);
        QCOMPARE(userFacingErrorMessage(error, QStringLiteral("fallback.")), expected);
    }

    void composeDraftTable_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("expected");
        QTest::newRow("draft and padded transcript") << "Hello" << "  world \n" << "Hello world";
        QTest::newRow("draft ends in space") << "Hello " << " world" << "Hello world";
        QTest::newRow("draft ends in newline") << "Hello\n" << "world" << "Hello\nworld";
        QTest::newRow("empty draft") << "" << " world " << "world";
        QTest::newRow("blank draft") << " \n " << "world" << "world";
        QTest::newRow("blank transcript") << "Hello" << "  \n" << "Hello";
        QTest::newRow("both empty") << "" << "" << "";
    }
    void composeDraftTable()
    {
        QFETCH(QString, draft);
        QFETCH(QString, transcript);
        QFETCH(QString, expected);
        QCOMPARE(WispDictationManager::composeDraftText(draft, transcript), expected);
    }

    void keyterms()
    {
        Rig rig;
        rig.startShortcut();
        const QStringList builtIn = {"Olto", "Sage Wisp", "Codex", "Claude", "Anthropic", "OpenAI",
                                     "QML", "Xcode", "Vercel", "Next.js", "localhost"};
        QCOMPARE(rig.provider->keytermsSeen.at(0), builtIn);
        rig.manager->setContextualKeyterms({" claude ", "", "  ", "Kubernetes", "kubernetes", "  Rust\n", "NEXT.JS"});
        QCOMPARE(rig.manager->makeTranscriptionKeyterms(), builtIn + QStringList({"Kubernetes", "Rust"}));
    }

    void levelTable_data()
    {
        QTest::addColumn<QList<float>>("values");      // one constant buffer each
        QTest::addColumn<QList<double>>("gaps");       // clock advance before each buffer
        QTest::addColumn<double>("expectedLevel");
        QTest::addColumn<QList<double>>("expectedTail"); // the end of the history
        QTest::newRow("silence decays by 0.72") << QList<float>{0.2f, 0.0f, 0.0f} << QList<double>{0, 0, 0}
                                               << 0.72 * 0.72 << QList<double>{1.0};
        QTest::newRow("rms 0.1 gives 1") << QList<float>{0.1f} << QList<double>{0} << 1.0 << QList<double>{1.0};
        QTest::newRow("quiet buffer scaled") << QList<float>{0.05f} << QList<double>{0} << double(0.05f * 10.2f)
                                             << QList<double>{double(0.05f * 10.2f)};
        QTest::newRow("silence stored as floor") << QList<float>{0.0f} << QList<double>{0} << 0.0 << QList<double>{0.02};
        QTest::newRow("samples at least 0.07 s apart")
            << QList<float>{0.05f, 0.08f, 0.03f} << QList<double>{0, 0.03, 0.05}
            << std::max(double(0.03f * 10.2f), double(0.08f * 10.2f) * 0.72)
            << QList<double>{0.02, double(0.05f * 10.2f), double(0.03f * 10.2f)};
    }
    void levelTable()
    {
        QFETCH(QList<float>, values);
        QFETCH(QList<double>, gaps);
        QFETCH(double, expectedLevel);
        QFETCH(QList<double>, expectedTail);
        Rig rig;
        rig.startShortcut();
        m_clock->clock.advance(1.0);
        for (int i = 0; i < values.size(); ++i) {
            m_clock->clock.advance(gaps.at(i));
            QVERIFY(rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(values.at(i))));
            settle();
        }
        QVERIFY(qAbs(rig.manager->currentAudioPowerLevel() - expectedLevel) < 1e-5);
        const QList<double> history = rig.manager->recordedAudioPowerHistory();
        QCOMPARE(history.size(), 44);
        const QList<double> tail = history.mid(history.size() - expectedTail.size());
        for (int i = 0; i < tail.size(); ++i)
            QVERIFY2(qAbs(tail.at(i) - expectedTail.at(i)) < 1e-5, qPrintable(QString::number(tail.at(i))));
    }

    void levelReadsOnlyFirstChannelOfFloatBuffers()
    {
        QAudioBuffer stereo(4, FakeMicrophoneCapture::floatFormat(48000, 2));
        float *s = stereo.data<float>();
        const float frames[] = {0.05f, 0.9f, -0.05f, 0.9f, 0.05f, 0.9f, -0.05f, 0.9f};
        std::copy(std::begin(frames), std::end(frames), s);
        QVERIFY(qAbs(*WispDictationManager::audioPowerLevel(stereo) - 0.05f * 10.2f) < 1e-5);

        QAudioFormat int16;
        int16.setSampleRate(16000);
        int16.setChannelCount(1);
        int16.setSampleFormat(QAudioFormat::Int16);
        QVERIFY(!WispDictationManager::audioPowerLevel(QAudioBuffer(1024, int16)));
        QVERIFY(!WispDictationManager::audioPowerLevel(QAudioBuffer(0, FakeMicrophoneCapture::floatFormat())));

        // Such buffers still reach the session.
        Rig rig;
        rig.startShortcut();
        QVERIFY(rig.capture->deliver(QAudioBuffer(1024, int16)));
        settle();
        QCOMPARE(rig.session()->appendedBufferCount.load(), 1);
        QCOMPARE(rig.manager->recordedAudioPowerHistory(), kRestingHistory);
    }

    void historyKeepsLast44()
    {
        Rig rig;
        rig.startShortcut();
        for (int i = 0; i < 45; ++i) {
            m_clock->clock.advance(0.08);
            rig.capture->deliver(FakeMicrophoneCapture::constantBuffer(0.001f * float(i + 1)));
            settle();
        }
        const QList<double> history = rig.manager->recordedAudioPowerHistory();
        QCOMPARE(history.size(), 44);
        QVERIFY(qAbs(history.last() - double(0.045f * 10.2f)) < 1e-5);
        QVERIFY(qAbs(history.first() - std::max(0.02, double(0.002f * 10.2f))) < 1e-5);

        // A new dictation starts from the resting values.
        rig.manager->cancelDictation(false);
        QCOMPARE(rig.manager->recordedAudioPowerHistory(), kRestingHistory);
        QCOMPARE(rig.manager->currentAudioPowerLevel(), 0.0);
    }

private:
    std::unique_ptr<ScopedManualScheduler> m_clock;
    std::unique_ptr<ConsoleCapture> m_console;
};

QTEST_GUILESS_MAIN(TestWispDictationManager)
#include "tst_wispdictationmanager.moc"
