#include "app/MediaSoundClip.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace olto {

MediaSoundClip::MediaSoundClip(const QString &filePath, QObject *parent) : QObject(parent)
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error != QMediaPlayer::NoError)
            m_hasFailed = true;
    });
    const QUrl source = filePath.startsWith(QLatin1String(":/"))
        ? QUrl(QStringLiteral("qrc") + filePath)
        : QUrl::fromLocalFile(filePath);
    m_player->setSource(source);
}

MediaSoundClip::~MediaSoundClip() = default;

void MediaSoundClip::rewind()
{
    if (!m_hasFailed)
        m_player->setPosition(0);
}

void MediaSoundClip::play()
{
    if (!m_hasFailed)
        m_player->play();
}

std::unique_ptr<SoundClip> MediaSoundClip::load(const QString &filePath)
{
    return std::make_unique<MediaSoundClip>(filePath);
}

} // namespace olto
