#include "voice/WispDictationManager.h"

#include "app/OltoDebugLog.h"
#include "core/CancellableTask.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "voice/TranscriptionProviderSelection.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <cmath>
#include <limits>

namespace olto {

namespace {

const QString kPrefix = QStringLiteral("🎙️ WispDictationManager: ");

void log(const QString &text)
{
    consoleLine(kPrefix + text);
}

QList<double> restingHistory()
{
    return QList<double>(WispDictationManager::kHistoryLength, WispDictationManager::kHistoryFloor);
}

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

} // namespace

// Outlives the manager for as long as a callback from another thread still holds it; read and
// cleared only on the GUI thread, so a late callback finds the manager gone instead of dangling.
struct WispDictationManager::CallbackAnchor {
    WispDictationManager *manager = nullptr;

    // Runs `work` on the GUI thread if the manager still exists then. Callable from any thread.
    static void post(const std::shared_ptr<CallbackAnchor> &anchor, std::function<void(WispDictationManager &)> work)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [anchor, work = std::move(work)] {
                if (anchor->manager)
                    work(*anchor->manager);
            },
            Qt::QueuedConnection);
    }
};

// Between the microphone and the session. The microphone starts as the session begins to open, so
// the first words are not lost to the connection time: until the session is there, buffers are
// kept in order (bounded); `attach` hands them over and lets later buffers go straight through.
// The lock is held only around one buffer's hand-over, so neither thread waits for long.
class WispDictationManager::AudioRelay {
public:
    // Audio thread.
    void append(const QAudioBuffer &buffer)
    {
        QMutexLocker lock(&m_mutex);
        ++m_receivedBufferCount;
        if (m_isDropped)
            return;
        if (m_session) {
            m_session->appendAudioBuffer(buffer);
            return;
        }
        const int rate = buffer.format().sampleRate();
        m_kept.append(buffer);
        m_keptFrames += buffer.frameCount();
        const qint64 maxFrames = qint64(kMaxKeptAudioSeconds * std::max(rate, 1));
        while (m_keptFrames > maxFrames && m_kept.size() > 1) {
            m_keptFrames -= m_kept.front().frameCount();
            m_kept.removeFirst();
        }
    }

    // GUI thread: the session takes what was kept, in order, then every later buffer.
    void attach(const std::shared_ptr<WispStreamingTranscriptionSession> &session)
    {
        QMutexLocker lock(&m_mutex);
        if (m_isDropped)
            return;
        for (const QAudioBuffer &buffer : std::as_const(m_kept))
            session->appendAudioBuffer(buffer);
        m_kept.clear();
        m_keptFrames = 0;
        m_session = session;
    }

    // GUI thread: nothing more reaches any session.
    void drop()
    {
        QMutexLocker lock(&m_mutex);
        m_isDropped = true;
        m_kept.clear();
        m_keptFrames = 0;
        m_session.reset();
    }

    int receivedBufferCount()
    {
        QMutexLocker lock(&m_mutex);
        return m_receivedBufferCount;
    }

private:
    QMutex m_mutex;
    std::shared_ptr<WispStreamingTranscriptionSession> m_session;
    QList<QAudioBuffer> m_kept;
    qint64 m_keptFrames = 0;
    int m_receivedBufferCount = 0;
    bool m_isDropped = false;
};

QString caseName(WispDictationStartSource source)
{
    switch (source) {
    case WispDictationStartSource::microphoneButton:
        return QStringLiteral("microphoneButton");
    case WispDictationStartSource::keyboardShortcut:
        return QStringLiteral("keyboardShortcut");
    }
    return {};
}

QString caseName(WispDictationPermissionProblem problem)
{
    switch (problem) {
    case WispDictationPermissionProblem::microphoneAccessDenied:
        return QStringLiteral("microphoneAccessDenied");
    case WispDictationPermissionProblem::speechRecognitionDenied:
        return QStringLiteral("speechRecognitionDenied");
    }
    return {};
}

QString userFacingErrorMessage(std::exception_ptr error, const QString &fallback)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const OltoError &e) {
        // Our own errors carry a description written for the user.
        const QString text = e.message().trimmed();
        if (!text.isEmpty())
            return text;
    } catch (const Cancelled &) {
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what()).trimmed();
        if (!text.isEmpty() && text != QStringLiteral("The operation couldn’t be completed."))
            return text;
    } catch (...) {
    }
    return fallback;
}

// ---- creation

WispDictationManager::WispDictationManager(QObject *parent) : WispDictationManager(WispDictationEnvironment{}, parent) {}

