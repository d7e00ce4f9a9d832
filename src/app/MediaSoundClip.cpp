#include "app/MediaSoundClip.h"

#include "core/ConsoleLine.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>

namespace olto {

namespace {
// Added to the clip's length before it counts as stalled; a loaded machine may start it late.
constexpr int stallMarginMs = 1500;
constexpr int unknownLengthMs = 2000;
}

MediaSoundClip::MediaSoundClip(const QString &filePath, QObject *parent)
    : QObject(parent),
      m_source(filePath.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + filePath)
                                                        : QUrl::fromLocalFile(filePath))
{
    m_stallCheck.setSingleShot(true);
    connect(&m_stallCheck, &QTimer::timeout, this, &MediaSoundClip::checkProgress);
    makePlayer();
}

// The players (the current one and any stalled one not yet deleted) are children and would go
// after this object's members, still wired to its handlers: each is cut off and taken down to
// its null state first, so no pipeline thread of a clip outlives it.
MediaSoundClip::~MediaSoundClip()
{
    m_stallCheck.stop();
    const QList<QMediaPlayer *> players = findChildren<QMediaPlayer *>(Qt::FindDirectChildrenOnly);
    for (QMediaPlayer *player : players) {
        player->disconnect(this);
        player->stop();
        player->setSource(QUrl());
    }
    qDeleteAll(players);
}

void MediaSoundClip::makePlayer()
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error != QMediaPlayer::NoError)
            m_hasFailed = true;
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (state != QMediaPlayer::PlayingState)
            m_stallCheck.stop();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            release();
    });
}

bool MediaSoundClip::isLoaded() const
{
    return !m_player->source().isEmpty();
}

void MediaSoundClip::loadFile()
{
    if (!isLoaded())
        m_player->setSource(m_source);
}

// Queued: the player is still inside its own end-of-media handling.
void MediaSoundClip::release()
{
    QMetaObject::invokeMethod(this, [this, player = QPointer<QMediaPlayer>(m_player)] {
        if (player == m_player && player->playbackState() == QMediaPlayer::StoppedState)
            player->setSource(QUrl());
    }, Qt::QueuedConnection);
}

void MediaSoundClip::rewind()
{
    if (m_hasFailed)
        return;
    loadFile();
    m_player->setPosition(0);
}

void MediaSoundClip::play()
{
    if (m_hasFailed)
        return;
    loadFile();
    m_player->play();
    const qint64 length = m_player->duration() > 0 ? m_player->duration() : unknownLengthMs;
    m_positionAtCheck = -1;
    m_stallCheck.start(int(std::min<qint64>(length, 60'000)) + stallMarginMs);
}

// The sound server's stream can stop taking data (several clients on one PulseAudio sink, a
// suspended sink): GStreamer then stays "playing" at the same position for good, and every later
// effect of this clip would be silent. A clip that no longer moves is loaded afresh; this one
// play is lost, the next is heard.
void MediaSoundClip::checkProgress()
{
    if (m_player->playbackState() != QMediaPlayer::PlayingState)
        return;
    const qint64 position = m_player->position();
    if (m_positionAtCheck < 0 || position != m_positionAtCheck) {
        // Late or slow, but still moving: look again before giving up on it.
        m_positionAtCheck = position;
        m_stallCheck.start(stallMarginMs);
        return;
    }
    consoleLine(QStringLiteral("⚠️ MediaSoundClip: playback of %1 stalled; loading it again").arg(m_source.fileName()));
    QMediaPlayer *stalled = m_player;
    stalled->disconnect(this);
    stalled->deleteLater();
    makePlayer();
}

std::unique_ptr<SoundClip> MediaSoundClip::load(const QString &filePath)
{
    return std::make_unique<MediaSoundClip>(filePath);
}

} // namespace olto
