#include "knowledge/OltoSessionState.h"

#include "app/OltoDebugLog.h"
#include "knowledge/StoreCoding.h"

#include <cmath>

namespace olto {

QJsonObject OltoLastActivity::toJson() const
{
    QJsonObject object{{"summary", summary}, {"recordedAt", recordedAt}};
    StoreCoding::writeOptional(object, "appBundleID", appBundleID);
    return object;
}

std::optional<OltoLastActivity> OltoLastActivity::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    OltoLastActivity activity;
    const QJsonValue summary = object.value("summary");
    const auto recordedAt = StoreCoding::dateFrom(object.value("recordedAt"));
    if (!summary.isString() || !recordedAt || !StoreCoding::readOptionalString(object, "appBundleID", &activity.appBundleID))
        return std::nullopt;
    activity.summary = summary.toString();
    activity.recordedAt = *recordedAt;
    return activity;
}

OltoSessionState::OltoSessionState(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog), m_file(QStringLiteral("session.json"), debugLog)
{
    // Kept whatever its age: an old activity simply falls outside the window.
    m_file.load([this](const QJsonDocument &document) {
        m_lastActivity = OltoLastActivity::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
        return m_lastActivity.has_value();
    });
}

bool OltoSessionState::save(const QString &summary, const std::optional<QString> &appBundleID)
{
    const QString trimmed = summary.trimmed();
    if (trimmed.isEmpty())
        return true;
    m_lastActivity = OltoLastActivity{trimmed, appBundleID, StoreCoding::now()};
    // A date that JSON cannot carry would write an activity that never reads back: the file goes
    // rather than holding a stale one. A failed write is logged once by the file.
    const bool isSaved = std::isfinite(m_lastActivity->recordedAt) ? m_file.write(QJsonDocument(m_lastActivity->toJson()))
                                                                   : m_file.remove();
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared())
        .log(OltoDebugLog::Category::info, QStringLiteral("resume saved: \"") + trimmed + QLatin1Char('"'));
    emit lastActivityChanged();
    return isSaved;
}

std::optional<double> OltoSessionState::ageInWindow() const
{
    if (!m_lastActivity)
        return std::nullopt;
    const double age = StoreCoding::now() - m_lastActivity->recordedAt;
    if (!(age >= 0 && age <= maxResumeAgeSeconds))
        return std::nullopt;
    return age;
}

std::optional<QString> OltoSessionState::resumableActivitySummary() const
{
    if (!ageInWindow())
        return std::nullopt;
    return m_lastActivity->summary;
}

QString OltoSessionState::promptLine() const
{
    const auto age = ageInWindow();
    if (!age)
        return QString();
    return QStringLiteral("last time, ") + relativeAgeText(*age) + QStringLiteral(" you were in the middle of: ")
        + m_lastActivity->summary
        + QStringLiteral(". ONLY bring this up if the user asks to continue, resume, or says something like \"where were "
                         "we\" — then pick up naturally from there. otherwise ignore this completely and do NOT mention it.");
}

QString OltoSessionState::relativeAgeText(double ageSeconds)
{
    const auto whole = [ageSeconds](double unit) { return std::trunc(ageSeconds / unit); };
    const double minutes = whole(60);
    if (!(minutes > 0))
        return QStringLiteral("just a moment ago");
    if (minutes <= 59)
        return QStringLiteral("about %1 minute%2 ago").arg(qint64(minutes)).arg(minutes == 1 ? QLatin1String("") : QLatin1String("s"));
    const double hours = whole(3600);
    if (hours <= 23)
        return QStringLiteral("about %1 hour%2 ago").arg(qint64(hours)).arg(hours == 1 ? QLatin1String("") : QLatin1String("s"));
    const double days = whole(86400);
    if (days == 1)
        return QStringLiteral("yesterday");
    return QStringLiteral("about %1 days ago").arg(qint64(days));
}

} // namespace olto
