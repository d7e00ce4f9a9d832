#pragma once

#include "platform/PermissionProbe.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

class QDBusServiceWatcher;
class QMediaDevices;

namespace olto {

// The X11 desktop's answers. Every question that needs the server, the session bus or the sound
// server is asked once and then kept current from change signals, so a poll reads plain fields:
// the X extensions and the root grab once per connection, the accessibility bus switch from its
// PropertiesChanged signal (re-read when the bus launcher comes or goes), the audio inputs from
// QMediaDevices' change signal. GUI thread only.
class DesktopPermissionProbe : public QObject, public PermissionProbe {
    Q_OBJECT
public:
    explicit DesktopPermissionProbe(QObject *parent = nullptr);

    PermissionSnapshot check() override;
    bool watchChanges(QObject *context, std::function<void()> onChange) override;
    QCoro::Task<std::optional<QImage>> grabFirstScreen(QSize size) override;

    // Bounds every call to the accessibility bus.
    static constexpr int busTimeoutMs = 300;

private slots:
    void handleBusPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void watchAccessibilityBus();
    void readAccessibilitySwitchAsync();
    void watchAudioInputs();
    void notifyWatchers();

    bool m_hasCheckedX11 = false;
    bool m_hasInputExtensions = false;
    bool m_canGrabRoot = false;
    QString m_x11Problem;
    bool m_needsX11Session = false;

    bool m_isWatchingBus = false;
    // None until the first answer; the first check reads it once, bounded, if no answer came yet.
    std::optional<bool> m_isAccessibilityBusEnabled;
    quint64 m_busReadGeneration = 0;
    QDBusServiceWatcher *m_busWatcher = nullptr;

    QMediaDevices *m_mediaDevices = nullptr;
    bool m_hasAudioInput = false;

    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> onChange;
    };
    QList<Watcher> m_watchers;
};

} // namespace olto