WispDictationManager::WispDictationManager(WispDictationEnvironment environment, QObject *parent)
    : QObject(parent), m_recordedAudioPowerHistory(restingHistory()),
      m_pendingStartRequestIdentifier(QUuid::createUuid()), m_lastRecordedAudioPowerSampleDate(kDistantPast),
      m_anchor(std::make_shared<CallbackAnchor>())
{
    m_anchor->manager = this;
    m_audioEngine = environment.capture ? std::move(environment.capture) : MicrophoneCapture::makeDefault();
    m_transcriptionProvider = environment.provider ? std::move(environment.provider) : makeTranscriptionProvider();
    m_speechRecognitionStatus = environment.speechRecognitionStatus
        ? std::move(environment.speechRecognitionStatus)
        : [] { return MediaAuthorizationStatus::authorized; };
    m_requestSpeechRecognitionAuthorization = environment.requestSpeechRecognitionAuthorization
        ? std::move(environment.requestSpeechRecognitionAuthorization)
        : []() -> QCoro::Task<MediaAuthorizationStatus> { co_return MediaAuthorizationStatus::authorized; };
    m_activateApplication = environment.activateApplication ? std::move(environment.activateApplication) : [] {};
    m_debugLog = environment.debugLog; // the shared log is made only when a line needs it
    m_transcriptionProviderDisplayName = m_transcriptionProvider->displayName();
}

WispDictationManager::~WispDictationManager()
{
    m_anchor->manager = nullptr;
    m_finalizeFallbackWorkItem.cancel();
    // A start still waiting for the provider gives up instead of staying suspended.
    giveUpSessionOpen();
    // The capture thread must be quiet before the session it feeds goes away.
    m_audioEngine->stop();
    if (m_audioRelay)
        m_audioRelay->drop();
}

void WispDictationManager::giveUpSessionOpen()
{
    if (m_sessionOpenToken) {
        const CancelToken token = *m_sessionOpenToken;
        m_sessionOpenToken.reset();
        token.cancel();
    }
}

void WispDictationManager::logQuietEnding(const QString &text)
{
    // One line per dictation: the first cause says why nothing comes (a blank transcript after
    // a silent microphone is the same story).
    if (m_hasLoggedQuietEnding)
        return;
    m_hasLoggedQuietEnding = true;
    log(text);
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::input, QStringLiteral("dictation: ") + text);
}

// ---- published state

QString WispDictationManager::currentPermissionProblemName() const
{
    return m_currentPermissionProblem ? caseName(*m_currentPermissionProblem) : QString();
}

bool WispDictationManager::isBusy() const
{
    return m_isPreparingToRecord || m_isRecordingFromMicrophoneButton || m_isRecordingFromKeyboardShortcut
        || m_isFinalizingTranscript;
}

void WispDictationManager::announceBusyChange(bool wasBusy)
{
    if (wasBusy != isBusy())
        emit isBusyChanged();
}

void WispDictationManager::setIsRecordingFromMicrophoneButton(bool value)
{
    if (m_isRecordingFromMicrophoneButton == value)
        return;
    const bool wasBusy = isBusy();
    m_isRecordingFromMicrophoneButton = value;
    emit isRecordingFromMicrophoneButtonChanged();
    announceBusyChange(wasBusy);
}

void WispDictationManager::setIsRecordingFromKeyboardShortcut(bool value)
{
    if (m_isRecordingFromKeyboardShortcut == value)
        return;
    const bool wasBusy = isBusy();
    m_isRecordingFromKeyboardShortcut = value;
    emit isRecordingFromKeyboardShortcutChanged();
    announceBusyChange(wasBusy);
}

void WispDictationManager::setIsKeyboardShortcutSessionActiveOrFinalizing(bool value)
{
    if (m_isKeyboardShortcutSessionActiveOrFinalizing == value)
        return;
    m_isKeyboardShortcutSessionActiveOrFinalizing = value;
    emit isKeyboardShortcutSessionActiveOrFinalizingChanged();
}

void WispDictationManager::setIsFinalizingTranscript(bool value)
{
    if (m_isFinalizingTranscript == value)
        return;
    const bool wasBusy = isBusy();
    m_isFinalizingTranscript = value;
    emit isFinalizingTranscriptChanged();
    announceBusyChange(wasBusy);
}

void WispDictationManager::setIsPreparingToRecord(bool value)
{
    if (m_isPreparingToRecord == value)
        return;
    const bool wasBusy = isBusy();
    m_isPreparingToRecord = value;
    emit isPreparingToRecordChanged();
    announceBusyChange(wasBusy);
}

