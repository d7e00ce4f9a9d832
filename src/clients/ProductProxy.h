#pragma once

#include "app/ProductProxyConventions.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

class QNetworkReply;

namespace olto {

// How every call to the product proxy is formed and read: the address and header rules (kept
// below the clients, in ProductProxyConventions, so the account's calls share them), the reply
// conventions and the time-outs of each kind of call. Callers build their own requests from
// these pieces, so the rules live in one place.
class ProductProxy : public ProductProxyConventions {
public:
    // The warm-up target: scheme, host and port of `url` with the path "/"; invalid when `url`
    // has no scheme or host.
    static QUrl originURL(const QUrl &url);

    // Only http and https addresses can answer with an HTTP reply; any other scheme is reported
    // as a reply that is not HTTP.
    static bool isHttpURL(const QUrl &url);

    // The failure of a reply that ended with a transport error (no connection, reset, …). A
    // connection closed after the request and before any answer is named as such: Qt reports it
    // as a send it would not repeat (a request is never sent twice), with no text of its own.
    static std::exception_ptr transportError(QNetworkReply *reply);
    // Whether `status` is informational (1xx): a head that announces the answer and is not one.
    static bool isInformationalStatus(int status) { return status >= 100 && status <= 199; }
    // What a client says after its status when the server sent only informational heads.
    static QString informationalStatusDetail()
    {
        return QStringLiteral("the server sent only an informational status, no answer.");
    }
    // The failure of a request that waited longer than its time-out.
    static std::exception_ptr timeoutError();
    // The failure of a reply whose body grew past `maxBytes`.
    static std::exception_ptr oversizedError(qsizetype maxBytes);
    // True when `reply` failed at the transport level rather than with an HTTP status. Any reply
    // that carries a status is an answer (Qt turns statuses such as 400, 407 or 418 into errors
    // of its own); only a network-level failure after the head (the connection dropped while the
    // body arrived) or a 2xx body that does not decode still counts as a transport failure.
    static bool hasTransportError(QNetworkReply *reply);

    // Time-outs in seconds. "Idle" is the longest wait for the next bytes of a reply; "total"
    // bounds the whole exchange.
    static constexpr double chatImageIdleTimeout = 120.0;
    static constexpr double chatAgentIdleTimeout = 300.0;
    static constexpr double chatTotalTimeout = 300.0;
    static constexpr double warmUpTimeout = 10.0;
    static constexpr double ttsIdleTimeout = 60.0;
    static constexpr double ttsTotalTimeout = 60.0;
    static constexpr double defaultTimeout = 60.0;
    static constexpr double searchTimeout = 8.0;
};

} // namespace olto
