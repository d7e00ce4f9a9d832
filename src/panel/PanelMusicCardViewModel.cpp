#include "panel/PanelMusicCardViewModel.h"

#include "core/Scheduler.h"
#include "knowledge/SpotifyNowPlayingManager.h"

#include <cmath>

namespace olto {

double PanelEqualizer::level(int index, double t)
{
    return std::sin(5 * t + 0.7 * index) * 0.5 + 0.5;
}

double PanelEqualizer::barHeight(double level)
{
    return level * 14 + 3;
}

QUrl panelArtworkSource(const QString &artworkURL)
{
    if (artworkURL.trimmed().isEmpty())
        return {};
    const QUrl url(artworkURL, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return url.path().isEmpty() ? QUrl() : url;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    return {};
}

PanelMusicCardViewModel::PanelMusicCardViewModel(SpotifyNowPlayingManager *nowPlaying, QObject *parent)
    : QObject(parent), m_nowPlaying(nowPlaying)
{
    m_clock = [] { return Scheduler::shared().secondsSinceEpoch() - PanelEqualizer::referenceDateOffset; };
    if (nowPlaying)
        connect(nowPlaying, &SpotifyNowPlayingManager::currentTrackChanged, this, [this] {
            emit trackChanged();
            updateBars();
        });
    updateBars();
}

bool PanelMusicCardViewModel::hasTrack() const
{
    return m_nowPlaying && m_nowPlaying->hasCurrentTrack();
}

QString PanelMusicCardViewModel::title() const
{
    return m_nowPlaying ? m_nowPlaying->trackTitle() : QString();
}

QString PanelMusicCardViewModel::artist() const
{
    return m_nowPlaying ? m_nowPlaying->trackArtist() : QString();
}

QUrl PanelMusicCardViewModel::artworkSource() const
{
    return m_nowPlaying ? panelArtworkSource(m_nowPlaying->trackArtworkURL()) : QUrl();
}

bool PanelMusicCardViewModel::isPlaying() const
{
    return m_nowPlaying && m_nowPlaying->isPlaying();
}

void PanelMusicCardViewModel::setPanelShown(bool shown)
{
    if (shown == m_isPanelShown)
        return;
    m_isPanelShown = shown;
    updateBars();
}

void PanelMusicCardViewModel::setClock(std::function<double()> secondsSinceReferenceDate)
{
    m_clock = std::move(secondsSinceReferenceDate);
    updateBars();
}

void PanelMusicCardViewModel::advanceFrame()
{
    if (!isPlaying())
        return;
    const double t = m_clock();
    QList<double> heights;
    for (int index = 0; index < PanelEqualizer::barCount; ++index)
        heights.append(PanelEqualizer::barHeight(PanelEqualizer::level(index, t)));
    if (heights == m_barHeights)
        return;
    m_barHeights = heights;
    emit barHeightsChanged();
}

void PanelMusicCardViewModel::updateBars()
{
    const bool animates = this->animates();
    if (animates != m_animates) {
        m_animates = animates;
        emit animatesChanged();
    }
    if (isPlaying()) {
        advanceFrame();
        return;
    }
    // Paused (or no track): every bar stands still at the resting level.
    const QList<double> resting(PanelEqualizer::barCount, PanelEqualizer::barHeight(PanelEqualizer::pausedLevel));
    if (resting != m_barHeights) {
        m_barHeights = resting;
        emit barHeightsChanged();
    }
}

void PanelMusicCardViewModel::openSpotify()
{
    if (m_nowPlaying)
        m_nowPlaying->openSpotify();
}

void PanelMusicCardViewModel::previousTrack()
{
    if (m_nowPlaying)
        m_nowPlaying->previousTrack();
}

void PanelMusicCardViewModel::togglePlayPause()
{
    if (m_nowPlaying)
        m_nowPlaying->togglePlayPause();
}

void PanelMusicCardViewModel::nextTrack()
{
    if (m_nowPlaying)
        m_nowPlaying->nextTrack();
}

} // namespace olto
