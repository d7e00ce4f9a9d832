#pragma once

#include "core/CancelToken.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"
#include "platform/MicrophoneCapture.h"
#include "voice/WispTranscriptionProvider.h"

#include <QAudioBuffer>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class OltoDebugLog;

enum class WispDictationStartSource { microphoneButton, keyboardShortcut };
enum class WispDictationPermissionProblem { microphoneAccessDenied, speechRecognitionDenied };

// The case name, as console lines show it.
QString caseName(WispDictationStartSource source);
QString caseName(WispDictationPermissionProblem problem);

// What the caller of a dictation gets back; both run on the GUI thread.
struct WispDictationDraftCallbacks {
    std::function<void(const QString &)> updateDraftText;
    std::function<void(const QString &)> submitDraftText;
};

// What the manager needs of the desktop. Anything left empty is filled with the real thing.
struct WispDictationEnvironment {
    std::shared_ptr<WispTranscriptionProvider> provider; // default: makeTranscriptionProvider()
    std::unique_ptr<MicrophoneCapture> capture;          // default: the desktop's microphone
    // The on-device recogniser needs no grant on Linux, so both default to "authorized".
    std::function<MediaAuthorizationStatus()> speechRecognitionStatus;
    std::function<QCoro::Task<MediaAuthorizationStatus>()> requestSpeechRecognitionAuthorization;
    // Brings the app to the front before a first permission prompt; Linux shows no such prompt.
    std::function<void()> activateApplication;
    // Where the lines about silent endings go (default: the shared debug log).
    OltoDebugLog *debugLog = nullptr;
};

// The text the user sees for a failure: the error's own description when it has a usable one,
// otherwise `fallback`.
QString userFacingErrorMessage(std::exception_ptr error, const QString &fallback);

