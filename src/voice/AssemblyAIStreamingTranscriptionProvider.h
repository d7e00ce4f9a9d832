#pragma once

#include "core/OltoError.h"
#include "voice/WispTranscriptionProvider.h"

#include <QObject>

namespace olto {

// Every failure the streaming provider and its sessions make themselves.
class AssemblyAIStreamingTranscriptionProviderError : public OltoError {
public:
    explicit AssemblyAIStreamingTranscriptionProviderError(const QString &message)
        : OltoError(QStringLiteral("AssemblyAIStreamingTranscriptionProviderError"), 0, message) {}
};

// The default provider: live transcription through the streaming speech service, with a
// short-lived token fetched from the product proxy for every dictation.
class AssemblyAIStreamingTranscriptionProvider : public QObject, public WispTranscriptionProvider {
    Q_OBJECT
public:
    explicit AssemblyAIStreamingTranscriptionProvider(QObject *parent = nullptr);

    QString displayName() const override { return QStringLiteral("AssemblyAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                          CancelToken token = CancelToken::none()) override;

    // POST <proxy>/transcribe-token, without credentials; the token exactly as sent.
    QCoro::Task<QString> fetchTemporaryToken();

    // The streaming endpoint (bundle key "OltoAssemblyAIStreamingURL").
    static QString streamingBaseAddress();

    // A token reply is a few hundred bytes; anything past this is not one.
    static constexpr qsizetype maxTokenReplyBytes = 64 * 1024;
};

} // namespace olto
