#pragma once

#include "core/CancelToken.h"
#include "voice/WispStreamingTranscriptionSession.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

// The session's three callbacks. Each may run on any thread; the caller moves its work to its
// own thread.
struct WispTranscriptionCallbacks {
    std::function<void(const QString &)> onTranscriptUpdate;     // the whole transcript so far
    std::function<void(const QString &)> onFinalTranscriptReady; // at most once per session
    std::function<void(std::exception_ptr)> onError;
};

// A speech-to-text backend, chosen once when the dictation manager is made. For every dictation
// it opens one session that takes microphone audio and reports text.
class WispTranscriptionProvider {
public:
    virtual ~WispTranscriptionProvider();

    virtual QString displayName() const = 0;
    virtual bool requiresSpeechRecognitionPermission() const = 0;
    virtual bool isConfigured() const = 0;
    virtual std::optional<QString> unavailableExplanation() const = 0;

    // Returns only when the session can take audio; throws the provider's own error (or a
    // transport error) when it cannot be opened, and Cancelled once `token` is cancelled (a
    // connection made so far is closed). Main thread.
    virtual QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                          CancelToken token = CancelToken::none()) = 0;
};

} // namespace olto
