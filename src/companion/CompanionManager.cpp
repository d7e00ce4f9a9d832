#include "companion/CompanionManager.h"

#include "agent/OltoAgentManager.h"
#include "core/UserDefaults.h"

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
}

CompanionManager::~CompanionManager()
{
    m_permissionPoll.cancel();
}

OltoAgentManager *CompanionManager::oltoAgentManager()
{
    if (!m_oltoAgentManager)
        m_oltoAgentManager = new OltoAgentManager(this);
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
}

void CompanionManager::stop()
{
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
