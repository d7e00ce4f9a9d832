#include "localbackend/LocalBackend.h"

namespace localbackend {

LocalBackend::LocalBackend(QObject *parent) : QObject(parent)
{
    installAnalyticsRoutes();
    installProxyRoutes();
    (m_transcription = new TranscriptionService(this))->install(m_http);
    m_auth = new AuthRoutes(m_http, this);
    installIntegrationRoutes();
    installSkillsRoutes();
    installServiceToolRoutes();
    // The proxy's warm-up is a HEAD on its origin.
    m_http.route("HEAD", QStringLiteral("/"), [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
        r->send(200, QByteArray(), "text/plain");
    });
}

bool LocalBackend::start(quint16 port)
{
    return m_http.listen(port);
}

QString LocalBackend::infoIni() const
{
    const QString base = baseUrl().toString();
    QString ini;
    ini += QStringLiteral("OltoProxyBaseURL = %1\n").arg(base);
    ini += QStringLiteral("OltoAuthURL = %1\n").arg(base);
    ini += QStringLiteral("OltoAuthPublicKey = local-anon-key\n");
    ini += QStringLiteral("OltoAnalyticsHost = %1\n").arg(base);
    ini += QStringLiteral("OltoAnalyticsProjectKey = %1\n").arg(analyticsProjectKey());
    ini += QStringLiteral("OltoOpenAIBaseURL = %1\n").arg(base);
    ini += QStringLiteral("OltoAssemblyAIStreamingURL = %1\n").arg(m_transcription->streaming().url().toString());
    return ini;
}

} // namespace localbackend
