#pragma once

#include "voice/WispPCM16AudioConverter.h"
#include "voice/WispTranscriptionProvider.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <optional>

namespace olto {

class PocketSphinxRecognizer;

// One dictation on the on-device recogniser. Audio is converted to the recogniser's 16 kHz mono
// format on the capture thread and decoded on the recogniser's worker; every result arrives on
// the main thread, where the callbacks run.
class AppleSpeechTranscriptionSession : public QObject, public WispStreamingTranscriptionSession {
    Q_OBJECT
public:
    AppleSpeechTranscriptionSession(std::shared_ptr<PocketSphinxRecognizer> recognizer,
                                    WispTranscriptionCallbacks callbacks);
    ~AppleSpeechTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 0.8; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;
    bool isWorkingThroughAudio() const override;

    struct RecognitionResult {
        QString text;
        bool isFinal = false;
    };
    // One outcome of the recogniser: a result, an error, or both.
    void handleRecognitionResult(const std::optional<RecognitionResult> &result, std::exception_ptr error);

private:
    std::shared_ptr<PocketSphinxRecognizer> m_recognizer;
    std::atomic<quint64> m_recognitionTask{0}; // 0: none (cancelled)
    WispTranscriptionCallbacks m_callbacks;
    WispPCM16AudioConverter m_converter; // capture thread only
    QString m_latestRecognizedText;
    std::atomic<bool> m_hasRequestedFinalTranscript{false};
    bool m_hasDeliveredFinalTranscript = false;
};

} // namespace olto
