#include "agent/AgentToolInput.h"

#include <QJsonValue>
#include <climits>
#include <cmath>

namespace olto::AgentToolInput {

std::optional<QString> text(const QJsonObject &input, QStringView key)
{
    const QJsonValue value = input.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmptyText(const QJsonObject &input, QStringView key)
{
    std::optional<QString> value = text(input, key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> trimmedText(const QJsonObject &input, QStringView key)
{
    const std::optional<QString> value = text(input, key);
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<double> number(const QJsonObject &input, QStringView key)
{
    const QJsonValue value = input.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<int> wholeNumber(const QJsonObject &input, QStringView key)
{
    const std::optional<double> value = number(input, key);
    if (!value || !std::isfinite(*value) || std::trunc(*value) != *value)
        return std::nullopt;
    if (*value < double(INT_MIN) || *value > double(INT_MAX))
        return std::nullopt;
    return int(*value);
}

QString truncatedText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Adding zero turns the -0 of a small negative value into 0.
    const double whole = std::trunc(value) + 0.0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (whole >= -limit && whole < limit)
        return QString::number(qint64(whole));
    return QString::number(whole, 'f', 0);
}

QString missingParameterText(QStringView toolName)
{
    static const QList<QPair<QString, QString>> texts = {
        {QStringLiteral("bash"), QStringLiteral("Missing required 'command' parameter.")},
        {QStringLiteral("read_file"), QStringLiteral("Missing 'path' parameter.")},
        {QStringLiteral("write_file"), QStringLiteral("Missing 'path' or 'content' parameter.")},
        {QStringLiteral("web_search"), QStringLiteral("No search query provided.")},
        {QStringLiteral("spotify_play"), QStringLiteral("Missing 'query' parameter.")},
        {QStringLiteral("google_calendar_create_event"),
         QStringLiteral("Missing required fields: summary, startDateTime, endDateTime (ISO 8601 with timezone offset).")},
        {QStringLiteral("google_calendar_delete_event"),
         QStringLiteral("Missing required field: eventId (get it from google_calendar_list_events).")},
        {QStringLiteral("github_create_issue"), QStringLiteral("Missing required fields: owner, repo, title.")},
    };
    for (const auto &[name, missing] : texts) {
        if (name == toolName)
            return missing;
    }
    return QString();
}

} // namespace olto::AgentToolInput
