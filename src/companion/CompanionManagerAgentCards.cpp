#include "companion/CompanionManager.h"

#include "agent/AgentAccentColor.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "app/OltoSoundPlayer.h"
#include "core/AppBus.h"
#include "core/CancellableTask.h"

namespace olto {

void CompanionManager::setAgentResultPanelControllerFactory(AgentResultPanelControllerFactory factory)
{
    m_agentResultPanelControllerFactory = std::move(factory);
}

void CompanionManager::showAgentResultCard(const AgentTaskResult &result)
{
    const QColor accent = agentAccentColor(result.taskID);
    if (AgentResultPanelController *open = m_agentCardControllers.value(result.taskID)) {
        // Refreshed where it is: the stack keeps its order and places.
        open->show(result, accent);
        return;
    }

    QPointer<CompanionManager> self(this);
    auto onFollowUp = [self](QUuid taskID) {
        if (self)
            self->startAgentCardFollowUp(taskID);
    };
    AgentResultPanelController *controller = m_agentResultPanelControllerFactory
        ? m_agentResultPanelControllerFactory(onFollowUp)
        : new AgentResultPanelController(onFollowUp);
    // Owned through the map: deleted on dismissal, and by the companion's destructor while it is
    // still whole (the cards' callbacks hold it weakly).
    controller->setParent(nullptr);
    const QUuid taskID = result.taskID;
    controller->setOnDismiss([self, taskID] {
        if (self)
            self->handleAgentCardDismissed(taskID);
    });
    m_agentCardControllers.insert(taskID, controller);
    m_agentCardOrder.prepend(taskID);

    while (m_agentCardOrder.size() > maxOpenAgentCards) {
        const QUuid oldest = m_agentCardOrder.last();
        if (oldest == taskID)
            break;
        // Closed as its close button would: its removal runs from its own dismissal.
        if (AgentResultPanelController *evicted = m_agentCardControllers.value(oldest))
            evicted->dismiss();
        if (m_agentCardOrder.contains(oldest))
            handleAgentCardDismissed(oldest);
    }
    layoutAgentCards();
    controller->show(result, accent);
}

void CompanionManager::reopenSavedAgentTask(const SavedAgentTask &task)
{
    showAgentResultCard(AgentTaskResult{QUuid::createUuid(), task.id, task.title, task.summary});
    // Opened by the user: the card, not the panel that is going away, has the keyboard.
    if (AgentResultPanelController *controller = m_agentCardControllers.value(task.id))
        controller->takeKeyboard();
    AppBus::shared().postDismissPanel();
}

void CompanionManager::layoutAgentCards()
{
    for (int i = 0; i < m_agentCardOrder.size(); ++i) {
        AgentResultPanelController *controller = m_agentCardControllers.value(m_agentCardOrder.at(i));
        if (!controller)
            continue;
        controller->setStackIndex(i);
        if (controller->isPanelVisible())
            controller->positionPanel(controller->model()->isExpanded(), true);
    }
}

void CompanionManager::handleAgentCardDismissed(const QUuid &taskID)
{
    AgentResultPanelController *controller = m_agentCardControllers.take(taskID);
    m_agentCardOrder.removeAll(taskID);
    layoutAgentCards();
    // Possibly still inside its own dismissal (its close button): released once that is done.
    if (controller)
        controller->deleteLater();
}

void CompanionManager::startAgentCardFollowUp(const QUuid &taskID)
{
    if (m_wispDictationManager->isRecordingFromMicrophoneButton()) {
        // A second press: the recording ends and its transcript arrives as below.
        OltoSoundPlayer::shared().playPushToTalkRelease();
        m_wispDictationManager->stopDictation(false);
        return;
    }
    if (m_voiceState == CompanionVoiceState::Processing || m_voiceState == CompanionVoiceState::Responding)
        return;
    OltoSoundPlayer::shared().playPushToTalkActivate();
    if (AgentResultPanelController *controller = m_agentCardControllers.value(taskID))
        controller->model()->setIsFollowUpListening(true);
    QPointer<CompanionManager> self(this);
    launch<void>(CancelToken::none(), [self, taskID](CancelToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Named first: this compiler destroys temporaries inside a co_await expression twice, and
        // a second release of the captured weak pointer frees the companion's guard while it lives.
        std::function<void(const QString &)> ignoreDraft = [](const QString &) {};
        std::function<void(const QString &)> submit = [self, taskID](const QString &text) {
            if (self)
                self->handleAgentCardFollowUpTranscript(text, taskID);
        };
        co_await self->m_wispDictationManager->startDictation(WispDictationStartSource::microphoneButton, QString(),
                                                              std::move(ignoreDraft), std::move(submit), true);
    });
}

void CompanionManager::handleAgentCardFollowUpTranscript(const QString &text, const QUuid &taskID)
{
    if (AgentResultPanelController *controller = m_agentCardControllers.value(taskID))
        controller->model()->setIsFollowUpListening(false);
    handleUserRequest(text, taskID, false);
}

} // namespace olto