void WispDictationManager::setCurrentAudioPowerLevel(double value)
{
    if (m_currentAudioPowerLevel == value)
        return;
    m_currentAudioPowerLevel = value;
    emit currentAudioPowerLevelChanged();
}

void WispDictationManager::setRecordedAudioPowerHistory(QList<double> value)
{
    if (m_recordedAudioPowerHistory == value)
        return;
    m_recordedAudioPowerHistory = std::move(value);
    emit recordedAudioPowerHistoryChanged();
}

void WispDictationManager::setMicrophoneButtonRecordingStartedAt(std::optional<QDateTime> value)
{
    if (m_microphoneButtonRecordingStartedAt == value)
        return;
    m_microphoneButtonRecordingStartedAt = std::move(value);
    emit microphoneButtonRecordingStartedAtChanged();
}

void WispDictationManager::setLastErrorMessage(std::optional<QString> value)
{
    if (m_lastErrorMessage == value)
        return;
    m_lastErrorMessage = std::move(value);
    emit lastErrorMessageChanged();
}

void WispDictationManager::setCurrentPermissionProblem(std::optional<WispDictationPermissionProblem> value)
{
    if (m_currentPermissionProblem == value)
        return;
    m_currentPermissionProblem = value;
    emit currentPermissionProblemChanged();
}

void WispDictationManager::resetAudioPowerState()
{
    setCurrentAudioPowerLevel(0);
    setRecordedAudioPowerHistory(restingHistory());
    setMicrophoneButtonRecordingStartedAt(std::nullopt);
    m_lastRecordedAudioPowerSampleDate = kDistantPast;
}

// ---- starting

QCoro::Task<void> WispDictationManager::startDictationFromKeyboardShortcut(
    QString currentDraftText, std::function<void(const QString &)> updateDraftText,
    std::function<void(const QString &)> submitDraftText, CancelToken callerToken)
{
    const bool shouldSubmit = currentDraftText.trimmed().isEmpty();
    co_await startDictation(WispDictationStartSource::keyboardShortcut, std::move(currentDraftText),
                            std::move(updateDraftText), std::move(submitDraftText), shouldSubmit, callerToken);
}

QCoro::Task<void> WispDictationManager::startDictation(WispDictationStartSource source, QString currentDraftText,
                                                       std::function<void(const QString &)> updateDraftText,
                                                       std::function<void(const QString &)> submitDraftText,
                                                       bool shouldAutomaticallySubmitFinalDraft,
                                                       CancelToken callerToken)
{
    if (isBusy())
        co_return;
    QPointer<WispDictationManager> self(this);
    log(QStringLiteral("start requested (") + caseName(source) + QStringLiteral(")"));

    if (needsInitialPermissionRequest()) {
        log(QStringLiteral("requesting initial permissions"));
        m_activateApplication();
        try {
            co_await Scheduler::shared().sleep(kInitialPermissionPromptDelaySeconds);
        } catch (const Cancelled &) {
        }
        if (!self)
            co_return;
    }

    const QUuid startIdentifier = QUuid::createUuid();
    m_pendingStartRequestIdentifier = startIdentifier;

    setLastErrorMessage(std::nullopt);
    setCurrentPermissionProblem(std::nullopt);
    setIsPreparingToRecord(true);

    const bool isPermitted = co_await ensureDictationPermissions();
    if (!self)
        co_return;
    if (!isPermitted) {
        log(QStringLiteral("permissions missing or denied"));
        setIsPreparingToRecord(false);
        co_return;
    }
    if (callerToken.isCancelled()) {
        log(QStringLiteral("start cancelled (shortcut released during permission check)"));
        setIsPreparingToRecord(false);
        co_return;
    }
    if (m_pendingStartRequestIdentifier != startIdentifier) {
        log(QStringLiteral("start request superseded"));
        setIsPreparingToRecord(false);
        co_return;
    }

    m_draftTextBeforeCurrentDictation = currentDraftText;
    m_latestRecognizedText.clear();
    m_draftCallbacks = WispDictationDraftCallbacks{std::move(updateDraftText), std::move(submitDraftText)};
    m_activeStartSource = source;
    m_shouldAutomaticallySubmitFinalDraft = shouldAutomaticallySubmitFinalDraft;
    m_hasFinishedCurrentDictationSession = false;
    const quint64 dictationNumber = ++m_dictationNumber;
    setIsFinalizingTranscript(false);
    setIsRecordingFromMicrophoneButton(source == WispDictationStartSource::microphoneButton);
    setIsRecordingFromKeyboardShortcut(source == WispDictationStartSource::keyboardShortcut);
    setIsKeyboardShortcutSessionActiveOrFinalizing(source == WispDictationStartSource::keyboardShortcut);
    resetAudioPowerState();

    if (callerToken.isCancelled()) {
        log(QStringLiteral("start cancelled (shortcut released before recording began)"));
        resetDictationState();
        co_return;
    }

    bool isStillCurrent = false;
    try {
        isStillCurrent = co_await openTranscriptionSession(dictationNumber, callerToken.child());
    } catch (const Cancelled &) {
        // The open was given up: by the caller (released during the session start), by the end
        // of this dictation meanwhile, or by the manager's destruction.
        if (!self)
            co_return;
        if (m_dictationNumber != dictationNumber) {
            log(QStringLiteral("start request superseded"));
            co_return;
        }
        log(QStringLiteral("start cancelled (shortcut released during session start)"));
        dropAudioCapture();
        resetDictationState();
        co_return;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        if (m_dictationNumber != dictationNumber) {
            // This dictation already ended (cancelled, or finished by its fallback).
            log(QStringLiteral("start request superseded"));
            co_return;
        }
        setIsPreparingToRecord(false);
        setLastErrorMessage(userFacingErrorMessage(error, QStringLiteral("couldn't start voice input. try again.")));
        consoleLine(QStringLiteral("❌ WispDictationManager: failed to start recognition session (")
                    + m_transcriptionProvider->displayName() + QStringLiteral("): ") + describeException(error));
        // What the microphone kept goes with the failed start.
        dropAudioCapture();
        if (m_activeTranscriptionSession)
            m_activeTranscriptionSession->cancel();
        resetDictationState();
        co_return;
    }
    if (!self)
        co_return;
    if (!isStillCurrent) {
        log(QStringLiteral("start request superseded"));
        co_return;
    }

    if (callerToken.isCancelled()) {
        log(QStringLiteral("start cancelled (shortcut released during session start)"));
        dropAudioCapture();
        if (m_activeTranscriptionSession)
            m_activeTranscriptionSession->cancel();
        resetDictationState();
        co_return;
    }

    if (source == WispDictationStartSource::microphoneButton)
        setMicrophoneButtonRecordingStartedAt(QDateTime::currentDateTime());
    setIsPreparingToRecord(false);
    log(QStringLiteral("recognition session started"));
}

