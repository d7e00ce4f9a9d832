#pragma once

#include "app/SoundClip.h"
#include "core/Scheduler.h"

#include <QObject>
#include <memory>

namespace olto {

// The three sound effects: listening starts ("ptt-start"), listening stops ("ptt-activate") and a
// toast appears ("task-complete"). Loaded once from the app's resources and kept for the life of
// the process; a missing one is reported once and stays silent. GUI thread only.
class OltoSoundPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr double pushToTalkActivateDelay = 0.2;
    static constexpr double pushToTalkReleaseDelay = 0.1;

    static OltoSoundPlayer &shared();

    // Loads "<soundsFolder>/<name>.mp3" for each sound with `loader` (tests pass a fake).
    explicit OltoSoundPlayer(const QString &soundsFolder = QStringLiteral(":/olto/sounds"),
                             SoundClipLoader loader = {}, QObject *parent = nullptr);
    ~OltoSoundPlayer() override;

    // Each rewinds its sound, then starts it after its delay on the scheduler's clock.
    void playPushToTalkActivate();
    void playPushToTalkRelease();
    void playTaskComplete();

    SoundClip *pushToTalkActivatePlayer() const { return m_pushToTalkActivatePlayer.get(); }
    SoundClip *pushToTalkReleasePlayer() const { return m_pushToTalkReleasePlayer.get(); }
    SoundClip *taskCompletePlayer() const { return m_taskCompletePlayer.get(); }

private:
    std::unique_ptr<SoundClip> loadPlayer(const QString &name, const QString &extension);
    void schedule(SoundClip *clip, double delay, ScheduledWork &pending);

    QString m_soundsFolder;
    SoundClipLoader m_loader;
    std::unique_ptr<SoundClip> m_pushToTalkActivatePlayer;
    std::unique_ptr<SoundClip> m_pushToTalkReleasePlayer;
    std::unique_ptr<SoundClip> m_taskCompletePlayer;
    ScheduledWork m_pendingActivate;
    ScheduledWork m_pendingRelease;
};

} // namespace olto
