#pragma once

#include "core/Scheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace olto {

class MprisPlayer;

// What the music player reports of its current track.
struct NowPlayingTrack {
    QString title;
    QString artist;     // the artists joined with ", "
    QString album;
    QString artworkURL; // as the player reports it; may be empty
    bool isPlaying = false; // playing, as opposed to paused
    bool operator==(const NowPlayingTrack &) const = default;
};

// What the desktop music player "Spotify" is playing, read over MPRIS
// ("org.mpris.MediaPlayer2.spotify" on the session bus) every 3 s while the tray panel is shown,
// and the panel's music card's controls. Nothing is reported to the user: any failure (player not
// running, stopped, not answering) publishes no track. GUI thread only.
//
// Reads never pile up: a poll that finds a read still running is skipped, every D-Bus call is
// bounded (MprisPlayer's 2 s), and reads are numbered so only the newest one publishes.
class SpotifyNowPlayingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackTitle READ trackTitle NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackArtist READ trackArtist NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackAlbum READ trackAlbum NOTIFY currentTrackChanged)
    Q_PROPERTY(QString trackArtworkURL READ trackArtworkURL NOTIFY currentTrackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY currentTrackChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)

public:
    static QString spotifyProgram() { return QStringLiteral("spotify"); }

    explicit SpotifyNowPlayingManager(QObject *parent = nullptr);
    // Reads the player that owns `busName` (tests use a name of their own).
    SpotifyNowPlayingManager(const QString &busName, QObject *parent);
    ~SpotifyNowPlayingManager() override;

    std::optional<NowPlayingTrack> currentTrack() const { return m_currentTrack; }
    bool hasCurrentTrack() const { return m_currentTrack.has_value(); }
    QString trackTitle() const { return m_currentTrack ? m_currentTrack->title : QString(); }
    QString trackArtist() const { return m_currentTrack ? m_currentTrack->artist : QString(); }
    QString trackAlbum() const { return m_currentTrack ? m_currentTrack->album : QString(); }
    QString trackArtworkURL() const { return m_currentTrack ? m_currentTrack->artworkURL : QString(); }
    bool isPlaying() const { return m_currentTrack && m_currentTrack->isPlaying; }
    void setCurrentTrack(std::optional<NowPlayingTrack> track);

    double pollIntervalSeconds() const { return m_pollIntervalSeconds; }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // The panel was shown: reads the player at once and then every `pollIntervalSeconds`. Does
    // nothing while already polling.
    Q_INVOKABLE void startPolling();
    // The panel was hidden: no more polls; the current track stays as it is, and a read already
    // running still publishes its result.
    Q_INVOKABLE void stopPolling();
    // Reads the player once, unless a read is already running.
    Q_INVOKABLE void refresh();

    // The music card's controls. Each is followed at once by a re-read. `openSpotify` starts the
    // player when it is not running and brings it to the front.
    Q_INVOKABLE void openSpotify();
    Q_INVOKABLE void previousTrack();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void nextTrack();

signals:
    void currentTrackChanged();
    void isPollingChanged();

private:
    enum class Command { open, previous, playPause, next };
    QCoro::Task<void> read();
    QCoro::Task<void> sendCommand(Command command);

    MprisPlayer *m_player;
    std::optional<NowPlayingTrack> m_currentTrack;
    ScheduledWork m_pollTimer;
    double m_pollIntervalSeconds = 3.0;
    int m_readsInFlight = 0;
    quint64 m_newestRead = 0; // the number of the newest read started; only it may publish
};

} // namespace olto
