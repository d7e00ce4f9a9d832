#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace olto {

class SpotifyNowPlayingManager;

// The equalizer of the music card: five bars whose level follows a travelling wave while the
// track plays and rests at 0.1 while it is paused. `t` is seconds since 2001-01-01 00:00:00 UTC.
namespace PanelEqualizer {
inline constexpr int barCount = 5;
inline constexpr double barWidth = 2.5;
inline constexpr double pausedLevel = 0.1;
// sin(5t + 0.7 index) × 0.5 + 0.5.
double level(int index, double t);
// level × 14 + 3: 3 to 17 points.
double barHeight(double level);
// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double referenceDateOffset = 978307200.0;
} // namespace PanelEqualizer

// The address the artwork may be loaded from: http, https or file addresses only; anything else
// (empty, malformed, another scheme) gives an empty address and the music-note tile.
QUrl panelArtworkSource(const QString &artworkURL);

// The wide home's music card: the track the player reports (the card exists only while there is
// one), its artwork address, the play or pause symbol, the equalizer's bar heights and the
// transport commands. The equalizer moves only while the track plays and the panel is shown.
// GUI thread only.
class PanelMusicCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home view model.")
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(QString title READ title NOTIFY trackChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY trackChanged)
    Q_PROPERTY(QUrl artworkSource READ artworkSource NOTIFY trackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY trackChanged)
    Q_PROPERTY(QString playPauseSymbol READ playPauseSymbol NOTIFY trackChanged)
    Q_PROPERTY(bool animates READ animates NOTIFY animatesChanged)
    Q_PROPERTY(QList<double> barHeights READ barHeights NOTIFY barHeightsChanged)
    Q_PROPERTY(QString openTooltip READ openTooltip CONSTANT)

public:
    PanelMusicCardViewModel(SpotifyNowPlayingManager *nowPlaying, QObject *parent = nullptr);

    bool hasTrack() const;
    QString title() const;
    QString artist() const;
    QUrl artworkSource() const;
    bool isPlaying() const;
    QString playPauseSymbol() const { return isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"); }
    QString openTooltip() const { return QStringLiteral("Open Spotify"); }
    // Playing while the panel is shown: the view redraws the bars on every frame.
    bool animates() const { return isPlaying() && m_isPanelShown; }
    QList<double> barHeights() const { return m_barHeights; }

    void setPanelShown(bool shown);
    // One display frame: the bars from the clock's time now.
    Q_INVOKABLE void advanceFrame();
    // The frame clock, seconds since 2001-01-01 (default: the shared Scheduler's calendar time).
    void setClock(std::function<double()> secondsSinceReferenceDate);

    Q_INVOKABLE void openSpotify();
    Q_INVOKABLE void previousTrack();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void nextTrack();

signals:
    void trackChanged();
    void animatesChanged();
    void barHeightsChanged();

private:
    void updateBars();

    QPointer<SpotifyNowPlayingManager> m_nowPlaying;
    std::function<double()> m_clock;
    bool m_isPanelShown = false;
    bool m_animates = false;
    QList<double> m_barHeights;
};

} // namespace olto
