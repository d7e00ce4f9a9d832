#pragma once

#include "platform/MicrophoneCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThread>
#include <atomic>
#include <memory>

class QAudioSource;
class QIODevice;

namespace olto {

class PulseSourceStandby;
class QtMicrophoneCaptureWorker;

// Captures the default input with QAudioSource, which lives on its own thread so that a busy GUI
// thread never starves the audio (and the session's sending) of data. Samples are asked for as
// 32-bit float at the device's preferred rate and channel count, the format the level meter reads.
class QtMicrophoneCapture : public MicrophoneCapture {
public:
    QtMicrophoneCapture();
    ~QtMicrophoneCapture() override;

    MediaAuthorizationStatus authorizationStatus() override;
    QCoro::Task<bool> requestAccess() override;
    void start(int framesPerBuffer, BufferHandler handler) override;
    void stop() override;
    bool isRunning() const override { return m_isRunning; }
    // Holds a paused stream on a virtual default input (see PulseSourceStandby).
    void setStandingBy(bool isStandingBy) override;

    // The format asked of `device`: float samples when the device takes them, else its preferred one.
    static QAudioFormat captureFormat(const QAudioDevice &device);

    // The longest the GUI thread waits for the audio thread to open or close an input.
    static constexpr double maxHandOffSeconds = 1.0;

    // Lets buffers through to the handler until closed; once `close` returns the handler is
    // neither running nor called again. Shared with the audio thread.
    struct HandlerGate {
        QMutex mutex;
        MicrophoneCapture::BufferHandler handler;
        void deliver(const QAudioBuffer &buffer)
        {
            QMutexLocker lock(&mutex);
            if (handler)
                handler(buffer);
        }
        void close()
        {
            QMutexLocker lock(&mutex);
            handler = nullptr;
        }
    };

private:
    // Runs `work` on the audio thread and waits for it at most `maxHandOffSeconds`; false when
    // it did not finish in time (it still runs later, in order with other work).
    bool runOnAudioThread(std::function<void()> work);

    // Keeps a virtual microphone ready between recordings, so a press loses none of its start.
    std::unique_ptr<PulseSourceStandby> m_standby;
    QThread m_thread;
    QtMicrophoneCaptureWorker *m_worker = nullptr;
    std::shared_ptr<HandlerGate> m_gate;
    std::atomic<bool> m_isRunning = false;
};

// Lives on the audio thread; owns the QAudioSource of a running capture.
class QtMicrophoneCaptureWorker : public QObject {
    Q_OBJECT
public:
    // Makes the sound server connection that every later stream of the process shares.
    void prepare();
    // Opens `device` and starts delivering through `gate`; returns an error message, empty on success.
    QString start(const QAudioDevice &device, int framesPerBuffer, std::shared_ptr<QtMicrophoneCapture::HandlerGate> gate);
    // Hands over what is still buffered (the last words before the release), then closes the input.
    void stop();

private:
    void drain(bool isFinal);

    QAudioSource *m_source = nullptr;
    QIODevice *m_input = nullptr;
    QAudioFormat m_format;
    qsizetype m_bytesPerBuffer = 0;
    QByteArray m_pending;
    std::shared_ptr<QtMicrophoneCapture::HandlerGate> m_gate;
};

} // namespace olto
