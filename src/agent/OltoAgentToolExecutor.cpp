#include "agent/OltoAgentToolExecutor.h"

#include "app/OltoDebugLog.h"
#include "core/OltoError.h"

namespace olto {

namespace {

bool isGitHubList(const QString &toolName)
{
    return toolName == QLatin1String("github_list_issues") || toolName == QLatin1String("github_list_pull_requests");
}

} // namespace

OltoAgentToolExecutor::OltoAgentToolExecutor(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog)
{
}

OltoDebugLog &OltoAgentToolExecutor::debugLog() const
{
    return m_debugLog ? *m_debugLog : OltoDebugLog::shared();
}

const QSet<QString> &OltoAgentToolExecutor::walkthroughRefusedToolNames()
{
    static const QSet<QString> names = {
        QStringLiteral("computer"),
        QStringLiteral("ax_click"),
        QStringLiteral("ax_type"),
        QStringLiteral("bash"),
        QStringLiteral("write_file"),
        QStringLiteral("spotify_play"),
        QStringLiteral("google_calendar_create_event"),
        QStringLiteral("google_calendar_delete_event"),
        QStringLiteral("github_create_issue"),
    };
    return names;
}

const QStringList &OltoAgentToolExecutor::dispatchOrder()
{
    static const QStringList names = {
        QStringLiteral("take_screenshot"),
        QStringLiteral("bash"),
        QStringLiteral("read_file"),
        QStringLiteral("write_file"),
        QStringLiteral("computer"),
        QStringLiteral("get_ui"),
        QStringLiteral("ax_click"),
        QStringLiteral("ax_type"),
        QStringLiteral("web_search"),
        QStringLiteral("spotify_play"),
        QStringLiteral("google_calendar_list_events"),
        QStringLiteral("google_calendar_create_event"),
        QStringLiteral("google_calendar_delete_event"),
        QStringLiteral("github_list_issues"),
        QStringLiteral("github_list_pull_requests"),
        QStringLiteral("github_create_issue"),
    };
    return names;
}

QString OltoAgentToolExecutor::walkthroughRefusalText()
{
    return QStringLiteral("Not available while teaching — the user performs every action themselves. Do not click, "
                          "type, or drag anything. Use request_user_step to point at the spot and tell them what to "
                          "do, then wait.");
}

QString OltoAgentToolExecutor::unknownToolText(const QString &toolName)
{
    // The list is fixed text: it leaves out take_screenshot and web_search although both dispatch.
    return QStringLiteral("Unknown tool: '") + toolName
        + QStringLiteral("'. Available tools: bash, read_file, write_file, computer, get_ui, ax_click, ax_type, "
                         "spotify_play, google_calendar_list_events, google_calendar_create_event, "
                         "google_calendar_delete_event, github_list_issues, github_list_pull_requests, "
                         "github_create_issue.");
}

bool OltoAgentToolExecutor::setHandler(const QString &toolName, Handler handler)
{
    if (!dispatchOrder().contains(toolName) || isGitHubList(toolName))
        return false;
    if (handler)
        m_handlers.insert(toolName, std::move(handler));
    else
        m_handlers.remove(toolName);
    return true;
}

bool OltoAgentToolExecutor::hasHandler(const QString &toolName) const
{
    if (isGitHubList(toolName))
        return bool(m_postIntegrationRequest);
    return m_handlers.contains(toolName);
}

void OltoAgentToolExecutor::setPostIntegrationRequest(IntegrationRequest request)
{
    m_postIntegrationRequest = std::move(request);
}

QCoro::Task<AgentToolExecutionResult> OltoAgentToolExecutor::execute(AgentParsedToolCall toolCall, CancelToken token)
{
    const QString toolUseID = toolCall.toolUseID;
    const QString toolName = toolCall.toolName;
    std::exception_ptr failure;
    try {
        co_return co_await dispatch(std::move(toolCall), token);
    } catch (const Cancelled &) {
        // Torn down: the interaction ends, and no result is wanted.
        if (token.isCancelled())
            throw;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Handlers report their own failures; this only keeps a slip from reaching the loop.
    co_return AgentToolExecutionResult{
        toolUseID, QStringLiteral("Tool '") + toolName + QStringLiteral("' failed: ") + describeException(failure),
        std::nullopt, true};
}

QCoro::Task<AgentToolExecutionResult> OltoAgentToolExecutor::dispatch(AgentParsedToolCall toolCall, CancelToken token)
{
    if (isRefusedInCurrentMode(toolCall.toolName)) {
        debugLog().log(OltoDebugLog::Category::route,
                       QStringLiteral("walkthrough: refused actuation tool '") + toolCall.toolName
                           + QLatin1Char('\''));
        co_return AgentToolExecutionResult{toolCall.toolUseID, walkthroughRefusalText(), std::nullopt, true};
    }

    for (const QString &name : dispatchOrder()) {
        if (name != toolCall.toolName || !hasHandler(name))
            continue;
        if (isGitHubList(name)) {
            // The call's input is ignored: both lists take no parameters.
            const QString path = name == QLatin1String("github_list_issues") ? githubListIssuesPath()
                                                                              : githubListPullRequestsPath();
            const IntegrationRequest request = m_postIntegrationRequest;
            const QString toolUseID = toolCall.toolUseID;
            const IntegrationOutcome outcome = co_await request(path, QJsonObject());
            co_return AgentToolExecutionResult{toolUseID, outcome.text, std::nullopt, outcome.isError};
        }
        const Handler handler = m_handlers.value(name);
        co_return co_await handler(std::move(toolCall), token);
    }

    co_return AgentToolExecutionResult{toolCall.toolUseID, unknownToolText(toolCall.toolName), std::nullopt, true};
}

} // namespace olto
