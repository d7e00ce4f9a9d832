#include "knowledge/SpotifyNowPlayingManager.h"

#include "platform/MprisPlayer.h"

#include <QPointer>

namespace olto {

SpotifyNowPlayingManager::SpotifyNowPlayingManager(QObject *parent)
    : SpotifyNowPlayingManager(MprisPlayer::spotifyBusName(), parent)
{
}

SpotifyNowPlayingManager::SpotifyNowPlayingManager(const QString &busName, QObject *parent)
    : QObject(parent), m_player(new MprisPlayer(busName, this))
{
}

SpotifyNowPlayingManager::~SpotifyNowPlayingManager() = default;

void SpotifyNowPlayingManager::setCurrentTrack(std::optional<NowPlayingTrack> track)
{
    if (track == m_currentTrack)
        return;
    m_currentTrack = std::move(track);
    emit currentTrackChanged();
}

void SpotifyNowPlayingManager::startPolling()
{
    if (m_pollTimer.isActive())
        return;
    refresh();
    m_pollTimer = Scheduler::shared().every(m_pollIntervalSeconds, this, [this] { refresh(); });
    emit isPollingChanged();
}

void SpotifyNowPlayingManager::stopPolling()
{
    if (!m_pollTimer.isActive())
        return;
    m_pollTimer.cancel();
    emit isPollingChanged();
}

void SpotifyNowPlayingManager::refresh()
{
    // A player slower than the interval gets no second read on top of the first.
    if (m_readsInFlight > 0)
        return;
    read();
}

QCoro::Task<void> SpotifyNowPlayingManager::read()
{
    QPointer<SpotifyNowPlayingManager> self(this);
    const quint64 number = ++m_newestRead;
    ++m_readsInFlight;
    std::optional<NowPlayingTrack> track;
    try {
        // No owner: nothing is asked of a player that is not there.
        if (co_await m_player->hasOwner() && self) {
            const MprisPlaybackState state = co_await m_player->readState();
            if (state.playbackStatus == QLatin1String("Playing") || state.playbackStatus == QLatin1String("Paused")) {
                track = NowPlayingTrack{state.metadata.title, state.metadata.artist(), state.metadata.album,
                                        state.metadata.artUrl, state.isPlaying()};
            }
        }
    } catch (...) {
        // Not answering, an error, or an unreadable answer: no track.
    }
    if (!self)
        co_return;
    --m_readsInFlight;
    if (number == m_newestRead)
        setCurrentTrack(std::move(track));
}

QCoro::Task<void> SpotifyNowPlayingManager::sendCommand(Command command)
{
    QPointer<SpotifyNowPlayingManager> self(this);
    try {
        switch (command) {
        case Command::open:
            if (co_await m_player->launch(spotifyProgram()) && self)
                co_await m_player->raise();
            break;
        case Command::previous:
            co_await m_player->previous();
            break;
        case Command::playPause:
            co_await m_player->playPause();
            break;
        case Command::next:
            co_await m_player->next();
            break;
        }
    } catch (...) {
        // A command that fails is followed by the same re-read.
    }
    if (!self)
        co_return;
    // Always read after a command, even with a poll still running: this read is newer and wins.
    read();
}

void SpotifyNowPlayingManager::openSpotify()
{
    sendCommand(Command::open);
}

void SpotifyNowPlayingManager::previousTrack()
{
    sendCommand(Command::previous);
}

void SpotifyNowPlayingManager::togglePlayPause()
{
    sendCommand(Command::playPause);
}

void SpotifyNowPlayingManager::nextTrack()
{
    sendCommand(Command::next);
}

} // namespace olto
