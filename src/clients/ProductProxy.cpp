#include "clients/ProductProxy.h"

#include "app/OltoNetworkAccessManager.h"
#include "core/OltoError.h"

#include <QNetworkReply>

namespace olto {

QUrl ProductProxy::originURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QUrl();
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    return origin.isValid() ? origin : QUrl();
}

bool ProductProxy::isHttpURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool ProductProxy::hasTransportError(QNetworkReply *reply)
{
    return OltoNetworkAccessManager::isTransportError(reply);
}

std::exception_ptr ProductProxy::transportError(QNetworkReply *reply)
{
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const bool isClosedBeforeAnswer =
        reply->error() == QNetworkReply::ContentReSendError
        || (reply->error() == QNetworkReply::RemoteHostClosedError && !hasStatus);
    const QString message = isClosedBeforeAnswer ? QStringLiteral("The server closed the connection before answering.")
                                                 : reply->errorString();
    return std::make_exception_ptr(OltoError(QStringLiteral("QNetworkReply"), int(reply->error()), message));
}

std::exception_ptr ProductProxy::oversizedError(qsizetype maxBytes)
{
    return std::make_exception_ptr(OltoError(
        QStringLiteral("QNetworkReply"), int(QNetworkReply::ProtocolFailure),
        QStringLiteral("The server's reply was larger than %1 KB; it was not read.").arg(maxBytes / 1024)));
}

std::exception_ptr ProductProxy::timeoutError()
{
    return std::make_exception_ptr(
        OltoError(QStringLiteral("QNetworkReply"), int(QNetworkReply::TimeoutError), QStringLiteral("The request timed out.")));
}

} // namespace olto
