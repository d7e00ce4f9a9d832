#include "companion/CompanionManager.h"

#include "agent/AgentResultPanelController.h"
#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "app/OltoAnalytics.h"
#include "app/OltoDebugLog.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/SetAsideStoresNotice.h"
#include "companion/SystemVoice.h"
#include "clients/ProductProxy.h"
#include "core/AppBus.h"
#include "core/ConsoleLine.h"
#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"
#include "overlay/OltoActionToastPresenter.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/DesktopIntegration.h"
#include "platform/PermissionProbe.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QScreen>

namespace olto {

namespace {
const QString kHasScreenContentPermission = QStringLiteral("hasScreenContentPermission");
const QString kHasPreviouslyConfirmedScreenRecording =
    QStringLiteral("com.sagewisp.hasPreviouslyConfirmedScreenRecordingPermission");
const QString kIsPindleCursorEnabled = QStringLiteral("isPindleCursorEnabled");
const QString kDefaultModel = QStringLiteral("claude-sonnet-5");

void recordPermissionGranted(const QString &permission)
{
    OltoAnalytics::shared().capture(QStringLiteral("permission_granted"),
                                    {{QStringLiteral("permission"), permission}});
}

// Every change of `source`'s published properties, as one signal of `receiver`.
Subscription republishChanges(QObject *source, QObject *receiver, const char *receiverSignal)
{
    Subscription subscription;
    const QMetaObject *meta = source->metaObject();
    const QMetaMethod target = receiver->metaObject()->method(receiver->metaObject()->indexOfSignal(receiverSignal));
    QList<int> seen;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal() || seen.contains(property.notifySignalIndex()))
            continue;
        seen.append(property.notifySignalIndex());
        subscription.add(QObject::connect(source, property.notifySignal(), receiver, target));
    }
    return subscription;
}
} // namespace

CompanionManager::CompanionManager(AuthManager *authManager, QObject *parent)
    : CompanionManager(authManager, CompanionEnvironment(), parent)
{
}

CompanionManager::CompanionManager(AuthManager *authManager, CompanionEnvironment environment, QObject *parent)
    : QObject(parent), m_authManager(authManager),
      m_memory(environment.memory), m_sessionState(environment.sessionState), m_skillStore(environment.skillStore),
      m_agentTaskStore(environment.agentTaskStore), m_speechPlayerFactory(std::move(environment.speechPlayerFactory)),
      m_relaunchApplication(std::move(environment.relaunchApplication))
{
    m_captureAllScreens = std::move(environment.captureAllScreens);
    m_systemVoice = std::move(environment.systemVoice);
    m_appleTTSSynthesizer = new SystemVoice(this);
    m_frontmostApplication = std::move(environment.frontmostApplication);
    m_focusedTextInputInfo = std::move(environment.focusedTextInputInfo);
    m_selectedText = std::move(environment.selectedText);
    m_simulateCopyKeystroke = std::move(environment.simulateCopyKeystroke);
    m_clipboardText = std::move(environment.clipboardText);
    m_ownFocusedTextField = environment.ownFocusedTextField ? std::move(environment.ownFocusedTextField)
                                                            : [] { return ownFocusedTextField(); };
    m_isOwnWindowHoldingKeyboard = environment.isOwnWindowHoldingKeyboard
                                       ? std::move(environment.isOwnWindowHoldingKeyboard)
                                       : [] { return isOwnWindowHoldingKeyboard(); };
    setUpReplyEnvironment(environment);
    UserDefaults &defaults = UserDefaults::standard();
    m_cursorColor = OltoCursorColors::fromRaw(defaults.string(QString::fromLatin1(OltoCursorColors::userDefaultsKey))
                                                  .value_or(QString()))
                        .value_or(OltoCursorColor::blue);
    // Any stored value counts, even one that is not a Bool; only a missing key means "on".
    const QVariant cursorEnabled = defaults.value(kIsPindleCursorEnabled);
    m_isPindleCursorEnabled = cursorEnabled.isValid() ? cursorEnabled.toBool() : true;
    m_hasSubmittedEmail = defaults.boolValue(QStringLiteral("hasSubmittedEmail"));
    m_wispDictationManager = new WispDictationManager(std::move(environment.dictation), this);
    m_globalPushToTalkShortcutMonitor = new GlobalPushToTalkShortcutMonitor(this);
    m_overlayWindowManager = new OverlayWindowManager(this);
}

