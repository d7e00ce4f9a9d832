#include "clients/ConversationTurn.h"
#include "clients/ClaudeAPI.h"

namespace olto {

QJsonObject ConversationTurn::toJson() const
{
    QJsonObject object{{"userTranscript", userTranscript}, {"assistantResponse", assistantResponse}};
    if (attachedImageData)
        object.insert("attachedImageData", ClaudeAPI::base64Text(*attachedImageData));
    return object;
}

std::optional<ConversationTurn> ConversationTurn::fromJson(const QJsonObject &object)
{
    const QJsonValue transcript = object.value("userTranscript");
    const QJsonValue response = object.value("assistantResponse");
    if (!transcript.isString() || !response.isString())
        return std::nullopt;
    ConversationTurn turn{transcript.toString(), response.toString(), std::nullopt};
    const QJsonValue image = object.value("attachedImageData");
    if (image.isUndefined() || image.isNull())
        return turn;
    if (!image.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    turn.attachedImageData = *decoded;
    return turn;
}

} // namespace olto
