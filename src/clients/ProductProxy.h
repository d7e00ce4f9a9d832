#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

class QNetworkReply;

namespace olto {

// How every call to the product proxy is formed: the base address, endpoint addresses, the
// headers a request may carry and the time-outs of each kind of call. Callers build their own
// requests from these pieces, so the rules live in one place.
class ProductProxy {
public:
    // The proxy's base address (bundle key "OltoProxyBaseURL"), without a trailing slash.
    static QString baseURL();
    // Base address + path, joined as text (e.g. "/chat").
    static QString endpointString(const QString &path);
    static QUrl endpointURL(const QString &path);

    // The warm-up target: scheme, host and port of `url` with the path "/"; invalid when `url`
    // has no scheme or host.
    static QUrl originURL(const QUrl &url);

    // Only http and https addresses can answer with an HTTP reply; any other scheme is reported
    // as a reply that is not HTTP.
    static bool isHttpURL(const QUrl &url);

    // Sets "Authorization: Bearer <token>" when a token is given (the empty text included).
    static void applyAuthorization(QNetworkRequest &request, const std::optional<QString> &token);
    // Sets `header` to the user's own key for `account` when one is stored and not empty.
    static void applyUserKey(QNetworkRequest &request, const QByteArray &header, const QString &account);
    // The user's own service key ("anthropic", "elevenlabs"), or none.
    static std::optional<QString> userAPIKey(const QString &account);

    // The failure of a reply that ended with a transport error (no connection, reset, …).
    static std::exception_ptr transportError(QNetworkReply *reply);
    // The failure of a request that waited longer than its time-out.
    static std::exception_ptr timeoutError();
    // True when `reply` failed at the transport level rather than with an HTTP status.
    static bool hasTransportError(QNetworkReply *reply);

    // Header names and account names, exactly as the proxy expects them.
    static constexpr const char *authorizationHeader = "Authorization";
    static constexpr const char *anthropicKeyHeader = "X-User-Anthropic-Key";
    static constexpr const char *elevenLabsKeyHeader = "X-User-ElevenLabs-Key";
    static constexpr const char *anthropicAccount = "anthropic";
    static constexpr const char *elevenLabsAccount = "elevenlabs";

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
