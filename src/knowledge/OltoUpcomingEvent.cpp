#include "knowledge/OltoUpcomingEvent.h"

#include "core/Scheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace olto {

namespace {
// Reads an optional text key: absent or null → none; a text → it; anything else → false.
bool readOptionalText(const QJsonObject &object, const char *key, std::optional<QString> *value)
{
    const QJsonValue found = object.value(QLatin1String(key));
    if (found.isUndefined() || found.isNull())
        return true;
    if (!found.isString())
        return false;
    *value = found.toString();
    return true;
}

const QString kSeparator = QStringLiteral(" \u00B7 ");
} // namespace

std::optional<QList<OltoUpcomingEvent>> OltoUpcomingEvent::decodeResponse(const QByteArray &body, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The answer is not valid JSON (%1 at offset %2).").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    const QJsonValue events = document.object().value("events");
    if (!document.isObject() || !events.isArray()) {
        *error = QStringLiteral("The answer has no \"events\" list.");
        return std::nullopt;
    }
    QList<OltoUpcomingEvent> decoded;
    const QJsonArray elements = events.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements.at(i).toObject();
        OltoUpcomingEvent event;
        const QJsonValue summary = element.value("summary");
        const QJsonValue allDay = element.value("allDay");
        if (!elements.at(i).isObject() || !summary.isString() || !allDay.isBool()
            || !readOptionalText(element, "id", &event.googleEventID) || !readOptionalText(element, "start", &event.start)
            || !readOptionalText(element, "end", &event.end) || !readOptionalText(element, "location", &event.location)) {
            *error = QStringLiteral("Element %1 of \"events\" is not an event.").arg(i);
            return std::nullopt;
        }
        event.id = QUuid::createUuid();
        event.summary = summary.toString();
        event.allDay = allDay.toBool();
        decoded.append(event);
    }
    return decoded;
}

std::optional<QDateTime> parseUpcomingEventDate(const QString &text)
{
    // Qt's ISO reading takes a missing zone as local time; an internet date-time must name one.
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression plainDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateTime.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
        return std::nullopt;
    }
    if (plainDate.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return date.startOfDay(Qt::LocalTime);
    }
    return std::nullopt;
}

QString hourMinuteFormat(const QLocale &locale)
{
    // The seconds field with the separator before it, and any fraction after it.
    static const QRegularExpression seconds(QStringLiteral("[:.]?ss?(?:[.,]z+)?"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
}

QString eventDetailText(const OltoUpcomingEvent &event, const QDateTime &now)
{
    QStringList parts;
    if (event.start) {
        if (const std::optional<QDateTime> start = parseUpcomingEventDate(*event.start)) {
            const QDateTime local = start->toLocalTime();
            const QDate today = now.toLocalTime().date();
            QString dayLabel;
            if (local.date() == today.addDays(1))
                dayLabel = QStringLiteral("Tomorrow");
            else if (local.date() != today)
                dayLabel = QLocale().toString(local.date(), QStringLiteral("ddd"));
            if (event.allDay)
                parts.append(dayLabel.isEmpty() ? QStringLiteral("All day") : dayLabel + kSeparator + QStringLiteral("All day"));
            else {
                const QString time = QLocale().toString(local.time(), hourMinuteFormat(QLocale()));
                parts.append(dayLabel.isEmpty() ? time : dayLabel + kSeparator + time);
            }
        }
    }
    if (event.location && !event.location->isEmpty())
        parts.append(*event.location);
    return parts.isEmpty() ? QStringLiteral("Scheduled") : parts.join(kSeparator);
}

QString eventDetailText(const OltoUpcomingEvent &event)
{
    return eventDetailText(event, QDateTime::fromMSecsSinceEpoch(qint64(Scheduler::shared().secondsSinceEpoch() * 1000)));
}

} // namespace olto
