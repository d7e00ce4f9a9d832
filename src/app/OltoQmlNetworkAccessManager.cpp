#include "app/OltoQmlNetworkAccessManager.h"

#include <QNetworkRequest>

namespace olto {

OltoQmlNetworkAccessManager::OltoQmlNetworkAccessManager(QObject *parent) : OltoNetworkAccessManager(parent)
{
    setTransferTimeout(maxSilenceMilliseconds);
}

QNetworkReply *OltoQmlNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                          QIODevice *outgoingData)
{
    if (m_refusedTargets.removeOne(request.url())) {
        // A reader following a redirect this manager refused. An address of a scheme nobody
        // serves fails in Qt itself, asynchronously, as a failed load does, and its message says
        // why (Protocol "redirect-not-followed" is unknown); nothing is sent.
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl(QStringLiteral("redirect-not-followed:"))),
                                                    nullptr);
    }
    QNetworkReply *reply = OltoNetworkAccessManager::createRequest(op, request, outgoingData);
    // The manager owns its replies, so it outlives their signals.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { refuseRedirect(reply); });
    return reply;
}

void OltoQmlNetworkAccessManager::refuseRedirect(QNetworkReply *reply)
{
    if (!isRedirect(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
        return;
    // Where a reader goes next: the target resolved against the reply's address, as Qt Quick does.
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        m_refusedTargets.append(reply->url().resolved(target.toUrl()));
        if (m_refusedTargets.size() > maxRefusedTargets)
            m_refusedTargets.removeFirst();
    }
    reply->abort();
}

} // namespace olto
