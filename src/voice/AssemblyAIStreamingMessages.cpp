#include "voice/AssemblyAIStreamingMessages.h"

#include "core/OltoError.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace olto {

namespace {

OltoError decodingError(const QString &message)
{
    return OltoError(QStringLiteral("DecodingError"), 4864, message);
}

QJsonObject parseObject(const QByteArray &utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw decodingError(QStringLiteral("The message is not valid JSON: %1.").arg(parseError.errorString()));
    if (!document.isObject())
        throw decodingError(QStringLiteral("The message is not a JSON object."));
    return document.object();
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw decodingError(QStringLiteral("The key \"%1\" is missing.").arg(key));
    if (!value.isString())
        throw decodingError(QStringLiteral("The key \"%1\" is not a string.").arg(key));
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw decodingError(QStringLiteral("The key \"%1\" is not a string.").arg(key));
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        throw decodingError(QStringLiteral("The key \"%1\" is not a boolean.").arg(key));
    return value.toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number
        || std::fabs(number) > 9007199254740992.0)
        throw decodingError(QStringLiteral("The key \"%1\" is not an integer.").arg(key));
    return qint64(number);
}

} // namespace

QString AssemblyAIStreamingMessages::ErrorMessage::text() const
{
    if (error)
        return *error;
    if (message)
        return *message;
    return QStringLiteral("AssemblyAI returned an error.");
}

AssemblyAIStreamingMessages::MessageEnvelope AssemblyAIStreamingMessages::decodeEnvelope(const QByteArray &utf8)
{
    const QJsonObject object = parseObject(utf8);
    return {requiredString(object, QStringLiteral("type"))};
}

AssemblyAIStreamingMessages::TurnMessage AssemblyAIStreamingMessages::decodeTurn(const QByteArray &utf8)
{
    const QJsonObject object = parseObject(utf8);
    TurnMessage turn;
    turn.type = requiredString(object, QStringLiteral("type"));
    turn.transcript = optionalString(object, QStringLiteral("transcript"));
    turn.turn_order = optionalInteger(object, QStringLiteral("turn_order"));
    turn.end_of_turn = optionalBool(object, QStringLiteral("end_of_turn"));
    turn.turn_is_formatted = optionalBool(object, QStringLiteral("turn_is_formatted"));
    return turn;
}

AssemblyAIStreamingMessages::ErrorMessage AssemblyAIStreamingMessages::decodeError(const QByteArray &utf8)
{
    const QJsonObject object = parseObject(utf8);
    ErrorMessage message;
    message.type = requiredString(object, QStringLiteral("type"));
    message.error = optionalString(object, QStringLiteral("error"));
    message.message = optionalString(object, QStringLiteral("message"));
    return message;
}

QByteArray AssemblyAIStreamingMessages::controlMessage(const QString &type)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), type}}).toJson(QJsonDocument::Compact);
}

QUrl AssemblyAIStreamingMessages::makeWebSocketURL(const QString &baseAddress, const std::optional<QString> &token,
                                                   const QStringList &keyterms)
{
    const QUrl base(baseAddress, QUrl::StrictMode);
    if (baseAddress.trimmed().isEmpty() || !base.isValid() || base.host().isEmpty() || base.scheme().isEmpty())
        throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("AssemblyAI websocket URL is invalid."));

    QList<QPair<QString, QString>> items{
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
        {QStringLiteral("format_turns"), QStringLiteral("true")},
        {QStringLiteral("speech_model"), QStringLiteral("u3-rt-pro")},
    };
    QJsonArray kept;
    for (const QString &keyterm : keyterms) {
        const QString trimmed = keyterm.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (!kept.isEmpty())
        items.append({QStringLiteral("keyterms_prompt"),
                      QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact))});
    if (token)
        items.append({QStringLiteral("token"), *token});

    // Qt's query builder leaves "+" (and "&" inside values, in some modes) bare, which the
    // service would read as a space or a separator; encode everything outside the unreserved set.
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = base;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("AssemblyAI websocket URL could not be created."));
    return url;
}

} // namespace olto
