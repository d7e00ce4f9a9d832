#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <optional>

namespace olto {

// Where the product proxy lives and which identity headers a proxy request carries: the one
// home of these rules for every caller, from the account's "/delete-account" to the model and
// speech clients (whose ProductProxy adds the reply conventions on top).
class ProductProxyConventions {
public:
    // The proxy's base address (bundle key "OltoProxyBaseURL", or the built-in default when the
    // key is missing or blank), without a trailing slash.
    static QString baseURL();
    static QString defaultBaseURL() { return QStringLiteral("https://olto-proxy.kelzo.io"); }
    // Base address + path, joined as text (e.g. "/chat").
    static QString endpointString(const QString &path);
    static QUrl endpointURL(const QString &path);

    // Sets "Authorization: Bearer <token>" when a token is given (the empty text included).
    static void applyAuthorization(QNetworkRequest &request, const std::optional<QString> &token);
    // Sets `header` to the user's own key for `account` when one is known and not empty. Keys
    // come from memory (see UserAPIKeys); callers that may run first await
    // `loadUserAPIKeyAsync` so this never waits for the keyring.
    static void applyUserKey(QNetworkRequest &request, const QByteArray &header, const QString &account);
    // The user's own service key ("anthropic", "elevenlabs"), or none.
    static std::optional<QString> userAPIKey(const QString &account);

    // Header names and account names, exactly as the proxy expects them.
    static constexpr const char *authorizationHeader = "Authorization";
    static constexpr const char *anthropicKeyHeader = "X-User-Anthropic-Key";
    static constexpr const char *elevenLabsKeyHeader = "X-User-ElevenLabs-Key";
    static constexpr const char *anthropicAccount = "anthropic";
    static constexpr const char *elevenLabsAccount = "elevenlabs";
};

} // namespace olto
