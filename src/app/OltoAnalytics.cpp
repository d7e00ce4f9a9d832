#include "app/OltoAnalytics.h"

#include "app/HttpExchange.h"
#include "app/HeadMemoryWatch.h"
#include "app/NetworkAccess.h"
#include "app/OltoNetworkAccessManager.h"
#include "core/BundleConfig.h"
#include "core/UserDefaults.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace olto {

namespace {
OltoAnalytics *g_override = nullptr;

QJsonValue jsonFromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}
} // namespace

OltoAnalytics::OltoAnalytics(QObject *parent) : QObject(parent) {}

OltoAnalytics::~OltoAnalytics()
{
    m_flushWork.cancel();
}

OltoAnalytics &OltoAnalytics::shared()
{
    if (g_override)
        return *g_override;
    static OltoAnalytics *const instance = new OltoAnalytics();
    return *instance;
}

void OltoAnalytics::setShared(OltoAnalytics *client)
{
    g_override = client;
}

OltoAnalytics::Configuration OltoAnalytics::bundleConfiguration()
{
    Configuration configuration;
    configuration.projectKey = infoPlistString(QString::fromLatin1(projectKeyInfoKey)).value_or(QString());
    configuration.host = QUrl(infoPlistString(QString::fromLatin1(hostInfoKey)).value_or(QString()));
    return configuration;
}

void OltoAnalytics::setup(const Configuration &configuration)
{
    if (m_isSetUp)
        return;
    m_isSetUp = true;
    const QString scheme = configuration.host.scheme();
    m_isConfigured = !configuration.projectKey.isEmpty() && configuration.host.isValid()
        && !configuration.host.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
    if (!m_isConfigured)
        return;
    m_configuration = configuration;
    m_network = new NetworkAccess({}, this);
}

QString OltoAnalytics::distinctId()
{
    if (!m_distinctId.isEmpty())
        return m_distinctId;
    const QString key = QString::fromLatin1(distinctIdDefaultsKey);
    const auto stored = UserDefaults::standard().string(key);
    if (stored && !stored->trimmed().isEmpty()) {
        m_distinctId = stored->trimmed();
    } else {
        m_distinctId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        UserDefaults::standard().setValue(key, m_distinctId);
    }
    return m_distinctId;
}

void OltoAnalytics::capture(const QString &event)
{
    capture(event, QVariantMap());
}

void OltoAnalytics::capture(const QString &event, const QVariantMap &properties)
{
    if (!m_isConfigured || event.isEmpty())
        return;
    const QString id = distinctId();
    QJsonObject props;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        props.insert(it.key(), jsonFromVariant(it.value()));
    props.insert(QStringLiteral("distinct_id"), id);
    props.insert(QStringLiteral("$process_person_profile"), false);
    props.insert(QStringLiteral("$lib"), QStringLiteral("olto-qt"));

    QJsonObject item;
    item.insert(QStringLiteral("event"), event);
    item.insert(QStringLiteral("distinct_id"), id);
    item.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    item.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    item.insert(QStringLiteral("properties"), props);

    m_queue.append(item);
    while (m_queue.size() > maxQueuedEvents)
        m_queue.removeFirst();

    if (m_queue.size() >= flushAt)
        flush();
    else
        scheduleFlush();
}

void OltoAnalytics::scheduleFlush()
{
    if (m_flushWork.isActive() || m_queue.isEmpty())
        return;
    m_flushWork = Scheduler::shared().after(flushIntervalSeconds, this, [this] { flush(); });
}

void OltoAnalytics::requeue(const QList<QJsonObject> &events)
{
    m_queue = events + m_queue;
    while (m_queue.size() > maxQueuedEvents)
        m_queue.removeFirst();
}

void OltoAnalytics::flush()
{
    m_flushWork.cancel();
    if (!m_isConfigured || m_isSending || m_queue.isEmpty())
        return;

    const QList<QJsonObject> events = m_queue;
    m_queue.clear();
    QJsonArray batch;
    for (const auto &event : events)
        batch.append(event);
    const QJsonObject body{{QStringLiteral("api_key"), m_configuration.projectKey},
                           {QStringLiteral("historical_migration"), false},
                           {QStringLiteral("batch"), batch}};

    QUrl url = m_configuration.host;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/batch/"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    m_isSending = true;
    if (m_unansweredNetwork)
        m_network->replace(std::exchange(m_unansweredNetwork, nullptr).data());
    QPointer<OltoNetworkAccessManager> network(&m_network->manager());
    QPointer<QNetworkReply> reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A head that grows without end is bounded by the memory it takes (HeadMemoryWatch).
    auto headWatch = std::make_shared<HeadMemoryWatch::Waiting>(HeadMemoryWatch::watch([reply](const QString &) {
        if (reply)
            reply->abort();
    }));
    connect(reply, &QNetworkReply::metaDataChanged, this, [headWatch] { headWatch->stop(); });
    // Only the status matters. The body is dropped as it arrives, through a bounded buffer, so a
    // long one costs no memory.
    HttpExchange::boundReadBuffer(reply);
    connect(reply, &QIODevice::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    auto timeout = Scheduler::shared().after(requestTimeoutSeconds, reply, [reply] {
        if (reply)
            reply->abort();
    });
    auto ended = [this, reply, events, timeout, headWatch, network]() mutable {
        if (!reply)
            return;
        reply->disconnect(this);
        timeout.cancel();
        headWatch->stop();
        m_isSending = false;
        const QVariant head = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = head.toInt();
        const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // A refused batch (bad request, bad key) would be refused again; anything that may pass
        // later (no connection, overload, server trouble) waits for the next flush.
        const bool isRetryable = !delivered && (status == 0 || status == 429 || status >= 500);
        reply->deleteLater();
        // Ended before its head: the manager's network thread may be reading for good, and the
        // next batch gets a new one. Not from inside the reply's own signal: letting the manager
        // go deletes the reply.
        if (!head.isValid())
            m_unansweredNetwork = network.data();
        if (isRetryable)
            requeue(events);
        emit batchFinished(delivered);
        if (m_queue.size() >= flushAt && !isRetryable)
            flush();
        else
            scheduleFlush();
    };
    connect(reply, &QNetworkReply::finished, this, ended);
    // An error ends the batch here: Qt does not always finish an errored reply (see
    // OltoNetworkAccessManager::isTransportError).
    connect(reply, &QNetworkReply::errorOccurred, this, ended);
}

} // namespace olto
