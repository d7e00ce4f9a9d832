#pragma once

// A companion on fakes of the desktop: a manual clock, a permission probe and chord monitors
// driven by hand, a dictation manager on a fake microphone and transcription service, a speech
// player whose playing state the test sets, and analytics sent to a local backend.

#include "app/OltoAnalytics.h"
#include "app/OltoDebugLog.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "platform/PermissionProbe.h"
#include "support/CoroTest.h"
#include "support/FakePermissionProbe.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/FakeModifierMonitor.h"
#include "support/FakeMouseButtonMonitor.h"
#include "support/TestEnvironment.h"
#include "voice/FakeTranscription.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace olto::test {

class ControlledSpeechPlayer : public SpeechAudioPlayer {
public:
    explicit ControlledSpeechPlayer(std::shared_ptr<bool> isPlaying) : m_isPlaying(std::move(isPlaying)) {}
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override
    {
        *m_isPlaying = true;
        co_return;
    }
    void stop() override { *m_isPlaying = false; }
    bool isPlaying() const override { return *m_isPlaying; }
    double duration() const override { return 3; }

private:
    std::shared_ptr<bool> m_isPlaying;
};

// The companion with its protected steps reachable from the tests.
class ExposedCompanion : public CompanionManager {
public:
    using CompanionManager::CompanionManager;
    using CompanionManager::currentResponseTask;
    using CompanionManager::isChordTimeoutRunning;
    using CompanionManager::isTransientHideRunning;
    using CompanionManager::isWatchdogRunning;
    using CompanionManager::scheduleTransientHideIfNeeded;
    using CompanionManager::setDetectedElementScreenLocation;
    using CompanionManager::setIsOverlayVisible;
    using CompanionManager::setVoiceState;
    using CompanionManager::startVoiceStateWatchdog;
    using CompanionManager::updateVoiceStateFromDictation;
    // press to request
    using CompanionManager::clearDetectedElement;
    using CompanionManager::handleDictationChordTranscript;
    using CompanionManager::handleDictationChordTransition;
    using CompanionManager::handlePushToTalkTranscript;
    using CompanionManager::handlePushToTalkTransition;
    using CompanionManager::parallelPreambleSpeechTask;
    using CompanionManager::setImprovedText;
    using CompanionManager::setPendingFocusRegionImageData;
    using CompanionManager::snapshotDidSimulateCopy;
    using CompanionManager::snapshotFocusedField;
    using CompanionManager::snapshotFrontmostApplication;
    using CompanionManager::snapshotIsFollowUpImprovement;
    using CompanionManager::snapshotSelectedText;
    using CompanionManager::snapshotClipboardBeforeCopy;
    // voice loop
    using CompanionManager::handleAgentThinking;
    using CompanionManager::handleModelReply;
    using CompanionManager::speakAgentPreamble;
    // guided steps
    using CompanionManager::handleUserStepRequest;
    using CompanionManager::setLastCursorScreenCapture;
};

