#include "knowledge/OltoSkillCatalog.h"

#include "app/AuthManager.h"
#include "app/HttpExchange.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/StoreCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace olto {

namespace {
OltoError catalogError(OltoSkillCatalog::Error code)
{
    switch (code) {
    case OltoSkillCatalog::badURL:
        return OltoError(OltoSkillCatalog::errorDomain(), code, QStringLiteral("The skills catalog address is not valid."));
    case OltoSkillCatalog::badServerResponse:
        return OltoError(OltoSkillCatalog::errorDomain(), code, QStringLiteral("The skills catalog gave an unexpected answer."));
    case OltoSkillCatalog::userAuthenticationRequired:
        break;
    }
    return OltoError(OltoSkillCatalog::errorDomain(), code, QStringLiteral("Signing in is required."));
}

} // namespace

// Base + encoded path (and query), or an invalid address.
QUrl OltoSkillCatalog::address(const QString &workerBaseURL, const QByteArray &encodedPath)
{
    const QUrl url = QUrl::fromEncoded(workerBaseURL.toUtf8() + encodedPath, QUrl::StrictMode);
    return ProductProxy::isHttpURL(url) ? url : QUrl();
}

namespace {

QList<CatalogSkill> decodeList(const QByteArray &body)
{
    QString error;
    std::optional<QList<CatalogSkill>> skills = CatalogSkill::listFromJson(body, &error);
    if (!skills)
        throw OltoError(QStringLiteral("Decoding"), 0, error);
    return std::move(*skills);
}

bool isBlankForQuery(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}
} // namespace

OltoSkillCatalog::OltoSkillCatalog(QString workerBaseURL, AuthManager *authManager, OltoSkillStore *skillStore)
    : m_workerBaseURL(std::move(workerBaseURL)), m_authManager(authManager), m_skillStore(skillStore)
{
}

QByteArray OltoSkillCatalog::encodedPathSegment(const QString &id)
{
    return id.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("."));
}

QUrl OltoSkillCatalog::entryAddress(const QString &workerBaseURL, const QString &id, const QByteArray &action)
{
    // QUrl always decodes "%2E" back to ".", so an id of "." or ".." would become a dot segment
    // that servers resolve against the path; such an id has no address.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return QUrl();
    return address(workerBaseURL, "/skills/" + encodedPathSegment(id) + '/' + action);
}

QCoro::Task<QList<CatalogSkill>> OltoSkillCatalog::fetch(std::optional<QString> category, std::optional<QString> query)
{
    QList<QByteArray> items;
    if (category && *category != QLatin1String("All"))
        items.append("category=" + category->toUtf8().toPercentEncoding());
    if (query && !isBlankForQuery(*query))
        items.append("q=" + query->toUtf8().toPercentEncoding());
    QByteArray path = "/skills";
    if (!items.isEmpty())
        path += '?' + items.join('&');
    const QUrl url = address(m_workerBaseURL, path);
    if (!url.isValid())
        throw catalogError(badURL);

    const HttpExchange::Response response = co_await HttpExchange::send(QNetworkRequest(url), "GET", QByteArray(), ProductProxy::defaultTimeout);
    if (response.status != 200)
        throw catalogError(badServerResponse);
    co_return decodeList(response.body);
}

OltoSkill OltoSkillCatalog::install(const CatalogSkill &skill)
{
    if (m_skillStore) {
        for (const OltoSkill &local : m_skillStore->skills()) {
            if (local.remoteID && *local.remoteID == skill.id)
                return local;
        }
    }
    const double now = StoreCoding::now();
    const OltoSkill local{QUuid::createUuid(), skill.name,     skill.summary, skill.whenToUse, skill.instructions,
                          skill.category,      skill.icon,     true,          now,             now,
                          skill.authorName,    skill.id,       skill.usageCount};
    if (m_skillStore)
        m_skillStore->install(local);
    // Counted in the background; the count request keeps only copies, never this client.
    sendInstallCount(m_workerBaseURL, m_authManager, skill.id);
    return local;
}

QCoro::Task<void> OltoSkillCatalog::recordInstall(QString id)
{
    co_await sendInstallCount(m_workerBaseURL, m_authManager, std::move(id));
}

QCoro::Task<void> OltoSkillCatalog::sendInstallCount(QString workerBaseURL, QPointer<AuthManager> authManager, QString id)
{
    if (!authManager)
        co_return;
    const std::optional<QString> token = co_await authManager->currentAccessToken();
    if (!token)
        co_return;
    const QUrl url = entryAddress(workerBaseURL, id, "install");
    if (!url.isValid())
        co_return;
    QNetworkRequest request(url);
    ProductProxy::applyAuthorization(request, token);
    try {
        co_await HttpExchange::send(request, "POST", QByteArray(), requestTimeout);
    } catch (...) {
        // The count is best effort: the local copy is what matters to the user.
    }
}

QCoro::Task<QList<CatalogSkill>> OltoSkillCatalog::fetchPending()
{
    const QString base = m_workerBaseURL;
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> token;
    if (auth)
        token = co_await auth->currentAccessToken();
    const QUrl url = address(base, "/skills/pending");
    if (!token || !url.isValid())
        throw catalogError(userAuthenticationRequired);
    QNetworkRequest request(url);
    ProductProxy::applyAuthorization(request, token);
    const HttpExchange::Response response = co_await HttpExchange::send(request, "GET", QByteArray(), requestTimeout);
    // Whoever the server refuses, for whatever reason, may not review.
    if (response.status != 200)
        throw catalogError(userAuthenticationRequired);
    co_return decodeList(response.body);
}

QCoro::Task<void> OltoSkillCatalog::moderate(QString id, bool approve)
{
    const QString base = m_workerBaseURL;
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> token;
    if (auth)
        token = co_await auth->currentAccessToken();
    const QUrl url = entryAddress(base, id, "moderate");
    if (!token || !url.isValid())
        throw catalogError(userAuthenticationRequired);
    QNetworkRequest request(url);
    ProductProxy::applyAuthorization(request, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{"action", approve ? "approve" : "reject"}}).toJson(QJsonDocument::Compact);
    const HttpExchange::Response response = co_await HttpExchange::send(request, "POST", body, requestTimeout);
    if (!response.isSuccess())
        throw catalogError(badServerResponse);
}

QCoro::Task<void> OltoSkillCatalog::publish(PublishDraft draft)
{
    const QString base = m_workerBaseURL;
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> token;
    if (auth)
        token = co_await auth->currentAccessToken();
    if (!token)
        throw catalogError(userAuthenticationRequired);
    const QUrl url = address(base, "/skills");
    if (!url.isValid())
        throw catalogError(badURL);
    QJsonObject object{{"name", draft.name},
                       {"summary", draft.summary},
                       {"when_to_use", draft.whenToUse},
                       {"instructions", draft.instructions},
                       {"category", draft.category},
                       {"icon", draft.icon}};
    if (auth && auth->currentUser() && auth->currentUser()->email)
        object.insert("author_name", *auth->currentUser()->email);
    QNetworkRequest request(url);
    ProductProxy::applyAuthorization(request, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const HttpExchange::Response response = co_await HttpExchange::send(
        request, "POST", QJsonDocument(object).toJson(QJsonDocument::Compact), requestTimeout);
    if (!response.isSuccess())
        throw catalogError(badServerResponse);
}

} // namespace olto
