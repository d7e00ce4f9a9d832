#pragma once

#include "core/Scheduler.h"

#include <QObject>
#include <QString>
#include <optional>

namespace olto {

// One track as the music service reports it.
struct NowPlayingTrack {
    QString title;
    QString artist;
    bool operator==(const NowPlayingTrack &) const = default;
};

// The music now-playing source of the tray panel. The panel starts and stops its polling while it
// is shown; made with no track, no poll running and a 3 s interval.
class SpotifyNowPlayingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackTitle READ trackTitle NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackArtist READ trackArtist NOTIFY currentTrackChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)

public:
    explicit SpotifyNowPlayingManager(QObject *parent = nullptr);

    std::optional<NowPlayingTrack> currentTrack() const { return m_currentTrack; }
    bool hasCurrentTrack() const { return m_currentTrack.has_value(); }
    QString trackTitle() const { return m_currentTrack ? m_currentTrack->title : QString(); }
    QString trackArtist() const { return m_currentTrack ? m_currentTrack->artist : QString(); }
    void setCurrentTrack(std::optional<NowPlayingTrack> track);

    double pollIntervalSeconds() const { return m_pollIntervalSeconds; }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // Polls `poll` every `pollIntervalSeconds` until `stopPolling`; starting again restarts it.
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPolling();

signals:
    void currentTrackChanged();
    void isPollingChanged();
    // Asked once per poll interval while polling; the music source answers via setCurrentTrack.
    void pollRequested();

private:
    std::optional<NowPlayingTrack> m_currentTrack;
    ScheduledWork m_pollTimer;
    double m_pollIntervalSeconds = 3.0;
};

} // namespace olto
