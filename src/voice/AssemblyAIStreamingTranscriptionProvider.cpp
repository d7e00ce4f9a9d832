#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include "app/HttpExchange.h"
#include "app/TextGraphemes.h"
#include "clients/ProductProxy.h"
#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThreadPool>

namespace olto {

AssemblyAIStreamingTranscriptionProvider::AssemblyAIStreamingTranscriptionProvider(QObject *parent) : QObject(parent)
{
    // A web socket takes the process's TLS settings when it is made, even for a plain address,
    // and whoever asks for them first loads the TLS library: some 80 ms of the GUI thread at the
    // first hold, while the user speaks. Asked here, on a pool thread, the first session finds
    // them ready.
    QThreadPool::globalInstance()->start([] { (void)QSslConfiguration::defaultConfiguration(); });
}

QString AssemblyAIStreamingTranscriptionProvider::streamingBaseAddress()
{
    return infoPlistString(QStringLiteral("OltoAssemblyAIStreamingURL"))
        .value_or(QStringLiteral("wss://streaming.assemblyai.com/v3/ws"));
}

QCoro::Task<QString> AssemblyAIStreamingTranscriptionProvider::fetchTemporaryToken()
{
    // The process-wide session, not the socket's; a reply carrying any status is an answer.
    QNetworkRequest request(ProductProxy::endpointURL(QStringLiteral("/transcribe-token")));
    HttpExchange::Limits limits;
    limits.timeoutSeconds = ProductProxy::defaultTimeout;
    limits.maxBodyBytes = maxTokenReplyBytes;
    const QByteArray verb = "POST";
    const HttpExchange::Response response =
        co_await HttpExchange::send(HttpExchange::network(), request, verb, QByteArray(), limits);
    if (response.isSuccess()) {
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        const QJsonValue token = document.isObject() ? document.object().value(QStringLiteral("token")) : QJsonValue();
        if (!token.isString())
            throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("Invalid token response from proxy."));
        co_return token.toString();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(response.body);
    if (decoder.hasError())
        text = QStringLiteral("unknown");
    throw AssemblyAIStreamingTranscriptionProviderError(
        QStringLiteral("Failed to fetch AssemblyAI token (HTTP %1): %2")
            .arg(response.status)
            .arg(TextGraphemes::messageExcerpt(text)));
}

QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
AssemblyAIStreamingTranscriptionProvider::startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                                                        CancelToken token)
{
    token.throwIfCancelled();
    const QString temporaryToken = co_await fetchTemporaryToken();
    token.throwIfCancelled();
    // The token is a credential: the line says only that one arrived.
    consoleLine(QStringLiteral("🎙️ AssemblyAI: fetched temporary token"));
    auto session = makeMainThreadShared(new AssemblyAIStreamingTranscriptionSession(
        temporaryToken, std::move(keyterms), std::move(callbacks), streamingBaseAddress()));
    co_await session->open(token);
    co_return session;
}

} // namespace olto