CompanionManager::~CompanionManager()
{
    // Only releases what it holds; `stop` is the teardown.
    m_accessibilityCheckTimer.cancel();
    m_tourFollowUpToken.cancel();
    // The cards go while the companion is whole: their callbacks hold it weakly.
    qDeleteAll(m_agentCardControllers);
    m_agentCardControllers.clear();
}

// ---- lazy members

ClaudeAPI *CompanionManager::claudeAPI()
{
    if (!m_claudeAPI)
        m_claudeAPI = new ClaudeAPI(ProductProxy::endpointString(QStringLiteral("/chat")), kDefaultModel, this);
    return m_claudeAPI;
}

OltoAgentManager *CompanionManager::oltoAgentManager()
{
    if (!m_oltoAgentManager)
    {
        m_oltoAgentManager = new OltoAgentManager(claudeAPI(), m_authManager, this);
        installAgentServiceTools(*m_oltoAgentManager);
    }
    return m_oltoAgentManager;
}

ElevenLabsTTSClient *CompanionManager::elevenLabsTTSClient()
{
    if (!m_elevenLabsTTSClient)
        m_elevenLabsTTSClient =
            new ElevenLabsTTSClient(ProductProxy::endpointString(QStringLiteral("/tts")), m_speechPlayerFactory, this);
    return m_elevenLabsTTSClient;
}

OltoIntegrationsManager *CompanionManager::oltoIntegrationsManager()
{
    if (!m_oltoIntegrationsManager)
        m_oltoIntegrationsManager = new OltoIntegrationsManager(ProductProxy::baseURL(), m_authManager, nullptr, this);
    return m_oltoIntegrationsManager;
}

// The stores read their files when made, so they are made when the companion first has a user.
void CompanionManager::makeMissingStores()
{
    if (!m_memory)
        m_memory = new OltoMemory(nullptr, this);
    if (!m_sessionState)
        m_sessionState = new OltoSessionState(nullptr, this);
    if (!m_skillStore)
        m_skillStore = new OltoSkillStore(nullptr, this);
    if (!m_agentTaskStore)
        m_agentTaskStore = new AgentTaskStore(nullptr, this);
}

// ---- lifecycle

void CompanionManager::start()
{
    makeMissingStores();
    if (!m_didReportSetAsideStores) {
        m_didReportSetAsideStores = true;
        SetAsideStoresNotice::showOnceLoaded(OltoActionToastPresenter::shared(), m_memory, m_skillStore,
                                             m_agentTaskStore, m_sessionState);
    }
    refreshAllPermissions();
    consoleLine(QStringLiteral("🔑 Pindle start — accessibility: ") + boolText(m_hasAccessibilityPermission)
                + QStringLiteral(", screen: ") + boolText(m_hasScreenRecordingPermission) + QStringLiteral(", mic: ")
                + boolText(m_hasMicrophonePermission) + QStringLiteral(", screenContent: ")
                + boolText(m_hasScreenContentPermission) + QStringLiteral(", onboarded: ")
                + boolText(UserDefaults::standard().boolValue(kHasCompletedOnboarding)));
    startAccessibilityPolling();
    // The chord can come at any moment from now on, and its first words with it.
    m_wispDictationManager->setMicrophoneStandingBy(true);
    bindVoiceStateToDictation();
    bindAudioPowerLevel();
    bindShortcutTransitions();
    claudeAPI();
    m_oltoAgentManagerChangesCancellable.cancel();
    m_oltoAgentManagerChangesCancellable = republishChanges(oltoAgentManager(), this, "oltoAgentManagerChanged()");
    m_integrationsManagerChangesCancellable.cancel();
    m_integrationsManagerChangesCancellable =
        republishChanges(oltoIntegrationsManager(), this, "oltoIntegrationsManagerChanged()");
    // Not stored: nothing cancels it, and the accounts are known early.
    launch<void>(CancelToken::none(), [integrations = QPointer(oltoIntegrationsManager())](CancelToken) -> QCoro::Task<void> {
        if (integrations)
            co_await integrations->refreshStatus();
    });
    subscribeToUserStepRequests();
    subscribeToCommandConfirmations();
    observeScreenParameterChanges();
    if (UserDefaults::standard().boolValue(kHasCompletedOnboarding) && allPermissionsGranted()
        && m_isPindleCursorEnabled)
        showOverlaysOnAllScreens();
    if (!m_isStarted) {
        m_isStarted = true;
        emit isStartedChanged();
    }
}

