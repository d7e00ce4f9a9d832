#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace olto {

// `bytes` as a base64 JSON string value, kept as the ASCII bytes it is. A value made from a
// QString is stored as UTF-16 and written back out by toJson one escaped character at a time;
// for the half a megabyte of every screenshot in every request body that was most of the time
// spent serialising it (about seven times the cost of writing the same text kept as ASCII).
QJsonValue base64JsonValue(const QByteArray &bytes);

} // namespace olto
