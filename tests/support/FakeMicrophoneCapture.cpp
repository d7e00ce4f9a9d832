#include "support/FakeMicrophoneCapture.h"

#include "core/OltoError.h"

namespace olto::test {

QCoro::Task<bool> FakeMicrophoneCapture::requestAccess()
{
    ++requestAccessCount;
    if (isPromptHeld) {
        m_prompt = OneShot<bool>();
        const OneShot<bool> prompt = *m_prompt;
        isAccessGrantedOnRequest = co_await prompt.wait();
    }
    status = isAccessGrantedOnRequest ? MediaAuthorizationStatus::authorized : MediaAuthorizationStatus::denied;
    co_return isAccessGrantedOnRequest;
}

void FakeMicrophoneCapture::answerPrompt(bool isGranted)
{
    if (m_prompt)
        m_prompt->resume(isGranted);
}

void FakeMicrophoneCapture::start(int frames, BufferHandler handler)
{
    ++startCount;
    if (journal)
        journal->append(QStringLiteral("capture.start"));
    if (startFailure)
        throw OltoError(QStringLiteral("FakeMicrophoneCapture"), 1, *startFailure);
    framesPerBuffer = frames;
    m_handler = std::move(handler);
}

void FakeMicrophoneCapture::stop()
{
    ++stopCount;
    if (journal)
        journal->append(QStringLiteral("capture.stop"));
    m_handler = nullptr;
}

bool FakeMicrophoneCapture::deliver(const QAudioBuffer &buffer)
{
    if (!m_handler)
        return false;
    m_handler(buffer);
    return true;
}

QAudioFormat FakeMicrophoneCapture::floatFormat(int sampleRate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

QAudioBuffer FakeMicrophoneCapture::constantBuffer(float value, int frames, int channels)
{
    QAudioBuffer buffer(frames, floatFormat(48000, channels));
    float *samples = buffer.data<float>();
    for (int i = 0; i < frames * channels; ++i)
        samples[i] = value;
    return buffer;
}

} // namespace olto::test