void CompanionManager::stop()
{
    m_globalPushToTalkShortcutMonitor->stop();
    m_wispDictationManager->cancelDictation(true);
    m_wispDictationManager->setMicrophoneStandingBy(false);
    m_overlayWindowManager->hide();
    m_transientHideTask.cancel();
    removeClickMonitor(m_tourClickEventMonitor, m_isTourClickMonitorActive);
    removeClickMonitor(m_agentClickEventMonitor, m_isAgentClickMonitorActive);
    m_tourFollowUpToken.cancel();
    m_tourFollowUpToken = CancelToken();
    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    m_pressLookupTask.cancel();
    m_transcriptAwaitingLookupTask.cancel();
    m_pressLookupState = PressLookupState::idle;
    m_shortcutTransitionCancellable.cancel();
    m_dictationShortcutTransitionCancellable.cancel();
    m_voiceStateCancellable.cancel();
    m_audioPowerCancellable.cancel();
    m_accessibilityCheckTimer.cancel();
    m_accessibilityCheckTimer = ScheduledWork();
    delete m_permissionWatch.data();
    m_screenParametersObserver.cancel();
    if (m_isStarted) {
        m_isStarted = false;
        emit isStartedChanged();
    }
}

void CompanionManager::removeClickMonitor(QPointer<QObject> &monitor, bool &isActive)
{
    delete monitor.data();
    monitor.clear();
    isActive = false;
}

// ---- permissions

bool CompanionManager::allPermissionsGranted() const
{
    return m_hasAccessibilityPermission && m_hasScreenRecordingPermission && m_hasMicrophonePermission
           && m_hasScreenContentPermission;
}

void CompanionManager::refreshAllPermissions()
{
    const bool hadAccessibility = m_hasAccessibilityPermission;
    const bool hadScreenRecording = m_hasScreenRecordingPermission;
    const bool hadMicrophone = m_hasMicrophonePermission;
    const bool hadAll = allPermissionsGranted();
    const PermissionSnapshot now = PermissionProbe::shared().check();

    m_hasAccessibilityPermission = now.hasAccessibility;
    if (now.hasAccessibility) {
        m_globalPushToTalkShortcutMonitor->start();
    } else if (m_globalPushToTalkShortcutMonitor->isRunning()) {
        m_globalPushToTalkShortcutMonitor->stop();
    }
    reportChordListening(now.hasAccessibility ? QString() : now.accessibilityProblem);

    // Written once: every write rewrites the settings file, and the poll runs every 1.5 s.
    if (now.hasScreenRecording && !UserDefaults::standard().boolValue(kHasPreviouslyConfirmedScreenRecording))
        UserDefaults::standard().setValue(kHasPreviouslyConfirmedScreenRecording, true);
    m_hasScreenRecordingPermission = now.hasScreenRecording;
    m_hasMicrophonePermission = now.hasMicrophone;

    const bool changed = hadAccessibility != m_hasAccessibilityPermission
                         || hadScreenRecording != m_hasScreenRecordingPermission
                         || hadMicrophone != m_hasMicrophonePermission;
    if (changed)
        consoleLine(QStringLiteral("🔑 Permissions — accessibility: ") + boolText(m_hasAccessibilityPermission)
                    + QStringLiteral(", screen: ") + boolText(m_hasScreenRecordingPermission)
                    + QStringLiteral(", mic: ") + boolText(m_hasMicrophonePermission)
                    + QStringLiteral(", screenContent: ") + boolText(m_hasScreenContentPermission));
    if (!hadAccessibility && m_hasAccessibilityPermission)
        recordPermissionGranted(QStringLiteral("accessibility"));
    if (!hadScreenRecording && m_hasScreenRecordingPermission) {
        recordPermissionGranted(QStringLiteral("screen_recording"));
        // Capture rights reach a running process only after a restart on some desktops; the
        // launch's own first check never restarts.
        if (m_hasCompletedInitialPermissionCheck)
            Scheduler::shared().after(relaunchDelaySeconds, this, [this] { relaunchApplication(); });
    }
    if (!hadMicrophone && m_hasMicrophonePermission)
        recordPermissionGranted(QStringLiteral("microphone"));

    bool screenContentChanged = false;
    if (!m_hasScreenContentPermission && UserDefaults::standard().boolValue(kHasScreenContentPermission)) {
        m_hasScreenContentPermission = true;
        screenContentChanged = true;
    }
    if (!hadAll && allPermissionsGranted())
        OltoAnalytics::shared().capture(QStringLiteral("all_permissions_granted"));
    m_hasCompletedInitialPermissionCheck = true;
    if (changed || screenContentChanged)
        emit permissionsChanged();
}

