#pragma once

#include "agent/AgentCheckPool.h"
#include "agent/AgentMessages.h"
#include "agent/AgentStep.h"
#include "agent/AgentStepListModel.h"
#include "agent/OltoToolMode.h"
#include "agent/UserClickRequest.h"
#include "agent/UserStepResumeOutcome.h"
#include "app/AuthManager.h"
#include "clients/ClaudeAPI.h"
#include "clients/ConversationTurn.h"
#include "core/CancelToken.h"
#include "core/OneShot.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUuid>
#include <QVariant>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class CommandContainment;
class CommandWall;
class OltoAgentToolExecutor;
class OltoDebugLog;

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
    Q_PROPERTY(QAbstractItemModel *agentSteps READ agentStepsModel CONSTANT)
    Q_PROPERTY(bool taskContinuesPrevious READ taskContinuesPrevious NOTIFY taskContinuesPreviousChanged)
    // A map {"command", "riskReason"}, or null while no command waits.
    Q_PROPERTY(QVariant pendingConfirmationRequest READ pendingConfirmationRequestValue NOTIFY
                   pendingConfirmationRequestChanged)
    // A map {"x", "y", "label", "toX", "toY", "waitFor"} ("toX"/"toY" null for a plain click,
    // "waitFor" "click" or "userSaysContinue"), or null while no step waits.
    Q_PROPERTY(QVariant pendingUserClickRequest READ pendingUserClickRequestValue NOTIFY pendingUserClickRequestChanged)
    Q_PROPERTY(bool hasPendingUserClickRequest READ hasPendingUserClickRequest NOTIFY pendingUserClickRequestChanged)
    Q_PROPERTY(QString pendingUserClickLabel READ pendingUserClickLabel NOTIFY pendingUserClickRequestChanged)

