#pragma once

#include "core/OneShot.h"
#include "platform/MicrophoneCapture.h"

#include <QAudioFormat>
#include <QStringList>
#include <optional>

namespace olto::test {

// A microphone driven by the test: buffers are handed to the handler on the calling thread.
class FakeMicrophoneCapture : public MicrophoneCapture {
public:
    MediaAuthorizationStatus status = MediaAuthorizationStatus::authorized;
    // What `requestAccess` answers (and the status it leaves behind).
    bool isAccessGrantedOnRequest = true;
    int requestAccessCount = 0;
    // When true, `requestAccess` waits (like a prompt on screen) until `answerPrompt`.
    bool isPromptHeld = false;
    void answerPrompt(bool isGranted);
    // When set, `start` throws an OltoError with this message.
    std::optional<QString> startFailure;
    int startCount = 0;
    int stopCount = 0;
    int framesPerBuffer = 0;
    // Shared with other fakes so a test can check the order of calls ("capture.start", "capture.stop").
    QStringList *journal = nullptr;

    MediaAuthorizationStatus authorizationStatus() override { return status; }
    QCoro::Task<bool> requestAccess() override;
    void start(int framesPerBuffer, BufferHandler handler) override;
    void stop() override;
    bool isRunning() const override { return bool(m_handler); }
    bool isStandingBy = false;
    void setStandingBy(bool standingBy) override { isStandingBy = standingBy; }

    // Hands `buffer` to the running capture's handler; false when nothing runs.
    bool deliver(const QAudioBuffer &buffer);

    // Mono float buffers for level tests.
    static QAudioFormat floatFormat(int sampleRate = 48000, int channels = 1);
    static QAudioBuffer constantBuffer(float value, int frames = 1024, int channels = 1);
    static QAudioBuffer silentBuffer(int frames = 1024) { return constantBuffer(0.0f, frames); }

private:
    BufferHandler m_handler;
    std::optional<OneShot<bool>> m_prompt;
};

} // namespace olto::test
