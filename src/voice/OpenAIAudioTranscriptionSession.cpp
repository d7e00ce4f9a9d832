#include "voice/OpenAIAudioTranscriptionSession.h"

#include "app/HttpExchange.h"
#include "app/TextGraphemes.h"
#include "clients/ProductProxy.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

namespace olto {

OpenAIAudioTranscriptionSession::OpenAIAudioTranscriptionSession(QString apiKey, QString modelName,
                                                                 QStringList keyterms,
                                                                 WispTranscriptionCallbacks callbacks, QUrl endpoint)
    : m_apiKey(std::move(apiKey)), m_modelName(std::move(modelName)), m_keyterms(std::move(keyterms)),
      m_callbacks(std::move(callbacks)), m_endpoint(std::move(endpoint))
{
}

OpenAIAudioTranscriptionSession::~OpenAIAudioTranscriptionSession()
{
    cancel();
}

void OpenAIAudioTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    const auto pcm = m_audioPCM16Converter.convert(buffer);
    if (!pcm || pcm->isEmpty())
        return;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_hasRequestedFinalTranscript || m_isCancelled || m_hasExceededAudioLimit)
            return;
        if (m_bufferedPCM16AudioData.size() + pcm->size() <= maxBufferedAudioBytes) {
            m_bufferedPCM16AudioData += *pcm;
            return;
        }
        // The whole recording is held for one upload; past the limit the session fails instead
        // of growing without end.
        m_hasExceededAudioLimit = true;
        m_bufferedPCM16AudioData.clear();
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isCancelled())
                return;
            const QString message = QStringLiteral("The recording is longer than %1 minutes, the most OpenAI transcription takes at once.")
                                        .arg(int(maxBufferedAudioSeconds / 60));
            consoleLine(QStringLiteral("[OpenAI Transcription] ❌ ") + message);
            if (m_callbacks.onError)
                m_callbacks.onError(std::make_exception_ptr(OpenAIAudioTranscriptionProviderError(message)));
        },
        Qt::QueuedConnection);
}

void OpenAIAudioTranscriptionSession::requestFinalTranscript()
{
    startUpload();
}

void OpenAIAudioTranscriptionSession::startUpload()
{
    QByteArray audio;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_hasRequestedFinalTranscript || m_isCancelled || m_hasExceededAudioLimit)
            return;
        m_hasRequestedFinalTranscript = true;
        audio = m_bufferedPCM16AudioData;
    }
    // The upload starts from the event loop, so no callback runs inside the caller's
    // `requestFinalTranscript`.
    QMetaObject::invokeMethod(
        this,
        [this, audio] {
            if (isCancelled())
                return;
            QPointer<OpenAIAudioTranscriptionSession> self(this);
            m_transcriptionUploadTask.start([self, audio](CancelToken token) -> QCoro::Task<void> {
                if (!self)
                    co_return;
                co_await self->uploadBufferedAudio(audio, token);
            });
        },
        Qt::QueuedConnection);
}

void OpenAIAudioTranscriptionSession::cancel()
{
    {
        QMutexLocker lock(&m_stateMutex);
        m_isCancelled = true;
        m_bufferedPCM16AudioData.clear();
    }
    m_transcriptionUploadTask.cancel();
}

bool OpenAIAudioTranscriptionSession::isCancelled()
{
    QMutexLocker lock(&m_stateMutex);
    return m_isCancelled;
}

bool OpenAIAudioTranscriptionSession::isCancelledOrEmpty(const QByteArray &audio)
{
    QMutexLocker lock(&m_stateMutex);
    return m_isCancelled || audio.isEmpty();
}