public:
    // One model turn, as `ClaudeAPI::sendAgentTurn` sends it.
    using TurnClient = std::function<QCoro::Task<AgentTurnResult>(
        QString systemPrompt, QList<QJsonObject> messages, QList<QJsonObject> tools,
        std::optional<QString> authorizationToken, std::function<void(const QString &)> onTextChunk,
        CancelToken token)>;

    // `claudeAPI` sends every model turn; `authManager` is held for the manager's life (the loop
    // is handed its token instead). Neither is owned.
    OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent = nullptr);
    ~OltoAgentManager() override;

    ClaudeAPI *claudeAPI() const { return m_claudeAPI; }
    AuthManager *authManager() const { return m_authManager; }
    // Runs every tool call the loop does not answer itself. The companion sets its screenshot
    // scales from the request's capture before each interaction.
    OltoAgentToolExecutor *toolExecutor() const { return m_toolExecutor; }
    int maximumToolCallIterationsPerInteraction() const { return m_maximumToolCallIterationsPerInteraction; }

    // Sends the turns in place of `claudeAPI` (a scripted model); an empty client restores it.
    void setTurnClient(TurnClient client) { m_turnClient = std::move(client); }

    // What the user must allow before a call runs: a risky shell command, a write to a file that
    // runs later, grants access or lies outside the home folder, or a read of a store of
    // secrets. None: run without asking. Looks at the disk; safe on any thread.
    static std::optional<AgentConfirmationRequest> confirmationFor(const AgentParsedToolCall &call);
    using CallCheck = std::function<std::optional<AgentConfirmationRequest>(const AgentParsedToolCall &call)>;
    // Decides in place of `confirmationFor` (tests); an empty check restores it. Called off the GUI
    // thread.
    void setCallCheck(CallCheck check) { m_callCheck = std::move(check); }
    // How long the check of one call may take, in seconds; past it the call asks as one that
    // could not be checked. The GUI thread never waits for the check.
    static constexpr double callCheckTimeLimit = AgentCheckPool::timeLimit;
    // The wall around commands that run without an Allow (tests); null: the process's own. A bash
    // call the check lets run quietly runs contained, or asks when the wall cannot stand.
    void setCommandContainment(CommandContainment *containment);
    // Where the turn, tool and mission lines go; null: the shared log.
    void setDebugLog(OltoDebugLog *debugLog) { m_debugLog = debugLog; }
    // Set for an interaction whose press was in a password field: the turn, mission and tool
    // lines then carry the password-field stand-in in place of any text.
    void setIsIntoPasswordField(bool isIntoPasswordField) { m_isIntoPasswordField = isIntoPasswordField; }
    bool isIntoPasswordField() const { return m_isIntoPasswordField; }

    // One normal request: the images (each with its label), the history and the request text go
    // to the model with the system prompt, and the tools of `toolMode` run until the model is
    // done; the reply text comes back with the seconds it took. `speakInParallel` only starts
    // speech and `onThinking` runs before every model turn, both on the GUI thread. Throws what
    // the model client throws, unchanged and with nothing cleaned up (the caller resets), and
    // Cancelled when `token` is cancelled or `reset` tears the interaction down (a model turn
    // and a running command are stopped at once; a wait for the user ends when it is resumed).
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

    // The steps of the current or just-finished task.
    const QList<AgentStep> &agentSteps() const { return m_agentSteps->steps(); }
    AgentStepListModel *agentStepsModel() const { return m_agentSteps; }

    // The model marked this interaction as continuing an earlier task ("[MISSION-CONTINUE]").
    bool taskContinuesPrevious() const { return m_taskContinuesPrevious; }

    const std::optional<AgentConfirmationRequest> &pendingConfirmationRequest() const
    {
        return m_pendingConfirmationRequest;
    }
    QVariant pendingConfirmationRequestValue() const;

    const std::optional<UserClickRequest> &pendingUserClickRequest() const { return m_pendingUserClickRequest; }
    QVariant pendingUserClickRequestValue() const;
    bool hasPendingUserClickRequest() const { return m_pendingUserClickRequest.has_value(); }
    QString pendingUserClickLabel() const { return m_pendingUserClickRequest ? m_pendingUserClickRequest->label : QString(); }

    // Present exactly while the loop waits for an Allow or Deny.
    const std::optional<OneShot<bool>> &commandConfirmationContinuation() const
    {
        return m_commandConfirmationContinuation;
    }
    // Present exactly while the loop waits for a guided step.
    const std::optional<OneShot<>> &userClickContinuation() const { return m_userClickContinuation; }
    // How the last guided step was ended, for the loop to take when it wakes.
    const std::optional<UserStepResumeOutcome> &pendingStepResumeOutcome() const { return m_pendingStepResumeOutcome; }

    // How a guided step ends: a drag (both destination coordinates) or "continue" in any case
    // waits for the user's word; anything else waits for a click.
    static UserStepWaitMode userStepWaitMode(std::optional<double> toX, std::optional<double> toY,
                                             const QJsonObject &input);

    // The loop suspending for a guided step: stores `continuation`, then publishes `request`.
    void beginUserStepWait(OneShot<> continuation, UserClickRequest request);
    // The loop suspending for a risky command: stores `continuation`, then publishes the card.
    void beginCommandConfirmation(OneShot<bool> continuation, const QString &command, const QString &riskReason);
    // Ends a waiting guided step with the user's words; nothing when no step waits.
    Q_INVOKABLE void resumeUserStep(const QString &words);
    // Ends a waiting guided step with a click on its target (the outcome is recorded even when
    // nothing waits; the next step clears it before it waits).
    Q_INVOKABLE void resumeUserStepAfterClick();
    // Allow (true) or Deny (false) for the waiting command; nothing when none waits.
    Q_INVOKABLE void answerCommandConfirmation(bool allowed);

    // Abandons whatever the agent is doing: nothing running, no steps, no mission, nothing
    // pending, a waiting loop resumed (it then finds its step gone and ends as cancelled), and
    // the running interaction cancelled: a model turn under way or a command that runs is
    // stopped, and nothing after it runs or shows.
    Q_INVOKABLE void reset();

    // The mission tag reader the reply handling shares with the loop.
    static std::optional<QString> parseMissionTag(const QString &text) { return AgentMessages::parseMissionTag(text); }

    static QString noFinalTextFallback()
    {
        return QStringLiteral("sorry, I lost my train of thought there — could you say that again?");
    }
    static QString iterationCapFallback()
    {
        return QStringLiteral("that's as far as I can take this one in a single go — tell me where you want to pick "
                              "it up and we'll keep going.");
    }
    static QString tornDownStepLine() { return QStringLiteral("click resume aborted — task torn down while paused"); }
    // The seconds a finished task stays on show.
    static constexpr double finishedTaskCleanupDelay = 2.5;

