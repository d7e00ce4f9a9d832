#pragma once

#include <QAudioBuffer>
#include <QObject>
#include <QThread>
#include <memory>

namespace olto {

// One dictation's connection to a transcription provider. `appendAudioBuffer` runs on the
// capture thread, concurrently with the other calls, which come from the main thread.
class WispStreamingTranscriptionSession {
public:
    virtual ~WispStreamingTranscriptionSession();

    // How long the dictation manager waits after `requestFinalTranscript` before it finishes with
    // the text it already has.
    virtual double finalTranscriptFallbackDelaySeconds() const = 0;
    // One captured buffer in the microphone's own format. Must return quickly.
    virtual void appendAudioBuffer(const QAudioBuffer &buffer) = 0;
    // Recording stopped: end the input and deliver the final transcript (or an error).
    virtual void requestFinalTranscript() = 0;
    // Ends the session at once and releases its resources.
    virtual void cancel() = 0;
    // Whether the provider is still working through audio it was given, as an on-device
    // recogniser that a busy machine has put behind real time is: the text the user said is still
    // to come, so the fallback waits on for it.
    virtual bool isWorkingThroughAudio() const { return false; }
};

// Sessions and providers are main-thread QObjects; when the last owner lets go on another thread
// (the capture thread), the object is deleted on its own thread instead.
template <typename T>
std::shared_ptr<T> makeMainThreadShared(T *object)
{
    return std::shared_ptr<T>(object, [](T *p) {
        QObject *o = p;
        if (QThread::currentThread() == o->thread())
            delete p;
        else
            o->deleteLater();
    });
}

} // namespace olto
