#pragma once

#include "agent/AgentMessages.h"
#include "agent/OltoToolMode.h"
#include "agent/UserClickRequest.h"
#include "agent/UserStepResumeOutcome.h"
#include "app/AuthManager.h"
#include "clients/ClaudeAPI.h"
#include "clients/ConversationTurn.h"
#include "core/CancelToken.h"
#include "core/OneShot.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace olto {

class OltoAgentToolExecutor;

// What one normal interaction returned: the reply text and the seconds it took.
struct NormalInteractionResult {
    QString text;
    double elapsedSeconds = 0;
};

// Runs the agent for every normal request and publishes its progress: the mission, whether a
// task runs, and the guided step waiting for the user. Confined to the GUI thread; the companion
// makes one, lazily, and keeps it for the life of the process.
//
// Waiting for the user: the loop stores `userClickContinuation` first and publishes
// `pendingUserClickRequest` after, so whoever reacts to the request always finds something to
// resume. The continuation is resumed at most once, by `resumeUserStep`,
// `resumeUserStepAfterClick` or `reset`, and cleared by whoever resumes it.
class OltoAgentManager : public QObject {
    Q_OBJECT
    // QML sees the mission as a text plus a presence flag (an empty mission is still a mission).
    Q_PROPERTY(QString missionText READ missionTextOrEmpty NOTIFY missionTextChanged)
    Q_PROPERTY(bool hasMissionText READ hasMissionText NOTIFY missionTextChanged)
    Q_PROPERTY(bool isRunningAgentTask READ isRunningAgentTask NOTIFY isRunningAgentTaskChanged)
    Q_PROPERTY(bool taskContinuesPrevious READ taskContinuesPrevious NOTIFY taskContinuesPreviousChanged)
    Q_PROPERTY(bool hasPendingUserClickRequest READ hasPendingUserClickRequest NOTIFY pendingUserClickRequestChanged)
    Q_PROPERTY(QString pendingUserClickLabel READ pendingUserClickLabel NOTIFY pendingUserClickRequestChanged)

public:
    // `claudeAPI` sends every model turn; `authManager` is held for the manager's life (the loop
    // is handed its token instead). Neither is owned.
    OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent = nullptr);

    ClaudeAPI *claudeAPI() const { return m_claudeAPI; }
    AuthManager *authManager() const { return m_authManager; }
    // Runs every tool call the loop does not answer itself. The companion sets its screenshot
    // scales from the request's capture before each interaction.
    OltoAgentToolExecutor *toolExecutor() const { return m_toolExecutor; }

    // One normal request: the images (each with its label), the history and the request text go
    // to the model with the system prompt; the reply text comes back with the seconds it took.
    // Throws what the model client throws, and Cancelled when `token` is cancelled.
    QCoro::Task<NormalInteractionResult> runNormalInteraction(
        QList<ClaudeImage> images, QString systemPrompt, QList<ConversationTurn> conversationHistory,
        QString userTranscript, std::optional<QString> authorizationToken,
        std::function<void(const QString &)> onTextChunk, std::function<void(const QString &)> speakInParallel,
        std::function<void()> onThinking, OltoToolMode toolMode, CancelToken token = CancelToken::none());

    // The mission named by the latest mission tag of the model's text; none without one.
    std::optional<QString> missionText() const { return m_missionText; }
    QString missionTextOrEmpty() const { return m_missionText.value_or(QString()); }
    bool hasMissionText() const { return m_missionText.has_value(); }
    void setMissionText(std::optional<QString> text);

    bool isRunningAgentTask() const { return m_isRunningAgentTask; }
    void setIsRunningAgentTask(bool running);

    // The model marked this interaction as continuing an earlier task ("[MISSION-CONTINUE]").
    bool taskContinuesPrevious() const { return m_taskContinuesPrevious; }

    const std::optional<UserClickRequest> &pendingUserClickRequest() const { return m_pendingUserClickRequest; }
    bool hasPendingUserClickRequest() const { return m_pendingUserClickRequest.has_value(); }
    QString pendingUserClickLabel() const { return m_pendingUserClickRequest ? m_pendingUserClickRequest->label : QString(); }

    // Present exactly while the loop waits for a guided step.
    const std::optional<OneShot<>> &userClickContinuation() const { return m_userClickContinuation; }
    // How the last guided step was ended, for the loop to take when it wakes.
    const std::optional<UserStepResumeOutcome> &pendingStepResumeOutcome() const { return m_pendingStepResumeOutcome; }

    // The loop suspending for a guided step: stores `continuation`, then publishes `request`.
    void beginUserStepWait(OneShot<> continuation, UserClickRequest request);
    // Ends a waiting guided step with the user's words; nothing when no step waits.
    void resumeUserStep(const QString &words);
    // Ends a waiting guided step with a click on its target (the outcome is recorded even when
    // nothing waits; the next step clears it before it waits).
    void resumeUserStepAfterClick();

    // Abandons whatever the agent is doing: nothing running, no mission, no pending step, and a
    // waiting step resumed (its loop then finds the interaction torn down).
    void reset();

    // The mission tag reader the reply handling shares with the loop.
    static std::optional<QString> parseMissionTag(const QString &text) { return AgentMessages::parseMissionTag(text); }

    static QString noFinalTextFallback()
    {
        return QStringLiteral("sorry, I lost my train of thought there — could you say that again?");
    }

signals:
    void missionTextChanged();
    void isRunningAgentTaskChanged();
    void taskContinuesPreviousChanged();
    void pendingUserClickRequestChanged();

private:
    void setTaskContinuesPrevious(bool continues);
    void setPendingUserClickRequest(std::optional<UserClickRequest> request);

    QPointer<ClaudeAPI> m_claudeAPI;
    QPointer<AuthManager> m_authManager;
    OltoAgentToolExecutor *m_toolExecutor = nullptr;
    std::optional<QString> m_missionText;
    bool m_isRunningAgentTask = false;
    bool m_taskContinuesPrevious = false;
    std::optional<UserClickRequest> m_pendingUserClickRequest;
    std::optional<OneShot<>> m_userClickContinuation;
    std::optional<UserStepResumeOutcome> m_pendingStepResumeOutcome;
};

} // namespace olto