signals:
    void missionTextChanged();
    void isRunningAgentTaskChanged();
    void taskContinuesPreviousChanged();
    void pendingConfirmationRequestChanged();
    void pendingUserClickRequestChanged();
    // Every assignment of the pending step, the same value again included (a step that ends
    // while none is shown still ends it for the companion); read the value in the slot.
    void pendingUserClickRequestPublished();

private:
    QCoro::Task<AgentTurnResult> sendTurn(QString systemPrompt, QList<QJsonObject> messages,
                                          QList<QJsonObject> tools, std::optional<QString> authorizationToken,
                                          std::function<void(const QString &)> onTextChunk, CancelToken token);
    QCoro::Task<QJsonObject> runGuidedStep(AgentParsedToolCall call, QUuid stepID, CancelToken token);
    // True for Allow; throws Cancelled when the wait was torn down.
    QCoro::Task<bool> confirmCommand(QString command, QString riskReason, QUuid stepID, CancelToken token);
    // `confirmationFor` (or the test's check) on a worker thread, raced against
    // `callCheckTimeLimit` on the scheduler's clock; throws Cancelled when `token` is cancelled
    // or the manager goes away first.
    QCoro::Task<std::optional<AgentConfirmationRequest>> checkCall(AgentParsedToolCall call, CancelToken token);
    // The reason the user allowed for this file call, if any; used up by the asking.
    std::optional<QString> takeAllowedRiskReason(const QString &toolUseID);
    // The step's current record; throws Cancelled when the list no longer holds it.
    AgentStep stepOrCancel(const QUuid &stepID, const CancelToken &token) const;
    void updateStep(const AgentStep &step) { m_agentSteps->update(step); }

    void scheduleFinishedTaskCleanup();
    void clearFinishedTask();
    void setTaskContinuesPrevious(bool continues);
    void setPendingConfirmationRequest(std::optional<AgentConfirmationRequest> request);
    void setPendingUserClickRequest(std::optional<UserClickRequest> request);
    OltoDebugLog &debugLog() const;

    QPointer<ClaudeAPI> m_claudeAPI;
    QPointer<AuthManager> m_authManager;
    OltoAgentToolExecutor *m_toolExecutor = nullptr;
    AgentStepListModel *m_agentSteps = nullptr;
    int m_maximumToolCallIterationsPerInteraction = 15;
    std::optional<QString> m_missionText;
    bool m_isRunningAgentTask = false;
    bool m_taskContinuesPrevious = false;
    std::optional<AgentConfirmationRequest> m_pendingConfirmationRequest;
    std::optional<UserClickRequest> m_pendingUserClickRequest;
    std::optional<OneShot<bool>> m_commandConfirmationContinuation;
    std::optional<OneShot<>> m_userClickContinuation;
    std::optional<UserStepResumeOutcome> m_pendingStepResumeOutcome;
    // The running (or last) interaction's token; `reset` cancels it.
    CancelToken m_interactionToken;
    // The file call the user just allowed: its call and the reason they saw. `write_file` and
    // `read_file` decide again on the file they reach and go ahead only for this reason.
    struct AllowedFileCall {
        QString toolUseID;
        QString riskReason;
    };
    std::optional<AllowedFileCall> m_allowedFileCall;
    // The bash call the user just allowed: it runs outside the contained shell.
    QString m_allowedShellCall;
    // What runs without an Allow runs contained; what met the wall is remembered per task.
    std::shared_ptr<CommandWall> m_commandWall;
    CallCheck m_callCheck;
    // Numbers the interactions, so a finished task's clean-up never touches a newer one.
    quint64 m_interactionNumber = 0;
    TurnClient m_turnClient;
    OltoDebugLog *m_debugLog = nullptr;
    bool m_isIntoPasswordField = false;
};

} // namespace olto
