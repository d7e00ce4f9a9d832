#pragma once

#include <QAudioBuffer>
#include <QCoroTask>
#include <functional>
#include <memory>

namespace olto {

// How far the user lets the app use a capture device, in the order the desktops report it.
enum class MediaAuthorizationStatus { notDetermined, restricted, denied, authorized };

// The default audio input, captured on its own thread (the "audio thread") in fixed-size buffers.
// One object is reused for every recording; `start` and `stop` are called from the GUI thread.
class MicrophoneCapture {
public:
    // Called on the audio thread with each captured buffer, in the input's own format.
    using BufferHandler = std::function<void(const QAudioBuffer &buffer)>;

    virtual ~MicrophoneCapture() = default;

    // Whether the app may record. Linux has no consent prompt: an input that is present is
    // "authorized", no input is "denied" (an input that refuses to open fails `start`).
    virtual MediaAuthorizationStatus authorizationStatus() = 0;
    // Asks for access when the status is not determined; true when recording is allowed.
    virtual QCoro::Task<bool> requestAccess() = 0;

    // Starts capturing the default input; `handler` receives buffers of `framesPerBuffer` frames
    // as they are captured. Throws OltoError when the input cannot be opened. A running capture
    // is stopped first.
    virtual void start(int framesPerBuffer, BufferHandler handler) = 0;
    // Stops capturing. When it returns, the handler is neither running nor called again, so the
    // caller may tear down whatever the handler feeds. Harmless when nothing runs.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // While on, the input is kept ready between recordings so the next one loses none of its
    // start (what that takes depends on the input); off lets it go. Off at first.
    virtual void setStandingBy(bool isStandingBy) { (void)isStandingBy; }

    // The real capture of this desktop (QAudioSource on a capture thread).
    static std::unique_ptr<MicrophoneCapture> makeDefault();
};

} // namespace olto