QCoro::Task<void> OpenAIAudioTranscriptionSession::uploadBufferedAudio(QByteArray audio, CancelToken token)
{
    if (token.isCancelled())
        co_return;
    if (isCancelledOrEmpty(audio)) {
        if (!m_hasDeliveredFinalTranscript) {
            m_hasDeliveredFinalTranscript = true;
            if (m_callbacks.onFinalTranscriptReady)
                m_callbacks.onFinalTranscriptReady(QString());
        }
        co_return;
    }
    const QByteArray wav = makeWAVData(audio, WispPCM16AudioConverter::targetSampleRate, 1, 16);
    QPointer<OpenAIAudioTranscriptionSession> self(this);
    QString text;
    std::exception_ptr failure;
    try {
        text = co_await transcribe(wav, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || token.isCancelled() || isCancelled())
        co_return;
    if (failure) {
        consoleLine(QStringLiteral("[OpenAI Transcription] ❌ Upload failed (audio size: %1 bytes): %2")
                        .arg(wav.size())
                        .arg(describeException(failure)));
        if (m_callbacks.onError)
            m_callbacks.onError(failure);
        co_return;
    }
    if (!text.isEmpty() && m_callbacks.onTranscriptUpdate)
        m_callbacks.onTranscriptUpdate(text);
    if (!self || m_hasDeliveredFinalTranscript)
        co_return;
    m_hasDeliveredFinalTranscript = true;
    if (m_callbacks.onFinalTranscriptReady)
        m_callbacks.onFinalTranscriptReady(text);
}

QCoro::Task<QString> OpenAIAudioTranscriptionSession::transcribe(QByteArray wav, CancelToken token)
{
    const QString boundary = QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QNetworkRequest request(m_endpoint);
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    const QByteArray body = makeMultipartBody(boundary, wav, m_modelName, makeTranscriptionPrompt(m_keyterms));

    // The request's own 60 s bounds each wait for bytes (it overrides the session's 45 s); the
    // session's 90 s bounds the whole upload. Both run on the Scheduler's clock.
    HttpExchange::Limits limits;
    limits.timeoutSeconds = resourceTimeoutSeconds;
    limits.idleTimeoutSeconds = ProductProxy::defaultTimeout;
    limits.maxBodyBytes = maxResponseBytes;
    // Only an http(s) address can answer with an HTTP reply.
    if (!ProductProxy::isHttpURL(m_endpoint))
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription returned an invalid response."));
    const QByteArray verb = "POST";
    const HttpExchange::Response response =
        co_await HttpExchange::send(m_urlSession, request, verb, body, limits, token);
    const QByteArray responseBody = response.body;
    const int code = response.status;
    if (code < 200 || code > 299) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(responseBody);
        if (decoder.hasError())
            text = QStringLiteral("Unknown error");
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription failed: ")
                                                     + TextGraphemes::messageExcerpt(text));
    }
    const QJsonDocument document = QJsonDocument::fromJson(responseBody);
    if (document.isObject() && document.object().value(QStringLiteral("text")).isString())
        co_return document.object().value(QStringLiteral("text")).toString().trimmed();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(responseBody);
    if (decoder.hasError())
        text.clear();
    text = text.trimmed();
    if (text.isEmpty())
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription returned an empty transcript."));
    co_return text;
}

QByteArray OpenAIAudioTranscriptionSession::makeMultipartBody(const QString &boundary, const QByteArray &wav,
                                                              const QString &modelName,
                                                              const std::optional<QString> &prompt)
{
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    auto appendFormField = [&body, &b](const QByteArray &name, const QString &value) {
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    };
    appendFormField("model", modelName);
    appendFormField("language", QStringLiteral("en"));
    appendFormField("response_format", QStringLiteral("json"));
    if (prompt)
        appendFormField("prompt", *prompt);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n";
    body += "--" + b + "--\r\n";
    return body;
}

std::optional<QString> OpenAIAudioTranscriptionSession::makeTranscriptionPrompt(const QStringList &keyterms)
{
    QStringList kept;
    for (const QString &keyterm : keyterms) {
        const QString trimmed = keyterm.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return QStringLiteral("This is a short push-to-talk transcript for a coding and product app. Expect product names, "
                          "technical terms, and app-specific vocabulary such as: ")
        + kept.join(QStringLiteral(", ")) + QLatin1Char('.');
}

} // namespace olto