// The chords are the first thing a user tries; when they cannot listen, say once which
// permission is missing and why, and again only when that changes.
void CompanionManager::reportChordListening(const QString &accessibilityProblem)
{
    if (m_reportedChordProblem == accessibilityProblem)
        return;
    m_reportedChordProblem = accessibilityProblem;
    if (accessibilityProblem.isEmpty())
        return;
    const QString message = QStringLiteral("the push-to-talk and dictation chords are not listening: the Accessibility permission is missing (")
                            + accessibilityProblem + QLatin1Char(')');
    consoleLine(QStringLiteral("⚠️ Chords: ") + message);
    OltoDebugLog::shared().log(OltoDebugLog::Category::error, message);
}

void CompanionManager::startAccessibilityPolling()
{
    delete m_permissionWatch.data();
    m_permissionWatch = new QObject(this);
    // Asked again only when the desktop says something changed: an idle companion wakes for nothing.
    if (PermissionProbe::shared().watchChanges(m_permissionWatch, [this] { refreshAllPermissions(); }))
        return;
    // The previous handle is only dropped (as the first version did); `stop` cancels the current one.
    m_accessibilityCheckTimer = Scheduler::shared().every(pollIntervalSeconds, this, [this] { refreshAllPermissions(); });
}

void CompanionManager::requestAccessibilityPermission()
{
    // The same switch the desktop's accessibility settings flip; the probe hears it change.
    DesktopIntegration::shared().setAccessibilityBusEnabled(true);
    consoleLine(QStringLiteral("🔑 Accessibility bus switched on — apps started before this may show their text fields "
                               "to Olto only after they are restarted"));
}

QCoro::Task<void> CompanionManager::requestScreenContentPermission()
{
    QPointer<CompanionManager> self(this);
    std::optional<QImage> image;
    try {
        image = co_await PermissionProbe::shared().grabFirstScreen(QSize(screenContentProbeWidth, screenContentProbeHeight));
    } catch (...) {
        consoleLine(QStringLiteral("⚠️ Screen content permission request failed: ")
                    + describeException(std::current_exception()));
        if (self)
            self->setIsRequestingScreenContent(false);
        co_return;
    }
    if (!self)
        co_return;
    if (!image) {
        setIsRequestingScreenContent(false);
        co_return;
    }
    const bool didCapture = image->width() >= 1 && image->height() >= 1;
    consoleLine(QStringLiteral("🔑 Screen content capture result — width: ") + QString::number(image->width())
                + QStringLiteral(", height: ") + QString::number(image->height()) + QStringLiteral(", didCapture: ")
                + boolText(didCapture));
    setIsRequestingScreenContent(false);
    if (!didCapture)
        co_return;
    const bool wasGranted = m_hasScreenContentPermission;
    m_hasScreenContentPermission = true;
    UserDefaults::standard().setValue(kHasScreenContentPermission, true);
    if (!wasGranted)
        emit permissionsChanged();
    recordPermissionGranted(QStringLiteral("screen_content"));
    if (UserDefaults::standard().boolValue(kHasCompletedOnboarding) && allPermissionsGranted() && !m_isOverlayVisible
        && m_isPindleCursorEnabled)
        showOverlaysOnAllScreens();
}

