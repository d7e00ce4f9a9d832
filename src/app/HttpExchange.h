#pragma once

#include "app/NetworkAccess.h"
#include "app/OltoNetworkAccessManager.h"
#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>

class QNetworkReply;

namespace olto {

// One HTTP request and its whole answer. Any status counts as an answer (a reply that carries an
// HTTP status is one, whatever error Qt derives from it), except a redirect (any 3xx but 304),
// which is not followed; a failure to get an answer (no connection, time-out, cancellation, a
// head or body past its bound, or a body that does not decode) throws.
//
// An exchange that ends before its reply's head has arrived, whatever ended it, replaces its
// manager (NetworkAccess::replace): the next exchange is sent on a new one.
class HttpExchange {
public:
    struct Response {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
        bool isSuccess() const { return status >= 200 && status < 300; }
    };

    // How long and how much: every bound runs on the Scheduler's clock.
    struct Limits {
        double timeoutSeconds = 60;    // the whole exchange
        // > 0: the longest wait for bytes to move, either way; until the answer begins, also
        // the time what the body handed over may still take (idleTimeoutAfterSending)
        double idleTimeoutSeconds = 0;
        qsizetype maxBodyBytes = defaultMaxBodyBytes;
    };
    static constexpr qsizetype defaultMaxBodyBytes = 4 * 1024 * 1024;
    // What any reply of ours may hold unread. Qt's network thread otherwise reads ahead without
    // bound, and a fast sender outruns any reader.
    static constexpr qint64 maxUnreadReplyBytes = 256 * 1024;
    // Holds `reply` to maxUnreadReplyBytes, so that a sender faster than its reader waits on the
    // connection (TCP's own back-pressure) instead of the reply's memory growing.
    static void boundReadBuffer(QNetworkReply *reply);

    // The slowest uplink a request's body is given time for. Qt counts a body sent once the
    // kernel has taken it, and the kernel takes megabytes at once (its send buffer, and on
    // loopback the receiver's too), which then still drain at the link's pace with no progress
    // to be seen.
    static constexpr double minUplinkBytesPerSecond = 16 * 1024;
    // The longest wait for the answer to begin once `bytesSent` of the body are handed over:
    // `idleTimeoutSeconds`, plus the time those bytes may still take at the slowest uplink.
    static double idleTimeoutAfterSending(double idleTimeoutSeconds, qint64 bytesSent);

    // The process's shared network access, made on first use on the GUI thread.
    static NetworkAccess &network();

    // Sends `verb` with `body` on the shared network access, waiting at most `timeoutSeconds`.
    // Throws OltoError{"Network", QNetworkReply error, its description} when no answer arrives
    // (at once when the reply errs, whether or not Qt finishes it), a "Network" error naming the
    // bound when the body grows past `maxBodyBytes` (the exchange stops there),
    // OltoError{"Network", the status, OltoNetworkAccessManager::redirectedMessage} for a
    // redirect, a "Network" error with HeadMemoryWatch's text when the process grew past that
    // bound while the head was awaited, and Cancelled when `token` is cancelled first.
    static QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                      double timeoutSeconds, CancelToken token = CancelToken::none());
    // The same on `network` with all bounds given. A `network` destroyed mid-exchange (its
    // owner went away) ends it at once with Cancelled.
    static QCoro::Task<Response> send(NetworkAccess &network, QNetworkRequest request, QByteArray verb,
                                      QByteArray body, Limits limits, CancelToken token = CancelToken::none());

    // The text of the error thrown for a body past `maxBytes`.
    static QString oversizedMessage(qsizetype maxBytes);
};

} // namespace olto
