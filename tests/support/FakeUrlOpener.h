#pragma once

#include "platform/DesktopIntegration.h"

#include <QList>
#include <QUrl>
#include <functional>

namespace olto::test {

// The desktop as far as opening links goes: records every URL it is asked to open (and opens
// none), optionally running `onOpen` for each, as a browser sign-in would. Installed as the shared
// integration for its lifetime.
class FakeUrlOpener : public DesktopIntegration {
public:
    FakeUrlOpener() { DesktopIntegration::setShared(this); }
    ~FakeUrlOpener() override { DesktopIntegration::setShared(nullptr); }

    QList<QUrl> openedUrls;
    std::function<void(const QUrl &)> onOpen;
    // False: a desktop with no program to open links with.
    bool canOpen = true;

    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        if (onOpen && canOpen)
            onOpen(url);
        return canOpen;
    }
    void setAccessibilityBusEnabled(bool) override {}
    std::optional<bool> isAccessibilityBusEnabled() override { return std::nullopt; }
    bool openAccessibilitySettings() override { return false; }
    void showItemsInFileManager(const QList<QUrl> &, QObject *, std::function<void(bool)>) override {}
};

} // namespace olto::test