QCoro::Task<bool> WispDictationManager::openTranscriptionSession(quint64 dictationNumber, CancelToken token)
{
    QPointer<WispDictationManager> self(this);
    if (m_activeTranscriptionSession) {
        stopAudioCapture();
        m_activeTranscriptionSession->cancel();
        m_activeTranscriptionSession.reset();
        m_activeSessionNumber = 0;
    }
    log(QStringLiteral("opening transcription provider ") + m_transcriptionProvider->displayName());
    const QStringList keyterms = makeTranscriptionKeyterms();

    // The microphone starts now, not once the session is open: the user speaks from the press,
    // and what is said while the provider connects is kept for the session.
    startAudioCapture();

    const quint64 sessionNumber = ++m_lastSessionNumber;
    std::weak_ptr<CallbackAnchor> weakAnchor = m_anchor;
    auto forward = [weakAnchor](std::function<void(WispDictationManager &)> work) {
        if (auto anchor = weakAnchor.lock())
            CallbackAnchor::post(anchor, std::move(work));
    };
    WispTranscriptionCallbacks callbacks;
    callbacks.onTranscriptUpdate = [forward, sessionNumber](const QString &text) {
        forward([sessionNumber, text](WispDictationManager &m) { m.handleTranscriptUpdate(sessionNumber, text); });
    };
    callbacks.onFinalTranscriptReady = [forward, sessionNumber](const QString &text) {
        forward([sessionNumber, text](WispDictationManager &m) { m.handleFinalTranscript(sessionNumber, text); });
    };
    callbacks.onError = [forward, sessionNumber](std::exception_ptr error) {
        forward([sessionNumber, error](WispDictationManager &m) { m.handleSessionError(sessionNumber, error); });
    };

    // The provider runs detached; this start waits for it or for the token, whichever comes
    // first, so a provider that never answers cannot hold the start (or the manager's teardown).
    // A session that arrives after the start gave up is cancelled at once.
    m_sessionOpenToken = token;
    OneShot<std::shared_ptr<WispStreamingTranscriptionSession>> opened;
    {
        std::shared_ptr<WispTranscriptionProvider> provider = m_transcriptionProvider;
        launch<std::shared_ptr<WispStreamingTranscriptionSession>>(
            token, [provider, keyterms, callbacks, opened](CancelToken open) mutable
                       -> QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>> {
                try {
                    auto session = co_await provider->startStreamingSession(keyterms, std::move(callbacks), open);
                    if (!opened.resume(session) && session)
                        session->cancel();
                    co_return session;
                } catch (...) {
                    opened.fail(std::current_exception());
                    throw;
                }
            });
    }
    QObject guard;
    token.onCancel(&guard, [opened]() mutable { opened.fail(std::make_exception_ptr(Cancelled())); });

    std::shared_ptr<WispStreamingTranscriptionSession> session = co_await opened.wait();
    if (!self) {
        if (session)
            session->cancel();
        co_return false;
    }
    if (m_sessionOpenToken && *m_sessionOpenToken == token)
        m_sessionOpenToken.reset();
    if (m_dictationNumber != dictationNumber) {
        // The dictation this session was opened for was cancelled or finished while the
        // provider connected; storing it now would hijack (or outlive) whatever came next.
        if (session)
            session->cancel();
        co_return false;
    }
    if (m_activeTranscriptionSession) {
        stopAudioCapture();
        m_activeTranscriptionSession->cancel();
    }
    m_activeTranscriptionSession = std::move(session);
    m_activeSessionNumber = sessionNumber;
    log(QStringLiteral("provider ready, starting audio engine"));
    if (m_audioRelay && m_activeTranscriptionSession)
        m_audioRelay->attach(m_activeTranscriptionSession);
    if (m_isFinalizingTranscript && m_activeTranscriptionSession) {
        // Released while the provider connected: the session has the whole hold now, so it is
        // asked for its text (the fallback set at the release still bounds the wait).
        m_activeTranscriptionSession->requestFinalTranscript();
    }
    co_return true;
}

