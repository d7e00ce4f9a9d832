#include "knowledge/OltoIntegrationsManager.h"

#include "app/AuthManager.h"
#include "app/HttpExchange.h"
#include "app/OltoDebugLog.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "platform/DesktopIntegration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace olto {

namespace {
// The "provider" values of an `IntegrationStatusResponse`: {"connected": [{"provider", "scopes"?,
// "updated_at"?}]}. Anything of the wrong kind makes the whole answer unreadable.
std::optional<QSet<QString>> decodeStatus(const QByteArray &body, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The answer is not valid JSON (%1 at offset %2).").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    const QJsonValue connected = document.object().value("connected");
    if (!document.isObject() || !connected.isArray()) {
        *error = QStringLiteral("The answer has no \"connected\" list.");
        return std::nullopt;
    }
    QSet<QString> providers;
    const QJsonArray elements = connected.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements.at(i).toObject();
        const auto isOptionalString = [&element](const char *key) {
            const QJsonValue value = element.value(QLatin1String(key));
            return value.isUndefined() || value.isNull() || value.isString();
        };
        if (!elements.at(i).isObject() || !element.value("provider").isString() || !isOptionalString("scopes")
            || !isOptionalString("updated_at")) {
            *error = QStringLiteral("Element %1 of \"connected\" is not a connected provider.").arg(i);
            return std::nullopt;
        }
        providers.insert(element.value("provider").toString());
    }
    return providers;
}

// The "authUrl" of an `OAuthStartResponse`, or none with the reason in `error`.
std::optional<QString> decodeAuthUrl(const QByteArray &body, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The answer is not valid JSON (%1 at offset %2).").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    const QJsonValue authUrl = document.object().value("authUrl");
    if (!document.isObject() || !authUrl.isString()) {
        *error = QStringLiteral("The answer has no \"authUrl\" text.");
        return std::nullopt;
    }
    return authUrl.toString();
}
} // namespace

OltoIntegrationsManager::OltoIntegrationsManager(QString workerBaseURL, AuthManager *authManager, OltoDebugLog *debugLog,
                                                 QObject *parent)
    : QObject(parent), m_workerBaseURL(std::move(workerBaseURL)), m_authManager(authManager), m_debugLog(debugLog)
{
}

QStringList OltoIntegrationsManager::connectedProviderList() const
{
    QStringList list(m_connectedProviders.begin(), m_connectedProviders.end());
    list.sort();
    return list;
}

void OltoIntegrationsManager::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    emit isRefreshingChanged();
}

void OltoIntegrationsManager::setConnectedProviders(QSet<QString> providers)
{
    if (m_connectedProviders == providers)
        return;
    m_connectedProviders = std::move(providers);
    emit connectedProvidersChanged();
}

void OltoIntegrationsManager::setConnectingProvider(std::optional<QString> provider)
{
    if (m_connectingProvider == provider)
        return;
    m_connectingProvider = std::move(provider);
    emit connectingProviderChanged();
}

void OltoIntegrationsManager::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

