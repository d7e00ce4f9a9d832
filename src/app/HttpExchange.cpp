#include "app/HttpExchange.h"

#include "app/HeadMemoryWatch.h"
#include "app/OltoNetworkAccessManager.h"
#include "core/ApplicationSingleton.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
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

NetworkAccess &HttpExchange::network()
{
    // Goes as the application object starts to go, while its network thread still runs to let go
    // of its connections.
    return ApplicationSingleton<NetworkAccess>::instance([] { return new NetworkAccess(); });
}

void HttpExchange::boundReadBuffer(QNetworkReply *reply)
{
    // Qt keeps the size only once the transfer has started. A request with a body starts from
    // the event loop, after the call that made it, so the size is set again from there (and
    // once more when the request is out, should the start come later still).
    const auto apply = [reply] { reply->setReadBufferSize(maxUnreadReplyBytes); };
    apply();
    QMetaObject::invokeMethod(reply, apply, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, apply);
}

double HttpExchange::idleTimeoutAfterSending(double idleTimeoutSeconds, qint64 bytesSent)
{
    // Every byte handed over may still be in the kernel: which of them have reached the server
    // no one here can see.
    return idleTimeoutSeconds + double(std::max<qint64>(bytesSent, 0)) / minUplinkBytesPerSecond;
}

QString HttpExchange::oversizedMessage(qsizetype maxBytes)
{
    return QStringLiteral("The server's reply was larger than %1 KB; it was not read.").arg(maxBytes / 1024);
}

QCoro::Task<HttpExchange::Response> HttpExchange::send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                      double timeoutSeconds, CancelToken token)
{
    Limits limits;
    limits.timeoutSeconds = timeoutSeconds;
    co_return co_await send(network(), std::move(request), std::move(verb), std::move(body), limits, std::move(token));
}

namespace {

// Why an exchange stopped before its reply finished on its own.
enum class Stop { none, timedOut, oversized, errored, replyGone, headOvergrown };

} // namespace

