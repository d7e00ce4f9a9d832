#pragma once

#include "app/OltoCursorColor.h"
#include "clients/ConversationTurn.h"
#include "agent/AgentTaskResult.h"
#include "agent/SavedAgentTask.h"
#include "clients/SpeechAudioPlayer.h"
#include "companion/CompanionRequest.h"
#include "voice/CompanionVoiceState.h"
#include "companion/PointingStep.h"
#include "companion/RawAnnotationTag.h"
#include "companion/RawPointingTag.h"
#include "core/CancellableTask.h"
#include "core/Scheduler.h"
#include "core/Subscription.h"
#include "agent/UserClickRequest.h"
#include "overlay/CapabilityShowcaseItem.h"
#include "overlay/KeyboardShortcutHint.h"
#include "overlay/OverlayCompanion.h"
#include "overlay/ScreenAnnotation.h"
#include "overlay/Spring.h"
#include "platform/ActiveWindowReader.h"
#include "platform/CompanionScreenCapture.h"
#include "voice/FocusedTextField.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/OwnTextField.h"
#include "voice/TextPaste.h"
#include "voice/WispDictationManager.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

class QScreen;

namespace olto {

// The user-defaults key that says onboarding was finished; the panel reads it as well.
inline const QString kHasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");

class AgentResultPanelController;
struct AgentTaskResult;
class AgentTaskStore;
class AuthManager;
class ClaudeAPI;
class ElevenLabsTTSClient;
class OltoAgentManager;
class OltoIntegrationsManager;
class OltoCapabilitiesShowcaseController;
class OltoKeyboardHintController;
class OltoMemory;
class OltoEscapeKeyWatch;
class OltoSessionState;
class OltoSkillStore;
class OverlayWindowManager;
class SystemVoice;

// The clipboard's text as one read found it. Not known when its owner did not say in time what it
// holds: that is no evidence of an empty clipboard, nor of one that kept its text.
struct ClipboardTextReading {
    bool isKnown = false;
    std::optional<QString> text; // none: the clipboard holds no text (or it is not known)

    bool operator==(const ClipboardTextReading &) const = default;
};

// What the companion needs of the desktop beyond the shared services. Anything left empty is the
// real thing; tests give fakes.
struct CompanionEnvironment {
    WispDictationEnvironment dictation;
    // The voice client's audio player.
    SpeechAudioPlayerFactory speechPlayerFactory;
    // Starts the program again and ends this process (the real one: a detached copy of the
    // program with the same arguments, then quit).
    std::function<void()> relaunchApplication;
    // The process's stores, read once when made. Any left null is made by the companion when it
    // first starts (and owned by it).
    OltoMemory *memory = nullptr;
    OltoSessionState *sessionState = nullptr;
    OltoSkillStore *skillStore = nullptr;
    AgentTaskStore *agentTaskStore = nullptr;

    // Press to request. Each left empty is the desktop's own: every display with its longer edge
    // at 1568 pixels; the system voice (QTextToSpeech); the active window's application; the
    // focused field, its selection and the copy keystroke as the dictation reads them (the
    // field and selection off the GUI thread; given ones are asked on it, at once); the
    // CLIPBOARD text.
    std::function<QCoro::Task<QList<CompanionScreenCapture>>()> captureAllScreens;
    std::function<void(const QString &)> systemVoice;
    std::function<std::optional<FrontmostApplication>()> frontmostApplication;
    std::function<FocusedTextInputInfo()> focusedTextInputInfo;
    std::function<std::optional<QString>()> selectedText;
    std::function<void()> simulateCopyKeystroke;
    std::function<ClipboardTextReading()> clipboardText;
    // The text field of our own that has the keyboard, if any (the real one asks Qt's focus), and
    // whether a window of ours has the keyboard at all (the real one asks the X server).
    std::function<std::optional<OwnTextField>()> ownFocusedTextField;
    std::function<bool()> isOwnWindowHoldingKeyboard;

