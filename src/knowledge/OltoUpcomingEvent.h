#pragma once

#include <QDateTime>
#include <QLocale>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// One upcoming calendar event as the proxy lists it. `id` is made fresh when the event is
// decoded; the calendar's own id is `googleEventID`.
struct OltoUpcomingEvent {
    QUuid id;
    std::optional<QString> googleEventID; // "id"
    QString summary;                      // required
    std::optional<QString> start;         // ISO 8601 date-time, or "yyyy-MM-dd" for an all-day event
    std::optional<QString> end;
    std::optional<QString> location;
    bool allDay = false;                  // required

    // The events of an `OltoUpcomingEventsResponse` ({"events": [...]}, in the order sent), or
    // none with the reason in `error`: a missing or null optional key reads as absent, but an
    // event without "summary" or "allDay", or any value of the wrong kind, spoils the whole answer.
    static std::optional<QList<OltoUpcomingEvent>> decodeResponse(const QByteArray &body, QString *error);
};

// An event's start: an internet date-time with a time-zone designator ("Z" or ±hh:mm), with or
// without fractional seconds, else a plain "yyyy-MM-dd" at local midnight; none otherwise.
std::optional<QDateTime> parseUpcomingEventDate(const QString &text);

// When and where, for the card: today / "Tomorrow" / the short weekday, "All day" or the short
// time, then the location, joined with " · "; "Scheduled" when there is nothing to say. Day
// labels are reckoned from `now` (the scheduler's calendar moment by default) in local time.
QString eventDetailText(const OltoUpcomingEvent &event, const QDateTime &now);
QString eventDetailText(const OltoUpcomingEvent &event);

// The locale's short time format with hours and minutes only: some locales' short format ("C":
// "HH:mm:ss") carries seconds, which a meeting time never needs.
QString hourMinuteFormat(const QLocale &locale);

} // namespace olto
