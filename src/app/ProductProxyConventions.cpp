#include "app/ProductProxyConventions.h"

#include "app/UserAPIKeys.h"
#include "core/BundleConfig.h"

namespace olto {

QString ProductProxyConventions::baseURL()
{
    QString base = infoPlistString(QStringLiteral("OltoProxyBaseURL")).value_or(defaultBaseURL());
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ProductProxyConventions::endpointString(const QString &path)
{
    return baseURL() + path;
}

QUrl ProductProxyConventions::endpointURL(const QString &path)
{
    return QUrl(endpointString(path), QUrl::StrictMode);
}

void ProductProxyConventions::applyAuthorization(QNetworkRequest &request, const std::optional<QString> &token)
{
    if (token)
        request.setRawHeader(authorizationHeader, "Bearer " + token->toUtf8());
}

void ProductProxyConventions::applyUserKey(QNetworkRequest &request, const QByteArray &header, const QString &account)
{
    const auto key = userAPIKey(account);
    if (key && !key->isEmpty())
        request.setRawHeader(header, key->toUtf8());
}

std::optional<QString> ProductProxyConventions::userAPIKey(const QString &account)
{
    return loadUserAPIKey(account);
}

} // namespace olto
