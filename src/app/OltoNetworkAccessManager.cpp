#include "app/OltoNetworkAccessManager.h"

#include "app/TextGraphemes.h"

#include <QNetworkRequest>

namespace olto {

OltoNetworkAccessManager::OltoNetworkAccessManager(QObject *parent) : QNetworkAccessManager(parent)
{
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QNetworkReply *OltoNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                       QIODevice *outgoingData)
{
    // A request's own attributes would override the manager's choices: they are set here, last.
    QNetworkRequest sent(request);
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    sent.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    sent.setAttribute(QNetworkRequest::Http2DirectAttribute, false);
    return QNetworkAccessManager::createRequest(op, sent, outgoingData);
}

bool OltoNetworkAccessManager::isRedirect(int status)
{
    return status >= 300 && status <= 399 && status != 304;
}

QString OltoNetworkAccessManager::redirectedMessage(const QUrl &location)
{
    // Where it pointed helps whoever sets up the service; what could carry a secret is left out.
    const QString target = location.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    return TextGraphemes::messageExcerpt(
        target.isEmpty() ? QStringLiteral("The request was redirected; it was not followed.")
                         : QStringLiteral("The request was redirected to %1; it was not followed.").arg(target));
}

bool OltoNetworkAccessManager::isTransportError(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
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

} // namespace olto
