#include "app/WindowPositionManager.h"

#include "core/ConsoleLine.h"
#include "platform/DesktopIntegration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace olto {

bool WindowPositionManager::openAccessibilitySettings()
{
    DesktopIntegration &desktop = DesktopIntegration::shared();
    desktop.setAccessibilityBusEnabled(true);
    if (desktop.openAccessibilitySettings())
        return true;
    consoleLine(QStringLiteral("🔑 Accessibility: switched the accessibility bus on; no settings program known for this desktop"));
    return false;
}

bool WindowPositionManager::openScreenRecordingSettings()
{
    consoleLine(QStringLiteral("🔑 Screen recording: nothing to grant on X11"));
    return false;
}

void WindowPositionManager::revealAppInFinder()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QUrl programUrl = QUrl::fromLocalFile(program);
    const QUrl folderUrl = QUrl::fromLocalFile(QFileInfo(program).absolutePath());
    QObject *context = QCoreApplication::instance();
    DesktopIntegration::shared().showItemsInFileManager({programUrl}, context, [folderUrl](bool shown) {
        if (!shown)
            DesktopIntegration::shared().openUrl(folderUrl);
    });
}

} // namespace olto
