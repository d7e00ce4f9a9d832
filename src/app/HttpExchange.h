#pragma once

#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>

class QNetworkAccessManager;

namespace olto {

// One HTTP request and its whole answer. Any status counts as an answer; only a failure to get
// one (no connection, time-out, cancellation) throws.
class HttpExchange {
public:
    struct Response {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
        bool isSuccess() const { return status >= 200 && status < 300; }
    };

    // The process's shared network access, made on first use on the GUI thread.
    static QNetworkAccessManager &network();

    // Sends `verb` with `body`, waiting at most `timeoutSeconds` (through the Scheduler).
    // Throws OltoError{"Network", QNetworkReply error, its description} when no answer arrives,
    // and Cancelled when `token` is cancelled first.
    static QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                      double timeoutSeconds, CancelToken token = CancelToken::none());
};

} // namespace olto
