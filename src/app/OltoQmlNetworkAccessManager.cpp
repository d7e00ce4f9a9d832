#include "app/OltoQmlNetworkAccessManager.h"

#include <QNetworkRequest>

namespace olto {

OltoQmlNetworkAccessManager::OltoQmlNetworkAccessManager(QObject *parent) : OltoNetworkAccessManager(parent) {}

QNetworkReply *OltoQmlNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                          QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return new OltoQmlHttpReply(op, request, m_limits, this);
    return OltoNetworkAccessManager::createRequest(op, request, outgoingData);
}

} // namespace olto
