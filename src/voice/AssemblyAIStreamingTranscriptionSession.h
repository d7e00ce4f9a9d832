#pragma once

#include "core/CancelToken.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"
#include "voice/AssemblyAIStreamingMessages.h"
#include "voice/WispPCM16AudioConverter.h"
#include "voice/WispTranscriptionProvider.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <optional>

namespace olto {

// One dictation on the streaming speech service. All state lives on the main thread, which
// stands in for a serial state queue; the socket is sent to only from there, so audio frames and
// control messages leave in the order they were posted. The capture thread converts audio and
// posts ~100 ms frames (the service rejects frames under 50 ms or over 1000 ms).
class AssemblyAIStreamingTranscriptionSession : public QObject, public WispStreamingTranscriptionSession {
    Q_OBJECT
public:
    AssemblyAIStreamingTranscriptionSession(std::optional<QString> temporaryToken, QStringList keyterms,
                                            WispTranscriptionCallbacks callbacks, QString streamingBaseAddress);
    ~AssemblyAIStreamingTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 2.8; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // Connects and waits for the service's "begin"; throws on any failure first, and Cancelled
    // (with the connection closed) once `token` is cancelled.
    QCoro::Task<void> open(CancelToken token = CancelToken::none());

    QString latestTranscriptText() const { return m_latestTranscriptText; }

    static constexpr double explicitFinalTranscriptDeadlineSeconds = 1.4;
    static constexpr double connectTimeoutSeconds = 60.0;
    // How long a cancelled session's socket waits for the service to close after Terminate.
    static constexpr double closeGraceSeconds = 2.0;
    // 100 ms of 16 kHz 16-bit mono; a last frame is padded with silence to the 50 ms minimum.
    static constexpr qsizetype audioFrameBytes = 3200;
    static constexpr qsizetype minimumAudioFrameBytes = 1600;

private:
    struct StoredTurnTranscript {
        QString transcriptText;
        bool isFormatted = false;
    };

    void handleServerMessage(const QByteArray &utf8);
    void handleTurnMessage(const AssemblyAIStreamingMessages::TurnMessage &turn);
    void handleSocketEnded();
    void handleSessionFailure(std::exception_ptr error);
    void resolveReadyContinuation(std::exception_ptr error);
    void storeTurnTranscript(const QString &text, qint64 turnOrder, bool isFormatted);
    QString composeTranscriptText() const;
    QString makeFinalTranscriptText() const;
    void deliverFinalTranscript(const QString &text);
    void scheduleExplicitFinalTranscriptDeadline();
    void cancelExplicitFinalTranscriptDeadline();
    void sendJSONMessage(const QString &type);
    void postSend(const QByteArray &bytes, bool isBinary);
    void sendNow(const QByteArray &bytes, bool isBinary);
    void flushPendingAudio();
    void closeSocketQuietly();

    std::optional<QString> m_temporaryToken;
    QStringList m_keyterms;
    WispTranscriptionCallbacks m_callbacks;
    QString m_streamingBaseAddress;

    WispPCM16AudioConverter m_audioPCM16Converter; // capture thread only
    QMutex m_pendingAudioMutex;                    // guards m_pendingAudio and the order of posts
    QByteArray m_pendingAudio;

    QPointer<QWebSocket> m_webSocketTask;
    OneShot<void> m_readyContinuation;
    bool m_hasResolvedReadyContinuation = false;
    bool m_hasDeliveredFinalTranscript = false;
    bool m_isAwaitingExplicitFinalTranscript = false;
    bool m_hasSocketEnded = false;
    bool m_hasSentTerminate = false;
    bool m_isCancelled = false; // written under m_pendingAudioMutex, read on the main thread
    QString m_socketErrorText;
    QString m_latestTranscriptText;
    std::optional<qint64> m_activeTurnOrder;
    QString m_activeTurnTranscriptText;
    QMap<qint64, StoredTurnTranscript> m_storedTurnTranscriptsByOrder;
    ScheduledWork m_explicitFinalTranscriptDeadlineWorkItem;
    ScheduledWork m_connectTimeout;
};

} // namespace olto
