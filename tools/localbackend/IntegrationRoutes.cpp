#include "localbackend/LocalBackend.h"

namespace localbackend {

// The product proxy's connected-accounts endpoints. The proxy serves only a signed-in user: the
// bearer token must be a live access token of the local auth service.

void LocalBackend::installIntegrationRoutes()
{
    m_http.route("POST", QStringLiteral("/integrations/status"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (!m_auth->isSignedInRequest(request)) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        if (m_integrationsStatusReply) {
            sendScripted(*m_integrationsStatusReply, r);
            return;
        }
        r->sendJson(200, QJsonObject{{"connected", m_connectedIntegrations}});
    });
}

} // namespace localbackend