void CompanionManager::relaunchApplication()
{
    if (m_relaunchApplication) {
        m_relaunchApplication();
        return;
    }
    // The program's own path and arguments, never a shell.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

void CompanionManager::completeOnboarding()
{
    AppBus::shared().postDismissPanel();
    UserDefaults::standard().setValue(kHasCompletedOnboarding, true);
    OltoAnalytics::shared().capture(QStringLiteral("onboarding_started"));
    showOverlaysOnAllScreens();
}

void CompanionManager::showOverlaysOnAllScreens()
{
    m_overlayWindowManager->show(QGuiApplication::screens(), this);
    setIsOverlayVisible(true);
}

// ---- voice state

void CompanionManager::setVoiceState(CompanionVoiceState state)
{
    const CompanionVoiceState previous = m_voiceState;
    m_voiceState = state;
    if (previous != state)
        OltoDebugLog::shared().log(OltoDebugLog::Category::voiceState,
                                   caseName(previous) + QStringLiteral(" → ") + caseName(state));
    // A turn's captures, audio and request bodies were kept for reuse while it ran. A press
    // starts a turn whose capture would write into memory just handed back: none is, until the
    // turn is over.
    if (state == CompanionVoiceState::Idle && previous != state)
        releaseFreedMemorySoon();
    else if (previous == CompanionVoiceState::Idle && state != previous)
        holdOffFreedMemoryRelease();
    emit voiceStateChanged();
}

void CompanionManager::bindVoiceStateToDictation()
{
    m_voiceStateCancellable.cancel();
    WispDictationManager *dictation = m_wispDictationManager;
    for (auto changed : {&WispDictationManager::isRecordingFromKeyboardShortcutChanged,
                         &WispDictationManager::isRecordingFromMicrophoneButtonChanged,
                         &WispDictationManager::isFinalizingTranscriptChanged,
                         &WispDictationManager::isPreparingToRecordChanged})
        m_voiceStateCancellable.add(connect(dictation, changed, this, [this] { deliverVoiceStateFromDictation(); }));
    // The current values go first, from the event loop like every later change.
    deliverVoiceStateFromDictation();
}

// The four flags are read together in one queued delivery, so flags that change together (a
// dictation that ends resets several) make one decision with their latest values.
void CompanionManager::deliverVoiceStateFromDictation()
{
    if (m_isVoiceStateDeliveryPending)
        return;
    m_isVoiceStateDeliveryPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_isVoiceStateDeliveryPending = false;
        if (!m_voiceStateCancellable.isActive())
            return;
        WispDictationManager *dictation = m_wispDictationManager;
        updateVoiceStateFromDictation(dictation->isRecordingFromKeyboardShortcut(),
                                      dictation->isRecordingFromMicrophoneButton(),
                                      dictation->isFinalizingTranscript(), dictation->isPreparingToRecord());
    }, Qt::QueuedConnection);
}

void CompanionManager::updateVoiceStateFromDictation(bool keyboard, bool microphone, bool finalizing, bool preparing)
{
    if (m_voiceState == CompanionVoiceState::Responding)
        return;
    if (keyboard || microphone || finalizing || preparing)
        m_isVoiceStateHeldByRequest = false;
    if (keyboard || microphone || finalizing) {
        setVoiceState(finalizing ? CompanionVoiceState::Processing : CompanionVoiceState::Listening);
    } else if (preparing) {
        setVoiceState(CompanionVoiceState::Processing);
    } else if (isVoiceStateHeldByRequest()) {
        // The dictation hands its transcript over in the same step as it clears its flags, so
        // their delivery comes after the request has set its state: an idle here would show a
        // running request as idle.
        return;
    } else {
        setVoiceState(CompanionVoiceState::Idle);
        if (!m_currentResponseTask.hasTask())
            scheduleTransientHideIfNeeded();
    }
}

bool CompanionManager::isVoiceStateHeldByRequest() const
{
    return m_isVoiceStateHeldByRequest
           && (m_currentResponseTask.isRunning() || m_transcriptAwaitingLookupTask.isRunning());
}

void CompanionManager::bindAudioPowerLevel()
{
    m_audioPowerCancellable.cancel();
    WispDictationManager *dictation = m_wispDictationManager;
    m_audioPowerCancellable.add(connect(dictation, &WispDictationManager::currentAudioPowerLevelChanged, this,
                                        [this, dictation] { setCurrentAudioPowerLevel(dictation->currentAudioPowerLevel()); }));
    setCurrentAudioPowerLevel(dictation->currentAudioPowerLevel());
}

void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    if (level == m_currentAudioPowerLevel)
        return;
    m_currentAudioPowerLevel = level;
    emit currentAudioPowerLevelChanged();
}

