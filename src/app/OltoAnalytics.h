#pragma once

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "core/Scheduler.h"

namespace olto {

class NetworkAccess;

// Olto's own product-analytics client. Events are queued and sent in batches as JSON to
// <host>/batch/ with the project key. The only identity that travels with them is an anonymous
// id made once and kept in the user defaults; events never create a person profile. Sending is
// fire-and-forget: an unreachable service, a refused batch or a missing configuration is silent.
class OltoAnalytics : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString projectKey;
        QUrl host;
    };

    static constexpr auto projectKeyInfoKey = "OltoAnalyticsProjectKey";
    static constexpr auto hostInfoKey = "OltoAnalyticsHost";
    static constexpr auto distinctIdDefaultsKey = "oltoAnalyticsDistinctID";

    // A batch goes out this long after the first event waiting in the queue…
    static constexpr double flushIntervalSeconds = 10.0;
    // …or at once when this many are waiting.
    static constexpr int flushAt = 20;
    // Events kept while the service is unreachable; the oldest go first.
    static constexpr int maxQueuedEvents = 1000;
    static constexpr double requestTimeoutSeconds = 30.0;

    explicit OltoAnalytics(QObject *parent = nullptr);
    ~OltoAnalytics() override;

    static OltoAnalytics &shared();
    static void setShared(OltoAnalytics *client); // tests; nullptr restores the process's own

    // Configures the client once; later calls are ignored. Without a key or an http(s) host the
    // client stays unconfigured and drops every event.
    void setup(const Configuration &configuration);
    // The configuration from the bundle keys "OltoAnalyticsProjectKey" and "OltoAnalyticsHost".
    static Configuration bundleConfiguration();

    bool isConfigured() const { return m_isConfigured; }

    void capture(const QString &event);
    void capture(const QString &event, const QVariantMap &properties);

    // Sends what is queued now (normally the flush timer does).
    void flush();

    // The anonymous id sent with every event, made and stored on first use.
    QString distinctId();
    int queuedEventCount() const { return int(m_queue.size()); }
    bool isSending() const { return m_isSending; }

signals:
    // A batch request finished (sent or not); tests wait on it.
    void batchFinished(bool delivered);

private:
    void scheduleFlush();
    void requeue(const QList<QJsonObject> &events);

    bool m_isSetUp = false;
    bool m_isConfigured = false;
    Configuration m_configuration;
    QString m_distinctId;
    QList<QJsonObject> m_queue;
    bool m_isSending = false;
    ScheduledWork m_flushWork;
    // Replaced after a batch that ended before its reply's head arrived, as the next batch goes.
    NetworkAccess *m_network = nullptr;
    QPointer<QNetworkAccessManager> m_unansweredNetwork;
};

} // namespace olto
