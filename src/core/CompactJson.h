#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace olto {

// Appends `value` as QJsonDocument::toJson(QJsonDocument::Compact) writes it, byte for byte.
// Qt's writer escapes every string one UTF-16 character at a time: for the screenshots in a
// model request (half a megabyte of base64 each) that is most of the time spent writing the
// body. Here texts of plain ASCII are copied as they stand (translated from the value's CBOR
// encoding, where Qt keeps them as bytes, when nothing else in it needs care); anything else is
// written by Qt, so the rare cases keep Qt's exact output.
void appendCompactJson(QByteArray &out, const QJsonValue &value);
void appendCompactJson(QByteArray &out, const QJsonObject &object);

QByteArray compactJson(const QJsonObject &object);

} // namespace olto
