#include "companion/CompanionManager.h"

#include "agent/OltoAgentManager.h"
#include "app/OltoAnalytics.h"
#include "app/OltoDebugLog.h"
#include "app/OltoSoundPlayer.h"
#include "app/TextGraphemes.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/SystemVoice.h"
#include "core/AppBus.h"
#include "core/ConsoleLine.h"
#include "platform/ClipboardReader.h"

#include <QCoroFuture>

namespace olto {

namespace {

QString orNil(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("nil");
}

QString focusedFieldDescription(const FocusedTextInputInfo &info)
{
    return QStringLiteral("isTextInput=") + boolText(info.isTextInput) + QStringLiteral(" placeholder=")
           + orNil(info.placeholderText) + QStringLiteral(" label=") + orNil(info.fieldLabel);
}

} // namespace

// ---- what the desktop says at a press (each call bounded by its own layer)

std::optional<FrontmostApplication> CompanionManager::readFrontmostApplication() const
{
    return m_frontmostApplication ? m_frontmostApplication() : FrontmostApplication::current();
}

QCoro::Task<FocusedFieldReading> CompanionManager::readPressedField(bool withSelection, CancelToken token) const
{
    if (!m_focusedTextInputInfo) {
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        QCoro::Task<FocusedFieldReading> reading = readFocusedField(withSelection, pressLookupDeadlineSeconds, token);
        co_return co_await std::move(reading);
    }
    FocusedFieldReading reading;
    reading.field = m_focusedTextInputInfo();
    if (withSelection)
        reading.selectedText = m_selectedText ? m_selectedText() : currentSelectedText();
    co_return reading;
}

void CompanionManager::postCopyKeystroke() const
{
    if (m_simulateCopyKeystroke)
        m_simulateCopyKeystroke();
    else
        simulateCopyKeystroke();
}

// Another application's clipboard is asked for off the GUI thread: an owner that never answers
// would otherwise hold the program for Qt's 5 s per request.
QCoro::Task<ClipboardTextReading> CompanionManager::readClipboardText() const
{
    if (m_clipboardText)
        co_return m_clipboardText();
    const QString text = QStringLiteral("text/plain");
    QFuture<std::optional<ClipboardContents>> reading =
        ClipboardReader::shared().read({text}, ClipboardReader::maxOwnerAnswerSeconds);
    const std::optional<ClipboardContents> contents = co_await reading;
    if (!contents)
        co_return ClipboardTextReading();
    if (!contents->contains(text))
        co_return ClipboardTextReading{true, std::nullopt};
    co_return ClipboardTextReading{true, QString::fromUtf8(contents->value(text))};
}

// ---- the two chords

void CompanionManager::stopSpeechOutput()
{
    // Only a voice client that exists can be speaking.
    if (m_elevenLabsTTSClient)
        m_elevenLabsTTSClient->stopPlayback();
    // What the system voice still had to say belonged to the request being stopped.
    m_appleTTSSynthesizer->cancel();
}

// A dictation that never ended would swallow the new hold: it goes, and so does everything it
// may have left running.
void CompanionManager::forceCancelStuckDictation(const QString &message)
{
    if (!m_wispDictationManager->isBusy())
        return;
    consoleLine(message);
    m_wispDictationManager->cancelDictation(true);
    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    m_voiceStateWatchdogTask.cancel();
    oltoAgentManager()->reset();
    setVoiceState(CompanionVoiceState::Idle);
}

void CompanionManager::handlePushToTalkTransition(WispPushToTalkShortcut::ShortcutTransition transition)
{
    using Transition = WispPushToTalkShortcut::ShortcutTransition;
    if (transition == Transition::pressed) {
        forceCancelStuckDictation(
            QStringLiteral("⚠️ PTT pressed while dictation stuck — force-cancelling previous session"));
        startChordTimeout(false);
        // The microphone first: the user speaks from the press on, and what else the press does
        // waits on this thread for the media pipeline (the sound, the voice) and the X server.
        startRecordingForChord(false);
        OltoSoundPlayer::shared().playPushToTalkActivate();
        m_frontmostAppBeforePTTPress = readFrontmostApplication();
        readOwnKeyboardFocus();
        m_transientHideTask.cancel();
        if (!m_isPindleCursorEnabled && !m_isOverlayVisible)
            showOverlaysOnAllScreens();
        dismissPanelUnlessTyping(false);
        const bool isStepWaiting = oltoAgentManager()->userClickContinuation().has_value();
        if (!isStepWaiting) {
            m_currentResponseTask.cancel();
            m_parallelPreambleSpeechTask.cancel();
        }
        stopSpeechOutput();
        if (!isStepWaiting) {
            clearDetectedElement();
            clearScreenAnnotations();
        }
        OltoAnalytics::shared().capture(QStringLiteral("push_to_talk_started"));
        startPressLookup(false);
    } else if (transition == Transition::released) {
        OltoSoundPlayer::shared().playPushToTalkRelease();
        OltoAnalytics::shared().capture(QStringLiteral("push_to_talk_released"));
        cancelChordTimeout();
        m_pendingKeyboardShortcutStartTask.cancel();
        m_wispDictationManager->stopDictation(true);
    }
}

void CompanionManager::handleDictationChordTransition(WispPushToTalkShortcut::ShortcutTransition transition)
{
    using Transition = WispPushToTalkShortcut::ShortcutTransition;
    if (transition == Transition::pressed) {
        forceCancelStuckDictation(
            QStringLiteral("⚠️ Dictation chord pressed while dictation stuck — force-cancelling previous session"));
        startChordTimeout(true);
        // The microphone first, as for push-to-talk.
        startRecordingForChord(true);
        OltoSoundPlayer::shared().playPushToTalkActivate();
        m_frontmostAppBeforePTTPress = readFrontmostApplication();
        readOwnKeyboardFocus();
        // The chord never reads a selection and never copies.
        m_selectedTextCapturedAtPTTPress.reset();
        m_clipboardContentBeforePTTCopy = {};
        m_didSimulateCopyAtPTTPress = false;
        m_isFollowUpImprovementAtPTTPress = false;
        m_improvedTextBehindCopyAtPTTPress.reset();
        m_transientHideTask.cancel();
        if (!m_isPindleCursorEnabled && !m_isOverlayVisible)
            showOverlaysOnAllScreens();
        dismissPanelUnlessTyping(true);
        m_currentResponseTask.cancel();
        m_parallelPreambleSpeechTask.cancel();
        stopSpeechOutput();
        clearDetectedElement();
        clearScreenAnnotations();
        startPressLookup(true);
    } else if (transition == Transition::released) {
        OltoSoundPlayer::shared().playPushToTalkRelease();
        cancelChordTimeout();
        m_pendingKeyboardShortcutStartTask.cancel();
        m_wispDictationManager->stopDictation(true);
    }
}

// The release that follows would stop a recording that heard almost nothing and blame the
// microphone; the start is given up first, and the user is told instead of left in silence.
void CompanionManager::handleHoldMissedWhileBusy(bool isDictationChord, double heldSeconds, double missedSeconds)
{
    consoleLine(QStringLiteral("⚠️ ") + (isDictationChord ? QStringLiteral("Dictation chord") : QStringLiteral("PTT"))
                + QStringLiteral(": held %1 s, of which the program was too busy to hear %2 s — nothing was sent")
                      .arg(heldSeconds, 0, 'f', 1)
                      .arg(missedSeconds, 0, 'f', 1));
    m_pendingKeyboardShortcutStartTask.cancel();
    m_wispDictationManager->cancelDictation(false);
    speakWithAppleTTS(missedHoldNotice());
    setVoiceState(CompanionVoiceState::Idle);
}

const QString &CompanionManager::missedHoldNotice()
{
    static const QString notice = QStringLiteral("Sorry, I was busy and missed that. Please hold the keys and say it again.");
    return notice;
}

void CompanionManager::readOwnKeyboardFocus()
{
    m_ownTextFieldAtPTTPress = m_ownFocusedTextField();
    m_isOwnWindowHoldingKeyboardAtPTTPress = m_ownTextFieldAtPTTPress || m_isOwnWindowHoldingKeyboard();
}

// A panel whose field the user dictates into stays: hidden, it would hand the keyboard back to
// the window behind it, which would get the words. So does a panel that has the keyboard when the
// dictation chord goes down, field or not: the words are not the window behind's either.
void CompanionManager::dismissPanelUnlessTyping(bool isDictationChord)
{
    const bool isKept = isDictationChord ? m_isOwnWindowHoldingKeyboardAtPTTPress : m_ownTextFieldAtPTTPress.has_value();
    if (!isKept)
        AppBus::shared().postDismissPanel();
}

// The focused field (and for push-to-talk its selection) is read while the user already speaks;
// what the press decides from it is decided when the answer comes. A window of our own (with its
// field, if any) is known at once, without asking accessibility (our own answers would wait for
// this very thread).
void CompanionManager::startPressLookup(bool isDictationChord)
{
    const quint64 generation = ++m_pressLookupGeneration;
    std::optional<FocusedFieldReading> known;
    if (m_isOwnWindowHoldingKeyboardAtPTTPress) {
        known.emplace();
        if (m_ownTextFieldAtPTTPress)
            known->field = m_ownTextFieldAtPTTPress->info;
    }
    m_pressLookupState = PressLookupState::reading;
    QPointer<CompanionManager> self(this);
    m_pressLookupTask.start([self, generation, isDictationChord, known](CancelToken token) -> QCoro::Task<void> {
        auto isCurrent = [&] { return self && !token.isCancelled() && self->m_pressLookupGeneration == generation; };
        FocusedFieldReading reading;
        if (known) {
            reading = *known;
        } else {
            // Named first: temporaries inside a co_await expression are not safe with this compiler.
            QCoro::Task<FocusedFieldReading> read = self->readPressedField(!isDictationChord, token);
            reading = co_await std::move(read);
            if (!isCurrent())
                co_return;
        }
        if (self->applyPressLookup(isDictationChord, reading)) {
            // Text selected where the accessibility tree cannot see it: a copy brings it to the
            // clipboard, judged when the transcript arrives. The clipboard is not restored.
            QCoro::Task<ClipboardTextReading> before = self->readClipboardText();
            const ClipboardTextReading held = co_await std::move(before);
            if (!isCurrent())
                co_return;
            self->m_clipboardContentBeforePTTCopy = held;
            self->postCopyKeystroke();
            self->m_didSimulateCopyAtPTTPress = true;
        }
        self->m_pressLookupState = PressLookupState::answered;
    });
}

// True when the selection is still to be fetched with a copy.
bool CompanionManager::applyPressLookup(bool isDictationChord, const FocusedFieldReading &reading)
{
    m_focusedTextInputInfoAtPTTPress = reading.field;
    m_focusedFieldIdentityAtPTTPress = reading.identity;
    if (isDictationChord) {
        consoleLine(QStringLiteral("⌨️ Dictation chord: focused ") + focusedFieldDescription(reading.field));
        return false;
    }
    consoleLine(QStringLiteral("⌨️ Dictation: focused element ") + focusedFieldDescription(reading.field));
    m_selectedTextCapturedAtPTTPress = reading.selectedText;
    consoleLine(QStringLiteral("⌨️ Dictation: selectedText=")
                + (!m_selectedTextCapturedAtPTTPress ? QStringLiteral("nil")
                   : reading.field.isPasswordField   ? OltoDebugLog::passwordFieldStandIn()
                                                     : TextGraphemes::prefix(*m_selectedTextCapturedAtPTTPress, 40)));
    m_improvedTextBehindCopyAtPTTPress.reset();
    const bool isImprovementShown = m_currentImprovedText && m_lastImprovedText;
    if (m_selectedTextCapturedAtPTTPress) {
        m_didSimulateCopyAtPTTPress = false;
        m_isFollowUpImprovementAtPTTPress = false;
    } else if (reading.field.isTextInput) {
        // A field that shows its text and has nothing selected: nothing is selected. The words
        // refine the improvement still on show, if there is one.
        m_didSimulateCopyAtPTTPress = false;
        m_isFollowUpImprovementAtPTTPress = isImprovementShown;
        if (isImprovementShown)
            m_selectedTextCapturedAtPTTPress = m_lastImprovedText;
    } else {
        // Text may be selected where accessibility cannot see it: the copy looks, banner or not.
        // The improvement on show is the context only when the copy brings nothing.
        m_isFollowUpImprovementAtPTTPress = false;
        if (isImprovementShown)
            m_improvedTextBehindCopyAtPTTPress = m_lastImprovedText;
        return true;
    }
    return false;
}

// The transcript is routed with the snapshot of its press, so it waits for the look at the field
// (bounded by its deadline); before that answer nothing of the words is written anywhere, since
// they may have been said into a password field.
void CompanionManager::routeAfterPressLookup(std::function<void()> route)
{
    m_isVoiceStateHeldByRequest = true;
    if (m_pressLookupState != PressLookupState::reading) {
        route();
        return;
    }
    QPointer<CompanionManager> self(this);
    m_transcriptAwaitingLookupTask.start([self, route = std::move(route)](CancelToken token) -> QCoro::Task<void> {
        while (self && self->m_pressLookupState == PressLookupState::reading && self->m_pressLookupTask.hasTask()) {
            try {
                co_await self->m_pressLookupTask.join();
            } catch (const Cancelled &) {
                // A newer press took over the look; its answer is the one to wait for.
            }
            if (token.isCancelled())
                co_return;
        }
        if (self && !token.isCancelled())
            route();
    });
}

// In a task of its own, so the press handler returns at once; the release cancels a start still
// under way, and the dictation's own stop supersedes it.
void CompanionManager::startRecordingForChord(bool isDictationChord)
{
    QPointer<CompanionManager> self(this);
    QPointer<WispDictationManager> dictation(m_wispDictationManager);
    m_pendingKeyboardShortcutStartTask.start([self, dictation, isDictationChord](CancelToken token) -> QCoro::Task<void> {
        if (!dictation)
            co_return;
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        std::function<void(const QString &)> updateDraft = [](const QString &) {};
        std::function<void(const QString &)> submit = [self, isDictationChord](const QString &transcript) {
            if (!self) {
                // The lines are still written when the companion is gone; nothing is routed. What
                // the press found (a password field?) went with the companion, so the words stay out.
                consoleLine((isDictationChord ? QStringLiteral("🗣️ Dictation chord received transcript: ")
                                              : QStringLiteral("🗣️ Companion received transcript: "))
                            + OltoDebugLog::passwordFieldStandIn());
                if (!isDictationChord)
                    OltoAnalytics::shared().capture(QStringLiteral("user_message_sent"),
                                                    {{QStringLiteral("character_count"), TextGraphemes::count(transcript)}});
                return;
            }
            if (isDictationChord)
                self->handleDictationChordTranscript(transcript);
            else
                self->handlePushToTalkTranscript(transcript);
        };
        co_await dictation->startDictationFromKeyboardShortcut(QString(), std::move(updateDraft), std::move(submit), token);
    });
}

void CompanionManager::handlePushToTalkTranscript(const QString &transcript)
{
    routeAfterPressLookup([this, transcript] { routePushToTalkTranscript(transcript); });
}

void CompanionManager::routePushToTalkTranscript(const QString &transcript)
{
    m_lastTranscript = transcript;
    emit lastTranscriptChanged();
    const bool isPassword = m_focusedTextInputInfoAtPTTPress && m_focusedTextInputInfoAtPTTPress->isPasswordField;
    consoleLine(QStringLiteral("🗣️ Companion received transcript: ")
                + (isPassword ? OltoDebugLog::passwordFieldStandIn() : transcript));
    OltoAnalytics::shared().capture(QStringLiteral("user_message_sent"),
                                    {{QStringLiteral("character_count"), TextGraphemes::count(transcript)}});
    handleUserRequest(transcript, std::nullopt, false);
}

void CompanionManager::handleDictationChordTranscript(const QString &transcript)
{
    routeAfterPressLookup([this, transcript] { routeDictationChordTranscript(transcript); });
}

void CompanionManager::routeDictationChordTranscript(const QString &transcript)
{
    m_lastTranscript = transcript;
    emit lastTranscriptChanged();
    const bool isPassword = m_focusedTextInputInfoAtPTTPress && m_focusedTextInputInfoAtPTTPress->isPasswordField;
    consoleLine(QStringLiteral("🗣️ Dictation chord received transcript: ")
                + (isPassword ? OltoDebugLog::passwordFieldStandIn() : transcript));
    handleUserRequest(transcript, std::nullopt, true);
}

void CompanionManager::setImprovedText(const std::optional<QString> &text)
{
    m_lastImprovedText = text;
    if (m_currentImprovedText == text)
        return;
    m_currentImprovedText = text;
    emit currentImprovedTextChanged();
}

} // namespace olto
