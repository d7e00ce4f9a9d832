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

// The model words a label its own way each time: spacing and case do not make a new mission.
bool isSameMissionTitle(const QString &mission, const QString &title)
{
    return mission.simplified().compare(title.simplified(), Qt::CaseInsensitive) == 0;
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
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<DictationDelivery> delivering = deliverDictatedText(text, request);
    const DictationDelivery delivery = co_await std::move(delivering);
    if (!self)
        co_return;
    if (!delivery.isDelivered) {
        if (!delivery.notice.isEmpty())
            co_await speakDictationNotice(delivery.notice, token);
        if (self)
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
// the field of the window that held the keyboard, and only there. Delivered when it went in; otherwise
// the console says where the text is, nothing acknowledges it, and the user hears why when a
// field turned it down.
QCoro::Task<CompanionManager::DictationDelivery> CompanionManager::deliverDictatedText(QString text,
                                                                                      CompanionRequest request)
{
    QPointer<CompanionManager> self(this);
    const bool isSecret = request.isIntoPasswordField();
    auto notDelivered = [isSecret, &text](const QString &where, const QString &notice = QString()) {
        if (!isSecret)
            putOnClipboard(text);
        consoleLine(QStringLiteral("⚠️ Dictation: ") + where
                    + (isSecret ? QStringLiteral(" — nothing was typed") : QStringLiteral(" — the text is on the clipboard")));
        return DictationDelivery{false, notice};
    };
    if (request.ownTextField) {
        // Never into another window: the field was ours when the user spoke.
        switch (dictateIntoOwnTextField(request.ownTextField->item, text, isSecret)) {
        case OwnFieldDictation::inserted:
            co_return DictationDelivery{true, QString()};
        case OwnFieldDictation::notInserted:
            co_return notDelivered(QStringLiteral("the field did not take it"), dictationNotInsertedNotice());
        case OwnFieldDictation::gone:
            break;
        }
        co_return notDelivered(QStringLiteral("the field is gone"));
    }
    if (request.isOwnWindowHoldingKeyboard) {
        // Our panel had the keyboard, on no field of it: the window behind never had it.
        co_return notDelivered(QStringLiteral("no text field has the keyboard"));
    }
    activateFrontmostApplication(request.frontmostApplication);
    // The window takes the focus back before the field that has the keyboard is read, and that
    // must be the one the words were said for. The paste goes ahead even when a new press
    // cancels the request meanwhile: the text was asked for.
    PasteOptions options;
    options.isSecret = isSecret;
    options.focusSettleSeconds = dictationPasteDelaySeconds;
    options.target = PasteTarget{request.frontmostApplication ? request.frontmostApplication->windowId : 0,
                                 request.focusedFieldIdentity};
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<PasteResult> pasting = m_pasteText(text, options);
    const PasteOutcome outcome = (co_await std::move(pasting)).outcome;
    if (!self)
        co_return DictationDelivery{};
    switch (outcome) {
    case PasteOutcome::sent:
        co_return DictationDelivery{true, QString()};
    case PasteOutcome::noKeyboardOwner:
        // The keys would go nowhere; saying it is done would send the user looking for text that
        // never came.
        co_return notDelivered(QStringLiteral("no window has the keyboard"));
    case PasteOutcome::fieldChanged:
        co_return notDelivered(QStringLiteral("the field changed"), QStringLiteral("The field changed, so nothing was pasted."));
    case PasteOutcome::fieldUnconfirmed:
        co_return notDelivered(QStringLiteral("the field could not be checked"),
                               QStringLiteral("I couldn't check the field, so nothing was pasted."));
    case PasteOutcome::notInserted:
        co_return notDelivered(QStringLiteral("the field did not take it"), dictationNotInsertedNotice());
    case PasteOutcome::failed:
        break;
    }
    OltoDebugLog::shared().log(OltoDebugLog::Category::error, QStringLiteral("dictation paste failed"));
    co_return notDelivered(QStringLiteral("paste failed"));
}

// Said in place of an acknowledgement: the voice service's voice, or the system's when it fails,
// since the user would otherwise take the silence for a paste.
QCoro::Task<void> CompanionManager::speakDictationNotice(QString notice, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    bool didStart = false;
    try {
        co_await elevenLabsTTSClient()->speak(notice, token);
        didStart = true;
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    if (!didStart) {
        speakWithAppleTTS(notice);
        co_return;
    }
    setVoiceState(CompanionVoiceState::Responding);
    co_await waitForSpeechToFinish(token);
}

const QString &CompanionManager::dictationNotInsertedNotice()
{
    static const QString notice = QStringLiteral("That field didn't take the text, so nothing was inserted.");
    return notice;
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
    const std::optional<QString> mission = agent->missionText();
    const bool hasMission = mission && !mission->isEmpty();
    if (m_currentAgentTaskID) {
        if (const std::optional<SavedAgentTask> task = m_agentTaskStore->task(*m_currentAgentTaskID)) {
            // A mission of its own is a task of its own, however soon it follows; only the same
            // mission again, recently, or the agent's word that it goes on, adds to the last one.
            const bool isSameMission = hasMission && isSameMissionTitle(*mission, task->title);
            const bool isNewMission = hasMission && !isSameMission;
            const bool isRecent = StoreCoding::now() - task->updatedAt < agentTaskContinuationWindow;
            if (!isNewMission && (agent->taskContinuesPrevious() || (isSameMission && isRecent))) {
                m_currentAgentTaskID = task->id;
                m_agentTaskStore->appendTurn(task->id, turn, summary);
                if (m_agentCardControllers.contains(task->id))
                    showAgentResultCard(AgentTaskResult{QUuid::createUuid(), task->id, task->title, summary});
                return;
            }
        }
    }
    if (hasMission) {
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
