#include "core/Base64Json.h"

#include <QCborValue>

namespace olto {

QJsonValue base64JsonValue(const QByteArray &bytes)
{
    // A CBOR text string from Latin-1 keeps an all-ASCII text as bytes, and its JSON value
    // shares that storage.
    const QByteArray text = bytes.toBase64();
    return QCborValue(QLatin1StringView(text)).toJsonValue();
}

} // namespace olto
