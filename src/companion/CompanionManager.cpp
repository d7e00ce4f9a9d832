#include "companion/CompanionManager.h"

#include "agent/OltoAgentManager.h"
#include "core/UserDefaults.h"
#include "voice/DictationTranscriptLogger.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/WispDictationManager.h"

#include <algorithm>

namespace olto {

CompanionManager::CompanionManager(AuthManager *authManager, QObject *parent)
    : QObject(parent), m_authManager(authManager)
{
    UserDefaults &defaults = UserDefaults::standard();
    m_cursorColor = OltoCursorColors::fromRaw(defaults.string(QString::fromLatin1(OltoCursorColors::userDefaultsKey))
                                                  .value_or(QString()))
                        .value_or(OltoCursorColor::blue);
    // The persistent cursor is on until the user switches it off.
    const QVariant cursorEnabled = defaults.value(QStringLiteral("isPindleCursorEnabled"));
    m_isPindleCursorEnabled = cursorEnabled.isValid() ? cursorEnabled.toBool() : true;
    m_hasSubmittedEmail = defaults.boolValue(QStringLiteral("hasSubmittedEmail"));
    m_dictationManager = new WispDictationManager(this);
    m_pushToTalkMonitor = new GlobalPushToTalkShortcutMonitor(this);
}

CompanionManager::~CompanionManager()
{
    m_permissionPoll.cancel();
}

OltoAgentManager *CompanionManager::oltoAgentManager()
{
    // No model client is made here yet, so the agent publishes state but runs no interaction.
    if (!m_oltoAgentManager)
        m_oltoAgentManager = new OltoAgentManager(nullptr, m_authManager, this);
    return m_oltoAgentManager;
}

void CompanionManager::start()
{
    refreshAllPermissions();
    m_permissionPoll.cancel();
    m_permissionPoll = Scheduler::shared().every(permissionPollIntervalSeconds, this, [this] { refreshAllPermissions(); });
    oltoAgentManager();
    if (!m_isStarted) {
        m_isStarted = true;
        emit isStartedChanged();
    }
    subscribeToVoicePipeline();
    updatePushToTalkMonitor();
}

void CompanionManager::subscribeToVoicePipeline()
{
    cancelVoiceSubscriptions();
    // Until requests are routed to the model, a Ctrl+Alt hold dictates and its transcript is logged.
    m_transcriptLogger = new DictationTranscriptLogger(m_pushToTalkMonitor, m_dictationManager, nullptr, this);
    auto *dictation = m_dictationManager;
    m_voiceSubscriptions = {
        connect(dictation, &WispDictationManager::isRecordingFromKeyboardShortcutChanged, this,
                &CompanionManager::updateVoiceStateFromDictation),
        connect(dictation, &WispDictationManager::isFinalizingTranscriptChanged, this,
                &CompanionManager::updateVoiceStateFromDictation),
        connect(dictation, &WispDictationManager::currentAudioPowerLevelChanged, this,
                [this, dictation] { setCurrentAudioPowerLevel(dictation->currentAudioPowerLevel()); }),
    };
    updateVoiceStateFromDictation();
}

void CompanionManager::cancelVoiceSubscriptions()
{
    for (const auto &connection : std::as_const(m_voiceSubscriptions))
        disconnect(connection);
    m_voiceSubscriptions.clear();
    delete m_transcriptLogger;
    m_transcriptLogger = nullptr;
}

void CompanionManager::updateVoiceStateFromDictation()
{
    if (m_dictationManager->isRecordingFromKeyboardShortcut())
        setVoiceState(CompanionVoiceState::Listening);
    else if (m_dictationManager->isFinalizingTranscript())
        setVoiceState(CompanionVoiceState::Processing);
    else
        setVoiceState(CompanionVoiceState::Idle);
}

// The chord monitor listens only while the desktop lets us see other applications' keys.
void CompanionManager::updatePushToTalkMonitor()
{
    if (m_isStarted && m_permissions.hasAccessibility)
        m_pushToTalkMonitor->start();
    else
        m_pushToTalkMonitor->stop();
}

void CompanionManager::stop()
{
    m_pushToTalkMonitor->stop();
    m_dictationManager->cancelDictation(false);
    cancelVoiceSubscriptions();
    m_permissionPoll.cancel();
    m_permissionPoll = ScheduledWork();
    setVoiceState(CompanionVoiceState::Idle);
    setCurrentAudioPowerLevel(0);
    if (m_isStarted) {
        m_isStarted = false;
        emit isStartedChanged();
    }
}

bool CompanionManager::allPermissionsGranted() const
{
    return m_permissions.hasAccessibility && m_permissions.hasScreenRecording && m_permissions.hasMicrophone
           && m_permissions.hasScreenContent;
}

void CompanionManager::refreshAllPermissions()
{
    const PermissionSnapshot now = PermissionProbe::shared().check();
    if (now == m_permissions)
        return;
    m_permissions = now;
    emit permissionsChanged();
    updatePushToTalkMonitor();
}

QString CompanionManager::cursorColorName() const
{
    return OltoCursorColors::rawValue(m_cursorColor);
}

void CompanionManager::setCursorColor(OltoCursorColor color)
{
    UserDefaults::standard().setValue(QString::fromLatin1(OltoCursorColors::userDefaultsKey),
                                      OltoCursorColors::rawValue(color));
    if (color == m_cursorColor)
        return;
    m_cursorColor = color;
    emit cursorColorChanged();
}

void CompanionManager::setVoiceState(CompanionVoiceState state)
{
    if (state == m_voiceState)
        return;
    m_voiceState = state;
    emit voiceStateChanged();
}

void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (level == m_currentAudioPowerLevel)
        return;
    m_currentAudioPowerLevel = level;
    emit currentAudioPowerLevelChanged();
}

} // namespace olto
