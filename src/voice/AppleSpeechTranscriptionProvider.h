#pragma once

#include "core/OltoError.h"
#include "voice/WispTranscriptionProvider.h"

#include <QObject>

namespace olto {

class PocketSphinxRecognizer;

// Every failure the on-device provider makes itself.
class AppleSpeechTranscriptionProviderError : public OltoError {
public:
    explicit AppleSpeechTranscriptionProviderError(const QString &message)
        : OltoError(QStringLiteral("AppleSpeechTranscriptionProviderError"), 0, message) {}
};

// Speech to text on this computer, with no service involved: the on-device recogniser
// (PocketSphinx with Debian's English model). The keyterms are accepted and not used.
class AppleSpeechTranscriptionProvider : public QObject, public WispTranscriptionProvider {
    Q_OBJECT
public:
    // `modelDirectory` empty: the bundle key "OltoOnDeviceSpeechModelPath", else Debian's model.
    explicit AppleSpeechTranscriptionProvider(QString modelDirectory = QString(), QObject *parent = nullptr);
    ~AppleSpeechTranscriptionProvider() override;

    QString displayName() const override { return QStringLiteral("Apple Speech"); }
    bool requiresSpeechRecognitionPermission() const override { return true; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                          CancelToken token = CancelToken::none()) override;

private:
    QString m_modelDirectory;
    std::shared_ptr<PocketSphinxRecognizer> m_recognizer; // made at the first session, then kept
};

} // namespace olto
