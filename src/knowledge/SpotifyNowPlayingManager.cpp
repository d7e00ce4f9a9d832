#include "knowledge/SpotifyNowPlayingManager.h"

namespace olto {

SpotifyNowPlayingManager::SpotifyNowPlayingManager(QObject *parent) : QObject(parent) {}

void SpotifyNowPlayingManager::setCurrentTrack(std::optional<NowPlayingTrack> track)
{
    if (track == m_currentTrack)
        return;
    m_currentTrack = std::move(track);
    emit currentTrackChanged();
}

void SpotifyNowPlayingManager::startPolling()
{
    m_pollTimer.cancel();
    m_pollTimer = Scheduler::shared().every(m_pollIntervalSeconds, this, [this] { emit pollRequested(); });
    emit isPollingChanged();
}

void SpotifyNowPlayingManager::stopPolling()
{
    if (!m_pollTimer.isActive())
        return;
    m_pollTimer.cancel();
    emit isPollingChanged();
}

} // namespace olto
