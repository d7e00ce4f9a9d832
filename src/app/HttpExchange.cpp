#include "app/HttpExchange.h"

#include "core/OltoError.h"
#include "core/Scheduler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace olto {

QByteArray HttpExchange::Response::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

QNetworkAccessManager &HttpExchange::network()
{
    // Parented to the application so it goes away before the event loop's resources do.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

QCoro::Task<HttpExchange::Response> HttpExchange::send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                      double timeoutSeconds, CancelToken token)
{
    token.throwIfCancelled();
    // The time-out is ours (through the Scheduler), not the network stack's.
    request.setTransferTimeout(0);
    QPointer<QNetworkReply> reply = network().sendCustomRequest(request, verb, body);
    auto isTimedOut = std::make_shared<bool>(false);
    QObject guard;
    ScheduledWork timeout = Scheduler::shared().after(timeoutSeconds, &guard, [reply, isTimedOut] {
        *isTimedOut = true;
        if (reply)
            reply->abort();
    });
    token.onCancel(&guard, [reply] {
        if (reply)
            reply->abort();
    });
    if (reply && !reply->isFinished())
        co_await reply.data();
    timeout.cancel();
    if (!reply)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::OperationCanceledError,
                        QStringLiteral("The request was abandoned."));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply.data(),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    token.throwIfCancelled();
    if (*isTimedOut)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::TimeoutError,
                        QStringLiteral("The request timed out."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw OltoError(QStringLiteral("Network"), reply->error(), reply->errorString());
    Response response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    co_return response;
}

} // namespace olto
