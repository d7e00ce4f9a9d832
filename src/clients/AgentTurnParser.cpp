#include "clients/AgentTurnParser.h"

#include "clients/ClaudeAPI.h"
#include "app/TextGraphemes.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>
#include <cmath>

namespace olto {

namespace {

std::optional<qint64> integerMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

AgentTurnParser::AgentTurnParser(std::function<void(const QString &)> onTextChunk)
    : m_onTextChunk(std::move(onTextChunk))
{
}

void AgentTurnParser::handleEvent(const QJsonObject &event)
{
    const auto type = stringMember(event, "type");
    if (!type)
        return;
    if (*type == QLatin1String("content_block_start")) {
        startBlock(event);
    } else if (*type == QLatin1String("content_block_delta")) {
        addDelta(event);
    } else if (*type == QLatin1String("content_block_stop")) {
        completeBlock();
    } else if (*type == QLatin1String("message_delta")) {
        const QJsonValue delta = event.value("delta");
        if (delta.isObject()) {
            if (const auto reason = stringMember(delta.toObject(), "stop_reason"))
                m_result.stopReason = *reason;
        }
    } else if (*type == QLatin1String("error")) {
        ClaudeAPI::throwStreamError(event);
    }
}

void AgentTurnParser::startBlock(const QJsonObject &event)
{
    m_blockIndex = integerMember(event, "index");
    m_toolInput.clear();
    const QJsonValue blockValue = event.value("content_block");
    const auto blockType = blockValue.isObject() ? stringMember(blockValue.toObject(), "type") : std::nullopt;
    if (!blockType) {
        m_blockType.reset();
        return;
    }
    const QJsonObject block = blockValue.toObject();
    m_blockType = blockType;
    if (*blockType == QLatin1String("tool_use")) {
        m_toolUseID = stringMember(block, "id");
        m_toolName = stringMember(block, "name");
        takeCharacters(m_toolUseID.value_or(QString()).size() + m_toolName.value_or(QString()).size());
    } else if (*blockType == QLatin1String("thinking")) {
        m_thinking = stringMember(block, "thinking").value_or(QString());
        m_signature = stringMember(block, "signature").value_or(QString());
        takeCharacters(m_thinking.size() + m_signature.size());
    } else if (*blockType == QLatin1String("redacted_thinking")) {
        m_redactedData = stringMember(block, "data");
        takeCharacters(m_redactedData.value_or(QString()).size());
    }
}

void AgentTurnParser::addDelta(const QJsonObject &event)
{
    if (integerMember(event, "index") != m_blockIndex)
        return;
    const QJsonValue deltaValue = event.value("delta");
    if (!deltaValue.isObject())
        return;
    const QJsonObject delta = deltaValue.toObject();
    const auto type = stringMember(delta, "type");
    if (!type)
        return;
    if (*type == QLatin1String("text_delta")) {
        if (const auto text = stringMember(delta, "text")) {
            takeCharacters(text->size());
            m_result.text += *text;
            if (m_onTextChunk)
                m_onTextChunk(m_result.text);
        }
    } else if (*type == QLatin1String("input_json_delta")) {
        if (const auto piece = stringMember(delta, "partial_json")) {
            takeCharacters(piece->size());
            m_toolInput += *piece;
        }
    } else if (*type == QLatin1String("thinking_delta")) {
        if (const auto piece = stringMember(delta, "thinking")) {
            takeCharacters(piece->size());
            m_thinking += *piece;
        }
    } else if (*type == QLatin1String("signature_delta")) {
        if (const auto piece = stringMember(delta, "signature")) {
            takeCharacters(piece->size());
            m_signature += *piece;
        }
    }
}

void AgentTurnParser::takeCharacters(qsizetype count)
{
    // Everything the turn keeps (text, tool input, thinking) counts, so no kind of block can grow
    // the turn without bound.
    m_keptCharacters += count;
    if (m_keptCharacters > ClaudeAPI::maxReplyTextLength)
        throw ClaudeAPI::replyTooLongError();
}

void AgentTurnParser::completeBlock()
{
    if (m_blockType == QStringLiteral("tool_use") && m_toolUseID && m_toolName) {
        QJsonObject input;
        if (!m_toolInput.isEmpty()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(m_toolInput.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                input = document.object();
            } else {
                consoleLine(QStringLiteral("⚠️ Agent: failed to parse tool input JSON for ") + *m_toolName
                            + QStringLiteral(": ") + TextGraphemes::prefix(m_toolInput, 200));
            }
        }
        m_result.toolCalls.append(AgentParsedToolCall{*m_toolUseID, *m_toolName, input});
    } else if (m_blockType == QStringLiteral("thinking") && !m_thinking.isEmpty() && !m_signature.isEmpty()) {
        m_result.replayBlocks.append(
            QJsonObject{{"type", "thinking"}, {"thinking", m_thinking}, {"signature", m_signature}});
    } else if (m_blockType == QStringLiteral("redacted_thinking") && m_redactedData) {
        m_result.replayBlocks.append(QJsonObject{{"type", "redacted_thinking"}, {"data", *m_redactedData}});
    }
    resetBlock();
}

void AgentTurnParser::resetBlock()
{
    m_thinking.clear();
    m_signature.clear();
    m_toolInput.clear();
    m_blockIndex.reset();
    m_blockType.reset();
    m_toolUseID.reset();
    m_toolName.reset();
    m_redactedData.reset();
}

} // namespace olto