// Runs one push-to-talk dictation at a time: permissions, a transcription session from the
// provider chosen at start-up, the microphone captured into it, and on release the final
// transcript handed to the caller (or a fallback after the session's delay). GUI thread only.
class WispDictationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecordingFromMicrophoneButton READ isRecordingFromMicrophoneButton NOTIFY isRecordingFromMicrophoneButtonChanged)
    Q_PROPERTY(bool isRecordingFromKeyboardShortcut READ isRecordingFromKeyboardShortcut NOTIFY isRecordingFromKeyboardShortcutChanged)
    Q_PROPERTY(bool isKeyboardShortcutSessionActiveOrFinalizing READ isKeyboardShortcutSessionActiveOrFinalizing NOTIFY isKeyboardShortcutSessionActiveOrFinalizingChanged)
    Q_PROPERTY(bool isFinalizingTranscript READ isFinalizingTranscript NOTIFY isFinalizingTranscriptChanged)
    Q_PROPERTY(bool isPreparingToRecord READ isPreparingToRecord NOTIFY isPreparingToRecordChanged)
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(QList<double> recordedAudioPowerHistory READ recordedAudioPowerHistory NOTIFY recordedAudioPowerHistoryChanged)
    Q_PROPERTY(QDateTime microphoneButtonRecordingStartedAt READ microphoneButtonRecordingStartedAtValue NOTIFY microphoneButtonRecordingStartedAtChanged)
    Q_PROPERTY(QString transcriptionProviderDisplayName READ transcriptionProviderDisplayName CONSTANT)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(QString currentPermissionProblem READ currentPermissionProblemName NOTIFY currentPermissionProblemChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    static constexpr int kTapBufferFrames = 1024;
    static constexpr float kLevelGain = 10.2f;
    static constexpr double kLevelDecay = 0.72;
    static constexpr int kHistoryLength = 44;
    static constexpr double kHistoryFloor = 0.02;
    static constexpr double kSamplingIntervalSeconds = 0.07;
    static constexpr double kNoSessionFallbackDelaySeconds = 2.4;
    // How long after the stop the fallback waits at most for a provider still working through
    // the audio, and how often it looks whether it is through.
    static constexpr double kMaxWorkingThroughAudioSeconds = 30.0;
    static constexpr double kWorkingThroughAudioCheckSeconds = 0.1;
    static constexpr double kInitialPermissionPromptDelaySeconds = 0.2;
    static constexpr double kPermissionReuseSeconds = 1.0;
    // The microphone starts while the session opens; this much of what it hears is kept for the
    // session meanwhile (the oldest goes first beyond it).
    static constexpr double kMaxKeptAudioSeconds = 10.0;

    explicit WispDictationManager(QObject *parent = nullptr);
    explicit WispDictationManager(WispDictationEnvironment environment, QObject *parent = nullptr);
    ~WispDictationManager() override;

    bool isRecordingFromMicrophoneButton() const { return m_isRecordingFromMicrophoneButton; }
    bool isRecordingFromKeyboardShortcut() const { return m_isRecordingFromKeyboardShortcut; }
    bool isKeyboardShortcutSessionActiveOrFinalizing() const { return m_isKeyboardShortcutSessionActiveOrFinalizing; }
    bool isFinalizingTranscript() const { return m_isFinalizingTranscript; }
    bool isPreparingToRecord() const { return m_isPreparingToRecord; }
    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    QList<double> recordedAudioPowerHistory() const { return m_recordedAudioPowerHistory; }
    std::optional<QDateTime> microphoneButtonRecordingStartedAt() const { return m_microphoneButtonRecordingStartedAt; }
    QDateTime microphoneButtonRecordingStartedAtValue() const { return m_microphoneButtonRecordingStartedAt.value_or(QDateTime()); }
    QString transcriptionProviderDisplayName() const { return m_transcriptionProviderDisplayName; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    QString lastErrorMessageText() const { return m_lastErrorMessage.value_or(QString()); }
    std::optional<WispDictationPermissionProblem> currentPermissionProblem() const { return m_currentPermissionProblem; }
    QString currentPermissionProblemName() const;
    bool isBusy() const;

    // Starts a dictation. `callerToken` is the caller's cancellation (the companion cancels its
    // start when the chord is released); it is read at three points of the start.
    QCoro::Task<void> startDictation(WispDictationStartSource source, QString currentDraftText,
                                     std::function<void(const QString &)> updateDraftText,
                                     std::function<void(const QString &)> submitDraftText,
                                     bool shouldAutomaticallySubmitFinalDraft,
                                     CancelToken callerToken = CancelToken::none());
    QCoro::Task<void> startDictationFromKeyboardShortcut(QString currentDraftText,
                                                         std::function<void(const QString &)> updateDraftText,
                                                         std::function<void(const QString &)> submitDraftText,
                                                         CancelToken callerToken = CancelToken::none());
    // The user let go: stop recording and wait for the final transcript.
    void stopDictation(bool fromKeyboardShortcut);
    // Abandons the dictation; nothing is submitted.
    void cancelDictation(bool handPartialTranscriptToDraft);
    // Keeps the microphone ready between recordings while the companion listens for the chord.
    void setMicrophoneStandingBy(bool isStandingBy) { m_audioEngine->setStandingBy(isStandingBy); }

    // Extra words for the recogniser, after the built-in ones.
    void setContextualKeyterms(QStringList keyterms) { m_contextualKeyterms = std::move(keyterms); }
    QStringList makeTranscriptionKeyterms() const;
    static QStringList builtInKeyterms();

    // `draftBefore` joined with the trimmed `transcript` (see the class's draft rules).
    static QString composeDraftText(const QString &draftBefore, const QString &transcript);
    // The level of one buffer: RMS of the first channel times the gain, clamped to 0…1; none for
    // buffers without float samples or without frames.
    static std::optional<float> audioPowerLevel(const QAudioBuffer &buffer);

signals:
    void isRecordingFromMicrophoneButtonChanged();
    void isRecordingFromKeyboardShortcutChanged();
    void isKeyboardShortcutSessionActiveOrFinalizingChanged();
    void isFinalizingTranscriptChanged();
    void isPreparingToRecordChanged();
    void currentAudioPowerLevelChanged();
    void recordedAudioPowerHistoryChanged();
    void microphoneButtonRecordingStartedAtChanged();
    void lastErrorMessageChanged();
    void currentPermissionProblemChanged();
    void isBusyChanged();

private:
    struct CallbackAnchor;
    class AudioRelay;

    bool needsInitialPermissionRequest() const;
    QCoro::Task<bool> ensureDictationPermissions();
    QCoro::Task<bool> requestRequiredPermissions();
    QCoro::Task<bool> requestMicrophonePermissionIfNeeded();
    QCoro::Task<bool> requestSpeechRecognitionPermissionIfNeeded();
    // Starts the microphone, then opens the session and hands it what the microphone kept
    // meanwhile. Returns false when the dictation it was opened for ended meanwhile (the session
    // is cancelled); throws Cancelled when `token` gave the open up.
    QCoro::Task<bool> openTranscriptionSession(quint64 dictationNumber, CancelToken token);
    // Finishes with the text so far `delay` seconds on, unless the final transcript comes first.
    // `waited`: the seconds since the stop already spent.
    void armFinalizeFallback(double delay, bool autoSubmit, double waited);
    // While the provider still works through the audio: looks again shortly, `waited` seconds
    // after the stop.
    void awaitTranscriptionCatchUp(bool autoSubmit, double waited);
    void finishDictation(bool autoSubmit);
    QString composeDraftText(const QString &transcript) const;
    void resetDictationState();
    void handleDictationError(std::exception_ptr error);

    void startAudioCapture();
    void stopAudioCapture();
    // Stops the microphone and forgets whatever it kept for a session that never came.
    void dropAudioCapture();
    void giveUpSessionOpen();
    void logQuietEnding(const QString &text);
    void updateAudioPowerLevel(float level);
    void appendAudioPowerSample(double sample);

    void handleTranscriptUpdate(quint64 sessionNumber, const QString &text);
    void handleFinalTranscript(quint64 sessionNumber, const QString &text);
    void handleSessionError(quint64 sessionNumber, std::exception_ptr error);

    void setIsRecordingFromMicrophoneButton(bool value);
    void setIsRecordingFromKeyboardShortcut(bool value);
    void setIsKeyboardShortcutSessionActiveOrFinalizing(bool value);
    void setIsFinalizingTranscript(bool value);
    void setIsPreparingToRecord(bool value);
    void setCurrentAudioPowerLevel(double value);
    void setRecordedAudioPowerHistory(QList<double> value);
    void setMicrophoneButtonRecordingStartedAt(std::optional<QDateTime> value);
    void setLastErrorMessage(std::optional<QString> value);
    void setCurrentPermissionProblem(std::optional<WispDictationPermissionProblem> value);
    void resetAudioPowerState();
    void announceBusyChange(bool wasBusy);

    bool m_isRecordingFromMicrophoneButton = false;
    bool m_isRecordingFromKeyboardShortcut = false;
    bool m_isKeyboardShortcutSessionActiveOrFinalizing = false;
    bool m_isFinalizingTranscript = false;
    bool m_isPreparingToRecord = false;
    double m_currentAudioPowerLevel = 0;
    QList<double> m_recordedAudioPowerHistory;
    std::optional<QDateTime> m_microphoneButtonRecordingStartedAt;
    QString m_transcriptionProviderDisplayName;
    std::optional<QString> m_lastErrorMessage;
    std::optional<WispDictationPermissionProblem> m_currentPermissionProblem;

    std::shared_ptr<WispTranscriptionProvider> m_transcriptionProvider;
    std::unique_ptr<MicrophoneCapture> m_audioEngine;
    std::function<MediaAuthorizationStatus()> m_speechRecognitionStatus;
    std::function<QCoro::Task<MediaAuthorizationStatus>()> m_requestSpeechRecognitionAuthorization;
    std::function<void()> m_activateApplication;
    OltoDebugLog *m_debugLog = nullptr;

    std::shared_ptr<WispStreamingTranscriptionSession> m_activeTranscriptionSession;
    // Between the microphone and the session of the current capture (see AudioRelay).
    std::shared_ptr<AudioRelay> m_audioRelay;
    // Gives up the provider's open when the dictation ends (or the manager goes) before it did.
    std::optional<CancelToken> m_sessionOpenToken;
    bool m_hasLoggedQuietEnding = false;
    // Which session the callbacks may act for: callbacks carry the number of the session they
    // were made for, and only the stored session's number is accepted.
    quint64 m_activeSessionNumber = 0;
    quint64 m_lastSessionNumber = 0;
    // Counts set-ups and resets, so a start can tell that its dictation ended while it waited.
    quint64 m_dictationNumber = 0;
    std::optional<WispDictationStartSource> m_activeStartSource;
    std::optional<WispDictationDraftCallbacks> m_draftCallbacks;
    QString m_draftTextBeforeCurrentDictation;
    QString m_latestRecognizedText;
    bool m_shouldAutomaticallySubmitFinalDraft = false;
    bool m_hasFinishedCurrentDictationSession = false;
    ScheduledWork m_finalizeFallbackWorkItem;
    QUuid m_pendingStartRequestIdentifier;
    QStringList m_contextualKeyterms;
    double m_lastRecordedAudioPowerSampleDate;
    std::optional<OneShot<bool>> m_activePermissionRequestTask;
    std::optional<double> m_lastPermissionRequestCompletedAt;

    std::shared_ptr<CallbackAnchor> m_anchor;
};

} // namespace olto
