#include "localbackend/LocalBackend.h"

#include <QJsonDocument>

namespace localbackend {

// The product proxy's endpoints behind the agent's service tools: web search, the music lookup and
// the calendar and source-hosting integrations. Their answers are scripted per path; the defaults
// have the shape the real services give.

QStringList LocalBackend::serviceToolPaths()
{
    return {
        QStringLiteral("/search"),
        QStringLiteral("/spotify/search"),
        QStringLiteral("/integrations/google/calendar/list_events"),
        QStringLiteral("/integrations/google/calendar/create_event"),
        QStringLiteral("/integrations/google/calendar/delete_event"),
        QStringLiteral("/integrations/github/list_issues"),
        QStringLiteral("/integrations/github/list_pull_requests"),
        QStringLiteral("/integrations/github/create_issue"),
    };
}

LocalBackend::ScriptedReply LocalBackend::defaultServiceToolReply(const QString &path)
{
    QByteArray body = R"({"ok":true})";
    if (path == QLatin1String("/search")) {
        body = R"({"answer":"Local answer.","results":[{"title":"Local result","url":"https://example.org/a","content":"A local snippet."}]})";
    } else if (path == QLatin1String("/spotify/search")) {
        body = R"({"uri":"spotify:track:4uLU6hMCjMI75M1A2tKUQC","name":"Local Song","artist":"Local Band"})";
    } else if (path.endsWith(QLatin1String("/list_events"))) {
        body = R"({"events":[]})";
    } else if (path.endsWith(QLatin1String("/list_issues")) || path.endsWith(QLatin1String("/list_pull_requests"))) {
        body = R"({"items":[]})";
    }
    ScriptedReply reply;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

void LocalBackend::setServiceToolJson(const QString &path, int status, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    setServiceToolReply(path, reply);
}

void LocalBackend::setServiceToolSilent(const QString &path, bool silent)
{
    if (silent)
        m_silentServiceToolPaths.insert(path);
    else
        m_silentServiceToolPaths.remove(path);
}

void LocalBackend::installServiceToolRoutes()
{
    for (const QString &path : serviceToolPaths()) {
        m_http.route("POST", path, [this, path](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            if (m_silentServiceToolPaths.contains(path)) {
                m_unansweredServiceToolResponders.append(r);
                return;
            }
            sendScripted(m_serviceToolReplies.value(path, defaultServiceToolReply(path)), r);
        });
    }
}

} // namespace localbackend