// ---- the session's callbacks (GUI thread; each only for the session it was made for)

void WispDictationManager::handleTranscriptUpdate(quint64 sessionNumber, const QString &text)
{
    if (sessionNumber != m_activeSessionNumber)
        return;
    m_latestRecognizedText = text;
}

void WispDictationManager::handleFinalTranscript(quint64 sessionNumber, const QString &text)
{
    if (sessionNumber != m_activeSessionNumber)
        return;
    m_latestRecognizedText = text;
    if (m_isFinalizingTranscript)
        finishDictation(m_shouldAutomaticallySubmitFinalDraft);
}

void WispDictationManager::handleSessionError(quint64 sessionNumber, std::exception_ptr error)
{
    if (sessionNumber != m_activeSessionNumber)
        return;
    handleDictationError(error);
}

// ---- stopping, finishing, cancelling

void WispDictationManager::stopDictation(bool fromKeyboardShortcut)
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    const WispDictationStartSource source =
        fromKeyboardShortcut ? WispDictationStartSource::keyboardShortcut : WispDictationStartSource::microphoneButton;
    if (!m_activeStartSource || *m_activeStartSource != source) {
        setIsPreparingToRecord(false);
        return;
    }
    if (m_isFinalizingTranscript)
        return;
    log(QStringLiteral("stop requested (") + caseName(source) + QStringLiteral(")"));
    setIsRecordingFromMicrophoneButton(false);
    setIsRecordingFromKeyboardShortcut(false);
    setIsFinalizingTranscript(true);

    const double delay = m_activeTranscriptionSession ? m_activeTranscriptionSession->finalTranscriptFallbackDelaySeconds()
                                                       : kNoSessionFallbackDelaySeconds;
    stopAudioCapture();
    if (m_audioRelay && m_audioRelay->receivedBufferCount() == 0) {
        logQuietEnding(QStringLiteral("no audio was captured while recording; is the microphone muted or in use?"));
    }
    if (m_activeTranscriptionSession)
        m_activeTranscriptionSession->requestFinalTranscript();
    m_finalizeFallbackWorkItem.cancel();
    armFinalizeFallback(delay, m_shouldAutomaticallySubmitFinalDraft, 0);
}

void WispDictationManager::armFinalizeFallback(double delay, bool autoSubmit, double waited)
{
    const double sinceStop = waited + delay;
    m_finalizeFallbackWorkItem = Scheduler::shared().after(delay, this, [this, autoSubmit, sinceStop] {
        // Words still being recognised are the user's: the provider's own wait for its final
        // transcript starts again once it is through them, as long as the whole wait is bounded.
        if (m_activeTranscriptionSession && m_activeTranscriptionSession->isWorkingThroughAudio()
            && sinceStop < kMaxWorkingThroughAudioSeconds) {
            awaitTranscriptionCatchUp(autoSubmit, sinceStop);
            return;
        }
        if (m_activeTranscriptionSession)
            logQuietEnding(QStringLiteral("no final transcript from %1 after %2 s; finishing with the text so far")
                               .arg(m_transcriptionProvider->displayName())
                               .arg(sinceStop));
        else
            logQuietEnding(QStringLiteral("%1 did not open a session within %2 s; nothing to transcribe")
                               .arg(m_transcriptionProvider->displayName())
                               .arg(sinceStop));
        finishDictation(autoSubmit);
    });
}