std::optional<QUrl> OltoIntegrationsManager::signInLink(const QString &authUrl)
{
    const QUrl url(authUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<std::optional<HttpExchange::Response>> OltoIntegrationsManager::post(QString path, std::optional<QString> token,
                                                                              QByteArray body)
{
    const QUrl url(m_workerBaseURL + path);
    if (!ProductProxy::isHttpURL(url))
        co_return std::nullopt;
    QNetworkRequest request(url);
    ProductProxy::applyAuthorization(request, token);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    co_return co_await HttpExchange::send(request, "POST", body, requestTimeout);
}

void OltoIntegrationsManager::logError(const QString &message)
{
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::error, message);
}

QCoro::Task<void> OltoIntegrationsManager::refreshStatus()
{
    QPointer<OltoIntegrationsManager> self(this);
    QPointer<AuthManager> auth = m_authManager;
    if (!auth)
        co_return;
    const std::optional<QString> token = co_await auth->currentAccessToken();
    if (!self || !token)
        co_return;

    setRefreshing(true);
    const QUrl url(m_workerBaseURL + QStringLiteral("/integrations/status"));
    std::optional<HttpExchange::Response> response;
    QString failure;
    if (ProductProxy::isHttpURL(url)) {
        QNetworkRequest request(url);
        ProductProxy::applyAuthorization(request, token);
        try {
            response = co_await HttpExchange::send(request, "POST", QByteArray(), requestTimeout);
        } catch (...) {
            failure = describeException(std::current_exception());
        }
    }
    if (!self)
        co_return;

    if (!failure.isEmpty()) {
        logError(QStringLiteral("integrations status failed: ") + failure);
    } else if (response && response->status == 200) {
        QString decodingError;
        if (auto providers = decodeStatus(response->body, &decodingError))
            setConnectedProviders(std::move(*providers));
        else
            logError(QStringLiteral("integrations status failed: ") + decodingError);
    }
    // Any other status, or no HTTP answer at all, leaves the set as it was.
    setRefreshing(false);
}

QCoro::Task<void> OltoIntegrationsManager::connect(QString provider, QString startPath)
{
    QPointer<OltoIntegrationsManager> self(this);
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> token;
    if (auth)
        token = co_await auth->currentAccessToken();
    if (!self)
        co_return;
    if (!token) {
        setErrorMessage(signInFirstMessage());
        co_return;
    }
    setErrorMessage(std::nullopt);
    setConnectingProvider(provider);

    std::optional<HttpExchange::Response> response;
    QString failure;
    try {
        response = co_await post(startPath, token, QByteArray());
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;

    std::optional<QUrl> link;
    if (!failure.isEmpty()) {
        setErrorMessage(startFailedPrefix() + failure);
    } else if (!response || response->status != 200) {
        setErrorMessage(startRejectedMessage());
    } else {
        QString decodingError;
        const std::optional<QString> authUrl = decodeAuthUrl(response->body, &decodingError);
        if (!authUrl)
            setErrorMessage(startFailedPrefix() + decodingError);
        else if (!(link = signInLink(*authUrl)))
            setErrorMessage(invalidLinkMessage());
    }
    if (link) {
        // A desktop with no opener at all says so at once; whether a browser really came up is
        // known only from the wait, which says so when it runs out.
        if (!DesktopIntegration::shared().openUrl(*link)) {
            setErrorMessage(browserFailedMessage());
        } else {
            const bool isConnected = co_await waitForConnection(provider);
            if (!self)
                co_return;
            if (!isConnected)
                setErrorMessage(signInNotFinishedMessage());
        }
    }
    setConnectingProvider(std::nullopt);
}

QCoro::Task<bool> OltoIntegrationsManager::waitForConnection(QString provider)
{
    QPointer<OltoIntegrationsManager> self(this);
    for (int attempt = 1; attempt <= maxConnectionAttempts; ++attempt) {
        try {
            co_await Scheduler::shared().sleep(connectionPollSeconds);
        } catch (const Cancelled &) {
            // A wait cut short still counts as the attempt's pause.
        }
        if (!self)
            co_return false;
        co_await refreshStatus();
        if (!self)
            co_return false;
        if (m_connectedProviders.contains(provider))
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> OltoIntegrationsManager::disconnect(QString provider)
{
    QPointer<OltoIntegrationsManager> self(this);
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> token;
    if (auth)
        token = co_await auth->currentAccessToken();
    if (!self || !token)
        co_return;

    const QByteArray body = QJsonDocument(QJsonObject{{"provider", provider}}).toJson(QJsonDocument::Compact);
    std::optional<HttpExchange::Response> response;
    QString failure;
    try {
        response = co_await post(QStringLiteral("/integrations/disconnect"), token, body);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        logError(QStringLiteral("disconnect ") + provider + QStringLiteral(" failed: ") + failure);
    } else if (response && response->status == 200 && m_connectedProviders.contains(provider)) {
        QSet<QString> providers = m_connectedProviders;
        providers.remove(provider);
        setConnectedProviders(std::move(providers));
    }
    // Any other status, or no HTTP answer, leaves the set as it was.
}

} // namespace olto
