#pragma once

#include "clients/AgentTurnResult.h"

#include <QJsonObject>
#include <functional>
#include <optional>

namespace olto {

// Turns the events of one streamed agent turn into its result: text deltas joined, tool-use
// blocks parsed into tool calls when they end, thinking and redacted-thinking blocks kept for
// replay, and the last stop reason. Deltas count only for the block that is open (by index).
class AgentTurnParser {
public:
    explicit AgentTurnParser(std::function<void(const QString &)> onTextChunk = {});

    // Handles one event object of the stream. Throws the stream's own failure when the event
    // reports an error, and ClaudeAPI::replyTooLongError once the turn holds more than
    // ClaudeAPI::maxReplyTextLength characters.
    void handleEvent(const QJsonObject &event);

    const AgentTurnResult &result() const { return m_result; }

private:
    void startBlock(const QJsonObject &event);
    void addDelta(const QJsonObject &event);
    void completeBlock();
    void resetBlock();
    void takeCharacters(qsizetype count);

    std::function<void(const QString &)> m_onTextChunk;
    AgentTurnResult m_result;
    std::optional<qint64> m_blockIndex;
    std::optional<QString> m_blockType;
    std::optional<QString> m_toolUseID;
    std::optional<QString> m_toolName;
    QString m_toolInput;
    QString m_thinking;
    QString m_signature;
    std::optional<QString> m_redactedData;
    qsizetype m_keptCharacters = 0;
};

} // namespace olto
