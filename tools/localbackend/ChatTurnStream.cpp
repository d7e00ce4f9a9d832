#include "localbackend/LocalBackend.h"

#include <QJsonDocument>

namespace localbackend {

// Scripted agent turns for "/chat", in the model vendor's streamed messages format.

namespace {

QByteArray eventBytes(const char *name, const QJsonObject &data)
{
    return QByteArray("event: ") + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

QJsonObject blockStart(int index, const QJsonObject &block)
{
    return {{"type", "content_block_start"}, {"index", index}, {"content_block", block}};
}

QJsonObject blockDelta(int index, const QJsonObject &delta)
{
    return {{"type", "content_block_delta"}, {"index", index}, {"delta", delta}};
}

QJsonObject blockStop(int index)
{
    return {{"type", "content_block_stop"}, {"index", index}};
}

} // namespace

QByteArray LocalBackend::chatTurnStream(const ChatTurn &turn)
{
    QByteArray bytes = eventBytes(
        "message_start",
        {{"type", "message_start"},
         {"message", QJsonObject{{"id", "msg_local"}, {"type", "message"}, {"role", "assistant"},
                                 {"content", QJsonArray()}, {"model", "claude-sonnet-4-20250514"}}}});
    int index = 0;
    if (turn.thinking) {
        bytes += eventBytes("content_block_start", blockStart(index, {{"type", "thinking"}, {"thinking", ""}}));
        bytes += eventBytes("content_block_delta",
                            blockDelta(index, {{"type", "thinking_delta"}, {"thinking", turn.thinking->thinking}}));
        bytes += eventBytes("content_block_delta",
                            blockDelta(index, {{"type", "signature_delta"}, {"signature", turn.thinking->signature}}));
        bytes += eventBytes("content_block_stop", blockStop(index));
        ++index;
    }
    if (!turn.text.isEmpty()) {
        bytes += eventBytes("content_block_start", blockStart(index, {{"type", "text"}, {"text", ""}}));
        bytes += eventBytes("content_block_delta", blockDelta(index, {{"type", "text_delta"}, {"text", turn.text}}));
        bytes += eventBytes("content_block_stop", blockStop(index));
        ++index;
    }
    for (const ChatTurn::ToolCall &call : turn.toolCalls) {
        bytes += eventBytes("content_block_start",
                            blockStart(index, {{"type", "tool_use"}, {"id", call.id}, {"name", call.name},
                                               {"input", QJsonObject()}}));
        // The input arrives in two pieces, as the vendor splits it anywhere.
        const QString json = QString::fromUtf8(QJsonDocument(call.input).toJson(QJsonDocument::Compact));
        qsizetype half = json.size() / 2;
        if (half < json.size() && json.at(half).isLowSurrogate())
            ++half;
        for (const QString &piece : {json.left(half), json.mid(half)})
            bytes += eventBytes("content_block_delta",
                                blockDelta(index, {{"type", "input_json_delta"}, {"partial_json", piece}}));
        bytes += eventBytes("content_block_stop", blockStop(index));
        ++index;
    }
    bytes += eventBytes("message_delta", {{"type", "message_delta"},
                                          {"delta", QJsonObject{{"stop_reason", turn.stopReason}}},
                                          {"usage", QJsonObject{{"output_tokens", 1}}}});
    bytes += eventBytes("message_stop", {{"type", "message_stop"}});
    return bytes;
}

LocalBackend::ScriptedReply LocalBackend::chatTurnReply(const ChatTurn &turn)
{
    ScriptedReply reply;
    reply.body = chatTurnStream(turn);
    return reply;
}

} // namespace localbackend
