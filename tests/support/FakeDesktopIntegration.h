#pragma once

#include "platform/DesktopIntegration.h"

#include <QMetaObject>
#include <QStringList>
#include <QUrl>

namespace olto::test {

// The desktop's openers as calls written into `calls`, in order; installed as the shared
// integration for the life of the object. The file manager answers later, as D-Bus does.
class FakeDesktopIntegration : public DesktopIntegration {
public:
    QStringList calls;
    bool hasSettingsProgram = true;
    bool hasSoundSettings = true;
    bool hasFileManager = true;
    std::optional<bool> busEnabled = false;

    FakeDesktopIntegration() { DesktopIntegration::setShared(this); }
    ~FakeDesktopIntegration() override { DesktopIntegration::setShared(nullptr); }

    void setAccessibilityBusEnabled(bool enabled) override
    {
        calls << QStringLiteral("setAccessibilityBusEnabled %1").arg(enabled);
        busEnabled = enabled;
    }
    std::optional<bool> isAccessibilityBusEnabled() override { return busEnabled; }
    bool openAccessibilitySettings() override
    {
        calls << QStringLiteral("openAccessibilitySettings");
        return hasSettingsProgram;
    }
    bool openSoundSettings() override
    {
        calls << QStringLiteral("openSoundSettings");
        return hasSoundSettings;
    }
    void showItemsInFileManager(const QList<QUrl> &items, QObject *context, std::function<void(bool)> done) override
    {
        QStringList urls;
        for (const QUrl &url : items)
            urls << url.toString();
        calls << QStringLiteral("showItems ") + urls.join(QLatin1Char(','));
        QMetaObject::invokeMethod(context, [done, shown = hasFileManager] { done(shown); }, Qt::QueuedConnection);
    }
    bool openUrl(const QUrl &url) override
    {
        calls << QStringLiteral("openUrl ") + url.toString();
        return true;
    }
};

} // namespace olto::test