void CompanionManager::startVoiceStateWatchdog()
{
    QPointer<CompanionManager> self(this);
    m_voiceStateWatchdogTask.start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Scheduler::shared().sleep(voiceWatchdogSeconds, token);
        if (!self || token.isCancelled())
            co_return;
        self->forceResetAfterWatchdog();
    });
}

void CompanionManager::forceResetAfterWatchdog()
{
    OltoDebugLog::shared().log(OltoDebugLog::Category::error,
                               QStringLiteral("watchdog fired — force-reset to idle after 90s with no progress"));
    consoleLine(QStringLiteral("⚠️ Voice pipeline watchdog fired — force-resetting to idle after 90s stuck"));
    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    m_wispDictationManager->cancelDictation(true);
    stopSpeechOutput();
    if (m_oltoAgentManager)
        m_oltoAgentManager->reset();
    setVoiceState(CompanionVoiceState::Idle);
    scheduleTransientHideIfNeeded();
}

bool CompanionManager::isVoiceClientPlaying() const
{
    return m_elevenLabsTTSClient && m_elevenLabsTTSClient->isPlaying();
}

void CompanionManager::scheduleTransientHideIfNeeded()
{
    if (m_isPindleCursorEnabled || !m_isOverlayVisible)
        return;
    QPointer<CompanionManager> self(this);
    m_transientHideTask.start([self](CancelToken token) -> QCoro::Task<void> {
        // Speech first, then the pointing, then a moment so the user sees where it ended. A step
        // published in that moment (a tour's next one) is waited for too: faded away under it,
        // the step would never be drawn. A guided step that waits for the user keeps its marks
        // until it ends, for as long as "Your turn" shows.
        const auto isShowingSomething = [&self] {
            return self->m_detectedElementScreenLocation || self->isUserStepWaiting();
        };
        do {
            while (self && self->isVoiceClientPlaying())
                co_await Scheduler::shared().sleep(transientHidePollSeconds, token);
            while (self && isShowingSomething())
                co_await Scheduler::shared().sleep(transientHidePollSeconds, token);
            co_await Scheduler::shared().sleep(transientHideDelaySeconds, token);
        } while (self && !token.isCancelled() && (self->isVoiceClientPlaying() || isShowingSomething()));
        if (!self || token.isCancelled())
            co_return;
        self->m_overlayWindowManager->fadeOut(transientHideFadeSeconds);
        self->setIsOverlayVisible(false);
    });
}

// ---- chords

void CompanionManager::bindShortcutTransitions()
{
    m_shortcutTransitionCancellable.cancel();
    m_dictationShortcutTransitionCancellable.cancel();
    GlobalPushToTalkShortcutMonitor *monitor = m_globalPushToTalkShortcutMonitor;
    m_shortcutTransitionCancellable.add(connect(monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
                                                this, &CompanionManager::handleShortcutTransition,
                                                Qt::QueuedConnection));
    m_dictationShortcutTransitionCancellable.add(
        connect(monitor, &GlobalPushToTalkShortcutMonitor::dictationShortcutTransitionPublisher, this,
                &CompanionManager::handleDictationShortcutTransition, Qt::QueuedConnection));
    // Queued as the transitions are, so it comes just before the release it precedes.
    m_shortcutTransitionCancellable.add(connect(monitor, &GlobalPushToTalkShortcutMonitor::holdMissedWhileBusy, this,
                                                &CompanionManager::handleHoldMissedWhileBusy, Qt::QueuedConnection));
}

void CompanionManager::handleShortcutTransition(WispPushToTalkShortcut::ShortcutTransition transition)
{
    handlePushToTalkTransition(transition);
}

void CompanionManager::handleDictationShortcutTransition(WispPushToTalkShortcut::ShortcutTransition transition)
{
    handleDictationChordTransition(transition);
}

// One time-out for both chords: a hold that never ends is finished as a release would finish it,
// without the release's sound or event.
void CompanionManager::startChordTimeout(bool isDictationChord)
{
    QPointer<CompanionManager> self(this);
    m_pushToTalkTimeoutTask.start([self, isDictationChord](CancelToken token) -> QCoro::Task<void> {
        co_await Scheduler::shared().sleep(chordTimeoutSeconds, token);
        if (!self || token.isCancelled())
            co_return;
        consoleLine(isDictationChord ? QStringLiteral("⚠️ Dictation chord timeout — forcing stop")
                                     : QStringLiteral("⚠️ Push-to-talk timeout — forcing stop"));
        self->m_wispDictationManager->stopDictation(true);
    });
}