QCoro::Task<HttpExchange::Response> HttpExchange::send(NetworkAccess &access, QNetworkRequest request,
                                                      QByteArray verb, QByteArray body, Limits limits,
                                                      CancelToken token)
{
    token.throwIfCancelled();
    // The time-outs are ours (through the Scheduler), not the network stack's.
    request.setTransferTimeout(0);
    QPointer<OltoNetworkAccessManager> network(&access.manager());
    QPointer<QNetworkReply> reply = network->sendCustomRequest(request, verb, body);
    // Deleted when the exchange ends, unless its manager took it along first.
    struct ReplyOwner {
        QPointer<QNetworkReply> reply;
        ~ReplyOwner()
        {
            if (reply)
                reply->deleteLater();
        }
    } owner{reply};

    // Everything the reply's signals touch lives on the heap, so a signal after this coroutine
    // ended finds it still there (the guard object disconnects them first anyway).
    struct State {
        QByteArray body;
        Stop stop = Stop::none;
        QString overgrownMessage;
        bool hasAnswerBegun = false;
        OneShot<void> done;
    };
    auto state = std::make_shared<State>();
    // Runs once the guard below has cut the reply's signals, whatever ends the exchange.
    const auto replaceUnanswered = qScopeGuard([state, access = QPointer(&access), network] {
        if (!state->hasAnswerBegun && access)
            access->replace(network.data());
    });
    QObject guard;
    const auto stopWith = [state, reply](Stop why) {
        if (state->stop != Stop::none)
            return;
        state->stop = why;
        // An errored reply is not aborted (Qt would only warn that it has its error already): it
        // stops as it is deleted, when the exchange ends.
        if (why != Stop::replyGone && why != Stop::errored && reply && !reply->isFinished())
            reply->abort();
        state->done.resume();
    };
    // Bytes moving either way count: an upload over a slow link receives nothing for a long time.
    ScheduledWork idle;
    if (limits.idleTimeoutSeconds > 0)
        idle = Scheduler::shared().after(limits.idleTimeoutSeconds, &guard, [stopWith] { stopWith(Stop::timedOut); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &guard,
                     [state, &idle, &limits, sentSoFar = qint64(0)](qint64 sent) mutable {
                         if (sent <= sentSoFar)
                             return;
                         sentSoFar = sent;
                         if (state->hasAnswerBegun)
                             idle.restart();
                         else
                             idle.restartAfter(idleTimeoutAfterSending(limits.idleTimeoutSeconds, sent));
                     });
    // Until the head has arrived, a head that grows without end is bounded by the memory it takes.
    HeadMemoryWatch::Waiting headWatch = HeadMemoryWatch::watch([state, stopWith](const QString &message) {
        if (state->stop == Stop::none)
            state->overgrownMessage = message;
        stopWith(Stop::headOvergrown);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &guard, [state, &idle, &headWatch] {
        state->hasAnswerBegun = true;
        headWatch.stop();
        idle.restart();
    });
    boundReadBuffer(reply);
    // Read as it arrives, so the bound holds while the body grows, not after it has.
    QObject::connect(reply, &QIODevice::readyRead, &guard, [state, reply, &limits, &idle, stopWith] {
        if (!reply || state->stop != Stop::none)
            return;
        state->hasAnswerBegun = true;
        idle.restart();
        if (state->body.size() + reply->bytesAvailable() > limits.maxBodyBytes) {
            stopWith(Stop::oversized);
            return;
        }
        state->body += reply->readAll();
    });
    QObject::connect(reply, &QNetworkReply::finished, &guard, [state] { state->done.resume(); });
    // An error ends the exchange here: Qt does not always finish an errored reply (see
    // OltoNetworkAccessManager::isTransportError). Whether it is a failure is read below.
    QObject::connect(reply, &QNetworkReply::errorOccurred, &guard, [reply, stopWith] {
        if (reply && !reply->isFinished())
            stopWith(Stop::errored);
    });
    // Only its manager's end takes the reply from under the exchange: its owner went.
    QObject::connect(reply, &QObject::destroyed, &guard, [stopWith] { stopWith(Stop::replyGone); });
    ScheduledWork timeout =
        Scheduler::shared().after(limits.timeoutSeconds, &guard, [stopWith] { stopWith(Stop::timedOut); });
    token.onCancel(&guard, [reply] {
        if (reply)
            reply->abort();
    });

    if (reply && !reply->isFinished())
        co_await state->done.wait();
    timeout.cancel();
    idle.cancel();
    headWatch.stop();
    if (reply)
        reply->disconnect(&guard);
    token.throwIfCancelled();
    if (!reply || state->stop == Stop::replyGone)
        throw Cancelled();
    if (state->stop == Stop::headOvergrown)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::ProtocolFailure, state->overgrownMessage);
    if (state->stop == Stop::timedOut)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (state->stop == Stop::oversized)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::ProtocolFailure, oversizedMessage(limits.maxBodyBytes));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw OltoError(QStringLiteral("Network"), reply->error(), reply->errorString());
    // A status with the connection lost while the body arrived is not a whole answer.
    if (OltoNetworkAccessManager::isTransportError(reply))
        throw OltoError(QStringLiteral("Network"), reply->error(), reply->errorString());
    // A redirect is refused as one, whether or not it names a usable target.
    const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    if (OltoNetworkAccessManager::isRedirect(status.toInt()))
        throw OltoError(QStringLiteral("Network"), status.toInt(), OltoNetworkAccessManager::redirectedMessage(location));
    if (state->body.size() + reply->bytesAvailable() > limits.maxBodyBytes)
        throw OltoError(QStringLiteral("Network"), QNetworkReply::ProtocolFailure, oversizedMessage(limits.maxBodyBytes));
    Response response;
    response.status = status.toInt();
    response.body = state->body + reply->readAll();
    response.headers = reply->rawHeaderPairs();
    co_return response;
}

} // namespace olto
