#include "clients/MediaSpeechAudioPlayer.h"

#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>

namespace olto {

namespace {
const QString kPlayerErrorDomain = QStringLiteral("QMediaPlayer");
const QString kUndecodable = QStringLiteral("The audio data could not be decoded.");
} // namespace

MediaSpeechAudioPlayer::MediaSpeechAudioPlayer(QObject *parent)
    : QObject(parent), m_output(std::make_unique<QAudioOutput>()), m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
    QMediaPlayer *player = m_player.get();
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &MediaSpeechAudioPlayer::stateChanged);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &MediaSpeechAudioPlayer::stateChanged);
    connect(player, &QMediaPlayer::durationChanged, this, &MediaSpeechAudioPlayer::stateChanged);
    connect(player, &QMediaPlayer::errorOccurred, this, &MediaSpeechAudioPlayer::stateChanged);
    connect(player, &QMediaPlayer::positionChanged, this, &MediaSpeechAudioPlayer::stateChanged);
}

MediaSpeechAudioPlayer::~MediaSpeechAudioPlayer()
{
    // A load() still waiting (its client went mid-load) hears of it and ends instead of waiting
    // for media news that will never come.
    emit stateChanged();
    // A play() still waiting hears of the stop and ends; after that nothing of the player's
    // teardown reaches this half-gone object.
    m_player->stop();
    m_player->disconnect(this);
    // An empty source takes the pipeline down to its null state, which joins its streaming
    // threads: nothing reads the buffer any more when the members go.
    m_player->setSource(QUrl());
    m_player.reset();
    m_output.reset();
    m_buffer.close();
}

std::unique_ptr<SpeechAudioPlayer> MediaSpeechAudioPlayer::make()
{
    return std::make_unique<MediaSpeechAudioPlayer>();
}

QCoro::Task<void> MediaSpeechAudioPlayer::load(QByteArray audio)
{
    if (audio.isEmpty())
        throw OltoError(kPlayerErrorDomain, int(QMediaPlayer::FormatError), kUndecodable);
    if (m_buffer.isOpen()) {
        // The pipeline lets go of the old bytes before they are replaced.
        m_player->setSource(QUrl());
        m_buffer.close();
    }
    m_audio = audio;
    m_buffer.setData(m_audio);
    m_buffer.open(QIODevice::ReadOnly);
    // The name only hints the format to the backend; the bytes come from the buffer.
    m_player->setSourceDevice(&m_buffer, QUrl(QStringLiteral("speech.mp3")));

    QPointer<MediaSpeechAudioPlayer> self(this);
    bool hasTimedOut = false;
    QObject timerContext;
    for (;;) {
        const auto status = m_player->mediaStatus();
        if (m_player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia) {
            const QString message = m_player->errorString().isEmpty() ? kUndecodable : m_player->errorString();
            throw OltoError(kPlayerErrorDomain, int(m_player->error() == QMediaPlayer::NoError ? QMediaPlayer::FormatError
                                                                                     : m_player->error()),
                            message);
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            co_return;
        if (hasTimedOut)
            throw OltoError(kPlayerErrorDomain, int(QMediaPlayer::ResourceError), kUndecodable);
        OneShot<void> changed;
        auto timer = Scheduler::shared().after(maxLoadSeconds, &timerContext, [changed, &hasTimedOut]() mutable {
            hasTimedOut = true;
            changed.resume();
        });
        auto connection = connect(this, &MediaSpeechAudioPlayer::stateChanged, &timerContext,
                                  [changed]() mutable { changed.resume(); });
        co_await changed.wait();
        timer.cancel();
        disconnect(connection);
        if (!self)
            throw Cancelled();
    }
}

QCoro::Task<void> MediaSpeechAudioPlayer::play()
{
    m_player->play();
    // Under way means the pipeline runs: the position moves or the length becomes known (the
    // GStreamer backend learns it only then). A player that stopped, failed or already ended will
    // not start any more, and a slow audio device does not hold the caller past the bound.
    const auto isSettled = [this] {
        return m_player->playbackState() != QMediaPlayer::PlayingState || m_player->error() != QMediaPlayer::NoError
            || m_player->position() > 0 || m_player->duration() > 0 || m_player->mediaStatus() == QMediaPlayer::EndOfMedia;
    };
    if (isSettled())
        co_return;
    QObject context;
    OneShot<void> started;
    connect(this, &MediaSpeechAudioPlayer::stateChanged, &context, [isSettled, started]() mutable {
        if (isSettled())
            started.resume();
    });
    auto timer = Scheduler::shared().after(maxStartSeconds, &context, [started]() mutable { started.resume(); });
    co_await started.wait();
    timer.cancel();
}

void MediaSpeechAudioPlayer::stop()
{
    m_player->stop();
}

bool MediaSpeechAudioPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState
        && m_player->mediaStatus() != QMediaPlayer::EndOfMedia;
}

double MediaSpeechAudioPlayer::duration() const
{
    return double(m_player->duration()) / 1000.0;
}

} // namespace olto
