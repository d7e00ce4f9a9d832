#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace olto {

// One earlier exchange of the conversation: what the user said, what the system answered, and an
// image that belonged to the user's side.
struct ConversationTurn {
    QString userTranscript;
    QString assistantResponse;
    std::optional<QByteArray> attachedImageData;

    bool operator==(const ConversationTurn &other) const = default;

    // {"userTranscript", "assistantResponse", "attachedImageData" (Base64, left out without an image)}
    QJsonObject toJson() const;
    // None when either text is missing or not a string; a missing or null image is no image.
    static std::optional<ConversationTurn> fromJson(const QJsonObject &object);
};

} // namespace olto
