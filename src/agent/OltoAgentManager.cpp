#include "agent/OltoAgentManager.h"

#include "agent/OltoAgentToolExecutor.h"
#include "agent/OltoFileTools.h"
#include "agent/OltoShellTool.h"
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/TextGraphemes.h"
#include "core/OltoError.h"

#include <QElapsedTimer>
#include <QStringList>
#include <utility>

namespace olto {

namespace {

constexpr int maxTurnLogTextLength = 120;

QString turnLine(int turnNumber, const AgentTurnResult &turn)
{
    QStringList names;
    for (const AgentParsedToolCall &call : turn.toolCalls)
        names.append(call.toolName);
    return QStringLiteral("#") + QString::number(turnNumber) + QStringLiteral(" text=\"")
        + TextGraphemes::prefix(turn.text, maxTurnLogTextLength) + QStringLiteral("\" tools=[")
        + names.join(QLatin1Char(',')) + QStringLiteral("] stop=") + turn.stopReason;
}

} // namespace

OltoAgentManager::OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent)
    : QObject(parent), m_claudeAPI(claudeAPI), m_authManager(authManager),
      m_toolExecutor(new OltoAgentToolExecutor(nullptr, this))
{
    auto *shellTool = new OltoShellTool(this);
    m_toolExecutor->setHandler(QStringLiteral("bash"), [shellTool](AgentParsedToolCall toolCall) {
        return shellTool->executeBash(std::move(toolCall));
    });
    const OltoFileTools fileTools;
    m_toolExecutor->setHandler(QStringLiteral("read_file"), [fileTools](AgentParsedToolCall toolCall) {
        return fileTools.readFile(std::move(toolCall));
    });
    m_toolExecutor->setHandler(QStringLiteral("write_file"), [fileTools](AgentParsedToolCall toolCall) {
        return fileTools.writeFile(std::move(toolCall));
    });
}

QCoro::Task<NormalInteractionResult> OltoAgentManager::runNormalInteraction(
    QList<ClaudeImage> images, QString systemPrompt, QList<ConversationTurn> conversationHistory,
    QString userTranscript, std::optional<QString> authorizationToken,
    std::function<void(const QString &)> onTextChunk, std::function<void(const QString &)> speakInParallel,
    std::function<void()> onThinking, OltoToolMode toolMode, CancelToken token)
{
    // The interim text of tool-using turns is spoken once the loop runs tools; a single turn
    // has none to speak.
    Q_UNUSED(speakInParallel);
    QElapsedTimer started;
    started.start();
    token.throwIfCancelled();

    setTaskContinuesPrevious(false);
    m_toolExecutor->setAuthorizationToken(authorizationToken);
    m_toolExecutor->setToolMode(toolMode);
    const QList<QJsonObject> messages =
        AgentMessages::buildInitialMessages(conversationHistory, images, userTranscript);
    QString lastText;
    if (onThinking)
        onThinking();

    QPointer<ClaudeAPI> claudeAPI = m_claudeAPI;
    if (!claudeAPI)
        throw OltoError(QStringLiteral("OltoAgentManager"), -1, QStringLiteral("No model client"));
    QPointer<OltoAgentManager> self(this);
    const AgentTurnResult turn =
        co_await claudeAPI->sendAgentTurn(systemPrompt, messages, {}, authorizationToken, onTextChunk, token);
    token.throwIfCancelled();
    if (!self)
        throw Cancelled();

    OltoDebugLog &log = OltoDebugLog::shared();
    log.log(OltoDebugLog::Category::turn, turnLine(1, turn));
    if (!turn.text.isEmpty()) {
        if (const std::optional<QString> mission = parseMissionTag(turn.text)) {
            setMissionText(mission);
            log.log(OltoDebugLog::Category::mission, QLatin1Char('"') + *mission + QLatin1Char('"'));
        }
        if (turn.text.contains(QLatin1String("[MISSION-CONTINUE]"))) {
            setTaskContinuesPrevious(true);
            log.log(OltoDebugLog::Category::mission, QStringLiteral("continues previous task"));
        }
        lastText = turn.text;
    }

    QString finalText = lastText;
    if (lastText.trimmed().isEmpty()) {
        log.log(OltoDebugLog::Category::info,
                QStringLiteral("loop ended with no final text (iterations=0) — using fallback line"));
        finalText = noFinalTextFallback();
    }
    co_return NormalInteractionResult{finalText, double(started.nsecsElapsed()) / 1e9};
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

void OltoAgentManager::setPendingUserClickRequest(std::optional<UserClickRequest> request)
{
    if (request == m_pendingUserClickRequest)
        return;
    m_pendingUserClickRequest = std::move(request);
    emit pendingUserClickRequestChanged();
}

void OltoAgentManager::beginUserStepWait(OneShot<> continuation, UserClickRequest request)
{
    m_userClickContinuation = std::move(continuation);
    setPendingUserClickRequest(std::move(request));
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
    m_pendingStepResumeOutcome = UserStepResumeOutcome::clicked();
    setPendingUserClickRequest(std::nullopt);
    if (m_userClickContinuation)
        std::exchange(m_userClickContinuation, std::nullopt)->resume();
}

void OltoAgentManager::reset()
{
    setIsRunningAgentTask(false);
    setMissionText(std::nullopt);
    setPendingUserClickRequest(std::nullopt);
    if (m_userClickContinuation)
        std::exchange(m_userClickContinuation, std::nullopt)->resume();
}

} // namespace olto
