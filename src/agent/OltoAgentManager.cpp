#include "agent/OltoAgentManager.h"

#include "agent/AgentAccessibilityTools.h"
#include "agent/AgentComputerTools.h"
#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/OltoAgentToolDefinitions.h"
#include "agent/OltoAgentToolExecutor.h"
#include "agent/OltoFileTools.h"
#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "agent/OutputSecrets.h"
#include "agent/riskcheck/SecretStores.h"
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/TextGraphemes.h"
#include "core/AppBus.h"
#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrentRun>
#include <algorithm>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace olto {

namespace {

constexpr int maxTurnLogTextLength = 120;
constexpr int maxToolLogTextLength = 100;
constexpr int maxResultSummaryLength = 120;
constexpr int maxSpokenSummaryLength = 40;

QString turnLine(int turnNumber, const AgentTurnResult &turn, bool isIntoPasswordField)
{
    QStringList names;
    for (const AgentParsedToolCall &call : turn.toolCalls)
        names.append(call.toolName);
    return QStringLiteral("#") + QString::number(turnNumber) + QStringLiteral(" text=\"")
        + (isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn() : TextGraphemes::prefix(turn.text, maxTurnLogTextLength))
        + QStringLiteral("\" tools=[")
        + names.join(QLatin1Char(',')) + QStringLiteral("] stop=") + turn.stopReason;
}

QString clickResultText()
{
    return QStringLiteral("The user clicked the requested location. The screen state may have changed — take a "
                          "screenshot to see the result, then give the next step.");
}

QString wordsResultText(const QString &words)
{
    return QStringLiteral("The user said: \"") + words + QStringLiteral("\". ")
        + QStringLiteral("If they indicate they are done, take a fresh screenshot and give the next step. ")
        + QStringLiteral("If they are confused, stuck, or asking a question, answer it and re-explain ")
        + QStringLiteral("THIS step differently — do not advance.");
}

std::optional<double> numberInput(const QJsonObject &input, const char *key)
{
    const QJsonValue value = input.value(QLatin1String(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

QVariant optionalNumber(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

bool isFileTool(const QString &toolName)
{
    return toolName == QLatin1String("read_file") || toolName == QLatin1String("write_file");
}

// The tools whose result carries text from the disk or a command: what it holds may be a secret.
bool holdsOutput(const QString &toolName)
{
    return toolName == QLatin1String("bash") || toolName == QLatin1String("read_file");
}

// What a confirmation card shows for a call that is checked: the command as sent, or the file
// tool's name and the path as the model sent it. None for a call that is never checked, or one
// too malformed to run.
std::optional<QString> checkedCallText(const AgentParsedToolCall &call)
{
    if (call.toolName == QLatin1String("bash")) {
        const QJsonValue command = call.inputJSON.value(QLatin1String("command"));
        return command.isString() ? std::optional<QString>(command.toString()) : std::nullopt;
    }
    if (isFileTool(call.toolName)) {
        const QJsonValue path = call.inputJSON.value(QLatin1String("path"));
        if (path.isString() && !path.toString().isEmpty())
            return call.toolName + QLatin1Char(' ') + path.toString();
    }
    return std::nullopt;
}

using CallCheckAnswer = std::optional<AgentConfirmationRequest>;

// One call's check in flight. It lives with the manager: destroying it (with the manager) ends
// the wait as a cancellation, and it takes the watcher and the time bound with it, so a check
// that finishes after its answer was given changes nothing.
class CallCheckWait : public QObject {
public:
    using QObject::QObject;
    ~CallCheckWait() override { answer.fail(std::make_exception_ptr(Cancelled())); }
    OneShot<CallCheckAnswer> answer;
};

} // namespace

OltoAgentManager::OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent)
    : QObject(parent), m_claudeAPI(claudeAPI), m_authManager(authManager),
      m_toolExecutor(new OltoAgentToolExecutor(nullptr, this)), m_agentSteps(new AgentStepListModel(this))
{
    auto *shellTool = new OltoShellTool(this);
    // The wall's own look starts now, off the GUI thread, so its answer is there by the first
    // command.
    CommandContainment::shared();
    m_commandWall = std::make_shared<CommandWall>();
    m_toolExecutor->setHandler(QStringLiteral("bash"), [this, shellTool](AgentParsedToolCall toolCall, CancelToken token) {
        // Outside the wall only what the user allowed; everything else inside it. What runs
        // outside may leave secrets anywhere, so the wall looks for them again.
        if (std::exchange(m_allowedShellCall, QString()) == toolCall.toolUseID) {
            m_commandWall->forgetSecrets();
            return shellTool->executeBash(std::move(toolCall), token);
        }
        return shellTool->executeContained(std::move(toolCall), m_commandWall, token);
    });
    const OltoFileTools fileTools;
    m_toolExecutor->setHandler(QStringLiteral("read_file"), [this, fileTools](AgentParsedToolCall toolCall, CancelToken) {
        std::optional<QString> allowedRiskReason = takeAllowedRiskReason(toolCall.toolUseID);
        return fileTools.readFile(std::move(toolCall), std::move(allowedRiskReason));
    });
    m_toolExecutor->setHandler(QStringLiteral("write_file"), [this, fileTools](AgentParsedToolCall toolCall, CancelToken) {
        std::optional<QString> allowedRiskReason = takeAllowedRiskReason(toolCall.toolUseID);
        return fileTools.writeFile(std::move(toolCall), std::move(allowedRiskReason));
    });
    AgentComputerTools::install(*m_toolExecutor);
    AgentAccessibilityTools::install(*m_toolExecutor);
}

OltoAgentManager::~OltoAgentManager() = default;

void OltoAgentManager::setCommandContainment(CommandContainment *containment)
{
    m_commandWall = std::make_shared<CommandWall>(containment);
}

std::optional<AgentConfirmationRequest> OltoAgentManager::confirmationFor(const AgentParsedToolCall &call)
{
    const std::optional<QString> text = checkedCallText(call);
    if (!text)
        return std::nullopt;
    std::optional<QString> reason;
    if (call.toolName == QLatin1String("bash")) {
        reason = commandRiskReason(*text);
    } else {
        // A write that can change what runs or who gets in later, and a read whose text would hand
        // a secret to the model, ask like a risky command; the card shows the path as the model
        // sent it.
        const QString path = call.inputJSON.value(QLatin1String("path")).toString();
        reason = call.toolName == QLatin1String("write_file")
            ? OltoFileTools().writeRiskReason(path, call.inputJSON.value(QLatin1String("content")).toString())
            : OltoFileTools().readRiskReason(path);
    }
    if (!reason)
        return std::nullopt;
    return AgentConfirmationRequest{*text, *reason};
}

QCoro::Task<std::optional<AgentConfirmationRequest>> OltoAgentManager::checkCall(AgentParsedToolCall call,
                                                                                 CancelToken token)
{
    const std::optional<QString> text = checkedCallText(call);
    if (!text)
        co_return std::nullopt;
    // The check reads the disk (globs, links, script files), which can take long or hang on a
    // network mount: it runs on the agent's own workers, and the GUI thread only waits for its
    // answer or the time bound.
    auto *wait = new CallCheckWait(this);
    const auto dropWait = qScopeGuard([wait = QPointer<CallCheckWait>(wait)] { delete wait.data(); });
    OneShot<CallCheckAnswer> answer = wait->answer;
    auto *watcher = new QFutureWatcher<CallCheckAnswer>(wait);
    connect(watcher, &QFutureWatcherBase::finished, wait,
            [answer, watcher]() mutable { answer.resume(watcher->result()); });
    // A command is judged once, by the wall that will hold it to that judgement.
    const std::shared_ptr<CommandWall> wall = m_commandWall;
    const CallCheck check = m_callCheck ? m_callCheck : CallCheck([wall](const AgentParsedToolCall &call) {
        if (call.toolName != QLatin1String("bash"))
            return confirmationFor(call);
        const std::optional<QString> text = checkedCallText(call);
        const std::optional<QString> reason = text ? wall->judge(*text).reason : std::nullopt;
        return reason ? std::optional<AgentConfirmationRequest>(AgentConfirmationRequest{*text, *reason}) : std::nullopt;
    });
    watcher->setFuture(QtConcurrent::run(&AgentCheckPool::pool(), [check, call] { return check(call); }));
    Scheduler::shared().after(callCheckTimeLimit, wait, [answer, text = *text]() mutable {
        answer.resume(CallCheckAnswer(AgentConfirmationRequest{text, CommandRiskReasons::uncheckable()}));
    });
    token.onCancel(wait, [answer]() mutable { answer.fail(std::make_exception_ptr(Cancelled())); });
    const CallCheckAnswer checked = co_await answer.wait();
    co_return checked;
}

std::optional<QString> OltoAgentManager::takeAllowedRiskReason(const QString &toolUseID)
{
    std::optional<QString> reason;
    if (m_allowedFileCall && m_allowedFileCall->toolUseID == toolUseID)
        reason = m_allowedFileCall->riskReason;
    m_allowedFileCall.reset();
    return reason;
}

OltoDebugLog &OltoAgentManager::debugLog() const
{
    return m_debugLog ? *m_debugLog : OltoDebugLog::shared();
}

QCoro::Task<AgentTurnResult> OltoAgentManager::sendTurn(QString systemPrompt, QList<QJsonObject> messages,
                                                       QList<QJsonObject> tools,
                                                       std::optional<QString> authorizationToken,
                                                       std::function<void(const QString &)> onTextChunk,
                                                       CancelToken token)
{
    if (m_turnClient) {
        TurnClient client = m_turnClient; // the call may outlive a later change of the client
        co_return co_await client(std::move(systemPrompt), std::move(messages), std::move(tools),
                                  std::move(authorizationToken), std::move(onTextChunk), token);
    }
    QPointer<ClaudeAPI> claudeAPI = m_claudeAPI;
    if (!claudeAPI)
        throw OltoError(QStringLiteral("OltoAgentManager"), -1, QStringLiteral("No model client"));
    co_return co_await claudeAPI->sendAgentTurn(std::move(systemPrompt), std::move(messages), std::move(tools),
                                                std::move(authorizationToken), std::move(onTextChunk), token);
}

QCoro::Task<NormalInteractionResult> OltoAgentManager::runNormalInteraction(
    QList<ClaudeImage> images, QString systemPrompt, QList<ConversationTurn> conversationHistory,
    QString userTranscript, std::optional<QString> authorizationToken,
    std::function<void(const QString &)> onTextChunk, std::function<void(const QString &)> speakInParallel,
    std::function<void()> onThinking, OltoToolMode toolMode, CancelToken token)
{
    // The conversation's screenshots and bodies are megabytes kept for the next turn (by the
    // model client, and by the allocator); once the interaction is over, however it ends, they
    // go back to the system.
    const auto releaseAtEnd = qScopeGuard([claudeAPI = QPointer<ClaudeAPI>(m_claudeAPI)] {
        if (claudeAPI)
            claudeAPI->releaseAgentTurn();
        releaseFreedMemorySoon();
    });
    QElapsedTimer started;
    started.start();
    token.throwIfCancelled();
    // The interaction ends with the caller's cancel and also with `reset` (the task closed): from
    // then on no turn is read, no tool runs and nothing is published again.
    token = token.child();
    m_interactionToken = token;
    QPointer<OltoAgentManager> self(this);
    const auto ensureAlive = [&self, &token] {
        if (!self)
            throw Cancelled();
        token.throwIfCancelled();
    };

    ++m_interactionNumber;
    setTaskContinuesPrevious(false);
    m_toolExecutor->setAuthorizationToken(authorizationToken);
    m_toolExecutor->setToolMode(toolMode);
    QList<QJsonObject> messages = AgentMessages::buildInitialMessages(conversationHistory, images, userTranscript);
    int turnCounter = 0;
    bool hasSpoken = false;
    QString lastText;
    bool endedAtCap = false;
    bool startedTask = false;
    if (onThinking)
        onThinking();

    while (true) {
        const QList<QJsonObject> tools = toolMode == OltoToolMode::agentTask
            ? OltoAgentToolDefinitions::agentTaskToolDefinitions()
            : OltoAgentToolDefinitions::walkthroughToolDefinitions();
        const AgentTurnResult turn =
            co_await sendTurn(systemPrompt, messages, tools, authorizationToken, onTextChunk, token);
        ensureAlive();

        OltoDebugLog &log = debugLog();
        log.log(OltoDebugLog::Category::turn, turnLine(turnCounter + 1, turn, m_isIntoPasswordField));
        if (!turn.text.isEmpty()) {
            if (const std::optional<QString> mission = parseMissionTag(turn.text)) {
                setMissionText(mission);
                log.log(OltoDebugLog::Category::mission,
                        QLatin1Char('"') + (m_isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn() : *mission)
                            + QLatin1Char('"'));
            }
            if (turn.text.contains(QLatin1String("[MISSION-CONTINUE]"))) {
                setTaskContinuesPrevious(true);
                log.log(OltoDebugLog::Category::mission, QStringLiteral("continues previous task"));
            }
            lastText = turn.text;
        }
        // The model's own end wins over the calls it listed with it.
        if (turn.stopReason == QLatin1String("end_turn") || turn.toolCalls.isEmpty())
            break;

        // Each interaction's task starts a fresh list, even while an earlier finished task
        // still shows (its clean-up no longer reaches this interaction).
        if (!m_isRunningAgentTask || !startedTask) {
            setIsRunningAgentTask(true);
            m_agentSteps->clear();
            startedTask = true;
            if (!m_taskContinuesPrevious)
                m_commandWall->beginTask();
        }

        const bool asksForUserStep = std::any_of(turn.toolCalls.begin(), turn.toolCalls.end(),
                                                 [](const AgentParsedToolCall &call) {
                                                     return call.toolName == QLatin1String("request_user_step");
                                                 });
        // Interim speech once per interaction, except that every guided step introduces itself.
        if (!turn.text.isEmpty() && (asksForUserStep || !hasSpoken)) {
            if (speakInParallel)
                speakInParallel(turn.text);
            if (!asksForUserStep)
                hasSpoken = true;
        }

        messages.append(AgentMessages::buildAssistantMessage(turn.text, turn.toolCalls, turn.replayBlocks));

        QList<QJsonObject> resultBlocks;
        for (const AgentParsedToolCall &call : turn.toolCalls) {
            AgentStep step;
            step.toolName = call.toolName;
            step.inputSummary = AgentMessages::stepSummary(call.toolName, call.inputJSON);
            m_agentSteps->append(step);

            if (call.toolName == QLatin1String("request_user_step")) {
                resultBlocks.append(co_await runGuidedStep(call, step.id, token));
                ensureAlive();
                turnCounter = 0;
                continue;
            }

            // A call the mode refuses anyway is never put to the user: an Allow could not run it.
            const bool isRefused = m_toolExecutor->isRefusedInCurrentMode(call.toolName);
            std::optional<AgentConfirmationRequest> request;
            if (!isRefused) {
                request = co_await checkCall(call, token);
                ensureAlive();
            }
            if (!isRefused && !request && call.toolName == QLatin1String("bash")) {
                // Quiet by the check, so it would run contained: where the wall cannot stand, or
                // the command already met it in this task, the user decides instead.
                if (const std::optional<QString> text = checkedCallText(call)) {
                    if (const std::optional<QString> reason = m_commandWall->askReason(*text))
                        request = AgentConfirmationRequest{*text, *reason};
                }
            }
            if (request) {
                const bool allowed = co_await confirmCommand(request->command, request->riskReason, step.id, token);
                ensureAlive();
                if (!allowed) {
                    resultBlocks.append(AgentMessages::deniedCommandResultBlock(call.toolUseID));
                    continue;
                }
                if (isFileTool(call.toolName))
                    m_allowedFileCall = AllowedFileCall{call.toolUseID, request->riskReason};
                if (call.toolName == QLatin1String("bash"))
                    m_allowedShellCall = call.toolUseID;
            }

            QPointer<OltoAgentToolExecutor> executor = m_toolExecutor;
            AgentToolExecutionResult result = co_await executor->execute(call, token);
            if (self) {
                m_allowedFileCall.reset(); // also when the call was refused before its handler ran
                m_allowedShellCall.clear();
            }
            ensureAlive();
            // What a command printed or a file held goes to the model only once it is checked
            // for secrets: what looks like one is withheld unless the user lets it go, and
            // nothing is sent while the question waits. A call the user just allowed to read
            // secrets is not asked about again.
            const std::optional<QString> withheld = holdsOutput(call.toolName)
                ? OutputSecrets::withheld(result.textContent)
                : std::nullopt;
            if (withheld) {
                bool sends = request && request->riskReason == CommandRiskReasons::readsSecrets();
                if (!sends) {
                    sends = co_await confirmCommand(checkedCallText(call).value_or(call.toolName),
                                                    CommandRiskReasons::readsSecrets(), step.id, token);
                    ensureAlive();
                }
                if (!sends)
                    result.textContent = *withheld;
            }
            // The log and the step's summary never carry what was found, even once allowed.
            const QString shownText = withheld.value_or(result.textContent);
            debugLog().log(OltoDebugLog::Category::tool,
                           call.toolName + QLatin1Char('(')
                               + (m_isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn() : step.inputSummary)
                               + QStringLiteral(") → ") + (result.isError ? QStringLiteral("ERROR: ") : QString())
                               + (m_isIntoPasswordField ? OltoDebugLog::passwordFieldStandIn()
                                                        : TextGraphemes::prefix(shownText, maxToolLogTextLength)));
            AgentStep finished = stepOrCancel(step.id, token);
            finished.status = result.isError ? AgentStepStatus::failed : AgentStepStatus::completed;
            finished.resultSummary = TextGraphemes::prefix(shownText, maxResultSummaryLength);
            updateStep(finished);
            resultBlocks.append(AgentMessages::toolResultBlock(result));
        }

        messages.append(AgentMessages::toolResultsMessage(resultBlocks));
        ++turnCounter;
        if (turnCounter >= m_maximumToolCallIterationsPerInteraction) {
            endedAtCap = true;
            break;
        }
        if (onThinking)
            onThinking();
    }

    if (m_isRunningAgentTask)
        scheduleFinishedTaskCleanup();
    QString finalText = lastText;
    if (lastText.trimmed().isEmpty()) {
        debugLog().log(OltoDebugLog::Category::info, QStringLiteral("loop ended with no final text (iterations=")
                                                         + QString::number(turnCounter)
                                                         + QStringLiteral(") — using fallback line"));
        finalText = endedAtCap ? iterationCapFallback() : noFinalTextFallback();
    }
    co_return NormalInteractionResult{finalText, double(started.nsecsElapsed()) / 1e9};
}

QCoro::Task<QJsonObject> OltoAgentManager::runGuidedStep(AgentParsedToolCall call, QUuid stepID, CancelToken token)
{
    const QJsonObject &input = call.inputJSON;
    UserClickRequest request;
    request.x = numberInput(input, "x").value_or(0);
    request.y = numberInput(input, "y").value_or(0);
    const QJsonValue label = input.value(QLatin1String("label"));
    request.label = label.isString() ? label.toString() : QStringLiteral("click here");
    request.toX = numberInput(input, "to_x");
    request.toY = numberInput(input, "to_y");

    AgentStep step = stepOrCancel(stepID, token);
    step.status = AgentStepStatus::awaitingConfirmation;
    updateStep(step);
    request.waitFor = userStepWaitMode(request.toX, request.toY, input);
    m_pendingStepResumeOutcome = std::nullopt;

    QPointer<OltoAgentManager> self(this);
    OneShot<> continuation;
    beginUserStepWait(continuation, request);
    co_await continuation.wait();
    if (!self)
        throw Cancelled();

    setPendingUserClickRequest(std::nullopt);
    const int row = m_agentSteps->indexOf(stepID);
    if (token.isCancelled() || row < 0) {
        debugLog().log(OltoDebugLog::Category::info, tornDownStepLine());
        throw Cancelled();
    }
    const std::optional<UserStepResumeOutcome> outcome = std::exchange(m_pendingStepResumeOutcome, std::nullopt);
    QString resultText = clickResultText();
    QString resultSummary = QStringLiteral("user clicked");
    if (outcome && outcome->kind == UserStepResumeOutcome::Kind::spoke) {
        resultText = wordsResultText(outcome->words);
        resultSummary = QStringLiteral("user said: ") + TextGraphemes::prefix(outcome->words, maxSpokenSummaryLength);
    }
    step = m_agentSteps->steps().at(row);
    step.status = AgentStepStatus::completed;
    step.resultSummary = resultSummary;
    updateStep(step);
    co_return AgentMessages::guidedStepResultBlock(call.toolUseID, resultText);
}

QCoro::Task<bool> OltoAgentManager::confirmCommand(QString command, QString riskReason, QUuid stepID,
                                                  CancelToken token)
{
    AgentStep step = stepOrCancel(stepID, token);
    step.status = AgentStepStatus::awaitingConfirmation;
    updateStep(step);
    AppBus::shared().postShowPanel();

    QPointer<OltoAgentManager> self(this);
    OneShot<bool> continuation;
    beginCommandConfirmation(continuation, command, riskReason);
    const bool allowed = co_await continuation.wait();
    if (!self)
        throw Cancelled();

    setPendingConfirmationRequest(std::nullopt);
    step = stepOrCancel(stepID, token);
    step.status = allowed ? AgentStepStatus::running : AgentStepStatus::denied;
    updateStep(step);
    co_return allowed;
}

AgentStep OltoAgentManager::stepOrCancel(const QUuid &stepID, const CancelToken &token) const
{
    const int row = m_agentSteps->indexOf(stepID);
    if (token.isCancelled() || row < 0)
        throw Cancelled();
    return m_agentSteps->steps().at(row);
}

UserStepWaitMode OltoAgentManager::userStepWaitMode(std::optional<double> toX, std::optional<double> toY,
                                                    const QJsonObject &input)
{
    if (toX && toY)
        return UserStepWaitMode::userSaysContinue;
    const QJsonValue waitFor = input.value(QLatin1String("wait_for"));
    if (waitFor.isString() && waitFor.toString().toLower() == QLatin1String("continue"))
        return UserStepWaitMode::userSaysContinue;
    return UserStepWaitMode::click;
}

void OltoAgentManager::scheduleFinishedTaskCleanup()
{
    const quint64 interaction = m_interactionNumber;
    Scheduler::shared().after(finishedTaskCleanupDelay, this, [this, interaction] {
        // A newer interaction owns the published state now.
        if (interaction == m_interactionNumber)
            clearFinishedTask();
    });
}

void OltoAgentManager::clearFinishedTask()
{
    setIsRunningAgentTask(false);
    m_agentSteps->clear();
    setPendingConfirmationRequest(std::nullopt);
    setPendingUserClickRequest(std::nullopt);
}

QVariant OltoAgentManager::pendingConfirmationRequestValue() const
{
    if (!m_pendingConfirmationRequest)
        return {};
    return QVariantMap{{QStringLiteral("command"), m_pendingConfirmationRequest->command},
                       {QStringLiteral("riskReason"), m_pendingConfirmationRequest->riskReason}};
}

QVariant OltoAgentManager::pendingUserClickRequestValue() const
{
    if (!m_pendingUserClickRequest)
        return {};
    const UserClickRequest &request = *m_pendingUserClickRequest;
    return QVariantMap{{QStringLiteral("x"), request.x},
                       {QStringLiteral("y"), request.y},
                       {QStringLiteral("label"), request.label},
                       {QStringLiteral("toX"), optionalNumber(request.toX)},
                       {QStringLiteral("toY"), optionalNumber(request.toY)},
                       {QStringLiteral("waitFor"), request.waitFor == UserStepWaitMode::click
                                                        ? QStringLiteral("click")
                                                        : QStringLiteral("userSaysContinue")}};
}

void OltoAgentManager::setMissionText(std::optional<QString> text)
{
    if (text == m_missionText)
        return;
    m_missionText = std::move(text);
    emit missionTextChanged();
}

void OltoAgentManager::setIsRunningAgentTask(bool running)
{
    if (running == m_isRunningAgentTask)
        return;
    m_isRunningAgentTask = running;
    emit isRunningAgentTaskChanged();
}

void OltoAgentManager::setTaskContinuesPrevious(bool continues)
{
    if (continues == m_taskContinuesPrevious)
        return;
    m_taskContinuesPrevious = continues;
    emit taskContinuesPreviousChanged();
}

void OltoAgentManager::setPendingConfirmationRequest(std::optional<AgentConfirmationRequest> request)
{
    if (request == m_pendingConfirmationRequest)
        return;
    m_pendingConfirmationRequest = std::move(request);
    emit pendingConfirmationRequestChanged();
}

void OltoAgentManager::setPendingUserClickRequest(std::optional<UserClickRequest> request)
{
    const bool changed = request != m_pendingUserClickRequest;
    m_pendingUserClickRequest = std::move(request);
    emit pendingUserClickRequestPublished();
    if (changed)
        emit pendingUserClickRequestChanged();
}

void OltoAgentManager::beginUserStepWait(OneShot<> continuation, UserClickRequest request)
{
    m_userClickContinuation = std::move(continuation);
    setPendingUserClickRequest(std::move(request));
}

void OltoAgentManager::beginCommandConfirmation(OneShot<bool> continuation, const QString &command,
                                                const QString &riskReason)
{
    m_commandConfirmationContinuation = std::move(continuation);
    setPendingConfirmationRequest(AgentConfirmationRequest{command, riskReason});
}

void OltoAgentManager::resumeUserStep(const QString &words)
{
    if (!m_userClickContinuation)
        return;
    m_pendingStepResumeOutcome = UserStepResumeOutcome::spoke(words);
    setPendingUserClickRequest(std::nullopt);
    std::exchange(m_userClickContinuation, std::nullopt)->resume();
}

void OltoAgentManager::resumeUserStepAfterClick()
{
    // An answer already given to a step whose loop has not woken yet stands: a click that
    // arrives in that moment must not replace the user's words.
    if (!m_userClickContinuation && m_pendingStepResumeOutcome)
        return;
    m_pendingStepResumeOutcome = UserStepResumeOutcome::clicked();
    setPendingUserClickRequest(std::nullopt);
    if (m_userClickContinuation)
        std::exchange(m_userClickContinuation, std::nullopt)->resume();
}

void OltoAgentManager::answerCommandConfirmation(bool allowed)
{
    if (m_commandConfirmationContinuation)
        std::exchange(m_commandConfirmationContinuation, std::nullopt)->resume(allowed);
}

void OltoAgentManager::reset()
{
    setIsRunningAgentTask(false);
    m_agentSteps->clear();
    setMissionText(std::nullopt);
    setPendingConfirmationRequest(std::nullopt);
    setPendingUserClickRequest(std::nullopt);
    if (m_commandConfirmationContinuation)
        std::exchange(m_commandConfirmationContinuation, std::nullopt)->resume(false);
    if (m_userClickContinuation)
        std::exchange(m_userClickContinuation, std::nullopt)->resume();
    // Last, once everything above is settled: a model turn or a command that stops at once may
    // end the interaction from inside this call.
    m_interactionToken.cancel();
}

} // namespace olto
