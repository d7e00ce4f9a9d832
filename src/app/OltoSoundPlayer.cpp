#include "app/OltoSoundPlayer.h"

#include "app/MediaSoundClip.h"
#include "core/ApplicationSingleton.h"
#include "core/ConsoleLine.h"

#include <QFileInfo>

namespace olto {

// Deleted with the application object: a player left alive at exit still has its pipeline's
// threads running while the multimedia library's own statics are torn down, which aborts the
// process in the sound server's client library.
OltoSoundPlayer &OltoSoundPlayer::shared()
{
    return ApplicationSingleton<OltoSoundPlayer>::instance([] { return new OltoSoundPlayer(); });
}

OltoSoundPlayer::OltoSoundPlayer(const QString &soundsFolder, SoundClipLoader loader, QObject *parent)
    : QObject(parent), m_soundsFolder(soundsFolder), m_loader(loader ? std::move(loader) : SoundClipLoader(&MediaSoundClip::load))
{
    m_pushToTalkActivatePlayer = loadPlayer(QStringLiteral("ptt-start"), QStringLiteral("mp3"));
    m_pushToTalkReleasePlayer = loadPlayer(QStringLiteral("ptt-activate"), QStringLiteral("mp3"));
    m_taskCompletePlayer = loadPlayer(QStringLiteral("task-complete"), QStringLiteral("mp3"));
}

OltoSoundPlayer::~OltoSoundPlayer()
{
    m_pendingActivate.cancel();
    m_pendingRelease.cancel();
}

std::unique_ptr<SoundClip> OltoSoundPlayer::loadPlayer(const QString &name, const QString &extension)
{
    const QString path = m_soundsFolder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    if (!QFileInfo(path).isFile()) {
        consoleLine(QStringLiteral("⚠️ OltoSoundPlayer: missing sound resource ") + name + QLatin1Char('.') + extension);
        return nullptr;
    }
    return m_loader(path);
}

void OltoSoundPlayer::schedule(SoundClip *clip, double delay, ScheduledWork &pending)
{
    if (!clip)
        return;
    clip->rewind();
    // A newer request for the same sound replaces one that has not started yet.
    pending.cancel();
    pending = Scheduler::shared().after(delay, this, [clip] { clip->play(); });
}

void OltoSoundPlayer::playPushToTalkActivate()
{
    schedule(m_pushToTalkActivatePlayer.get(), pushToTalkActivateDelay, m_pendingActivate);
}

void OltoSoundPlayer::playPushToTalkRelease()
{
    schedule(m_pushToTalkReleasePlayer.get(), pushToTalkReleaseDelay, m_pendingRelease);
}

void OltoSoundPlayer::playTaskComplete()
{
    if (!m_taskCompletePlayer)
        return;
    m_taskCompletePlayer->rewind();
    m_taskCompletePlayer->play();
}

} // namespace olto