    // Voice loop. Each left empty is the desktop's own: the window brought to the front through
    // the window manager; the text pasted into the window that holds the keyboard the way it
    // pastes (olto::pasteText); a uniform random index below the count.
    std::function<void(const FrontmostApplication &)> activateApplication;
    std::function<QCoro::Task<PasteResult>(QString text, PasteOptions options)> pasteText;
    std::function<int(int count)> randomIndex;
};

// The heart of the companion: the voice state, the four permissions, the chords, the overlays
// and every subscription, timer and task these need. Making it starts nothing: `start` begins
// listening, polling and the overlays, `stop` ends them; the app delegate makes one for the life
// of the process and starts it once per sign-in. GUI thread only.
class CompanionManager : public QObject, public OverlayCompanion {
    Q_OBJECT
    Q_PROPERTY(olto::CompanionVoiceState voiceState READ voiceState NOTIFY voiceStateChanged)
    Q_PROPERTY(QString lastTranscript READ lastTranscriptText NOTIFY lastTranscriptChanged)
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool allPermissionsGranted READ allPermissionsGranted NOTIFY permissionsChanged)
    // None is null in QML.
    Q_PROPERTY(QVariant detectedElementScreenLocation READ detectedElementScreenLocationValue NOTIFY detectedElementScreenLocationChanged)
    Q_PROPERTY(QVariant detectedElementDisplayFrame READ detectedElementDisplayFrameValue NOTIFY detectedElementDisplayFrameChanged)
    Q_PROPERTY(QVariant detectedElementBubbleText READ detectedElementBubbleTextValue NOTIFY detectedElementBubbleTextChanged)
    Q_PROPERTY(QList<olto::ScreenAnnotation> screenAnnotations READ screenAnnotations NOTIFY screenAnnotationsChanged)
    Q_PROPERTY(QVariant currentImprovedText READ currentImprovedTextValue NOTIFY currentImprovedTextChanged)
    // Panel root: the improved text as plain text plus its presence ("" is a present text).
    Q_PROPERTY(bool hasCurrentImprovedText READ hasCurrentImprovedText NOTIFY currentImprovedTextChanged)
    Q_PROPERTY(QString currentImprovedTextOrEmpty READ currentImprovedTextOrEmpty NOTIFY currentImprovedTextChanged)
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible NOTIFY isOverlayVisibleChanged)
    Q_PROPERTY(QString cursorColorName READ cursorColorName NOTIFY cursorColorChanged)
    Q_PROPERTY(bool isPindleCursorEnabled READ isPindleCursorEnabled NOTIFY isPindleCursorEnabledChanged)
    Q_PROPERTY(bool isRequestingScreenContent READ isRequestingScreenContent WRITE setIsRequestingScreenContent NOTIFY isRequestingScreenContentChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    static constexpr double pollIntervalSeconds = 1.5;
    static constexpr double relaunchDelaySeconds = 0.8;
    static constexpr double voiceWatchdogSeconds = 90;
    static constexpr double chordTimeoutSeconds = 30;
    static constexpr double transientHidePollSeconds = 0.2;
    static constexpr double transientHideDelaySeconds = 1.0;
    static constexpr double transientHideFadeSeconds = 0.4;
    static constexpr int maxOpenAgentCards = 4;
    static constexpr double agentTaskContinuationWindow = 300;
    static constexpr int maxConversationTurns = 6;
    static constexpr int screenContentProbeWidth = 320;
    static constexpr int screenContentProbeHeight = 240;

    explicit CompanionManager(AuthManager *authManager, QObject *parent = nullptr);
    CompanionManager(AuthManager *authManager, CompanionEnvironment environment, QObject *parent = nullptr);
    ~CompanionManager() override;

    // Called by the app delegate only when the companion is not started.
    virtual void start();
    // Ends what `start` began; changes no published property. Harmless when nothing runs.
    virtual void stop();
    bool isStarted() const { return m_isStarted; }

    // All four permissions, as published now (Accessibility first; the first false decides).
    virtual bool allPermissionsGranted() const;

    AuthManager *authManager() const { return m_authManager; }
    WispDictationManager *dictationManager() const { return m_wispDictationManager; }
    GlobalPushToTalkShortcutMonitor *pushToTalkMonitor() const { return m_globalPushToTalkShortcutMonitor; }
    OverlayWindowManager *overlayWindowManager() const { return m_overlayWindowManager; }
    // Made on first use and kept. Making the model client sends its once-per-process warm-up.
    ClaudeAPI *claudeAPI();
    OltoAgentManager *oltoAgentManager();
    ElevenLabsTTSClient *elevenLabsTTSClient();
    OltoIntegrationsManager *oltoIntegrationsManager();
    // The stores the requests read and write; none before the first `start` unless given.
    OltoMemory *memory() const { return m_memory; }
    OltoSessionState *sessionState() const { return m_sessionState; }
    OltoSkillStore *skillStore() const { return m_skillStore; }
    AgentTaskStore *agentTaskStore() const { return m_agentTaskStore; }

    CompanionVoiceState voiceState() const { return m_voiceState; }
    std::optional<QString> lastTranscript() const { return m_lastTranscript; }
    QString lastTranscriptText() const { return m_lastTranscript.value_or(QString()); }
    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasScreenContentPermission() const { return m_hasScreenContentPermission; }
    std::optional<QPointF> detectedElementScreenLocation() const { return m_detectedElementScreenLocation; }
    QVariant detectedElementScreenLocationValue() const;
    std::optional<QRectF> detectedElementDisplayFrame() const { return m_detectedElementDisplayFrame; }
    QVariant detectedElementDisplayFrameValue() const;
    std::optional<QString> detectedElementBubbleText() const { return m_detectedElementBubbleText; }
    QVariant detectedElementBubbleTextValue() const;
    QList<ScreenAnnotation> screenAnnotations() const { return m_screenAnnotations; }
    std::optional<QString> currentImprovedText() const { return m_currentImprovedText; }
    QVariant currentImprovedTextValue() const;
    // Panel root
    bool hasCurrentImprovedText() const { return m_currentImprovedText.has_value(); }
    QString currentImprovedTextOrEmpty() const { return m_currentImprovedText.value_or(QString()); }
    bool isOverlayVisible() const { return m_isOverlayVisible; }
    OltoCursorColor cursorColor() const { return m_cursorColor; }
    QString cursorColorName() const;
    bool isPindleCursorEnabled() const { return m_isPindleCursorEnabled; }
    bool isRequestingScreenContent() const { return m_isRequestingScreenContent; }
    bool hasCompletedInitialPermissionCheck() const { return m_hasCompletedInitialPermissionCheck; }
    const QList<ConversationTurn> &conversationHistory() const { return m_conversationHistory; }
    bool hasSubmittedEmail() const { return m_hasSubmittedEmail; }

    // Sets the colour, then stores its raw value under "oltoCursorColor".
    void setCursorColor(OltoCursorColor color);
    // The panel's screen-content button sets this before it starts the request.
    void setIsRequestingScreenContent(bool isRequesting);
    // The panel's improved-text banner dismisses both: the shown text first (its observers see
    // the banner go), then the one a follow-up would refine.
    void dismissImprovedText();
    // Improved-text banner
    std::optional<QString> lastImprovedText() const { return m_lastImprovedText; }

    // Re-reads the permissions, starts or stops the chord monitor and records what was granted.
    void refreshAllPermissions();
    // Keeps the permissions current: from the probe's change signals where it hears every change
    // from the desktop, else by the repeating 1.5 s poll of `refreshAllPermissions`.
    void startAccessibilityPolling();
    // Switches the desktop's accessibility bus on (the onboarding's grant action); the next poll
    // sees the permission.
    void requestAccessibilityPermission();
    // Grabs the first screen at 320 × 240 to see whether its pixels can be read; always clears
    // `isRequestingScreenContent`.
    QCoro::Task<void> requestScreenContentPermission();
    // Starts the program again and ends this process.
    void relaunchApplication();
    // The panel's Start button: dismisses the panel, remembers onboarding and shows the overlays.
    void completeOnboarding();

    // Rebuilds the overlays on the current screens while they are shown.
    void handleScreenParametersChange();

    // ---- press to request
    static constexpr double screenshotTimeoutSeconds = 4;
    static constexpr double screenshotRetryDelaySeconds = 0.5;
    static constexpr int maxScreenshotAttempts = 2;
    static constexpr int screenshotMaxDimension = 1568;
    // The most a press waits for the focused field and its selection: the microphone runs
    // meanwhile, and only the transcript waits for the answer.
    static constexpr double pressLookupDeadlineSeconds = 1.5;
    static constexpr int maxKeyboardShortcutQuestionWords = 11;
    static constexpr int maxCapabilitiesQuestionWords = 10;
    // Every request enters here: a waiting guided step, a walkthrough, or the pipeline.
    void handleUserRequest(const QString &transcript, const std::optional<QUuid> &agentTaskID = std::nullopt,
                           bool isForcedDictation = false);
    static bool isKeyboardShortcutQuestion(const QString &text);
    static bool isCapabilitiesQuestion(const QString &text);
    static const QStringList &keyboardShortcutQuestionPhrases();
    static const QStringList &capabilitiesQuestionPhrases();
    // Applications whose focused "text fields" are rarely where a user dictates (file managers,
    // media and design tools), as lower-case application names.
    static const QStringList &dictationExcludedBundleIDs();
    // Whether any name the application goes by (see `FrontmostApplication::identityNames`) is
    // listed: the desktop publishes the same program under several ids and cases.
    static bool isDictationExcludedApplication(const std::optional<FrontmostApplication> &application);
    // The user's words answer the step the agent waits for; nothing when none waits.
    void resumeUserStepWithTranscript(const QString &transcript);
    // The fallback voice: a new system utterance (the previous one left to finish), then responding.
    void speakWithAppleTTS(const QString &text);
    // Every display, raced against the time limit, twice at most; empty when both attempts fail.
    QCoro::Task<QList<CompanionScreenCapture>> captureScreensForRequest();
    // The common ending of a request that ran its course.
    void finishRequest(bool isNormalMode, const CancelToken &token);
    // The ending of a request whose agent task the user closed.
    void endClosedRequest();
    std::optional<CompanionScreenCapture> lastCursorScreenCapture() const { return m_lastCursorScreenCapture; }
    // Agent result cards.
    // Makes a card's window controller with its follow-up callback (tests give one that records).
    using AgentResultPanelControllerFactory = std::function<AgentResultPanelController *(std::function<void(QUuid)> onFollowUp)>;
    void setAgentResultPanelControllerFactory(AgentResultPanelControllerFactory factory);
    // Opens a card for the result's task, or refreshes the open one in place.
    void showAgentResultCard(const AgentTaskResult &result);
    // The panel's agents page: shows the saved task's card and hides the panel.
    void reopenSavedAgentTask(const SavedAgentTask &task);
    // Gives every open card its slot, newest on top.
    void layoutAgentCards();
    void handleAgentCardDismissed(const QUuid &taskID);
    // A card's follow-up button: starts listening, or finishes a recording already running.
    void startAgentCardFollowUp(const QUuid &taskID);
    void handleAgentCardFollowUpTranscript(const QString &text, const QUuid &taskID);
    AgentResultPanelController *agentCardController(const QUuid &taskID) const { return m_agentCardControllers.value(taskID); }
    const QList<QUuid> &agentCardOrder() const { return m_agentCardOrder; }

    // Pointing placement.
    static constexpr double screenAnnotationsLifetimeSeconds = 14;
    // The reply's POINT tags as stops of the cursor, in global screen points: each pulled inside
    // its screenshot, and numbered "i of n: label" when there are several. Tags whose screenshot
    // cannot be told are dropped.
    static QList<PointingStep> buildPointingSteps(const QList<RawPointingTag> &tags,
                                                  const QList<CompanionScreenCapture> &captures);
    // Publishes the first stop (bubble text, then frame, then location: the cursor starts its
    // flight on the location and reads the other two then) and queues the rest.
    void startPointingSteps(const QList<PointingStep> &steps);
    // The cursor view's "next stop"; with nothing queued the target is cleared.
    Q_INVOKABLE void advancePointingStepQueue() override;
    // No target, no queue, no tour click monitor.
    Q_INVOKABLE void clearDetectedElement() override;
    const QList<PointingStep> &pendingPointingStepQueue() const { return m_pendingPointingStepQueue; }
    // The capture a drawing tag's numbers belong to: its ":screenN" when there is such a capture,
    // else the one under the mouse; none when neither exists.
    static std::optional<CompanionScreenCapture> captureForAnnotationTag(const RawAnnotationTag &tag,
                                                                         const QList<CompanionScreenCapture> &captures);
    // The reply's drawing tags in the display-local points of their captures, neither clamped nor
    // flipped; one "coord" line in the debug log per tag kept.
    static QList<ScreenAnnotation> mapAnnotationTagsToScreens(const QList<RawAnnotationTag> &tags,
                                                              const QList<CompanionScreenCapture> &captures);
    // Publishes the list and, when it has marks, clears it 14 s later unless something newer came.
    // A guided step's marks stay until the step ends instead (`clearsItself` false).
    void showScreenAnnotations(const QList<ScreenAnnotation> &annotations, bool clearsItself = true);
    void clearScreenAnnotations();
    // The pointing tour's listener: the user's next click anywhere asks for the next step.
    // Called each time pointing starts; harmless when installed.
    void installTourClickMonitor();
    // Overlays: what the cursor views observe.
    bool hasPendingPointingSteps() const override { return !m_pendingPointingStepQueue.isEmpty(); }
    bool isUserStepWaitingAtTarget() const override;
    void observeOverlayChanges(QObject *context, std::function<void(Change)> handler) override;

    // ---- speech
    static constexpr double speechWaitFirstSleepSeconds = 0.1;
    static constexpr double speechWaitPollSeconds = 0.15;
    static constexpr double speechQueuePollSeconds = 0.12;
    static constexpr double minSpeechWaitCapSeconds = 5.0;
    static constexpr double speechWaitCapMarginSeconds = 3.0;
    // Returns once the voice service's audio is over, the token is cancelled, or the cap
    // (the audio's length + 3 s, at least 5 s) is reached. Never stops the audio itself, never
    // throws, and never waits for the fallback voice.
    QCoro::Task<void> waitForSpeechToFinish(CancelToken token = CancelToken::none());
    // Speaks `text` once the voice service's current audio is over (or its cap has passed), in
    // the fallback voice when the service fails. Nothing is said once `token` is cancelled, also
    // while the audio is being fetched. Leaves the voice state to the caller.
    QCoro::Task<void> speakAfterCurrentSpeech(QString text, CancelToken token);
    // The guided-click follow-up's answer: its POINT tags become numbered stops of the cursor, the
    // exchange joins the history, and the words are spoken unless speech is already playing.
    QCoro::Task<void> presentTourReply(QString reply, QList<CompanionScreenCapture> captures,
                                       CancelToken token = CancelToken::none());

    // ---- voice loop
    // The window that gets dictated text has this long to take the focus back before its field is
    // read and the text pasted.
    static constexpr double dictationPasteDelaySeconds = 0.15;
    // One of these, chosen at random, is said after dictated text is pasted.
    static const QStringList &dictationAcknowledgements();
    // Said after dictated words that a field took without its text changing (a read-only view).
    static const QString &dictationNotInsertedNotice();
    // Said after a chord held while the program was too busy to listen.
    static const QString &missedHoldNotice();
    // The agent-task bookkeeping that ends every normal reply: the task the request continued,
    // the current task when the agent continues it, or a new one for the agent's mission.
    void recordAgentTaskOutcome(const QString &cleanText, const CompanionRequest &request);
    std::optional<QUuid> currentAgentTaskID() const { return m_currentAgentTaskID; }

    // Region focus: the lasso began (start listening unless dictation is busy), its region was
    // captured (keep the image for the next request and stop listening), the question arrived.
    void beginRegionFocus();
    void finishRegionFocus(const QByteArray &regionJpeg);
    void handleRegionFocusTranscript(const QString &transcript);
    // The circled region's JPEG waiting for its question; it has no expiry, and the next request
    // takes it (`takePendingFocusRegionImageData` clears it) so only one request carries it.
    const std::optional<QByteArray> &pendingFocusRegionImageData() const { return m_pendingFocusRegionImageData; }
    std::optional<QByteArray> takePendingFocusRegionImageData();
    bool hasPendingRegionFocusStartTask() const { return m_pendingRegionFocusStartTask.hasTask(); }
    void cancelPendingRegionFocusStartTask();

    // ---- walkthroughs
    static constexpr double walkthroughClosingPauseSeconds = 2;
    static constexpr double walkthroughWordsPerSecond = 2.6;
    static constexpr double minWalkthroughLinePauseSeconds = 1.5;
    static Spring keyboardTourHighlightSpring() { return {0.3, 0.78}; }
    static Spring showcaseHighlightSpring() { return {0.32, 0.8}; }
    static constexpr double keyboardTourClearDuration = 0.25;
    // The two walkthroughs a request (or the panel's show-capabilities action) may start instead
    // of the pipeline; each becomes the current response and returns at once.
    Q_INVOKABLE virtual void startKeyboardShortcutTour();
    Q_INVOKABLE virtual void startCapabilitiesShowcase();
    // The bodies of the two walkthrough tasks.
    QCoro::Task<void> runKeyboardShortcutTour(OltoKeyboardHintController *controller,
                                              QList<KeyboardShortcutHint> hints, CancelToken token);
    QCoro::Task<void> runCapabilitiesShowcase(OltoCapabilitiesShowcaseController *controller,
                                              QList<CapabilityShowcaseItem> items, CancelToken token);
    // Speaks one line and returns once it has been heard: the voice service and its bounded wait,
    // or on failure the system voice and a pause of about its length. Never throws.
    QCoro::Task<void> speakWalkthroughLine(QString text, CancelToken token);
    // How long the system voice takes for `text`: words / 2.6 s, at least 1.5 s.
    static double estimatedSpeechSeconds(const QString &text);
    // Escape pressed anywhere while the walkthrough of `token` runs ends it and leaves the
    // companion idle.
    std::unique_ptr<OltoEscapeKeyWatch> makeWalkthroughEscapeWatch(CancelToken token);

    // ---- guided steps
    static constexpr double maxUserStepClickDistance = 40;
    static constexpr double userStepResumeDelaySeconds = 0.35;
    static constexpr double tourFollowUpDelaySeconds = 0.4;
    static constexpr int tourScreenshotMaxDimension = 768;
    static constexpr double dragMarkDiameter = 68;
    // The agent's click step's listener: a click within 40 points of the shown target resumes the
    // agent 350 ms later; farther ones are logged and ignored. Nothing for a say-done step, or
    // without a target, or while one is installed.
    void installAgentClickMonitor();
    bool isAgentClickMonitorActive() const { return m_isAgentClickMonitorActive; }
    // The agent waits for the user to do a guided step (or say they did).
    bool isUserStepWaiting() const;
    bool isTourClickMonitorActive() const { return m_isTourClickMonitorActive; }
    // The tour's next step after the user's click: fresh screenshots, "ok, done — what's next?",
    // and the reply pointed at and spoken; the target is cleared when either fails. A cancelled
    // `token` ends it at its next wait, its request and speech stopped.
    QCoro::Task<void> continueTourAfterStep(CancelToken token = CancelToken::none());

signals:
    void voiceStateChanged();
    void lastTranscriptChanged();
    void currentAudioPowerLevelChanged();
    void permissionsChanged();
    void detectedElementScreenLocationChanged();
    void detectedElementDisplayFrameChanged();
    void detectedElementBubbleTextChanged();
    void screenAnnotationsChanged();
    void currentImprovedTextChanged();
    void isOverlayVisibleChanged();
    void cursorColorChanged();
    void isPindleCursorEnabledChanged();
    void isRequestingScreenContentChanged();
    void isStartedChanged();
    // The agent's own state changed (re-emitted so observers of the companion alone refresh).
    void oltoAgentManagerChanged();
    // The connected accounts changed (re-emitted like the agent's).
    void oltoIntegrationsManagerChanged();

protected:
    // Panel root: publishes a waiting improved text (none: nothing waits).
    void setCurrentImprovedText(std::optional<QString> text);
    // Improved-text banner: the text a follow-up request would refine.
    void setLastImprovedText(std::optional<QString> text) { m_lastImprovedText = std::move(text); }

    // Every assignment notifies; a change is also written to the debug log.
    void setVoiceState(CompanionVoiceState state);
    void setCurrentAudioPowerLevel(double level);
    void setIsOverlayVisible(bool isVisible);
    void setDetectedElementScreenLocation(std::optional<QPointF> location);

    void bindVoiceStateToDictation();
    void bindAudioPowerLevel();
    void bindShortcutTransitions();
    // The rule that turns the dictation flags into a voice state.
    void updateVoiceStateFromDictation(bool keyboard, bool microphone, bool finalizing, bool preparing);
    bool isVoiceStateHeldByRequest() const;
    void startVoiceStateWatchdog();
    void forceResetAfterWatchdog();
    void scheduleTransientHideIfNeeded();
    void observeScreenParameterChanges();
    void handleShortcutTransition(WispPushToTalkShortcut::ShortcutTransition transition);
    void handleDictationShortcutTransition(WispPushToTalkShortcut::ShortcutTransition transition);
    // A hold the program was too busy to hear: its start is given up, and the user hears so.
    void handleHoldMissedWhileBusy(bool isDictationChord, double heldSeconds, double missedSeconds);
    // The agent's guided step came or went (each published value, repeats included).
    void handleUserStepRequest(const std::optional<UserClickRequest> &request);

    // ---- press to request
    void handlePushToTalkTransition(WispPushToTalkShortcut::ShortcutTransition transition);
    void handleDictationChordTransition(WispPushToTalkShortcut::ShortcutTransition transition);
    void handlePushToTalkTranscript(const QString &transcript);
    void handleDictationChordTranscript(const QString &transcript);
    // The routed request, as the current response task, on its token.
    QCoro::Task<void> processUserRequest(CompanionRequest request, CancelToken token);
    // The model's reply in the request's mode (pasted, improved text, or pointed, drawn and spoken);
    // ends with finishRequest.
    virtual QCoro::Task<void> handleModelReply(QString reply, CompanionRequest request, CancelToken token);
    // The agent's first words while it works, and its progress before each model turn.
    virtual void speakAgentPreamble(const QString &text);
    virtual void handleAgentThinking();
    void setImprovedText(const std::optional<QString> &text);
    void setPendingFocusRegionImageData(const std::optional<QByteArray> &data) { m_pendingFocusRegionImageData = data; }
    CancellableTask<> &parallelPreambleSpeechTask() { return m_parallelPreambleSpeechTask; }
    bool isRequestTaskCancelled(const CancelToken &token) const { return token.isCancelled(); }
    std::optional<FrontmostApplication> snapshotFrontmostApplication() const { return m_frontmostAppBeforePTTPress; }
    std::optional<QString> snapshotSelectedText() const { return m_selectedTextCapturedAtPTTPress; }
    ClipboardTextReading snapshotClipboardBeforeCopy() const { return m_clipboardContentBeforePTTCopy; }
    bool snapshotDidSimulateCopy() const { return m_didSimulateCopyAtPTTPress; }
    bool snapshotIsFollowUpImprovement() const { return m_isFollowUpImprovementAtPTTPress; }
    std::optional<QString> snapshotImprovedTextBehindCopy() const { return m_improvedTextBehindCopyAtPTTPress; }
    std::optional<FocusedTextInputInfo> snapshotFocusedField() const { return m_focusedTextInputInfoAtPTTPress; }

    // ---- guided steps
    // The screenshot the model's step coordinates belong to, as the pipeline keeps it.
    void setLastCursorScreenCapture(std::optional<CompanionScreenCapture> capture)
    {
        m_lastCursorScreenCapture = std::move(capture);
    }

    bool isWatchdogRunning() const { return m_voiceStateWatchdogTask.isRunning(); }
    bool isChordTimeoutRunning() const { return m_pushToTalkTimeoutTask.isRunning(); }
    bool isTransientHideRunning() const { return m_transientHideTask.isRunning(); }
    CancellableTask<> &currentResponseTask() { return m_currentResponseTask; }

private:
    void makeMissingStores();
    void deliverVoiceStateFromDictation();
    void startChordTimeout(bool isDictationChord);
    void cancelChordTimeout();
    void showOverlaysOnAllScreens();
    void watchScreenGeometry(QScreen *screen);
    void noteScreenParametersChanged();
    void removeClickMonitor(QPointer<QObject> &monitor, bool &isActive);
    void reportChordListening(const QString &accessibilityProblem);
    bool isVoiceClientPlaying() const;
    // Agent service tools: web search, music, calendar and GitHub, with their toasts.
    void installAgentServiceTools(OltoAgentManager &agentManager);
    // Pointing placement.
    void publishPointingStep(const PointingStep &step);

    // Published state.
    CompanionVoiceState m_voiceState = CompanionVoiceState::Idle;
    std::optional<QString> m_lastTranscript;
    double m_currentAudioPowerLevel = 0;
    bool m_hasAccessibilityPermission = false;
    bool m_hasScreenRecordingPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasScreenContentPermission = false;
    std::optional<QPointF> m_detectedElementScreenLocation;
    std::optional<QRectF> m_detectedElementDisplayFrame;
    std::optional<QString> m_detectedElementBubbleText;
    QList<ScreenAnnotation> m_screenAnnotations;
    CancellableTask<> m_annotationsClearTask;

    // Owned for the life of the companion.
    WispDictationManager *m_wispDictationManager = nullptr;
    GlobalPushToTalkShortcutMonitor *m_globalPushToTalkShortcutMonitor = nullptr;
    OverlayWindowManager *m_overlayWindowManager = nullptr;
    AuthManager *m_authManager = nullptr;
    ClaudeAPI *m_claudeAPI = nullptr;                 // lazy
    OltoAgentManager *m_oltoAgentManager = nullptr;   // lazy
    QHash<QUuid, AgentResultPanelController *> m_agentCardControllers;
    QList<QUuid> m_agentCardOrder;
    std::optional<QUuid> m_currentAgentTaskID;
    OltoIntegrationsManager *m_oltoIntegrationsManager = nullptr; // lazy
    ElevenLabsTTSClient *m_elevenLabsTTSClient = nullptr; // lazy
    QList<ConversationTurn> m_conversationHistory;

    // Tasks, subscriptions and monitors.
    CancellableTask<> m_currentResponseTask;
    CancellableTask<> m_voiceStateWatchdogTask;
    Subscription m_shortcutTransitionCancellable;
    Subscription m_dictationShortcutTransitionCancellable;
    Subscription m_voiceStateCancellable;
    Subscription m_audioPowerCancellable;
    Subscription m_oltoAgentManagerChangesCancellable;
    Subscription m_integrationsManagerChangesCancellable;
    Subscription m_agentClickRequestCancellable;
    Subscription m_agentConfirmationCancellable;
    Subscription m_screenParametersObserver;
    bool m_isAgentClickMonitorActive = false;
    QPointer<QObject> m_agentClickEventMonitor;
    std::optional<CompanionScreenCapture> m_lastCursorScreenCapture;
    std::optional<QByteArray> m_pendingFocusRegionImageData;
    CancellableTask<> m_pendingRegionFocusStartTask;
    ScheduledWork m_accessibilityCheckTimer;
    // Lives while the probe's change signals stand in for the poll; deleting it ends them.
    QPointer<QObject> m_permissionWatch;
    CancellableTask<> m_pendingKeyboardShortcutStartTask;
    CancellableTask<> m_pushToTalkTimeoutTask;
    SystemVoice *m_appleTTSSynthesizer = nullptr;
    bool m_hasCompletedInitialPermissionCheck = false;
    CancellableTask<> m_transientHideTask;
    bool m_isTourClickMonitorActive = false;
    QPointer<QObject> m_tourClickEventMonitor;
    // The tour's follow-ups after a click. Nothing the user does stops one (a press during it
    // still gets its next step), but stopping the companion or its end does: a follow-up left
    // waiting on a clock or a reply that no longer comes would never end.
    CancelToken m_tourFollowUpToken;

    // What the last chord press found.
    std::optional<QString> m_selectedTextCapturedAtPTTPress;
    std::optional<FrontmostApplication> m_frontmostAppBeforePTTPress;
    ClipboardTextReading m_clipboardContentBeforePTTCopy;
    bool m_didSimulateCopyAtPTTPress = false;
    std::optional<FocusedTextInputInfo> m_focusedTextInputInfoAtPTTPress;
    // Which element that was, to know it again when dictated words are pasted.
    FocusedFieldIdentity m_focusedFieldIdentityAtPTTPress;
    // A field of our own had the keyboard at the press: the panel stays, and dictation goes there.
    std::optional<OwnTextField> m_ownTextFieldAtPTTPress;
    // A window of ours had the keyboard at the press, with or without a field: dictated text goes
    // into that field or nowhere, never to the window behind.
    bool m_isOwnWindowHoldingKeyboardAtPTTPress = false;
    std::optional<QString> m_currentImprovedText;
    std::optional<QString> m_lastImprovedText;
    bool m_isFollowUpImprovementAtPTTPress = false;
    // The improvement on show at a press that copies: what the request refines when the copy
    // brings no selection of its own.
    std::optional<QString> m_improvedTextBehindCopyAtPTTPress;
    // The press's look at the field the user works in, made once the microphone runs. The
    // transcript of the hold waits while it is reading; a new press starts a new generation,
    // and an answer of an older one is dropped.
    enum class PressLookupState { idle, reading, answered };
    PressLookupState m_pressLookupState = PressLookupState::idle;
    quint64 m_pressLookupGeneration = 0;
    CancellableTask<> m_pressLookupTask;
    CancellableTask<> m_transcriptAwaitingLookupTask;

    bool m_isOverlayVisible = false;
    OltoCursorColor m_cursorColor = OltoCursorColor::blue;
    bool m_isPindleCursorEnabled = true;
    QList<PointingStep> m_pendingPointingStepQueue;
    bool m_isRequestingScreenContent = false;
    bool m_didSpeakAgentPreambleThisTurn = false;
    CancellableTask<> m_parallelPreambleSpeechTask;
    QString m_agentPreambleSpokenText;

    // Housekeeping of this implementation.
    OltoMemory *m_memory = nullptr;
    OltoSessionState *m_sessionState = nullptr;
    OltoSkillStore *m_skillStore = nullptr;
    AgentTaskStore *m_agentTaskStore = nullptr;
    SpeechAudioPlayerFactory m_speechPlayerFactory;
    std::function<void()> m_relaunchApplication;
    bool m_hasSubmittedEmail = false;
    bool m_isStarted = false;
    // The stores' files that did not decode are reported at the first start only.
    bool m_didReportSetAsideStores = false;
    bool m_isVoiceStateDeliveryPending = false;
    // Set when a transcript is handed over: from then on the request, not the dictation flags
    // falling back, decides the state, until the next dictation raises a flag.
    bool m_isVoiceStateHeldByRequest = false;
    bool m_isScreenChangeDeliveryPending = false;
    // ---- press to request
    void stopSpeechOutput();
    void forceCancelStuckDictation(const QString &message);
    std::optional<FrontmostApplication> readFrontmostApplication() const;
    QCoro::Task<FocusedFieldReading> readPressedField(bool withSelection, CancelToken token) const;
    void startPressLookup(bool isDictationChord);
    bool applyPressLookup(bool isDictationChord, const FocusedFieldReading &reading);
    void routeAfterPressLookup(std::function<void()> route);
    void routePushToTalkTranscript(const QString &transcript);
    void routeDictationChordTranscript(const QString &transcript);
    void postCopyKeystroke() const;
    QCoro::Task<ClipboardTextReading> readClipboardText() const;
    void readOwnKeyboardFocus();
    void dismissPanelUnlessTyping(bool isDictationChord);
    // What became of dictated words: put where they were said, or not, and then what the user
    // is told instead of an acknowledgement (nothing when the console says enough).
    struct DictationDelivery {
        bool isDelivered = false;
        QString notice;
    };
    QCoro::Task<DictationDelivery> deliverDictatedText(QString text, CompanionRequest request);
    QCoro::Task<void> speakDictationNotice(QString notice, CancelToken token);
    void startRecordingForChord(bool isDictationChord);
    void endRequestWithError(const QString &description, bool isNormalMode, const CancelToken &token);
    std::function<QCoro::Task<QList<CompanionScreenCapture>>()> m_captureAllScreens;
    std::function<void(const QString &)> m_systemVoice;
    std::function<std::optional<FrontmostApplication>()> m_frontmostApplication;
    std::function<FocusedTextInputInfo()> m_focusedTextInputInfo;
    std::function<std::optional<QString>()> m_selectedText;
    std::function<void()> m_simulateCopyKeystroke;
    std::function<ClipboardTextReading()> m_clipboardText;

    // Why the chords last could not listen ("" while they can), so the warning is said once per change.
    std::optional<QString> m_reportedChordProblem;

    // Agent result cards.
    AgentResultPanelControllerFactory m_agentResultPanelControllerFactory;

    // ---- guided steps
    void subscribeToUserStepRequests();
    // A risky command waiting for the user's answer pauses the watchdog; the answer restarts it.
    void subscribeToCommandConfirmations();
    void handleCommandConfirmationRequest(bool isWaiting);
    void handleAgentStepClick(GlobalPoint target);

    // ---- voice loop
    void setUpReplyEnvironment(CompanionEnvironment &environment);
    void activateFrontmostApplication(const std::optional<FrontmostApplication> &application);
    void appendToConversationHistory(const ConversationTurn &turn);
    // Types `cleanText`, the reply without its tags: a mark or a note the model added is never
    // typed into the user's field.
    QCoro::Task<void> handleDictationReply(QString reply, QString cleanText, CompanionRequest request,
                                           CancelToken token);
    QCoro::Task<void> handleImprovedTextReply(QString reply, CompanionRequest request, CancelToken token);
    QCoro::Task<void> handleNormalReply(QString reply, QString cleanText, QList<RawPointingTag> pointingTags,
                                        QList<RawAnnotationTag> annotationTags, CompanionRequest request,
                                        CancelToken token);
    QCoro::Task<void> speakNormalReply(QString reply, QString cleanText, QList<ScreenAnnotation> annotations,
                                       CancelToken token);
    std::function<void(const FrontmostApplication &)> m_activateApplication;
    std::function<QCoro::Task<PasteResult>(QString text, PasteOptions options)> m_pasteText;
    std::function<std::optional<OwnTextField>()> m_ownFocusedTextField;
    std::function<bool()> m_isOwnWindowHoldingKeyboard;
    std::function<int(int count)> m_randomIndex;
    // Ends when the latest preamble's task ends, so the next one starts after it.
    std::optional<OneShot<void>> m_preambleSpeechFinished;
};

} // namespace olto
