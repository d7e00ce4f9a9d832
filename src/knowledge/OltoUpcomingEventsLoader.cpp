#include "knowledge/OltoUpcomingEventsLoader.h"

#include "app/AuthManager.h"
#include "app/HttpExchange.h"
#include "clients/ProductProxy.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace olto {

OltoUpcomingEventsLoader::OltoUpcomingEventsLoader(QString workerBaseURL, AuthManager *authManager, QObject *parent)
    : QObject(parent), m_workerBaseURL(std::move(workerBaseURL)), m_authManager(authManager)
{
}

void OltoUpcomingEventsLoader::setState(OltoUpcomingLoadState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void OltoUpcomingEventsLoader::setEvents(QList<OltoUpcomingEvent> events)
{
    m_events = std::move(events);
    emit eventsChanged();
}

QCoro::Task<void> OltoUpcomingEventsLoader::load(int maxResults, CancelToken token)
{
    if (m_state == OltoUpcomingLoadState::loading)
        co_return;
    QPointer<OltoUpcomingEventsLoader> self(this);
    QPointer<AuthManager> auth = m_authManager;
    std::optional<QString> accessToken;
    if (auth)
        accessToken = co_await auth->currentAccessToken();
    if (!self)
        co_return;
    if (!accessToken) {
        setState(OltoUpcomingLoadState::failed);
        co_return;
    }

    const QUrl url(m_workerBaseURL + QStringLiteral("/integrations/google/calendar/list_events"));
    setState(OltoUpcomingLoadState::loading);
    std::optional<HttpExchange::Response> response;
    if (ProductProxy::isHttpURL(url)) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        ProductProxy::applyAuthorization(request, accessToken);
        const QByteArray body = QJsonDocument(QJsonObject{{"maxResults", maxResults}}).toJson(QJsonDocument::Compact);
        try {
            response = co_await HttpExchange::send(request, "POST", body, requestTimeout, token);
        } catch (...) {
            // A transport failure and a cancelled load end alike.
        }
    }
    if (!self)
        co_return;

    if (!response) {
        setState(OltoUpcomingLoadState::failed);
    } else if (response->status == 409) {
        setEvents({});
        setState(OltoUpcomingLoadState::notConnected);
    } else if (response->isSuccess()) {
        QString error;
        if (std::optional<QList<OltoUpcomingEvent>> events = OltoUpcomingEvent::decodeResponse(response->body, &error)) {
            setEvents(std::move(*events));
            setState(OltoUpcomingLoadState::loaded);
        } else {
            setState(OltoUpcomingLoadState::failed);
        }
    } else {
        setState(OltoUpcomingLoadState::failed);
    }
}

} // namespace olto
