#include "localbackend/LocalBackend.h"

#include <QJsonDocument>

namespace localbackend {

// The product proxy's connected-accounts endpoints. The proxy serves only a signed-in user: the
// bearer token must be a live access token of the local auth service.

void LocalBackend::installIntegrationRoutes()
{
    // A deleted account takes its connected apps with it (this backend keeps one user's set).
    connect(m_auth, &AuthRoutes::accountDeleted, this, [this] { m_connectedIntegrations = QJsonArray(); });

    m_http.route("POST", QStringLiteral("/integrations/status"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (!m_auth->isSignedInRequest(request)) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        if (m_isIntegrationsStatusHeld) {
            m_heldIntegrationsStatus.append(r);
            return;
        }
        answerIntegrationsStatus(r);
    });

    m_http.route("POST", QStringLiteral("/integrations/disconnect"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (!m_auth->isSignedInRequest(request)) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        if (m_integrationsDisconnectReply) {
            sendScripted(*m_integrationsDisconnectReply, r);
            return;
        }
        const QJsonValue provider = QJsonDocument::fromJson(request.body).object().value("provider");
        if (!provider.isString()) {
            r->sendJson(400, QJsonObject{{"error", "provider is required"}});
            return;
        }
        QJsonArray remaining;
        for (const QJsonValue &entry : std::as_const(m_connectedIntegrations)) {
            if (entry.toObject().value("provider") != provider)
                remaining.append(entry);
        }
        m_connectedIntegrations = remaining;
        r->sendJson(200, QJsonObject{{"ok", true}});
    });

    for (const char *provider : {"google", "github"}) {
        m_http.route("POST", QStringLiteral("/oauth/%1/start").arg(QLatin1String(provider)), [this, provider = QString::fromLatin1(provider)](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
            if (!m_auth->isSignedInRequest(request)) {
                r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
                return;
            }
            if (m_oauthStartReply) {
                sendScripted(*m_oauthStartReply, r);
                return;
            }
            r->sendJson(200, QJsonObject{{"authUrl", oauthSignInUrl(provider)}});
        });
    }

    m_http.route("POST", QStringLiteral("/integrations/google/calendar/list_events"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        // The agent's tool tests script this path among the service tools; their script wins.
        const QString path = QStringLiteral("/integrations/google/calendar/list_events");
        if (m_silentServiceToolPaths.contains(path)) {
            m_unansweredServiceToolResponders.append(r);
            return;
        }
        if (m_serviceToolReplies.contains(path)) {
            sendScripted(m_serviceToolReplies.value(path), r);
            return;
        }
        if (!m_auth->isSignedInRequest(request)) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        if (m_calendarEventsReply) {
            sendScripted(*m_calendarEventsReply, r);
            return;
        }
        bool isConnected = false;
        for (const QJsonValue &entry : std::as_const(m_connectedIntegrations))
            isConnected = isConnected || entry.toObject().value("provider").toString() == QLatin1String("google");
        if (!isConnected) {
            r->sendJson(409, QJsonObject{{"error", "google not connected"}});
            return;
        }
        r->sendJson(200, QJsonObject{{"events", m_calendarEvents}});
    });

    // Where the provider's sign-in page sends the browser back when the user has allowed access:
    // the account is connected from then on. It carries the sign-in link's "state", not the
    // user's token (the browser has none).
    for (const char *provider : {"google", "github"}) {
        m_http.route("GET", QStringLiteral("/oauth/%1/callback").arg(QLatin1String(provider)), [this, provider = QString::fromLatin1(provider)](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
            if (request.query.queryItemValue("state") != QLatin1String("local")) {
                r->send(400, QByteArrayLiteral("<!doctype html><title>Olto</title><p>This sign-in link is not valid.</p>\n"),
                        "text/html; charset=utf-8");
                return;
            }
            completeSignIn(provider);
            r->send(200, QByteArrayLiteral("<!doctype html><title>Olto</title><p>Connected. You can close this tab and go back to Olto.</p>\n"),
                    "text/html; charset=utf-8");
        });
    }
}

QString LocalBackend::oauthSignInUrl(const QString &provider)
{
    return QStringLiteral("https://accounts.localbackend.invalid/oauth/") + provider + QStringLiteral("?state=local");
}

void LocalBackend::completeSignIn(const QString &provider)
{
    for (const QJsonValue &entry : std::as_const(m_connectedIntegrations)) {
        if (entry.toObject().value("provider").toString() == provider)
            return;
    }
    m_connectedIntegrations.append(QJsonObject{{"provider", provider}, {"scopes", "local"}});
}

QString LocalBackend::oauthCallbackPath(const QString &provider)
{
    return QStringLiteral("/oauth/") + provider + QStringLiteral("/callback?state=local");
}

void LocalBackend::holdIntegrationsStatus()
{
    m_isIntegrationsStatusHeld = true;
}

void LocalBackend::releaseIntegrationsStatus()
{
    m_isIntegrationsStatusHeld = false;
    const auto held = std::exchange(m_heldIntegrationsStatus, {});
    for (const auto &responder : held)
        answerIntegrationsStatus(responder);
}

void LocalBackend::answerIntegrationsStatus(std::shared_ptr<HttpResponder> responder)
{
    if (m_integrationsStatusReply) {
        sendScripted(*m_integrationsStatusReply, responder);
        return;
    }
    responder->sendJson(200, QJsonObject{{"connected", m_connectedIntegrations}});
}

} // namespace localbackend
