#pragma once

#include "app/NetworkAccess.h"
#include "core/CancellableTask.h"
#include "voice/WispPCM16AudioConverter.h"
#include "voice/WispTranscriptionProvider.h"

#include <QMutex>
#include <QObject>
#include <QUrl>

namespace olto {

// One dictation on the batch transcription service: audio is collected as 16 kHz mono PCM while
// the user speaks and uploaded as one WAV file when the final transcript is asked for. The
// upload and every callback run on the main thread; the mutex stands in for the state queue that
// the capture thread shares with it.
class OpenAIAudioTranscriptionSession : public QObject, public WispStreamingTranscriptionSession {
    Q_OBJECT
public:
    OpenAIAudioTranscriptionSession(QString apiKey, QString modelName, QStringList keyterms,
                                    WispTranscriptionCallbacks callbacks, QUrl endpoint);
    ~OpenAIAudioTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 8.0; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    static QByteArray makeMultipartBody(const QString &boundary, const QByteArray &wav, const QString &modelName,
                                        const std::optional<QString> &prompt);
    static std::optional<QString> makeTranscriptionPrompt(const QStringList &keyterms);

    // The session's own time-outs: the longest wait for the next bytes, and the whole exchange.
    static constexpr double requestIdleTimeoutSeconds = 45.0;
    static constexpr double resourceTimeoutSeconds = 90.0;
    // The longest recording held for one upload: 10 minutes of 16 kHz mono 16-bit audio.
    static constexpr double maxBufferedAudioSeconds = 600.0;
    static constexpr qsizetype maxBufferedAudioBytes = qsizetype(maxBufferedAudioSeconds) * 16000 * 2;
    // A transcript reply is small; a body past this is not one.
    static constexpr qsizetype maxResponseBytes = 1024 * 1024;

private:
    void startUpload();
    QCoro::Task<void> uploadBufferedAudio(QByteArray audio, CancelToken token);
    QCoro::Task<QString> transcribe(QByteArray wav, CancelToken token);
    bool isCancelledOrEmpty(const QByteArray &audio);
    bool isCancelled();

    QString m_apiKey;
    QString m_modelName;
    QStringList m_keyterms;
    WispTranscriptionCallbacks m_callbacks;
    QUrl m_endpoint;
    WispPCM16AudioConverter m_audioPCM16Converter; // capture thread only
    NetworkAccess m_urlSession;

    QMutex m_stateMutex; // guards the four fields below
    QByteArray m_bufferedPCM16AudioData;
    bool m_hasRequestedFinalTranscript = false;
    bool m_isCancelled = false;
    bool m_hasExceededAudioLimit = false;

    bool m_hasDeliveredFinalTranscript = false; // main thread
    CancellableTask<void> m_transcriptionUploadTask;
};

} // namespace olto
