#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// The value encodings shared by the knowledge stores' files: identifiers as upper-case UUID
// text, dates as seconds since 2001-01-01 00:00:00 UTC, optional values left out when absent.
// Readers are strict: a value of the wrong kind is a failure, never a default.
namespace StoreCoding {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double referenceDateOffset = 978307200.0;

// The present moment of the shared Scheduler, as seconds since 2001-01-01 UTC.
double now();

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidText(const QUuid &id);
QUuid newID();

// The canonical 36-character form (either case); none for anything else, braces included.
std::optional<QUuid> uuidFrom(const QJsonValue &value);
// Any JSON number; none for other kinds.
std::optional<double> dateFrom(const QJsonValue &value);

// An optional string member: true with `*out` set (or left absent when the key is missing or
// null); false when the value is there but not a string.
bool readOptionalString(const QJsonObject &object, const char *key, std::optional<QString> *out);
// Sets `key` when `value` is present.
void writeOptional(QJsonObject &object, const char *key, const std::optional<QString> &value);

} // namespace StoreCoding

} // namespace olto
