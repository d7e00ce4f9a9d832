#include "voice/AppleSpeechTranscriptionSession.h"

#include "voice/AppleSpeechTranscriptionProvider.h"
#include "voice/PocketSphinxRecognizer.h"

#include <QPointer>

namespace olto {

AppleSpeechTranscriptionSession::AppleSpeechTranscriptionSession(std::shared_ptr<PocketSphinxRecognizer> recognizer,
                                                                 WispTranscriptionCallbacks callbacks)
    : m_recognizer(std::move(recognizer)), m_callbacks(std::move(callbacks))
{
    PocketSphinxRecognizer::Handlers handlers;
    handlers.receiver = this;
    QPointer<AppleSpeechTranscriptionSession> self(this);
    handlers.onResult = [self](const QString &text, bool isFinal) {
        if (self)
            self->handleRecognitionResult(RecognitionResult{text, isFinal}, nullptr);
    };
    handlers.onError = [self](const QString &message) {
        if (self)
            self->handleRecognitionResult(std::nullopt,
                                          std::make_exception_ptr(AppleSpeechTranscriptionProviderError(message)));
    };
    m_recognitionTask = m_recognizer->startUtterance(std::move(handlers));
}

AppleSpeechTranscriptionSession::~AppleSpeechTranscriptionSession()
{
    cancel();
}

void AppleSpeechTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    if (m_hasRequestedFinalTranscript.load())
        return;
    const auto pcm = m_converter.convert(buffer);
    if (!pcm || pcm->isEmpty())
        return;
    if (const quint64 task = m_recognitionTask.load())
        m_recognizer->feed(task, *pcm);
}

void AppleSpeechTranscriptionSession::requestFinalTranscript()
{
    if (m_hasRequestedFinalTranscript.exchange(true))
        return;
    if (const quint64 task = m_recognitionTask.load())
        m_recognizer->finish(task);
}

void AppleSpeechTranscriptionSession::cancel()
{
    const quint64 task = m_recognitionTask.exchange(0);
    if (task)
        m_recognizer->cancel(task);
}

bool AppleSpeechTranscriptionSession::isWorkingThroughAudio() const
{
    return m_recognitionTask.load() && m_recognizer->isWorkingThroughAudio();
}

void AppleSpeechTranscriptionSession::handleRecognitionResult(const std::optional<RecognitionResult> &result,
                                                              std::exception_ptr error)
{
    // A cancelled task reports nothing, even for results already on their way.
    if (!m_recognitionTask.load())
        return;
    QPointer<AppleSpeechTranscriptionSession> self(this);
    if (result) {
        m_latestRecognizedText = result->text;
        if (m_callbacks.onTranscriptUpdate)
            m_callbacks.onTranscriptUpdate(m_latestRecognizedText);
        if (!self)
            return;
        if (result->isFinal) {
            if (m_hasDeliveredFinalTranscript)
                return;
            m_hasDeliveredFinalTranscript = true;
            if (m_callbacks.onFinalTranscriptReady)
                m_callbacks.onFinalTranscriptReady(m_latestRecognizedText);
            return;
        }
    }
    if (!error)
        return;
    if (m_hasRequestedFinalTranscript.load() && !m_latestRecognizedText.trimmed().isEmpty()) {
        if (!m_hasDeliveredFinalTranscript) {
            m_hasDeliveredFinalTranscript = true;
            if (m_callbacks.onFinalTranscriptReady)
                m_callbacks.onFinalTranscriptReady(m_latestRecognizedText);
        }
        return;
    }
    if (m_callbacks.onError)
        m_callbacks.onError(error);
}

} // namespace olto
