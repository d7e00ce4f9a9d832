#include "clients/ProductProxy.h"

#include "core/BundleConfig.h"
#include "core/OltoError.h"
#include "app/UserAPIKeys.h"

#include <QNetworkReply>

namespace olto {

namespace {
const QString kDefaultBaseURL = QStringLiteral("https://olto-proxy.kelzo.io");
}

QString ProductProxy::baseURL()
{
    QString base = BundleConfig::shared().string(QStringLiteral("OltoProxyBaseURL"), kDefaultBaseURL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ProductProxy::endpointString(const QString &path)
{
    return baseURL() + path;
}

QUrl ProductProxy::endpointURL(const QString &path)
{
    return QUrl(endpointString(path), QUrl::StrictMode);
}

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

void ProductProxy::applyAuthorization(QNetworkRequest &request, const std::optional<QString> &token)
{
    if (token)
        request.setRawHeader(authorizationHeader, "Bearer " + token->toUtf8());
}

void ProductProxy::applyUserKey(QNetworkRequest &request, const QByteArray &header, const QString &account)
{
    const auto key = userAPIKey(account);
    if (key && !key->isEmpty())
        request.setRawHeader(header, key->toUtf8());
}

std::optional<QString> ProductProxy::userAPIKey(const QString &account)
{
    // Read at every request so a key saved or removed in settings applies to the next call.
    return loadUserAPIKey(account);
}

bool ProductProxy::hasTransportError(QNetworkReply *reply)
{
    const auto error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // Errors Qt derives from an HTTP status are replies, not transport failures.
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const bool isStatusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return !(hasStatus && isStatusError);
}

std::exception_ptr ProductProxy::transportError(QNetworkReply *reply)
{
    return std::make_exception_ptr(
        OltoError(QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString()));
}

std::exception_ptr ProductProxy::timeoutError()
{
    return std::make_exception_ptr(
        OltoError(QStringLiteral("QNetworkReply"), int(QNetworkReply::TimeoutError), QStringLiteral("The request timed out.")));
}

} // namespace olto
