#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace olto {

// How every tool handler reads the model's input. A parameter is present only when the key is
// there and its JSON value has the expected kind: nothing is converted between text and numbers,
// and a boolean is never a number. Handlers treat an absent reading as a missing parameter.
namespace AgentToolInput {

// A JSON string, unchanged (the empty text included).
std::optional<QString> text(const QJsonObject &input, QStringView key);
// A JSON string that is not empty; not trimmed ("command", "path").
std::optional<QString> nonEmptyText(const QJsonObject &input, QStringView key);
// A JSON string with white space and line breaks removed from both ends; none when that leaves
// nothing ("query", "eventId", "owner", "repo", "title").
std::optional<QString> trimmedText(const QJsonObject &input, QStringView key);
// A JSON number, read as floating point (coordinates, amounts).
std::optional<double> number(const QJsonObject &input, QStringView key);
// A JSON number whose value is integral and fits an int ("maxResults").
std::optional<int> wholeNumber(const QJsonObject &input, QStringView key);

// A value the model sent, written for a text as an integer truncated toward zero. Never fails:
// a value beyond the 64-bit range is written with all its digits, and one that is not finite as
// "nan", "inf" or "-inf".
QString truncatedText(double value);

// The fixed answer of a handler whose required parameter is missing ("bash", "read_file",
// "write_file", "web_search", "spotify_play", "google_calendar_create_event",
// "google_calendar_delete_event", "github_create_issue"); empty for any other tool.
QString missingParameterText(QStringView toolName);

} // namespace AgentToolInput

} // namespace olto
