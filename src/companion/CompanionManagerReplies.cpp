#include "companion/CompanionManager.h"

#include "agent/AgentTaskResult.h"
#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "app/AnalyticsEvents.h"
#include "app/OltoDebugLog.h"
#include "app/TextGraphemes.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionReplyTags.h"
#include "core/AppBus.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/StoreCoding.h"
#include "overlay/OltoActionToastPresenter.h"
#include "platform/WindowActivation.h"
#include "voice/FocusedTextField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>

namespace olto {

namespace {

void logSpeech(const QString &raw, const QString &spoken, bool isIntoPasswordField)
{
    const QString &standIn = OltoDebugLog::passwordFieldStandIn();
    OltoDebugLog::shared().logSpeech(isIntoPasswordField ? standIn : raw, isIntoPasswordField ? standIn : spoken);
}

bool isCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The whole text replaces the clipboard's, as plain text only. The app owns the selection from
// now on, so the paste that follows reads it from us.
void putOnClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

const QStringList &CompanionManager::dictationAcknowledgements()
{
    static const QStringList lines = {
        QStringLiteral("There you go!"),         QStringLiteral("All set for you."),
        QStringLiteral("Got it in there."),      QStringLiteral("Done — that's in for you."),
        QStringLiteral("There you go, all yours."), QStringLiteral("Popped that in for you."),
    };
    return lines;
}

void CompanionManager::setUpReplyEnvironment(CompanionEnvironment &environment)
{
    m_activateApplication = environment.activateApplication
                                ? std::move(environment.activateApplication)
                                : [](const FrontmostApplication &application) { activateWindow(application.windowId); };
    m_pasteText = environment.pasteText ? std::move(environment.pasteText)
                                        : [](QString text, PasteOptions options) {
                                              return olto::pasteText(std::move(text), options);
                                          };
    m_randomIndex = environment.randomIndex ? std::move(environment.randomIndex)
                                            : [](int count) { return int(QRandomGenerator::global()->bounded(count)); };
}

void CompanionManager::activateFrontmostApplication(const std::optional<FrontmostApplication> &application)
{
    if (application)
        m_activateApplication(*application);
}

void CompanionManager::appendToConversationHistory(const ConversationTurn &turn)
{
    m_conversationHistory.append(turn);
    while (m_conversationHistory.size() > maxConversationTurns)
        m_conversationHistory.removeFirst();
}

// ---- the reply

QCoro::Task<void> CompanionManager::handleModelReply(QString reply, CompanionRequest request, CancelToken token)
{
    OltoDebugLog::shared().log(OltoDebugLog::Category::info,
                               QStringLiteral("reply: ")
                                   + (request.isIntoPasswordField()
                                          ? OltoDebugLog::passwordFieldStandIn()
                                          : OltoDebugLog::cleanedAndCut(reply, OltoDebugLog::maxTranscriptLength)));
    if (!request.isDictationMode && m_memory && m_sessionState)
        CompanionReplyTags::applyMemoryTags(reply, request.frontmostBundleID(), *m_memory, *m_sessionState,
                                            OltoActionToastPresenter::shared());
    // Each reader takes the previous one's text over, so a long reply is copied once, not per reader.
    CompanionReplyTags::PointingParse pointing = CompanionReplyTags::parsePointingTags(reply);
    CompanionReplyTags::AnnotationParse annotations =
        CompanionReplyTags::parseAnnotationTags(std::move(pointing.spokenText));
    const QString cleanText = CompanionReplyTags::stripControlTags(std::move(annotations.remainingText));

    if (request.isDictationMode)
        co_await handleDictationReply(reply, cleanText, request, token);
    else if (!request.useScreenCoords)
        co_await handleImprovedTextReply(reply, request, token);
    else
        co_await handleNormalReply(reply, cleanText, pointing.tags, annotations.tags, request, token);
}

QCoro::Task<void> CompanionManager::handleDictationReply(QString reply, QString cleanText, CompanionRequest request,
                                                        CancelToken token)
{
    QPointer<CompanionManager> self(this);
    const bool isSecret = request.isIntoPasswordField();
    consoleLine(QStringLiteral("⌨️ Dictation: Claude response = \"")
                + (isSecret ? OltoDebugLog::passwordFieldStandIn() : TextGraphemes::prefix(reply, 80)) + QLatin1Char('"'));
    const QString text = cleanText.trimmed();
    consoleLine(QStringLiteral("⌨️ Dictation: pasting to app=")
                + (request.frontmostApplication ? request.frontmostApplication->localizedName : QStringLiteral("nil")));
    if (text.isEmpty()) {
        finishRequest(false, token);
        co_return;
    }
    const bool isDelivered = co_await deliverDictatedText(text, request);
    if (!self)
        co_return;
    if (!isDelivered) {
        finishRequest(false, token);
        co_return;
    }

    const QStringList &lines = dictationAcknowledgements();
    const QString acknowledgement = lines.at(std::clamp(m_randomIndex(int(lines.size())), 0, int(lines.size()) - 1));
    bool didStart = false;
    try {
        co_await elevenLabsTTSClient()->speak(acknowledgement, token);
        didStart = true;
    } catch (...) {
        // Only the voice service acknowledges a dictation; without it the paste speaks for itself.
    }
    if (!self)
        co_return;
    if (didStart) {
        setVoiceState(CompanionVoiceState::Responding);
        co_await waitForSpeechToFinish(token);
        if (!self)
            co_return;
    }
    finishRequest(false, token);
}

// Puts the dictated text where the user dictated it: into our own field straight, or pasted into
// the window that holds the keyboard. True when it went there; otherwise the console says where
// the text is, and nothing acknowledges it.
QCoro::Task<bool> CompanionManager::deliverDictatedText(QString text, CompanionRequest request)
{
    QPointer<CompanionManager> self(this);
    const bool isSecret = request.isIntoPasswordField();
    if (request.ownTextField) {
        // Never into another window: the field was ours when the user spoke.
        if (insertIntoOwnTextField(request.ownTextField->item, text))
            co_return true;
        if (!isSecret)
            putOnClipboard(text);
        consoleLine(isSecret ? QStringLiteral("⚠️ Dictation: the field is gone — nothing was typed")
                             : QStringLiteral("⚠️ Dictation: the field is gone — the text is on the clipboard"));
        co_return false;
    }
    if (request.isOwnWindowHoldingKeyboard) {
        // Our panel had the keyboard, on no field of it: the window behind never had it.
        if (!isSecret)
            putOnClipboard(text);
        consoleLine(isSecret ? QStringLiteral("⚠️ Dictation: no text field has the keyboard — nothing was typed")
                             : QStringLiteral("⚠️ Dictation: no text field has the keyboard — the text is on the clipboard"));
        co_return false;
    }
    activateFrontmostApplication(request.frontmostApplication);
    // The window takes the focus while the clipboard settles, before the keys reach it. The paste
    // goes ahead even when a new press cancels the request meanwhile: the text was asked for.
    PasteOptions options;
    options.isSecret = isSecret;
    options.clipboardSettleSeconds = dictationPasteDelaySeconds;
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<PasteResult> pasting = m_pasteText(text, options);
    const PasteOutcome outcome = (co_await std::move(pasting)).outcome;
    if (!self)
        co_return false;
    switch (outcome) {
    case PasteOutcome::sent:
        co_return true;
    case PasteOutcome::noKeyboardOwner:
        // The keys would go nowhere; saying it is done would send the user looking for text that
        // never came.
        consoleLine(isSecret ? QStringLiteral("⚠️ Dictation: no window has the keyboard — nothing was typed")
                             : QStringLiteral("⚠️ Dictation: no window has the keyboard — the text is on the clipboard"));
        co_return false;
    case PasteOutcome::failed:
        break;
    }
    consoleLine(isSecret ? QStringLiteral("⚠️ Dictation: paste failed — nothing was typed")
                         : QStringLiteral("⚠️ Dictation: paste failed — the text is on the clipboard"));
    OltoDebugLog::shared().log(OltoDebugLog::Category::error, QStringLiteral("dictation paste failed"));
    co_return false;
}

QCoro::Task<void> CompanionManager::handleImprovedTextReply(QString reply, CompanionRequest request, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    const CompanionReplyTags::ImprovedTextReply parsed = CompanionReplyTags::parseImprovedTextReply(reply);
    if (!parsed.improvedText.isEmpty()) {
        putOnClipboard(parsed.improvedText);
        setImprovedText(parsed.improvedText);
        AppBus::shared().postShowPanel();
        activateFrontmostApplication(request.frontmostApplication);
    } else {
        setImprovedText(std::nullopt);
    }
    appendToConversationHistory(ConversationTurn{request.transcript, parsed.spokenText, std::nullopt});

    if (parsed.spokenText.trimmed().isEmpty()) {
        finishRequest(false, token);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await elevenLabsTTSClient()->speak(parsed.spokenText, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        setVoiceState(CompanionVoiceState::Responding);
        co_await waitForSpeechToFinish(token);
        if (!self)
            co_return;
    } else if (!isCancellation(failure) && !token.isCancelled()) {
        speakWithAppleTTS(parsed.spokenText);
    }
    finishRequest(false, token);
}

QCoro::Task<void> CompanionManager::handleNormalReply(QString reply, QString cleanText, QList<RawPointingTag> pointingTags,
                                                      QList<RawAnnotationTag> annotationTags, CompanionRequest request,
                                                      CancelToken token)
{
    QPointer<CompanionManager> self(this);
    const QList<PointingStep> steps = buildPointingSteps(pointingTags, request.screens);
    if (!steps.isEmpty()) {
        if (!m_isOverlayVisible)
            showOverlaysOnAllScreens();
        // The state stays processing: responding follows once the words start, or idle when the
        // reply has none. Idle here would show the notch at rest between the pointing and its words.
        trackElementPointed(pointingTags.first().elementLabel);
        QStringList labels;
        for (const RawPointingTag &tag : pointingTags)
            labels.append(tag.elementLabel.value_or(QStringLiteral("?")));
        consoleLine(QStringLiteral("🎯 Element pointing: ") + QString::number(steps.size()) + QStringLiteral(" step(s) — ")
                    + labels.join(QStringLiteral(" → ")));
        startPointingSteps(steps);
    } else {
        consoleLine(QStringLiteral("🎯 Element pointing: no target"));
    }

    const QList<ScreenAnnotation> annotations = mapAnnotationTagsToScreens(annotationTags, request.screens);
    if (!annotations.isEmpty()) {
        if (!m_isOverlayVisible)
            showOverlaysOnAllScreens();
        consoleLine(QStringLiteral("🟦 Screen annotations: ") + QString::number(annotations.size()));
    }

    const ConversationTurn turn{request.transcript, cleanText, std::nullopt};
    if (request.agentTaskID) {
        if (m_agentTaskStore)
            m_agentTaskStore->appendTurn(*request.agentTaskID, turn, cleanText);
    } else {
        appendToConversationHistory(turn);
        consoleLine(QStringLiteral("🧠 Conversation history: ") + QString::number(m_conversationHistory.size())
                    + QStringLiteral(" exchanges"));
    }
    trackAIResponseReceived(cleanText);

    co_await speakNormalReply(reply, cleanText, annotations, token);
    if (!self)
        co_return;
    recordAgentTaskOutcome(cleanText, request);
    finishRequest(true, token);
}

QCoro::Task<void> CompanionManager::speakNormalReply(QString reply, QString cleanText,
                                                     QList<ScreenAnnotation> annotations, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    auto showAnnotations = [this, &annotations] {
        if (!annotations.isEmpty())
            showScreenAnnotations(annotations);
    };
    const bool hasWords = !cleanText.trimmed().isEmpty();
    if (m_didSpeakAgentPreambleThisTurn) {
        // The final reply follows the agent's first words: their task (a cancelled one counts as
        // ended) and then their audio.
        if (m_parallelPreambleSpeechTask.hasTask()) {
            try {
                co_await m_parallelPreambleSpeechTask.join();
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        co_await waitForSpeechToFinish(token);
        if (!self)
            co_return;
        if (!hasWords || cleanText == m_agentPreambleSpokenText) {
            showAnnotations();
            co_return;
        }
    } else {
        if (!hasWords) {
            showAnnotations();
            co_return;
        }
        // The agent knows whether the interaction it ran began in a password field.
        logSpeech(reply, cleanText, oltoAgentManager()->isIntoPasswordField());
    }

    const bool wasPreambleSpoken = m_didSpeakAgentPreambleThisTurn;
    std::exception_ptr failure;
    try {
        co_await elevenLabsTTSClient()->speak(cleanText, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        setVoiceState(CompanionVoiceState::Responding);
        showAnnotations();
        co_await waitForSpeechToFinish(token);
        co_return;
    }
    // A request cancelled while its audio was fetched says nothing more.
    if (isCancellation(failure) || token.isCancelled())
        co_return;
    if (!wasPreambleSpoken) {
        const QString description = describeException(failure);
        trackTTSError(description);
        consoleLine(QStringLiteral("⚠️ ElevenLabs TTS error — falling back to Apple TTS: ") + description);
    }
    speakWithAppleTTS(cleanText);
    showAnnotations();
}

void CompanionManager::recordAgentTaskOutcome(const QString &cleanText, const CompanionRequest &request)
{
    if (!m_agentTaskStore)
        return;
    const QString trimmed = cleanText.trimmed();
    const QString summary = trimmed.isEmpty() ? QStringLiteral("Task completed.") : trimmed;
    const ConversationTurn turn{request.transcript, cleanText, std::nullopt};
    OltoAgentManager *agent = oltoAgentManager();

    if (request.agentTaskID) {
        if (const std::optional<SavedAgentTask> task = m_agentTaskStore->task(*request.agentTaskID)) {
            m_currentAgentTaskID = task->id;
            if (m_agentCardControllers.contains(task->id))
                showAgentResultCard(AgentTaskResult{QUuid::createUuid(), task->id, task->title, task->summary});
            return;
        }
    }
    if (m_currentAgentTaskID) {
        if (const std::optional<SavedAgentTask> task = m_agentTaskStore->task(*m_currentAgentTaskID)) {
            const bool isWithinWindow = agent->missionText()
                                        && StoreCoding::now() - task->updatedAt < agentTaskContinuationWindow;
            if (agent->taskContinuesPrevious() || isWithinWindow) {
                m_currentAgentTaskID = task->id;
                m_agentTaskStore->appendTurn(task->id, turn, summary);
                if (m_agentCardControllers.contains(task->id))
                    showAgentResultCard(AgentTaskResult{QUuid::createUuid(), task->id, task->title, summary});
                return;
            }
        }
    }
    if (const std::optional<QString> mission = agent->missionText(); mission && !mission->isEmpty()) {
        const SavedAgentTask task = m_agentTaskStore->save(*mission, summary, m_conversationHistory);
        m_currentAgentTaskID = task.id;
    }
}

// ---- the agent's callbacks

void CompanionManager::speakAgentPreamble(const QString &text)
{
    const QString cleaned = CompanionReplyTags::stripControlTags(text);
    if (cleaned.isEmpty())
        return;
    logSpeech(text, cleaned, oltoAgentManager()->isIntoPasswordField());
    m_didSpeakAgentPreambleThisTurn = true;
    m_agentPreambleSpokenText = cleaned;
    setVoiceState(CompanionVoiceState::Responding);

    // Words of an earlier turn still waiting or being fetched go first: the new task waits for
    // their task to end, so two never start together over the same audio, and cancelling the new
    // one (the request ended) silences the earlier ones too. The earlier task is released, not
    // cancelled.
    const CancelToken earlierToken = m_parallelPreambleSpeechTask.token();
    const std::optional<OneShot<void>> earlierFinished = m_preambleSpeechFinished;
    const OneShot<void> finished;
    m_preambleSpeechFinished = finished;
    m_parallelPreambleSpeechTask.release();
    QPointer<CompanionManager> self(this);
    m_parallelPreambleSpeechTask.start([self, cleaned, earlierToken, earlierFinished, finished](CancelToken token)
                                           -> QCoro::Task<void> {
        struct SignalEnd {
            OneShot<void> finished;
            ~SignalEnd() { finished.resume(); }
        } signalEnd{finished};
        if (earlierFinished && !earlierFinished->isResumed()) {
            QObject guard;
            token.onCancel(&guard, [earlierToken] { earlierToken.cancel(); });
            co_await earlierFinished->wait();
        }
        if (self && !token.isCancelled())
            co_await self->speakAfterCurrentSpeech(cleaned, token);
    });
}

void CompanionManager::handleAgentThinking()
{
    startVoiceStateWatchdog();
    if (isVoiceClientPlaying())
        return;
    if (m_voiceState == CompanionVoiceState::Responding || m_voiceState == CompanionVoiceState::Idle)
        setVoiceState(CompanionVoiceState::Processing);
}

} // namespace olto