void WispDictationManager::awaitTranscriptionCatchUp(bool autoSubmit, double waited)
{
    const double check = std::min(kWorkingThroughAudioCheckSeconds, kMaxWorkingThroughAudioSeconds - waited);
    m_finalizeFallbackWorkItem = Scheduler::shared().after(check, this, [this, autoSubmit, sinceStop = waited + check] {
        if (!m_activeTranscriptionSession)
            return;
        // Still at it: the fallback looks again, or ends at the bound. Through: the provider's
        // own wait.
        armFinalizeFallback(m_activeTranscriptionSession->isWorkingThroughAudio()
                                ? 0
                                : m_activeTranscriptionSession->finalTranscriptFallbackDelaySeconds(),
                            autoSubmit, sinceStop);
    });
}

void WispDictationManager::finishDictation(bool autoSubmit)
{
    if (m_hasFinishedCurrentDictationSession)
        return;
    m_hasFinishedCurrentDictationSession = true;
    m_finalizeFallbackWorkItem.cancel();

    const QString finalDraft = composeDraftText(m_latestRecognizedText);
    const QString transcript = m_latestRecognizedText.trimmed();
    const std::optional<WispDictationDraftCallbacks> callbacks = m_draftCallbacks;
    if (transcript.isEmpty())
        logQuietEnding(QStringLiteral("the transcript was blank; nothing to hand over"));

    if (!autoSubmit && !finalDraft.isEmpty() && callbacks && callbacks->updateDraftText)
        callbacks->updateDraftText(finalDraft);

    stopAudioCapture();
    if (m_activeTranscriptionSession)
        m_activeTranscriptionSession->cancel();
    resetDictationState();

    if (autoSubmit && !transcript.isEmpty() && callbacks && callbacks->submitDraftText)
        callbacks->submitDraftText(finalDraft);
}

void WispDictationManager::cancelDictation(bool handPartialTranscriptToDraft)
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    if (!isBusy())
        return;
    m_finalizeFallbackWorkItem.cancel();
    if (handPartialTranscriptToDraft && m_draftCallbacks && m_draftCallbacks->updateDraftText)
        m_draftCallbacks->updateDraftText(composeDraftText(m_latestRecognizedText));
    dropAudioCapture();
    if (m_activeTranscriptionSession)
        m_activeTranscriptionSession->cancel();
    resetDictationState();
}

QString WispDictationManager::composeDraftText(const QString &draftBefore, const QString &transcript)
{
    const QString trimmed = transcript.trimmed();
    if (trimmed.isEmpty())
        return draftBefore;
    if (draftBefore.trimmed().isEmpty())
        return trimmed;
    const QChar last = draftBefore.back();
    if (last == QLatin1Char(' ') || last == QLatin1Char('\n'))
        return draftBefore + trimmed;
    return draftBefore + QLatin1Char(' ') + trimmed;
}

QString WispDictationManager::composeDraftText(const QString &transcript) const
{
    return composeDraftText(m_draftTextBeforeCurrentDictation, transcript);
}

void WispDictationManager::resetDictationState()
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    giveUpSessionOpen();
    if (m_audioRelay) {
        // The microphone is already stopped by every caller; nothing reaches the old session.
        m_audioRelay->drop();
        m_audioRelay.reset();
    }
    m_hasLoggedQuietEnding = false;
    m_activeTranscriptionSession.reset();
    m_activeSessionNumber = 0;
    ++m_dictationNumber;
    m_draftCallbacks.reset();
    m_activeStartSource.reset();
    m_draftTextBeforeCurrentDictation.clear();
    m_latestRecognizedText.clear();
    m_shouldAutomaticallySubmitFinalDraft = false;
    m_hasFinishedCurrentDictationSession = false;
    setIsPreparingToRecord(false);
    setIsRecordingFromMicrophoneButton(false);
    setIsRecordingFromKeyboardShortcut(false);
    setIsKeyboardShortcutSessionActiveOrFinalizing(false);
    setIsFinalizingTranscript(false);
    resetAudioPowerState();
}

