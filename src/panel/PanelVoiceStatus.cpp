#include "panel/PanelVoiceStatus.h"

#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"

namespace olto {

QColor voiceStatusColor(bool isOverlayVisible, CompanionVoiceState voiceState)
{
    const Theme &theme = Theme::shared();
    if (!isOverlayVisible)
        return theme.adaptive(0.42);
    switch (voiceState) {
    case CompanionVoiceState::Idle:
        return theme.green();
    case CompanionVoiceState::AwaitingUserStep:
        return theme.amber();
    case CompanionVoiceState::Listening:
    case CompanionVoiceState::Processing:
    case CompanionVoiceState::Responding:
        return theme.sky();
    }
    return theme.sky();
}

QString voiceStatusText(bool isOnboarded, bool allPermissionsGranted, bool isOverlayVisible,
                        CompanionVoiceState voiceState)
{
    if (!isOnboarded || !allPermissionsGranted)
        return QStringLiteral("Setup");
    if (!isOverlayVisible)
        return QStringLiteral("Ready");
    switch (voiceState) {
    case CompanionVoiceState::Idle:
        return QStringLiteral("Active");
    case CompanionVoiceState::Listening:
        return QStringLiteral("Listening");
    case CompanionVoiceState::Processing:
        return QStringLiteral("Processing");
    case CompanionVoiceState::Responding:
        return QStringLiteral("Responding");
    case CompanionVoiceState::AwaitingUserStep:
        return QStringLiteral("Your turn");
    }
    return QStringLiteral("Active");
}

PanelVoiceStatusViewModel::PanelVoiceStatusViewModel(CompanionManager *companionManager, QObject *parent)
    : QObject(parent), m_companionManager(companionManager)
{
    if (companionManager) {
        connect(companionManager, &CompanionManager::voiceStateChanged, this, &PanelVoiceStatusViewModel::changed);
        connect(companionManager, &CompanionManager::isOverlayVisibleChanged, this,
                &PanelVoiceStatusViewModel::changed);
        connect(companionManager, &CompanionManager::permissionsChanged, this, &PanelVoiceStatusViewModel::changed);
    }
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kHasCompletedOnboarding)
            emit changed();
    });
}

QColor PanelVoiceStatusViewModel::color() const
{
    if (!m_companionManager)
        return voiceStatusColor(false, CompanionVoiceState::Idle);
    return voiceStatusColor(m_companionManager->isOverlayVisible(), m_companionManager->voiceState());
}

QString PanelVoiceStatusViewModel::text() const
{
    if (!m_companionManager)
        return voiceStatusText(false, false, false, CompanionVoiceState::Idle);
    return voiceStatusText(UserDefaults::standard().boolValue(kHasCompletedOnboarding),
                           m_companionManager->allPermissionsGranted(), m_companionManager->isOverlayVisible(),
                           m_companionManager->voiceState());
}

} // namespace olto
