#include "localbackend/LocalBackend.h"

#include "localbackend/DemoReplies.h"

#include <QJsonDocument>
#include <QRegularExpression>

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

LocalBackend::~LocalBackend() = default;

bool LocalBackend::playDemos(const QString &onlyDemo)
{
    if (!onlyDemo.isEmpty() && !DemoReplies::find(onlyDemo))
        return false;
    const bool wasPlaying = m_demos != nullptr;
    m_demos = std::make_unique<DemoReplies>(onlyDemo);
    if (wasPlaying)
        return true;
    auto hearNextDemo = [this] {
        const DemoReplies::Demo demo = m_demos->next();
        StreamingSpeechServer::Script &script = m_transcription->streaming().script;
        // The service's unformatted turn is lower case without punctuation.
        script.turnTranscript = demo.phrase.toLower().remove(QRegularExpression(QStringLiteral("[^\\w\\s]")));
        script.formattedTurnTranscript = demo.phrase;
        m_transcription->batchReply.body = QJsonDocument(QJsonObject{
            {"text", demo.phrase}, {"usage", QJsonObject{{"type", "duration"}, {"duration", 1}}}}).toJson(QJsonDocument::Compact);
    };
    connect(m_transcription, &TranscriptionService::tokenRequested, this, hearNextDemo);
    connect(m_transcription, &TranscriptionService::uploadReceived, this, hearNextDemo);
    return true;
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