void WispDictationManager::handleDictationError(std::exception_ptr error)
{
    if (m_hasFinishedCurrentDictationSession)
        return;
    if (m_isFinalizingTranscript && !m_latestRecognizedText.trimmed().isEmpty()) {
        finishDictation(m_shouldAutomaticallySubmitFinalDraft);
        return;
    }
    consoleLine(QStringLiteral("❌ Wisp dictation error (") + m_transcriptionProvider->displayName()
                + QStringLiteral("): ") + describeException(error));
    setLastErrorMessage(userFacingErrorMessage(error, QStringLiteral("couldn't transcribe that. try again.")));
    cancelDictation(false);
}

// ---- permissions

bool WispDictationManager::needsInitialPermissionRequest() const
{
    if (m_audioEngine->authorizationStatus() == MediaAuthorizationStatus::notDetermined)
        return true;
    return m_transcriptionProvider->requiresSpeechRecognitionPermission()
        && m_speechRecognitionStatus() == MediaAuthorizationStatus::notDetermined;
}

QCoro::Task<bool> WispDictationManager::ensureDictationPermissions()
{
    if (m_activePermissionRequestTask) {
        const OneShot<bool> running = *m_activePermissionRequestTask;
        co_return co_await running.wait();
    }
    const double now = Scheduler::shared().now();
    if (m_lastPermissionRequestCompletedAt && now - *m_lastPermissionRequestCompletedAt < kPermissionReuseSeconds) {
        const MediaAuthorizationStatus status = m_audioEngine->authorizationStatus();
        co_return status != MediaAuthorizationStatus::denied && status != MediaAuthorizationStatus::restricted;
    }
    if (!needsInitialPermissionRequest()) {
        // Every answer is known already, so there is nothing to ask and nothing to share: the
        // answer comes at once, and the microphone starts within the press instead of after a
        // turn of the event loop (which a busy GUI thread makes long).
        const bool result = co_await requestRequiredPermissions();
        m_lastPermissionRequestCompletedAt = Scheduler::shared().now();
        co_return result;
    }
    QPointer<WispDictationManager> self(this);
    // Its own task: several starts share one request, and a caller that gives up does not
    // abort the request.
    const OneShot<bool> request = launch<bool>(CancelToken::none(), [self](CancelToken) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->requestRequiredPermissions();
    });
    m_activePermissionRequestTask = request;
    const bool result = co_await request.wait();
    if (!self)
        co_return result;
    m_activePermissionRequestTask.reset();
    m_lastPermissionRequestCompletedAt = Scheduler::shared().now();
    co_return result;
}

QCoro::Task<bool> WispDictationManager::requestRequiredPermissions()
{
    QPointer<WispDictationManager> self(this);
    const bool hasMicrophone = co_await requestMicrophonePermissionIfNeeded();
    if (!self)
        co_return false;
    if (!hasMicrophone) {
        setLastErrorMessage(QStringLiteral("microphone permission is required for push to talk."));
        co_return false;
    }
    if (m_transcriptionProvider->requiresSpeechRecognitionPermission()) {
        const bool hasSpeech = co_await requestSpeechRecognitionPermissionIfNeeded();
        if (!self)
            co_return false;
        if (!hasSpeech)
            setLastErrorMessage(QStringLiteral("speech recognition permission is required for push to talk."));
        co_return hasSpeech;
    }
    co_return true;
}

QCoro::Task<bool> WispDictationManager::requestMicrophonePermissionIfNeeded()
{
    switch (m_audioEngine->authorizationStatus()) {
    case MediaAuthorizationStatus::authorized:
        setCurrentPermissionProblem(std::nullopt);
        co_return true;
    case MediaAuthorizationStatus::denied:
    case MediaAuthorizationStatus::restricted:
        setCurrentPermissionProblem(WispDictationPermissionProblem::microphoneAccessDenied);
        co_return false;
    case MediaAuthorizationStatus::notDetermined: {
        QPointer<WispDictationManager> self(this);
        const bool isGranted = co_await m_audioEngine->requestAccess();
        if (!self)
            co_return false;
        setCurrentPermissionProblem(isGranted ? std::nullopt
                                              : std::optional(WispDictationPermissionProblem::microphoneAccessDenied));
        co_return isGranted;
    }
    }
    setCurrentPermissionProblem(WispDictationPermissionProblem::microphoneAccessDenied);
    co_return false;
}

