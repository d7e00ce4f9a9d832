#include "companion/CompanionManager.h"

#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "app/AnalyticsEvents.h"
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/TextGraphemes.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionPrompts.h"
#include "companion/SystemVoice.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "platform/ScreenCapture.h"

#include <QLocale>
#include <QVoice>
#include <algorithm>

namespace olto {

namespace {

const QString kDictationModel = QStringLiteral("claude-sonnet-5");
const QString kAgentModel = QStringLiteral("claude-opus-5");

void debugLine(OltoDebugLog::Category category, const QString &message)
{
    OltoDebugLog::shared().log(category, message);
}

// Words are separated by the space character alone; runs of spaces count as one.
bool isShortQuestionWithPhrase(const QString &text, int maxWords, const QStringList &phrases)
{
    const QString lowered = text.toLower().trimmed();
    if (lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= maxWords)
        return false;
    for (const QString &phrase : phrases)
        if (lowered.contains(phrase))
            return true;
    return false;
}

} // namespace

// ---- routing

const QStringList &CompanionManager::keyboardShortcutQuestionPhrases()
{
    static const QStringList phrases{
        "which keys", "what keys", "which key do", "what key do", "what shortcut", "which shortcut",
        "keyboard shortcut", "what buttons", "which buttons", "what do i press", "what do i hold",
        "how do i talk to you", "how do i activate you", "how do i dictate", "hot key", "hotkey"};
    return phrases;
}

const QStringList &CompanionManager::capabilitiesQuestionPhrases()
{
    static const QStringList phrases{
        "what can you do", "what can olto do", "what can you help", "what do you do", "what are you able to",
        "what are your capabilities", "what are you capable of", "what can i ask", "what can i say",
        "show me what you can do", "how can you help", "what can you help me with"};
    return phrases;
}

bool CompanionManager::isKeyboardShortcutQuestion(const QString &text)
{
    return isShortQuestionWithPhrase(text, maxKeyboardShortcutQuestionWords, keyboardShortcutQuestionPhrases());
}

bool CompanionManager::isCapabilitiesQuestion(const QString &text)
{
    return isShortQuestionWithPhrase(text, maxCapabilitiesQuestionWords, capabilitiesQuestionPhrases());
}

const QStringList &CompanionManager::dictationExcludedBundleIDs()
{
    static const QStringList ids{
        // file managers
        "org.gnome.nautilus", "nautilus", "dolphin", "org.kde.dolphin", "thunar", "nemo", "caja", "pcmanfm",
        // video and audio editors
        "resolve", "kdenlive", "org.kde.kdenlive", "shotcut", "ardour", "lmms",
        // image and design tools
        "gimp", "org.gimp.gimp", "krita", "org.kde.krita", "inkscape", "org.inkscape.inkscape", "blender"};
    return ids;
}

bool CompanionManager::isDictationExcludedApplication(const std::optional<FrontmostApplication> &application)
{
    if (!application)
        return false;
    const QStringList &excluded = dictationExcludedBundleIDs();
    const QStringList names = application->identityNames();
    return std::any_of(names.begin(), names.end(), [&excluded](const QString &name) {
        return excluded.contains(name, Qt::CaseInsensitive);
    });
}

void CompanionManager::handleUserRequest(const QString &transcript, const std::optional<QUuid> &agentTaskID,
                                         bool isForcedDictation)
{
    m_isVoiceStateHeldByRequest = true;
    OltoAgentManager *agent = oltoAgentManager();
    const bool isIntoPasswordField = m_focusedTextInputInfoAtPTTPress && m_focusedTextInputInfoAtPTTPress->isPasswordField;
    // Whatever the user said, and however it came in, answers the step the agent waits for.
    if (agent->userClickContinuation()) {
        debugLine(OltoDebugLog::Category::route,
                  QStringLiteral("walkthrough step resume: \"")
                      + (isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn() : TextGraphemes::prefix(transcript, 40))
                      + QLatin1Char('"'));
        resumeUserStepWithTranscript(transcript);
        return;
    }

    OltoDebugLog::shared().beginInteraction(isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn() : transcript);

    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    agent->reset();
    stopSpeechOutput();

    // Each snapshot serves exactly one request.
    CompanionRequest request;
    request.transcript = transcript;
    request.agentTaskID = agentTaskID;
    request.isForcedDictation = isForcedDictation;
    request.selectedText = std::exchange(m_selectedTextCapturedAtPTTPress, std::nullopt);
    request.frontmostApplication = std::exchange(m_frontmostAppBeforePTTPress, std::nullopt);
    const ClipboardTextReading clipboardBeforeCopy = std::exchange(m_clipboardContentBeforePTTCopy, {});
    const bool didSimulateCopy = std::exchange(m_didSimulateCopyAtPTTPress, false);
    request.isFollowUpImprovement = std::exchange(m_isFollowUpImprovementAtPTTPress, false);
    const std::optional<QString> improvedTextBehindCopy = std::exchange(m_improvedTextBehindCopyAtPTTPress, std::nullopt);
    request.focusedField = std::exchange(m_focusedTextInputInfoAtPTTPress, std::nullopt);
    request.focusedFieldIdentity = std::exchange(m_focusedFieldIdentityAtPTTPress, {});
    request.ownTextField = std::exchange(m_ownTextFieldAtPTTPress, std::nullopt);
    request.isOwnWindowHoldingKeyboard = std::exchange(m_isOwnWindowHoldingKeyboardAtPTTPress, false);

    const bool isFocusedTextInput = request.focusedField && request.focusedField->isTextInput;
    if (!isForcedDictation && !request.selectedText && !improvedTextBehindCopy && !agentTaskID && !isFocusedTextInput) {
        if (isKeyboardShortcutQuestion(transcript)) {
            startKeyboardShortcutTour();
            return;
        }
        if (isCapabilitiesQuestion(transcript)) {
            startCapabilitiesShowcase();
            return;
        }
    }

    request.regionImage = std::exchange(m_pendingFocusRegionImageData, std::nullopt);
    if (request.regionImage) {
        // The circled region is what the request is about.
        request.selectedText.reset();
    }
    // What the clipboard held before the copy must be known: judged against an unknown, whatever
    // it holds now (a password copied earlier, say) could pass for the selection.
    const bool isCopyToJudge =
        !request.regionImage && !request.selectedText && didSimulateCopy && clipboardBeforeCopy.isKnown;

    startVoiceStateWatchdog();
    QPointer<CompanionManager> self(this);
    m_currentResponseTask.start([self, request, isCopyToJudge, clipboardBeforeCopy,
                                 improvedTextBehindCopy](CancelToken token) mutable -> QCoro::Task<void> {
        if (self && isCopyToJudge) {
            // The copy at the press brought a selection when the clipboard holds new text now.
            QCoro::Task<ClipboardTextReading> reading = self->readClipboardText();
            const ClipboardTextReading after = co_await std::move(reading);
            const std::optional<QString> copied = after.text;
            if (!self || token.isCancelled())
                co_return;
            if (copied && copied != clipboardBeforeCopy.text && !copied->trimmed().isEmpty())
                request.selectedText = copied;
        }
        if (!request.selectedText && !request.regionImage && improvedTextBehindCopy) {
            // Nothing selected: the words refine the improvement that was on show.
            request.selectedText = improvedTextBehindCopy;
            request.isFollowUpImprovement = true;
        }
        if (self)
            co_await self->processUserRequest(request, token);
    });
}

void CompanionManager::resumeUserStepWithTranscript(const QString &transcript)
{
    OltoAgentManager *agent = oltoAgentManager();
    if (!agent->userClickContinuation())
        return;
    startVoiceStateWatchdog();
    setVoiceState(CompanionVoiceState::Processing);
    agent->resumeUserStep(transcript);
}

// ---- the pipeline

QCoro::Task<QList<CompanionScreenCapture>> CompanionManager::captureScreensForRequest()
{
    using Captures = QList<CompanionScreenCapture>;
    std::function<QCoro::Task<Captures>()> capture = m_captureAllScreens;
    if (!capture)
        capture = [] { return ScreenCapture::captureAllScreens(false, screenshotMaxDimension); };
    for (int attempt = 1; attempt <= maxScreenshotAttempts; ++attempt) {
        if (attempt > 1)
            co_await Scheduler::shared().sleep(screenshotRetryDelaySeconds);
        // The capture cannot be interrupted: the attempt lasts until it returns, and a result
        // after the time limit is dropped.
        OneShot<Captures> captured = launch<Captures>(CancelToken::none(), [capture](CancelToken) -> QCoro::Task<Captures> {
            try {
                co_return co_await capture();
            } catch (...) {
                co_return Captures();
            }
        });
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        std::function<QCoro::Task<Captures>(CancelToken)> awaitCapture =
            [captured](CancelToken) -> QCoro::Task<Captures> { co_return co_await captured.wait(); };
        std::function<QCoro::Task<Captures>(CancelToken)> timeLimit = [](CancelToken token) -> QCoro::Task<Captures> {
            try {
                co_await Scheduler::shared().sleep(screenshotTimeoutSeconds, token);
            } catch (...) {
            }
            co_return Captures();
        };
        const Captures result = co_await race<Captures>(CancelToken::none(), std::move(awaitCapture), std::move(timeLimit));
        // The attempt ends only once its capture has returned.
        if (!captured.isResumed())
            co_await captured.wait();
        if (!result.isEmpty())
            co_return result;
    }
    co_return Captures();
}

QCoro::Task<void> CompanionManager::processUserRequest(CompanionRequest request, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    setVoiceState(CompanionVoiceState::Processing);
    std::optional<QString> accessToken;
    if (m_authManager)
        accessToken = co_await m_authManager->currentAccessToken();
    if (!self)
        co_return;

    QList<CompanionScreenCapture> allCaptures;
    if (!request.regionImage) {
        allCaptures = co_await captureScreensForRequest();
        if (!self)
            co_return;
    }
    request.screens = CompanionPrompts::selectScreensForRequest(allCaptures, request.transcript);
    if (token.isCancelled())
        co_return;

    std::optional<CompanionScreenCapture> cursorCapture;
    for (const CompanionScreenCapture &capture : request.screens)
        if (capture.isCursorScreen) {
            cursorCapture = capture;
            break;
        }
    if (!cursorCapture && !request.screens.isEmpty())
        cursorCapture = request.screens.first();
    m_lastCursorScreenCapture = cursorCapture;

    const bool isFocusedTextInput = request.focusedField && request.focusedField->isTextInput;
    debugLine(OltoDebugLog::Category::input,
              QStringLiteral("selectedText=") + (request.selectedText ? QStringLiteral("yes") : QStringLiteral("none"))
                  + QStringLiteral(" focusedField=") + (isFocusedTextInput ? QStringLiteral("yes") : QStringLiteral("no"))
                  + QStringLiteral(" app=")
                  + (request.frontmostApplication ? request.frontmostApplication->localizedName : QStringLiteral("?")));
    if (cursorCapture) {
        const double scaleX = double(cursorCapture->displayWidthInPoints) / double(cursorCapture->screenshotWidthInPixels);
        const double scaleY = double(cursorCapture->displayHeightInPoints) / double(cursorCapture->screenshotHeightInPixels);
        debugLine(OltoDebugLog::Category::capture,
                  QString::number(request.screens.size()) + QStringLiteral(" screen(s) | cursor ")
                      + QString::number(cursorCapture->displayWidthInPoints) + QStringLiteral("×")
                      + QString::number(cursorCapture->displayHeightInPoints) + QStringLiteral(" pt → ")
                      + QString::number(cursorCapture->screenshotWidthInPixels) + QStringLiteral("×")
                      + QString::number(cursorCapture->screenshotHeightInPixels) + QStringLiteral(" px (scale ")
                      + QString::asprintf("%.3f", scaleX) + QLatin1Char(',') + QString::asprintf("%.3f", scaleY)
                      + QLatin1Char(')'));
        OltoAgentToolExecutor *executor = oltoAgentManager()->toolExecutor();
        executor->setCapturedDisplay(cursorCapture->displayFrame, scaleX, scaleY);
    } else {
        debugLine(OltoDebugLog::Category::capture,
                  QString::number(request.screens.size()) + QStringLiteral(" screen(s) | no cursor capture"));
    }

    QList<ClaudeImage> images;
    if (request.regionImage) {
        images.append({*request.regionImage, CompanionPrompts::regionImageCaption()});
    } else {
        for (const CompanionScreenCapture &capture : request.screens)
            images.append({capture.imageData, CompanionPrompts::imageCaption(capture)});
    }

    request.isDictationMode = request.isForcedDictation
                              || (isFocusedTextInput && !isDictationExcludedApplication(request.frontmostApplication)
                                  && !request.selectedText);
    consoleLine(QStringLiteral("⌨️ Dictation: isDictationMode=") + boolText(request.isDictationMode)
                + QStringLiteral(" forced=") + boolText(request.isForcedDictation)
                + QStringLiteral(" focusedIsTextInput=") + boolText(isFocusedTextInput)
                + QStringLiteral(" selectedTextToImprove=")
                + (!request.selectedText            ? QStringLiteral("nil")
                   : request.isIntoPasswordField() ? OltoDebugLog::passwordFieldStandIn()
                                                   : TextGraphemes::prefix(*request.selectedText, 20)));

    QString systemPrompt;
    QString model;
    if (request.isDictationMode) {
        debugLine(OltoDebugLog::Category::route, QStringLiteral("DICTATION (focused text field, no selection)"));
        systemPrompt = CompanionPrompts::buildDictationPrompt(
            request.focusedField ? request.focusedField->placeholderText : std::nullopt,
            request.focusedField ? request.focusedField->fieldLabel : std::nullopt);
        model = kDictationModel;
        request.useScreenCoords = false;
    } else if (request.selectedText
               && (request.isFollowUpImprovement || CompanionPrompts::isTextImprovementRequest(request.transcript))
               && !CompanionPrompts::isShowMeRequest(request.transcript)) {
        debugLine(OltoDebugLog::Category::route,
                  QStringLiteral("IMPROVE TEXT (followUp=") + boolText(request.isFollowUpImprovement) + QLatin1Char(')'));
        systemPrompt = CompanionPrompts::buildImproveTextPrompt(*request.selectedText, request.transcript,
                                                                request.isFollowUpImprovement);
        model = kDictationModel;
        request.useScreenCoords = false;
    } else {
        debugLine(OltoDebugLog::Category::route, QStringLiteral("NORMAL → agent-loop"));
        systemPrompt = CompanionPrompts::companionSystemPrompt();
        model = kAgentModel;
        request.useScreenCoords = true;
    }
    claudeAPI()->setModel(model);
    debugLine(OltoDebugLog::Category::route, QStringLiteral("model=") + model + QStringLiteral(" (screenCoords=")
                                                 + boolText(request.useScreenCoords) + QLatin1Char(')'));

    QList<ConversationTurn> history;
    if (!request.isDictationMode) {
        systemPrompt = CompanionPrompts::appendPromptContext(
            systemPrompt, request.frontmostBundleID(), CompanionPrompts::promptContextSources(m_memory, m_skillStore, m_sessionState));
        std::optional<SavedAgentTask> task;
        if (request.agentTaskID && m_agentTaskStore)
            task = m_agentTaskStore->task(*request.agentTaskID);
        history = task ? task->history : m_conversationHistory;
    }

    QString reply;
    std::exception_ptr failure;
    try {
        if (request.useScreenCoords) {
            m_didSpeakAgentPreambleThisTurn = false;
            m_parallelPreambleSpeechTask.release();
            m_agentPreambleSpokenText.clear();
            const OltoToolMode toolMode = CompanionPrompts::isWalkthroughRequest(request.transcript)
                                              ? OltoToolMode::guidedWalkthrough
                                              : OltoToolMode::agentTask;
            std::function<void(const QString &)> ignoreChunk = [](const QString &) {};
            std::function<void(const QString &)> speakInParallel = [self](const QString &text) {
                if (self)
                    self->speakAgentPreamble(text);
            };
            std::function<void()> onThinking = [self] {
                if (self)
                    self->handleAgentThinking();
            };
            oltoAgentManager()->setIsIntoPasswordField(request.isIntoPasswordField());
            const NormalInteractionResult result = co_await oltoAgentManager()->runNormalInteraction(
                images, systemPrompt, history, request.transcript, accessToken, std::move(ignoreChunk),
                std::move(speakInParallel), std::move(onThinking), toolMode, token);
            reply = result.text;
        } else {
            std::function<void(const QString &)> ignoreChunk = [](const QString &) {};
            const ImageStreamingResult result = co_await claudeAPI()->analyzeImageStreaming(
                images, systemPrompt, history, request.transcript, accessToken, std::move(ignoreChunk), token);
            reply = result.text;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        bool isCancellation = token.isCancelled();
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled &) {
            isCancellation = true;
        } catch (...) {
        }
        if (isCancellation && !token.isCancelled()) {
            // The request itself goes on, so the agent stopped alone: the user closed its task.
            endClosedRequest();
            co_return;
        }
        if (isCancellation) {
            // Ended by the user's next request: that request owns the voice, the agent and the watchdog.
            OltoDebugLog::shared().endInteraction(QStringLiteral("cancelled (user spoke again)"));
            co_return;
        }
        endRequestWithError(describeException(failure), request.useScreenCoords, token);
        co_return;
    }
    if (token.isCancelled())
        co_return;
    co_await handleModelReply(reply, request, token);
}

void CompanionManager::finishRequest(bool isNormalMode, const CancelToken &token)
{
    // A cancelled request's successor owns the voice state and its own watchdog.
    if (token.isCancelled())
        return;
    setVoiceState(CompanionVoiceState::Idle);
    if (isNormalMode)
        oltoAgentManager()->setMissionText(std::nullopt);
    scheduleTransientHideIfNeeded();
    OltoDebugLog::shared().endInteraction(QStringLiteral("done"));
    m_voiceStateWatchdogTask.cancel();
}

void CompanionManager::endClosedRequest()
{
    // Nothing of the closed task goes on: not its words, not a wait for it.
    m_parallelPreambleSpeechTask.cancel();
    stopSpeechOutput();
    setVoiceState(CompanionVoiceState::Idle);
    scheduleTransientHideIfNeeded();
    OltoDebugLog::shared().endInteraction(QStringLiteral("cancelled (task closed)"));
    m_voiceStateWatchdogTask.cancel();
}

void CompanionManager::endRequestWithError(const QString &description, bool isNormalMode, const CancelToken &token)
{
    debugLine(OltoDebugLog::Category::error, description);
    trackResponseError(description);
    consoleLine(QStringLiteral("⚠️ Companion response error: ") + description);
    speakWithAppleTTS(QStringLiteral("Sorry, something went wrong."));
    oltoAgentManager()->reset();
    if (!token.isCancelled()) {
        setVoiceState(CompanionVoiceState::Idle);
        oltoAgentManager()->setMissionText(std::nullopt);
        scheduleTransientHideIfNeeded();
        OltoDebugLog::shared().endInteraction(QStringLiteral("done"));
    }
    Q_UNUSED(isNormalMode);
    m_voiceStateWatchdogTask.cancel();
}

// ---- speech

void CompanionManager::speakWithAppleTTS(const QString &text)
{
    if (m_systemVoice) {
        m_systemVoice(text);
    } else {
        m_appleTTSSynthesizer->speak(text);
    }
    setVoiceState(CompanionVoiceState::Responding);
}

} // namespace olto
