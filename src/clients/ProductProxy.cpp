#include "clients/ProductProxy.h"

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
    const auto error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        return true;
    // Qt's network-level errors are numbered below 100; everything above is its reading of the
    // status (content, protocol, server and proxy-authentication errors).
    return int(error) < 100;
}

std::exception_ptr ProductProxy::transportError(QNetworkReply *reply)
{
    return std::make_exception_ptr(
        OltoError(QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString()));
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