QCoro::Task<bool> WispDictationManager::requestSpeechRecognitionPermissionIfNeeded()
{
    switch (m_speechRecognitionStatus()) {
    case MediaAuthorizationStatus::authorized:
        setCurrentPermissionProblem(std::nullopt);
        co_return true;
    case MediaAuthorizationStatus::denied:
    case MediaAuthorizationStatus::restricted:
        setCurrentPermissionProblem(WispDictationPermissionProblem::speechRecognitionDenied);
        co_return false;
    case MediaAuthorizationStatus::notDetermined: {
        QPointer<WispDictationManager> self(this);
        const MediaAuthorizationStatus answer = co_await m_requestSpeechRecognitionAuthorization();
        if (!self)
            co_return false;
        const bool isGranted = answer == MediaAuthorizationStatus::authorized;
        setCurrentPermissionProblem(isGranted ? std::nullopt
                                              : std::optional(WispDictationPermissionProblem::speechRecognitionDenied));
        co_return isGranted;
    }
    }
    setCurrentPermissionProblem(WispDictationPermissionProblem::speechRecognitionDenied);
    co_return false;
}

// ---- keyterms

QStringList WispDictationManager::builtInKeyterms()
{
    return {QStringLiteral("Olto"),   QStringLiteral("Sage Wisp"), QStringLiteral("Codex"),   QStringLiteral("Claude"),
            QStringLiteral("Anthropic"), QStringLiteral("OpenAI"), QStringLiteral("QML"),     QStringLiteral("Xcode"),
            QStringLiteral("Vercel"), QStringLiteral("Next.js"),   QStringLiteral("localhost")};
}

QStringList WispDictationManager::makeTranscriptionKeyterms() const
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &term : builtInKeyterms() + m_contextualKeyterms) {
        const QString trimmed = term.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(trimmed);
    }
    return kept;
}

// ---- microphone capture and levels

void WispDictationManager::startAudioCapture()
{
    // The handler runs on the audio thread and feeds the relay, which keeps the buffers until the
    // session is attached and hands them over in order. A new relay per capture, so a late
    // buffer of an earlier capture never reaches this dictation's session.
    if (m_audioRelay)
        m_audioRelay->drop();
    auto relay = std::make_shared<AudioRelay>();
    m_audioRelay = relay;
    std::weak_ptr<CallbackAnchor> weakAnchor = m_anchor;
    m_audioEngine->start(kTapBufferFrames, [relay, weakAnchor](const QAudioBuffer &buffer) {
        relay->append(buffer);
        const std::optional<float> level = audioPowerLevel(buffer);
        if (!level)
            return;
        if (auto anchor = weakAnchor.lock()) {
            const float value = *level;
            CallbackAnchor::post(anchor, [value](WispDictationManager &m) { m.updateAudioPowerLevel(value); });
        }
    });
}

void WispDictationManager::stopAudioCapture()
{
    m_audioEngine->stop();
}

void WispDictationManager::dropAudioCapture()
{
    m_audioEngine->stop();
    if (m_audioRelay) {
        m_audioRelay->drop();
        m_audioRelay.reset();
    }
}

std::optional<float> WispDictationManager::audioPowerLevel(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    if (!buffer.isValid() || format.sampleFormat() != QAudioFormat::Float || buffer.frameCount() <= 0)
        return std::nullopt;
    const int channels = std::max(1, format.channelCount());
    const float *samples = buffer.constData<float>();
    const qsizetype frames = buffer.frameCount();
    float sumOfSquares = 0.0f;
    for (qsizetype i = 0; i < frames; ++i) {
        const float sample = samples[i * channels];
        sumOfSquares += sample * sample;
    }
    const float rms = std::sqrt(sumOfSquares / float(frames));
    float level = rms * kLevelGain;
    if (!(level > 0.0f))
        level = 0.0f;
    if (level > 1.0f)
        level = 1.0f;
    return level;
}

void WispDictationManager::updateAudioPowerLevel(float level)
{
    setCurrentAudioPowerLevel(std::max(double(level), m_currentAudioPowerLevel * kLevelDecay));
    const double now = Scheduler::shared().now();
    if (now - m_lastRecordedAudioPowerSampleDate >= kSamplingIntervalSeconds) {
        m_lastRecordedAudioPowerSampleDate = now;
        appendAudioPowerSample(std::max(kHistoryFloor, double(level)));
    }
}

void WispDictationManager::appendAudioPowerSample(double sample)
{
    QList<double> history = m_recordedAudioPowerHistory;
    history.append(sample);
    if (history.size() > kHistoryLength)
        history.remove(0, history.size() - kHistoryLength);
    m_recordedAudioPowerHistory = std::move(history);
    emit recordedAudioPowerHistoryChanged();
}

} // namespace olto
