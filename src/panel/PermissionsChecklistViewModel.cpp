#include "panel/PermissionsChecklistViewModel.h"

#include "app/WindowPositionManager.h"
#include "companion/CompanionManager.h"
#include "core/CancellableTask.h"
#include "core/UserDefaults.h"
#include "platform/DesktopIntegration.h"
#include "platform/PermissionProbe.h"

#include <QVariantMap>

namespace olto {

namespace {
bool g_hasShownAccessibilityPrompt = false;
bool g_hasShownScreenRecordingPrompt = false;

const QString kHasPreviouslyConfirmedScreenRecording =
    QStringLiteral("com.sagewisp.hasPreviouslyConfirmedScreenRecordingPermission");

QVariantMap row(const QString &key, const QString &symbol, const QString &title, bool isGranted,
                const QString &hint = QString(), bool hasFindApp = false)
{
    return {{QString::fromLatin1("key"), key},         {QString::fromLatin1("symbol"), symbol},
            {QString::fromLatin1("title"), title},     {QString::fromLatin1("hint"), hint},
            {QString::fromLatin1("isGranted"), isGranted}, {QString::fromLatin1("hasFindApp"), hasFindApp}};
}
} // namespace

PermissionsChecklistViewModel::PermissionsChecklistViewModel(CompanionManager *companionManager, QObject *parent)
    : QObject(parent), m_companionManager(companionManager)
{
    if (companionManager)
        connect(companionManager, &CompanionManager::permissionsChanged, this,
                &PermissionsChecklistViewModel::rowsChanged);
}

QString PermissionsChecklistViewModel::screenRecordingHint(bool isGranted)
{
    // Screen capture is missing here only outside an X11 session; no restart brings it.
    return isGranted ? QStringLiteral("Only takes a screenshot when you use the hotkey")
                     : QStringLiteral("Olto needs an X11 session to take screenshots");
}

QVariantList PermissionsChecklistViewModel::rows() const
{
    const CompanionManager *companion = m_companionManager;
    const bool microphone = companion && companion->hasMicrophonePermission();
    const bool accessibility = companion && companion->hasAccessibilityPermission();
    const bool screenRecording = companion && companion->hasScreenRecordingPermission();
    QVariantList rows{
        row(QString::fromLatin1("microphone"), QStringLiteral("mic"), QStringLiteral("Microphone"), microphone),
        row(QString::fromLatin1("accessibility"), QStringLiteral("hand.raised"), QStringLiteral("Accessibility"),
            accessibility, QString(), true),
        row(QString::fromLatin1("screenRecording"), QStringLiteral("rectangle.dashed.badge.record"),
            QStringLiteral("Screen Recording"), screenRecording, screenRecordingHint(screenRecording)),
    };
    if (screenRecording)
        rows.append(row(QString::fromLatin1("screenContent"), QStringLiteral("eye"), QStringLiteral("Screen Content"),
                        companion->hasScreenContentPermission()));
    return rows;
}

void PermissionsChecklistViewModel::grant(const QString &key)
{
    if (key == QLatin1String("microphone"))
        grantMicrophone();
    else if (key == QLatin1String("accessibility"))
        grantAccessibility();
    else if (key == QLatin1String("screenRecording"))
        grantScreenRecording();
    else if (key == QLatin1String("screenContent"))
        grantScreenContent();
}

void PermissionsChecklistViewModel::grantMicrophone()
{
    // "Not determined" never occurs (an input exists or not), so every press goes to the settings.
    DesktopIntegration::shared().openSoundSettings();
}

void PermissionsChecklistViewModel::grantAccessibility()
{
    if (PermissionProbe::shared().check().hasAccessibility)
        return;
    if (g_hasShownAccessibilityPrompt) {
        WindowPositionManager::openAccessibilitySettings();
        return;
    }
    g_hasShownAccessibilityPrompt = true;
    // What stands in for the system prompt: the switch a screen reader flips.
    if (m_companionManager)
        m_companionManager->requestAccessibilityPermission();
    else
        DesktopIntegration::shared().setAccessibilityBusEnabled(true);
}

void PermissionsChecklistViewModel::findAppInAccessibilitySettings()
{
    WindowPositionManager::revealAppInFinder();
    WindowPositionManager::openAccessibilitySettings();
}

void PermissionsChecklistViewModel::grantScreenRecording()
{
    if (PermissionProbe::shared().check().hasScreenRecording) {
        UserDefaults::standard().setValue(kHasPreviouslyConfirmedScreenRecording, true);
        return;
    }
    if (g_hasShownScreenRecordingPrompt) {
        WindowPositionManager::openScreenRecordingSettings();
        return;
    }
    // X11 has no capture grant to request.
    g_hasShownScreenRecordingPrompt = true;
}

void PermissionsChecklistViewModel::grantScreenContent()
{
    CompanionManager *companion = m_companionManager;
    if (!companion || companion->isRequestingScreenContent())
        return;
    companion->setIsRequestingScreenContent(true);
    // Not tied to this card: the probe finishes (and clears the flag) even when the page goes.
    launch<void>(CancelToken::none(), [companion = QPointer(companion)](CancelToken) -> QCoro::Task<void> {
        if (companion)
            co_await companion->requestScreenContentPermission();
    });
}

bool PermissionsChecklistViewModel::hasShownAccessibilityPrompt()
{
    return g_hasShownAccessibilityPrompt;
}

bool PermissionsChecklistViewModel::hasShownScreenRecordingPrompt()
{
    return g_hasShownScreenRecordingPrompt;
}

void PermissionsChecklistViewModel::resetPromptFlagsForTesting()
{
    g_hasShownAccessibilityPrompt = false;
    g_hasShownScreenRecordingPrompt = false;
}

} // namespace olto
