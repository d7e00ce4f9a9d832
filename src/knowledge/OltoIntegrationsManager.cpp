#include "knowledge/OltoIntegrationsManager.h"

#include "app/AuthManager.h"
#include "app/HttpExchange.h"
#include "app/OltoDebugLog.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"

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

} // namespace olto