void CompanionManager::cancelChordTimeout()
{
    m_pushToTalkTimeoutTask.cancel();
}

// ---- screens

void CompanionManager::observeScreenParameterChanges()
{
    if (m_screenParametersObserver.isActive() || !qGuiApp)
        return;
    m_screenParametersObserver.add(connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreenGeometry(screen);
        noteScreenParametersChanged();
    }));
    m_screenParametersObserver.add(
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { noteScreenParametersChanged(); }));
    m_screenParametersObserver.add(
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { noteScreenParametersChanged(); }));
    for (QScreen *screen : QGuiApplication::screens())
        watchScreenGeometry(screen);
}

void CompanionManager::watchScreenGeometry(QScreen *screen)
{
    auto changed = [this] { noteScreenParametersChanged(); };
    m_screenParametersObserver.add(connect(screen, &QScreen::geometryChanged, this, changed));
    m_screenParametersObserver.add(connect(screen, &QScreen::availableGeometryChanged, this, changed));
    m_screenParametersObserver.add(connect(screen, &QScreen::virtualGeometryChanged, this, changed));
}

// One arrangement change (a monitor plugged in moves and resizes several screens at once) gives
// one rebuild, in the next turn of the event loop.
void CompanionManager::noteScreenParametersChanged()
{
    if (m_isScreenChangeDeliveryPending)
        return;
    m_isScreenChangeDeliveryPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_isScreenChangeDeliveryPending = false;
        if (m_screenParametersObserver.isActive())
            handleScreenParametersChange();
    }, Qt::QueuedConnection);
}

void CompanionManager::handleScreenParametersChange()
{
    if (!m_isOverlayVisible)
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    consoleLine(QStringLiteral("🖥️ Screen arrangement changed — rebuilding overlays on ") + QString::number(screens.size())
                + QStringLiteral(" screen(s)"));
    m_overlayWindowManager->show(screens, this);
}

// ---- published values

void CompanionManager::setIsOverlayVisible(bool isVisible)
{
    if (isVisible == m_isOverlayVisible)
        return;
    m_isOverlayVisible = isVisible;
    emit isOverlayVisibleChanged();
}

void CompanionManager::setDetectedElementScreenLocation(std::optional<QPointF> location)
{
    m_detectedElementScreenLocation = location;
    emit detectedElementScreenLocationChanged();
}

void CompanionManager::setIsRequestingScreenContent(bool isRequesting)
{
    if (isRequesting == m_isRequestingScreenContent)
        return;
    m_isRequestingScreenContent = isRequesting;
    emit isRequestingScreenContentChanged();
}

void CompanionManager::dismissImprovedText()
{
    if (m_currentImprovedText) {
        m_currentImprovedText.reset();
        emit currentImprovedTextChanged();
    }
    m_lastImprovedText.reset();
}

QVariant CompanionManager::detectedElementScreenLocationValue() const
{
    return m_detectedElementScreenLocation ? QVariant(*m_detectedElementScreenLocation) : QVariant();
}

QVariant CompanionManager::detectedElementDisplayFrameValue() const
{
    return m_detectedElementDisplayFrame ? QVariant(*m_detectedElementDisplayFrame) : QVariant();
}

QVariant CompanionManager::detectedElementBubbleTextValue() const
{
    return m_detectedElementBubbleText ? QVariant(*m_detectedElementBubbleText) : QVariant();
}

QVariant CompanionManager::currentImprovedTextValue() const
{
    return m_currentImprovedText ? QVariant(*m_currentImprovedText) : QVariant();
}

QString CompanionManager::cursorColorName() const
{
    return OltoCursorColors::rawValue(m_cursorColor);
}

void CompanionManager::setCursorColor(OltoCursorColor color)
{
    const bool changed = color != m_cursorColor;
    m_cursorColor = color;
    UserDefaults::standard().setValue(QString::fromLatin1(OltoCursorColors::userDefaultsKey),
                                      OltoCursorColors::rawValue(color));
    if (changed)
        emit cursorColorChanged();
}

} // namespace olto
