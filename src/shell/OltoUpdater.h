#pragma once

#include "core/CancellableTask.h"
#include "core/Scheduler.h"

#include <QObject>
#include <QUrl>
#include <optional>

namespace olto {

class NetworkAccess;

// Olto's own small updater. It reads the update feed address from the bundle key
// "OltoUpdateFeedURL" and asks the feed (JSON: {"version": "1.2.3", "url": "https://…"}) whether
// a newer version than ours exists, once when started and then daily. It only announces an
// update; it never downloads or runs anything.
class OltoUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY updateAvailable)

public:
    static constexpr auto feedInfoKey = "OltoUpdateFeedURL";
    static constexpr double checkIntervalSeconds = 24 * 60 * 60;
    static constexpr double requestTimeoutSeconds = 30;
    // The feed is one small JSON object; a reply past this is not one.
    static constexpr qsizetype maxFeedBytes = 64 * 1024;
    static constexpr auto noFeedLine = "🎯 Olto: No update feed is configured; updates are not checked";

    explicit OltoUpdater(QObject *parent = nullptr);
    ~OltoUpdater() override;

    // Starts checking. Without a feed it says so once, as information, and checks nothing;
    // throws OltoError when the feed configured is not a usable address.
    void startUpdater();
    bool isStarted() const { return m_isStarted; }
    QUrl feedUrl() const { return m_feedUrl; }
    QString availableVersion() const { return m_availableVersion; }
    QUrl availableUrl() const { return m_availableUrl; }

    // Asks the feed now; true when it answered with a readable entry.
    QCoro::Task<bool> checkForUpdates();

    // Whether `candidate` is a newer dotted version than `current` (an unreadable one never is).
    static bool isNewer(const QString &candidate, const QString &current);

signals:
    void updateAvailable();
    void checkFinished(bool answered);

private:
    NetworkAccess *m_network = nullptr;
    QUrl m_feedUrl;
    bool m_isStarted = false;
    QString m_availableVersion;
    QUrl m_availableUrl;
    ScheduledWork m_checkTimer;
    CancellableTask<void> m_check;
};

} // namespace olto
