#include "clients/AgentTurnParser.h"

#include "clients/ClaudeAPI.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>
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

// The first `count` user-perceived characters, so a cut never splits a character.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    if (seen < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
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
    } else if (*blockType == QLatin1String("thinking")) {
        m_thinking = stringMember(block, "thinking").value_or(QString());
        m_signature = stringMember(block, "signature").value_or(QString());
    } else if (*blockType == QLatin1String("redacted_thinking")) {
        m_redactedData = stringMember(block, "data");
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
            m_result.text += *text;
            if (m_onTextChunk)
                m_onTextChunk(m_result.text);
        }
    } else if (*type == QLatin1String("input_json_delta")) {
        if (const auto piece = stringMember(delta, "partial_json"))
            m_toolInput += *piece;
    } else if (*type == QLatin1String("thinking_delta")) {
        if (const auto piece = stringMember(delta, "thinking"))
            m_thinking += *piece;
    } else if (*type == QLatin1String("signature_delta")) {
        if (const auto piece = stringMember(delta, "signature"))
            m_signature += *piece;
    }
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
                            + QStringLiteral(": ") + leadingCharacters(m_toolInput, 200));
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
