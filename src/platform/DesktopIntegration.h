#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace olto {

// What the app asks of the desktop around permissions and files: the accessibility bus switch,
// the desktop's accessibility settings, showing a file in the file manager and opening URLs.
class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;

    // Sets org.a11y.Status.IsEnabled on the session's accessibility bus (fire-and-forget).
    virtual void setAccessibilityBusEnabled(bool enabled) = 0;
    // The current value, or none when the bus does not answer.
    virtual std::optional<bool> isAccessibilityBusEnabled() = 0;
    // Opens the running desktop's accessibility settings; false when no known one is available.
    virtual bool openAccessibilitySettings() = 0;
    // Opens the running desktop's sound settings (where the input device is chosen); false when
    // no known one is available.
    virtual bool openSoundSettings() { return false; }
    // Asks the file manager (org.freedesktop.FileManager1) to show the items selected; `done`
    // gets whether it accepted, on `context`'s thread while `context` lives.
    virtual void showItemsInFileManager(const QList<QUrl> &items, QObject *context,
                                        std::function<void(bool shown)> done) = 0;
    virtual bool openUrl(const QUrl &url) = 0;

    // The process's integration: the Linux desktop, unless a test installed another.
    static DesktopIntegration &shared();
    static void setShared(DesktopIntegration *integration); // nullptr restores the default
};

// The freedesktop D-Bus services and the desktop environment's own settings programs.
class LinuxDesktopIntegration : public DesktopIntegration {
public:
    void setAccessibilityBusEnabled(bool enabled) override;
    std::optional<bool> isAccessibilityBusEnabled() override;
    bool openAccessibilitySettings() override;
    bool openSoundSettings() override;
    void showItemsInFileManager(const QList<QUrl> &items, QObject *context,
                                std::function<void(bool shown)> done) override;
    bool openUrl(const QUrl &url) override;

    // The settings program and its arguments for a XDG_CURRENT_DESKTOP value; empty when unknown.
    static QStringList accessibilitySettingsCommand(const QString &currentDesktop);
    // The same for the sound settings.
    static QStringList soundSettingsCommand(const QString &currentDesktop);
};

} // namespace olto