// How many connections a signal has (QObject keeps the count to itself).
struct ReceiverCount : QObject {
    static int of(const QObject *object, const char *signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

// The shared debug log lives in a home of its own for the whole test program, made before any
// rig, so its lines can be read back.
inline QStringList debugLogLines()
{
    OltoDebugLog::shared().waitForIdle();
    QFile file(OltoDebugLog::shared().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline int countContaining(const QStringList &lines, const QString &text)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

struct CompanionRig {
    TemporaryHome home;
    ScopedManualScheduler clock;
    FakePermissionProbe probe;
    FakeModifierMonitorFactory monitors;
    // Guided steps: the clicks the desktop reports.
    FakeMouseButtonMonitorFactory clicks;
    localbackend::LocalBackend backend;
    OltoAnalytics analytics;
    ConsoleCapture console;
    FakeMicrophoneCapture *capture = nullptr;
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<bool> isSpeechPlaying = std::make_shared<bool>(false);
    int relaunchCount = 0;
    // The voice client's players, when a test wants its own (else a ControlledSpeechPlayer).
    SpeechAudioPlayerFactory speechPlayerFactory;
    // press to request: what the desktop shows at a press, and what the system voice said.
    QList<CompanionScreenCapture> captures{cursorDisplayCapture()};
    FocusedTextInputInfo focusedField;
    std::optional<QString> selectedText;
    // When set, the field and selection are the desktop's own lookups (off the GUI thread) through
    // the installed AccessibilityReader, instead of the two above.
    bool readsFieldThroughAccessibility = false;
    std::optional<QString> clipboard;
    std::optional<QString> clipboardAfterCopy; // what a copy keystroke puts there, when set
    bool readsClipboardThroughReader = false;  // the real reading, through ClipboardReader::shared()
    int copyKeystrokes = 0;
    std::optional<FrontmostApplication> frontmostApplication;
    QStringList spokenBySystemVoice;
    // voice loop: the applications brought to the front, the pastes sent (with their texts and
    // options, and what each reports), the field of ours that has the keyboard, and the dictation
    // acknowledgement chosen.
    QList<FrontmostApplication> activatedApplications;
    int pasteKeystrokes = 0;
    QStringList pastedTexts;
    QList<PasteOptions> pasteOptions;
    PasteOutcome pasteOutcome = PasteOutcome::sent;
    std::optional<OwnTextField> ownTextField;
    bool isOwnWindowHoldingKeyboard = false; // a window of ours, with or without `ownTextField`
    int acknowledgementIndex = 0;
    int logLinesBefore = 0;
    // result cards: the saved tasks' store when a test makes its own (it must outlive the companion).
    AgentTaskStore *agentTaskStore = nullptr;
    std::unique_ptr<ExposedCompanion> companion;

    CompanionRig()
    {
        backend.start();
        home.setInfo(backend.infoIni());
        analytics.setup(OltoAnalytics::bundleConfiguration());
        OltoAnalytics::setShared(&analytics);
        PermissionProbe::setShared(&probe);
        logLinesBefore = int(debugLogLines().size());
    }
    ~CompanionRig()
    {
        companion.reset();
        // The companion's going cancelled its work in flight, and each piece ends once it resumes
        // (through a posted event). A piece that no cancel ends, such as a paste's short delay,
        // waits on this clock: time passes for it too, or it would stay suspended for good.
        clock.clock.advance(3600);
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        PermissionProbe::setShared(nullptr);
        OltoAnalytics::setShared(nullptr);
    }

    template <typename Companion = ExposedCompanion>
    Companion &make()
    {
        CompanionEnvironment environment;
        auto fakeCapture = std::make_unique<FakeMicrophoneCapture>();
        capture = fakeCapture.get();
        environment.dictation.provider = provider;
        environment.dictation.capture = std::move(fakeCapture);
        environment.dictation.activateApplication = [] {};
        environment.speechPlayerFactory = speechPlayerFactory ? speechPlayerFactory : [playing = isSpeechPlaying] {
            return std::unique_ptr<SpeechAudioPlayer>(std::make_unique<ControlledSpeechPlayer>(playing));
        };
        environment.relaunchApplication = [this] { ++relaunchCount; };
        environment.captureAllScreens = [this]() -> QCoro::Task<QList<CompanionScreenCapture>> {
            // A copy: g++ 12 moves from a member named in `co_return`.
            QList<CompanionScreenCapture> copy = captures;
            co_return copy;
        };
        environment.systemVoice = [this](const QString &text) { spokenBySystemVoice.append(text); };
        environment.frontmostApplication = [this] { return frontmostApplication; };
        if (!readsFieldThroughAccessibility) {
            environment.focusedTextInputInfo = [this] { return focusedField; };
            environment.selectedText = [this] { return selectedText; };
        }
        environment.simulateCopyKeystroke = [this] {
            ++copyKeystrokes;
            if (clipboardAfterCopy)
                clipboard = clipboardAfterCopy;
        };
        if (!readsClipboardThroughReader)
            environment.clipboardText = [this] { return ClipboardTextReading{true, clipboard}; };
        environment.activateApplication = [this](const FrontmostApplication &app) { activatedApplications.append(app); };
        environment.pasteText = [this](QString text, PasteOptions options) -> QCoro::Task<PasteResult> {
            ++pasteKeystrokes;
            pastedTexts.append(text);
            pasteOptions.append(options);
            co_return PasteResult{pasteOutcome, text};
        };
        environment.ownFocusedTextField = [this] { return ownTextField; };
        environment.isOwnWindowHoldingKeyboard = [this] { return isOwnWindowHoldingKeyboard || ownTextField; };
        environment.randomIndex = [this](int) { return acknowledgementIndex; };
        environment.agentTaskStore = agentTaskStore;
        auto made = std::make_unique<Companion>(nullptr, std::move(environment));
        Companion &result = *made;
        companion = std::move(made);
        return result;
    }

    // Delivers what is queued (bindings, chord transitions) without moving the clock.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    // The debug-log lines written since the rig was made.
    QStringList newLogLines() const { return debugLogLines().mid(logLinesBefore); }

    // Sends what analytics holds and returns every event the backend has, as "name" or
    // "name:permission".
    QStringList analyticsEvents()
    {
        if (analytics.queuedEventCount() > 0) {
            QSignalSpy finished(&analytics, &OltoAnalytics::batchFinished);
            analytics.flush();
            finished.wait(test::realTimeBound(5000));
        }
        QStringList names;
        for (const QJsonObject &event : backend.analyticsEvents()) {
            const QString permission = event.value("properties").toObject().value("permission").toString();
            names.append(event.value("event").toString() + (permission.isEmpty() ? QString() : ":" + permission));
        }
        return names;
    }

    // The pointer's 1920 × 1080 display as the pipeline sends it.
    static CompanionScreenCapture cursorDisplayCapture()
    {
        CompanionScreenCapture capture;
        capture.imageData = QByteArray("\xff\xd8\xff\xe0 fake jpeg", 15);
        capture.label = QStringLiteral("user's screen (cursor is here)");
        capture.isCursorScreen = true;
        capture.displayWidthInPoints = 1920;
        capture.displayHeightInPoints = 1080;
        capture.displayFrame = GlobalRect{0, 0, 1920, 1080};
        capture.screenshotWidthInPixels = 1568;
        capture.screenshotHeightInPixels = 882;
        return capture;
    }

    // The "/chat" request bodies received so far.
    QList<QJsonObject> chatBodies() const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : const_cast<localbackend::LocalBackend &>(backend).http().requestsTo(QStringLiteral("/chat")))
            bodies.append(request.json().object());
        return bodies;
    }

    // Starts speech through the local backend's "/tts"; the player then plays until the test stops it.
    void startSpeaking() { runSync(companion->elevenLabsTTSClient()->speak(QStringLiteral("Here it is."))); }
};

} // namespace olto::test
