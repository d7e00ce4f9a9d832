#pragma once

#include "core/CancelToken.h"
#include "knowledge/OltoUpcomingEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace olto {

class AuthManager;

// Where the last load of upcoming events stands.
enum class OltoUpcomingLoadState { idle, loading, loaded, notConnected, failed };

// Fetches the user's upcoming calendar events through the product proxy for the home page's
// card. A 409 means the calendar is not connected and clears the events; any other failure keeps
// the events of the last successful load. GUI thread only.
class OltoUpcomingEventsLoader : public QObject {
    Q_OBJECT

public:
    OltoUpcomingEventsLoader(QString workerBaseURL, AuthManager *authManager, QObject *parent = nullptr);

    const QList<OltoUpcomingEvent> &events() const { return m_events; }
    OltoUpcomingLoadState state() const { return m_state; }
    const QString &workerBaseURL() const { return m_workerBaseURL; }

    // Loads at most `maxResults` events, unless a load is already marked as running. Signed out:
    // `failed` without a request. Cancelling `token` ends the request as a transport failure
    // would (`failed`). Never throws.
    QCoro::Task<void> load(int maxResults, CancelToken token = CancelToken::none());

    static constexpr double requestTimeout = 60.0;

signals:
    void eventsChanged();
    void stateChanged();

private:
    void setState(OltoUpcomingLoadState state);
    void setEvents(QList<OltoUpcomingEvent> events);

    QString m_workerBaseURL;
    QPointer<AuthManager> m_authManager;
    QList<OltoUpcomingEvent> m_events;
    OltoUpcomingLoadState m_state = OltoUpcomingLoadState::idle;
};

} // namespace olto
