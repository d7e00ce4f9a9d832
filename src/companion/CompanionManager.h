#pragma once

#include "app/OltoCursorColor.h"
#include "companion/CompanionVoiceState.h"
#include "core/Scheduler.h"
#include "platform/PermissionProbe.h"

#include <QObject>

namespace olto {

class AuthManager;
class DictationTranscriptLogger;
class GlobalPushToTalkShortcutMonitor;
class OltoAgentManager;
class WispDictationManager;

// The heart of the companion. Making it starts nothing: listening, polling and overlays begin
// with `start` and end with `stop`; the app delegate starts it once per sign-in.
class CompanionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(olto::CompanionVoiceState voiceState READ voiceState NOTIFY voiceStateChanged)
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(QString cursorColorName READ cursorColorName NOTIFY cursorColorChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    static constexpr double permissionPollIntervalSeconds = 1.5;

    explicit CompanionManager(AuthManager *authManager, QObject *parent = nullptr);
    ~CompanionManager() override;

    // Refreshes the permissions and polls them; calling it again without `stop` is not done by
    // the delegate, and here only restarts the poll.
    virtual void start();
    // Tears down whatever runs; harmless when nothing does, or twice.
    virtual void stop();
    // All four permissions, as published at the moment of the call.
    virtual bool allPermissionsGranted() const;

    bool isStarted() const { return m_isStarted; }
    AuthManager *authManager() const { return m_authManager; }
    OltoAgentManager *oltoAgentManager();
    WispDictationManager *dictationManager() const { return m_dictationManager; }
    GlobalPushToTalkShortcutMonitor *pushToTalkMonitor() const { return m_pushToTalkMonitor; }

    CompanionVoiceState voiceState() const { return m_voiceState; }
    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    OltoCursorColor cursorColor() const { return m_cursorColor; }
    QString cursorColorName() const;
    void setCursorColor(OltoCursorColor color);

    bool hasAccessibilityPermission() const { return m_permissions.hasAccessibility; }
    bool hasScreenRecordingPermission() const { return m_permissions.hasScreenRecording; }
    bool hasMicrophonePermission() const { return m_permissions.hasMicrophone; }
    bool hasScreenContentPermission() const { return m_permissions.hasScreenContent; }

    bool isPindleCursorEnabled() const { return m_isPindleCursorEnabled; }
    bool hasSubmittedEmail() const { return m_hasSubmittedEmail; }

    // Asks the desktop again and publishes any change.
    void refreshAllPermissions();

protected:
    // The voice pipeline publishes through these.
    void setVoiceState(CompanionVoiceState state);
    void setCurrentAudioPowerLevel(double level);

signals:
    void voiceStateChanged();
    void currentAudioPowerLevelChanged();
    void cursorColorChanged();
    void permissionsChanged();
    void isStartedChanged();

private:
    void subscribeToVoicePipeline();
    void cancelVoiceSubscriptions();
    void updatePushToTalkMonitor();
    void updateVoiceStateFromDictation();

    AuthManager *m_authManager = nullptr;
    WispDictationManager *m_dictationManager = nullptr;
    GlobalPushToTalkShortcutMonitor *m_pushToTalkMonitor = nullptr;
    DictationTranscriptLogger *m_transcriptLogger = nullptr;
    QList<QMetaObject::Connection> m_voiceSubscriptions;
    OltoAgentManager *m_oltoAgentManager = nullptr;
    CompanionVoiceState m_voiceState = CompanionVoiceState::Idle;
    double m_currentAudioPowerLevel = 0;
    OltoCursorColor m_cursorColor = OltoCursorColor::blue;
    bool m_isPindleCursorEnabled = true;
    bool m_hasSubmittedEmail = false;
    PermissionSnapshot m_permissions;
    ScheduledWork m_permissionPoll;
    bool m_isStarted = false;
};

} // namespace olto
