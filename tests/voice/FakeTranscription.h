#pragma once

// Test doubles of the transcription provider and its sessions, shared by the voice tests.

#include "core/OltoError.h"
#include "core/OneShot.h"
#include "voice/WispTranscriptionProvider.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace olto::test {

class FakeTranscriptionSession : public QObject, public WispStreamingTranscriptionSession {
public:
    FakeTranscriptionSession(double fallbackDelay, WispTranscriptionCallbacks callbacks, QStringList *journal)
        : callbacks(std::move(callbacks)), m_fallbackDelay(fallbackDelay), m_journal(journal) {}

    double finalTranscriptFallbackDelaySeconds() const override { return m_fallbackDelay; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override
    {
        ++appendedBufferCount;
        QMutexLocker lock(&m_appendedMutex);
        if (buffer.format().sampleFormat() == QAudioFormat::Float && buffer.frameCount() > 0)
            m_firstSamples.append(buffer.constData<float>()[0]);
    }
    // The first sample of each float buffer received, in order.
    QList<float> firstSamples()
    {
        QMutexLocker lock(&m_appendedMutex);
        return m_firstSamples;
    }
    void requestFinalTranscript() override
    {
        ++requestFinalCount;
        note(QStringLiteral("session.requestFinalTranscript"));
    }
    void cancel() override
    {
        ++cancelCount;
        note(QStringLiteral("session.cancel"));
    }
    bool isWorkingThroughAudio() const override { return workingThroughAudio; }

    // What the provider's recogniser would report (on any thread; here the test's).
    void reportUpdate(const QString &text) { callbacks.onTranscriptUpdate(text); }
    void reportFinal(const QString &text) { callbacks.onFinalTranscriptReady(text); }
    void reportError(const QString &message)
    {
        callbacks.onError(std::make_exception_ptr(OltoError(QStringLiteral("FakeTranscription"), 1, message)));
    }

    std::atomic<int> appendedBufferCount = 0;
    int requestFinalCount = 0;
    int cancelCount = 0;
    std::atomic<bool> workingThroughAudio = false; // as a recogniser behind real time
    WispTranscriptionCallbacks callbacks;

private:
    void note(const QString &line)
    {
        if (m_journal)
            m_journal->append(line);
    }
    double m_fallbackDelay;
    QStringList *m_journal;
    QMutex m_appendedMutex;
    QList<float> m_firstSamples;
};

class FakeTranscriptionProvider : public WispTranscriptionProvider {
public:
    QString name = QStringLiteral("Fake");
    bool isSpeechRecognitionRequired = false;
    double fallbackDelay = 2.8;
    // When set, opening a session throws an OltoError with this message.
    std::optional<QString> openFailure;
    // When true, opening waits until the test calls `completeOpen` (or `failOpen`).
    bool isOpeningHeld = false;
    QStringList *journal = nullptr;

    std::vector<std::shared_ptr<FakeTranscriptionSession>> sessions;
    std::vector<QStringList> keytermsSeen;
    std::vector<CancelToken> openTokens;
    int openCount = 0;

    QString displayName() const override { return name; }
    bool requiresSpeechRecognitionPermission() const override { return isSpeechRecognitionRequired; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                          CancelToken token = CancelToken::none()) override
    {
        // A held opening ignores the token on purpose: the manager must not depend on the
        // provider noticing it.
        openTokens.push_back(token);
        ++openCount;
        keytermsSeen.push_back(keyterms);
        if (journal)
            journal->append(QStringLiteral("provider.open"));
        auto session = std::make_shared<FakeTranscriptionSession>(fallbackDelay, std::move(callbacks), journal);
        sessions.push_back(session);
        if (isOpeningHeld) {
            OneShot<void> gate;
            m_gates.push_back(gate);
            co_await gate.wait();
        }
        if (openFailure)
            throw OltoError(QStringLiteral("FakeTranscription"), 2, *openFailure);
        co_return session;
    }

    // Lets the oldest held opening return.
    void completeOpen()
    {
        if (m_gates.empty())
            return;
        m_gates.front().resume();
        m_gates.erase(m_gates.begin());
    }
    std::size_t heldOpenCount() const { return m_gates.size(); }
    std::shared_ptr<FakeTranscriptionSession> lastSession() const { return sessions.empty() ? nullptr : sessions.back(); }

private:
    std::vector<OneShot<void>> m_gates;
};

} // namespace olto::test
