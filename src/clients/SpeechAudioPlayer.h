#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <functional>
#include <memory>

namespace olto {

// Plays one piece of encoded speech audio (MP3). The real player goes to the desktop's audio
// output; unit tests use a fake.
class SpeechAudioPlayer {
public:
    virtual ~SpeechAudioPlayer() = default;

    // Takes the audio; throws the player's error when it cannot be decoded.
    virtual QCoro::Task<void> load(QByteArray audio) = 0;
    // Starts playback and returns once it is under way (or could not start; that is not a
    // failure of the call).
    virtual QCoro::Task<void> play() = 0;
    virtual void stop() = 0;
    // True while playing; false once finished or stopped.
    virtual bool isPlaying() const = 0;
    // The audio's length in seconds.
    virtual double duration() const = 0;
};

using SpeechAudioPlayerFactory = std::function<std::unique_ptr<SpeechAudioPlayer>()>;

} // namespace olto
