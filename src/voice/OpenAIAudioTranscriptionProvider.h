#pragma once

#include "core/OltoError.h"
#include "voice/WispTranscriptionProvider.h"

#include <QObject>

namespace olto {

// Every failure the batch provider and its sessions make themselves.
class OpenAIAudioTranscriptionProviderError : public OltoError {
public:
    explicit OpenAIAudioTranscriptionProviderError(const QString &message)
        : OltoError(QStringLiteral("OpenAIAudioTranscriptionProviderError"), 0, message) {}
};

// Speech to text by one WAV upload to the batch transcription service when the user lets go.
class OpenAIAudioTranscriptionProvider : public QObject, public WispTranscriptionProvider {
    Q_OBJECT
public:
    explicit OpenAIAudioTranscriptionProvider(QObject *parent = nullptr);

    QString displayName() const override { return QStringLiteral("OpenAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return m_apiKey.has_value(); }
    std::optional<QString> unavailableExplanation() const override;

    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                          CancelToken token = CancelToken::none()) override;

    QString modelName() const { return m_modelName; }

    // The API key: "OpenAIAPIKey" from the user's own configuration (never from the configuration
    // shipped with the app), else the user's key "openai" in the secret store.
    static std::optional<QString> readAPIKey();
    // <"OltoOpenAIBaseURL">/v1/audio/transcriptions
    static QUrl transcriptionEndpoint();

private:
    std::optional<QString> m_apiKey;
    QString m_modelName;
};

} // namespace olto
