#include "shell/OltoUpdater.h"

#include "app/HttpExchange.h"
#include "app/NetworkAccess.h"
#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVersionNumber>

namespace olto {

namespace {
const QString kDomain = QStringLiteral("OltoUpdater");

// Plain http is accepted only on this machine (the local backend); anything remote must be https.
bool isAcceptableFeed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}
} // namespace

OltoUpdater::OltoUpdater(QObject *parent) : QObject(parent), m_network(new NetworkAccess({}, this)) {}

OltoUpdater::~OltoUpdater()
{
    m_checkTimer.cancel();
}

void OltoUpdater::startUpdater()
{
    const std::optional<QString> feed = infoPlistString(QString::fromLatin1(feedInfoKey));
    // A build that names no feed (a development run, or one before a feed is published) has
    // nothing to check: that is how it was configured, not a failure to start.
    if (!feed) {
        consoleLine(QString::fromUtf8(noFeedLine));
        return;
    }
    const QUrl url(*feed);
    if (!isAcceptableFeed(url))
        throw OltoError(kDomain, 2, QStringLiteral("The update feed address is not a usable https address: %1")
                                        .arg(url.toDisplayString()));
    m_feedUrl = url;
    m_isStarted = true;
    m_check.start([this](CancelToken) -> QCoro::Task<void> { co_await checkForUpdates(); });
    m_checkTimer = Scheduler::shared().every(checkIntervalSeconds, this, [this] {
        m_check.start([this](CancelToken) -> QCoro::Task<void> { co_await checkForUpdates(); });
    });
}

bool OltoUpdater::isNewer(const QString &candidate, const QString &current)
{
    qsizetype suffix = 0;
    const QVersionNumber theirs = QVersionNumber::fromString(candidate.trimmed(), &suffix);
    if (theirs.isNull() || suffix != candidate.trimmed().size())
        return false;
    const QVersionNumber ours = QVersionNumber::fromString(current.trimmed());
    return QVersionNumber::compare(theirs, ours) > 0;
}

QCoro::Task<bool> OltoUpdater::checkForUpdates()
{
    QPointer<OltoUpdater> self(this);
    QNetworkRequest request(m_feedUrl);
    HttpExchange::Limits limits;
    limits.timeoutSeconds = requestTimeoutSeconds;
    limits.maxBodyBytes = maxFeedBytes;
    const QByteArray verb = "GET";
    bool answered = false;
    QJsonObject entry;
    try {
        const HttpExchange::Response response = co_await HttpExchange::send(*m_network, request, verb, {}, limits);
        if (response.isSuccess()) {
            entry = QJsonDocument::fromJson(response.body).object();
            answered = !entry.value(QStringLiteral("version")).toString().isEmpty();
        }
    } catch (...) {
        // No answer (no network, time-out, a feed past its bound): the next check tries again.
        if (self)
            consoleLine(QStringLiteral("⚠️ OltoUpdater: the update feed could not be read: ")
                        + describeException(std::current_exception()));
    }
    if (!self)
        co_return false;
    if (answered) {
        const QString version = entry.value(QStringLiteral("version")).toString();
        const QUrl link(entry.value(QStringLiteral("url")).toString());
        const QString ours = infoPlistString(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
        if (isNewer(version, ours) && version != m_availableVersion) {
            m_availableVersion = version;
            m_availableUrl = link.scheme() == QLatin1String("https") ? link : QUrl();
            consoleLine(QStringLiteral("🎯 Pindle: Update available: ") + version);
            emit updateAvailable();
        }
    }
    emit checkFinished(answered);
    co_return answered;
}

} // namespace olto
