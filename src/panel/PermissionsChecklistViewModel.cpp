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

QString PermissionsChecklistViewModel::microphoneNote()
{
    return QStringLiteral("No sound settings found for this desktop. Plug in a microphone or choose an input in "
                          "your sound settings.");
}

QString PermissionsChecklistViewModel::accessibilityNote()
{
    return QStringLiteral("Accessibility is switched on. Restart the apps Olto should read, or log out and back in.");
}

QString PermissionsChecklistViewModel::accessibilityNeedsX11Note()
{
    return QStringLiteral("Olto can read and use other apps only in an X11 session. Log out, choose an X11 (Xorg) "
                          "session on the login screen, then start Olto again.");
}

QString PermissionsChecklistViewModel::screenRecordingNote()
{
    return QStringLiteral("Log out, choose an X11 (Xorg) session on the login screen, then start Olto again.");
}

void PermissionsChecklistViewModel::showNote(const QString &key, const QString &note)
{
    if (m_notes.value(key) == note)
        return;
    m_notes.insert(key, note);
    emit rowsChanged();
}

QVariantList PermissionsChecklistViewModel::rows() const
{
    const CompanionManager *companion = m_companionManager;
    const bool microphone = companion && companion->hasMicrophonePermission();
    const bool accessibility = companion && companion->hasAccessibilityPermission();
    const bool screenRecording = companion && companion->hasScreenRecordingPermission();
    // A note belongs to the missing permission: a granted row shows its plain hint again.
    const auto hint = [this](const QString &key, bool isGranted, const QString &plain) {
        return isGranted ? plain : m_notes.value(key, plain);
    };
    QVariantList rows{
        row(QString::fromLatin1("microphone"), QStringLiteral("mic"), QStringLiteral("Microphone"), microphone,
            hint(QString::fromLatin1("microphone"), microphone, QString())),
        row(QString::fromLatin1("accessibility"), QStringLiteral("hand.raised"), QStringLiteral("Accessibility"),
            accessibility, hint(QString::fromLatin1("accessibility"), accessibility, QString()), true),
        row(QString::fromLatin1("screenRecording"), QStringLiteral("rectangle.dashed.badge.record"),
            QStringLiteral("Screen Recording"), screenRecording,
            hint(QStringLiteral("screenRecording"), screenRecording, screenRecordingHint(screenRecording))),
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
    if (!DesktopIntegration::shared().openSoundSettings())
        showNote(QString::fromLatin1("microphone"), microphoneNote());
}

void PermissionsChecklistViewModel::grantAccessibility()
{
    const PermissionSnapshot now = PermissionProbe::shared().check();
    if (now.hasAccessibility)
        return;
    // Neither the bus switch nor any settings pane helps outside X11: every press says so.
    if (now.needsX11Session) {
        showNote(QString::fromLatin1("accessibility"), accessibilityNeedsX11Note());
        return;
    }
    if (g_hasShownAccessibilityPrompt) {
        if (!WindowPositionManager::openAccessibilitySettings())
            showNote(QString::fromLatin1("accessibility"), accessibilityNote());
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
    if (!WindowPositionManager::openAccessibilitySettings())
        showNote(QString::fromLatin1("accessibility"), accessibilityNote());
}

void PermissionsChecklistViewModel::grantScreenRecording()
{
    if (PermissionProbe::shared().check().hasScreenRecording) {
        UserDefaults::standard().setValue(kHasPreviouslyConfirmedScreenRecording, true);
        return;
    }
    // X11 has no capture grant to request and no settings to open: capture is missing only
    // outside an X11 session, so every press says how to get one.
    if (g_hasShownScreenRecordingPrompt)
        WindowPositionManager::openScreenRecordingSettings();
    g_hasShownScreenRecordingPrompt = true;
    showNote(QStringLiteral("screenRecording"), screenRecordingNote());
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
