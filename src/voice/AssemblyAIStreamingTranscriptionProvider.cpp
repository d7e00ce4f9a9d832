#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include "clients/ProductProxy.h"
#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace olto {

AssemblyAIStreamingTranscriptionProvider::AssemblyAIStreamingTranscriptionProvider(QObject *parent) : QObject(parent) {}

QNetworkAccessManager *AssemblyAIStreamingTranscriptionProvider::sharedNetwork()
{
    // The token request goes through the process-wide session, not the socket's.
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

QString AssemblyAIStreamingTranscriptionProvider::streamingBaseAddress()
{
    return infoPlistString(QStringLiteral("OltoAssemblyAIStreamingURL"))
        .value_or(QStringLiteral("wss://streaming.assemblyai.com/v3/ws"));
}

QCoro::Task<QString> AssemblyAIStreamingTranscriptionProvider::fetchTemporaryToken()
{
    QNetworkRequest request(ProductProxy::endpointURL(QStringLiteral("/transcribe-token")));
    request.setTransferTimeout(int(ProductProxy::defaultTimeout * 1000));
    QNetworkReply *reply = sharedNetwork()->post(request, QByteArray());
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await qCoro(reply).waitForFinished();

    if (ProductProxy::hasTransportError(reply))
        std::rethrow_exception(ProductProxy::transportError(reply));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
    const QByteArray body = reply->readAll();
    if (status >= 200 && status <= 299) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        const QJsonValue token = document.isObject() ? document.object().value(QStringLiteral("token")) : QJsonValue();
        if (!token.isString())
            throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("Invalid token response from proxy."));
        co_return token.toString();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text = QStringLiteral("unknown");
    throw AssemblyAIStreamingTranscriptionProviderError(
        QStringLiteral("Failed to fetch AssemblyAI token (HTTP %1): %2").arg(status).arg(text));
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
