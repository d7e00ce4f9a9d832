#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "agent/OltoToolMode.h"
#include "clients/AgentParsedToolCall.h"
#include "core/CancelToken.h"
#include "core/ScreenGeometry.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace olto {

class OltoDebugLog;

// Carries out one tool call of an agent turn and turns whatever happens into a result for the
// model. One per agent manager, for the manager's whole life, on the GUI thread. The loop sets
// the mode and the token before every interaction; the screenshot handler keeps the scales of the
// last screenshot, across interactions.
//
// `execute` checks the call against the mode, then compares the name with the dispatch table, in
// its fixed order, by exact text. A table name whose handler has not been installed matches
// nothing, so the model gets the unknown-tool answer and can choose another tool.
class OltoAgentToolExecutor : public QObject {
    Q_OBJECT
public:
    // A handler gets the interaction's token; one that can stop early (the shell) ends its work
    // when it is cancelled and throws Cancelled, the others may ignore it.
    using Handler = std::function<QCoro::Task<AgentToolExecutionResult>(AgentParsedToolCall, CancelToken)>;

    // What a request to an integration path answered: the text for the model and whether it failed.
    struct IntegrationOutcome {
        QString text;
        bool isError = false;
    };
    using IntegrationRequest = std::function<QCoro::Task<IntegrationOutcome>(QString path, QJsonObject body)>;

    // `debugLog` null: the shared log.
    explicit OltoAgentToolExecutor(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);

    OltoToolMode toolMode() const { return m_toolMode; }
    void setToolMode(OltoToolMode mode) { m_toolMode = mode; }
    const std::optional<QString> &authorizationToken() const { return m_authorizationToken; }
    void setAuthorizationToken(std::optional<QString> token) { m_authorizationToken = std::move(token); }
    // Screen points per screenshot pixel of the last screenshot; 1.0 until the first one.
    double lastScreenshotScaleX() const { return m_lastScreenshotScaleX; }
    double lastScreenshotScaleY() const { return m_lastScreenshotScaleY; }
    void setLastScreenshotScaleX(double scale) { m_lastScreenshotScaleX = scale; }
    void setLastScreenshotScaleY(double scale) { m_lastScreenshotScaleY = scale; }
    // The display the last screenshot showed (global screen points); none before the first, when
    // pointer actions land on the primary display. Pointer actions post at its origin plus the
    // scaled screenshot pixel, so a screenshot of a secondary display is clicked where it shows.
    const std::optional<GlobalRect> &capturedDisplayFrame() const { return m_capturedDisplayFrame; }
    // What a screenshot sets: the display it showed and its points per pixel. The companion's own
    // screenshot of a request sets them too, so the model's coordinates read off it hold.
    void setCapturedDisplay(const GlobalRect &frame, double scaleX, double scaleY)
    {
        m_capturedDisplayFrame = frame;
        m_lastScreenshotScaleX = scaleX;
        m_lastScreenshotScaleY = scaleY;
    }

    // Runs one call. Never throws, except Cancelled once `token` is cancelled: a refusal, an
    // unknown name and a handler that fails all come back as results with `isError` true and the
    // call's id.
    QCoro::Task<AgentToolExecutionResult> execute(AgentParsedToolCall toolCall, CancelToken token = CancelToken::none());

    // Installs the handler of a table name; false (and nothing installed) for a name outside the
    // table and for the two GitHub lists, which `execute` answers itself.
    bool setHandler(const QString &toolName, Handler handler);
    bool hasHandler(const QString &toolName) const;
    // The request the two GitHub lists are answered with; until it is set they match nothing.
    void setPostIntegrationRequest(IntegrationRequest request);

    // The tools that act on the user's machine or accounts, refused while teaching.
    static const QSet<QString> &walkthroughRefusedToolNames();
    // Whether `execute` refuses a call of `toolName` in the current mode, before any handler.
    bool isRefusedInCurrentMode(const QString &toolName) const
    {
        return m_toolMode == OltoToolMode::guidedWalkthrough && walkthroughRefusedToolNames().contains(toolName);
    }
    // The sixteen names `execute` compares, in order.
    static const QStringList &dispatchOrder();
    static QString walkthroughRefusalText();
    static QString unknownToolText(const QString &toolName);
    static QString githubListIssuesPath() { return QStringLiteral("/integrations/github/list_issues"); }
    static QString githubListPullRequestsPath() { return QStringLiteral("/integrations/github/list_pull_requests"); }

private:
    QCoro::Task<AgentToolExecutionResult> dispatch(AgentParsedToolCall toolCall, CancelToken token);
    OltoDebugLog &debugLog() const;

    OltoDebugLog *m_debugLog = nullptr;
    OltoToolMode m_toolMode = OltoToolMode::guidedWalkthrough;
    std::optional<QString> m_authorizationToken;
    double m_lastScreenshotScaleX = 1.0;
    double m_lastScreenshotScaleY = 1.0;
    std::optional<GlobalRect> m_capturedDisplayFrame;
    QHash<QString, Handler> m_handlers;
    IntegrationRequest m_postIntegrationRequest;
};

} // namespace olto
