#include "localbackend/LocalBackend.h"

#include "localbackend/DemoReplies.h"

#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace localbackend {

// The product proxy's model and voice endpoints. "/chat" answers in the model vendor's streamed
// messages format (event and data lines, a blank line after each event); tests choose the stream
// with setChatReply. "/tts" answers with MP3 audio.

namespace {

using Events = QList<QPair<QByteArray, QByteArray>>;

QByteArray joinEvents(const Events &events)
{
    QByteArray bytes;
    for (const auto &[name, data] : events)
        bytes += "event: " + name + "\ndata: " + data + "\n\n";
    return bytes;
}

const QByteArray kMessageStart =
    R"({"type":"message_start","message":{"id":"msg_019Q1hrJbZG26Fb9BQhrkHEr","type":"message","role":"assistant","model":"claude-sonnet-4-20250514","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":377,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1,"service_tier":"standard"}}})";
const QByteArray kMessageStop = R"({"type":"message_stop"})";
const QByteArray kPing = R"({"type": "ping"})";

QByteArray textStart(int index)
{
    return R"({"type":"content_block_start","index":)" + QByteArray::number(index)
        + R"(,"content_block":{"type":"text","text":""}})";
}
QByteArray textDelta(int index, const QByteArray &escapedText)
{
    return R"({"type":"content_block_delta","index":)" + QByteArray::number(index)
        + R"(,"delta":{"type":"text_delta","text":")" + escapedText + R"("}})";
}
QByteArray jsonDelta(int index, const QByteArray &escapedPiece)
{
    return R"({"type":"content_block_delta","index":)" + QByteArray::number(index)
        + R"(,"delta":{"type":"input_json_delta","partial_json":")" + escapedPiece + R"("}})";
}
QByteArray blockStop(int index)
{
    return R"({"type":"content_block_stop","index":)" + QByteArray::number(index) + "}";
}
QByteArray toolStart(int index, const QByteArray &id, const QByteArray &name)
{
    return R"({"type":"content_block_start","index":)" + QByteArray::number(index)
        + R"(,"content_block":{"type":"tool_use","id":")" + id + R"(","name":")" + name
        + R"(","caller":{"type":"direct"},"input":{}}})";
}
QByteArray messageDelta(const QByteArray &stopReason)
{
    return R"({"type":"message_delta","delta":{"stop_reason":")" + stopReason
        + R"(","stop_sequence":null},"usage":{"output_tokens":65}})";
}

Events textEvents()
{
    // The vendor's basic streaming example, verbatim.
    return {
        {"message_start", R"({"type": "message_start", "message": {"id": "msg_1nZdL29xx5MUA1yADyHTEsnR8uuvGzszyY", "type": "message", "role": "assistant", "content": [], "model": "claude-opus-4-1-20250805", "stop_reason": null, "stop_sequence": null, "usage": {"input_tokens": 25, "output_tokens": 1}}})"},
        {"content_block_start", R"({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})"},
        {"ping", kPing},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "Hello"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "!"}})"},
        {"content_block_stop", R"({"type": "content_block_stop", "index": 0})"},
        {"message_delta", R"({"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence":null}, "usage": {"output_tokens": 15}})"},
        {"message_stop", R"({"type": "message_stop"})"},
    };
}

Events toolUseEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", textStart(0)},
        {"ping", kPing},
        {"content_block_delta", textDelta(0, "I")},
        {"content_block_delta", textDelta(0, "'ll check the current weather in Paris for you.")},
        {"content_block_stop", blockStop(0)},
        {"content_block_start", toolStart(1, "toolu_01NRLabsLyVHZPKxbKvkfSMn", "get_weather")},
        {"content_block_delta", jsonDelta(1, "")},
        {"content_block_delta", jsonDelta(1, R"({\"locati)")},
        {"content_block_delta", jsonDelta(1, R"(on\": \"P)")},
        {"content_block_delta", jsonDelta(1, "ar")},
        {"content_block_delta", jsonDelta(1, R"(is\"})")},
        {"content_block_stop", blockStop(1)},
        {"message_delta", messageDelta("tool_use")},
        {"message_stop", kMessageStop},
    };
}

Events textToolTextEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", textStart(0)},
        {"content_block_delta", textDelta(0, "Let me look. ")},
        {"content_block_stop", blockStop(0)},
        {"content_block_start", toolStart(1, "toolu_01A", "take_screenshot")},
        {"content_block_stop", blockStop(1)},
        {"content_block_start", textStart(2)},
        {"ping", kPing},
        {"content_block_delta", textDelta(2, "Then ")},
        {"content_block_delta", textDelta(2, "this.")},
        {"content_block_stop", blockStop(2)},
        {"content_block_start", toolStart(3, "toolu_01B", "click")},
        {"content_block_delta", jsonDelta(3, R"({\"x\": 10, )")},
        {"content_block_delta", jsonDelta(3, R"(\"y\": 20})")},
        {"content_block_stop", blockStop(3)},
        {"message_delta", messageDelta("tool_use")},
        {"message_stop", kMessageStop},
    };
}

Events thinkingEvents()
{
    // The vendor's extended-thinking streaming example, verbatim.
    return {
        {"message_start", R"({"type": "message_start", "message": {"id": "msg_01...", "type": "message", "role": "assistant", "content": [], "model": "claude-opus-4-1-20250805", "stop_reason": null, "stop_sequence": null}})"},
        {"content_block_start", R"({"type": "content_block_start", "index": 0, "content_block": {"type": "thinking", "thinking": ""}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "Let me solve this step by step:\n\n1. First break down 27 * 453"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "\n2. 453 = 400 + 50 + 3"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "\n3. 27 * 400 = 10,800"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "\n4. 27 * 50 = 1,350"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "\n5. 27 * 3 = 81"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "\n6. 10,800 + 1,350 + 81 = 12,231"}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 0, "delta": {"type": "signature_delta", "signature": "EqQBCgIYAhIM1gbcDa9GJwZA2b3hGgxBdjrkzLoky3dl1pkiMOYds..."}})"},
        {"content_block_stop", R"({"type": "content_block_stop", "index": 0})"},
        {"content_block_start", R"({"type": "content_block_start", "index": 1, "content_block": {"type": "text", "text": ""}})"},
        {"content_block_delta", R"({"type": "content_block_delta", "index": 1, "delta": {"type": "text_delta", "text": "27 * 453 = 12,231"}})"},
        {"content_block_stop", R"({"type": "content_block_stop", "index": 1})"},
        {"message_delta", R"({"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": null}})"},
        {"message_stop", R"({"type": "message_stop"})"},
    };
}

Events redactedThinkingEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})"},
        {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Let me analyze this step by step..."}})"},
        {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"WaUjzkypQ2mUEVM36O2TxuC06KN8xyfbJwyem2dw3URve/op91XWHOEBLLqIOMfFG/UvLEczmEsUjavL"}})"},
        {"content_block_stop", blockStop(0)},
        {"content_block_start", R"({"type":"content_block_start","index":1,"content_block":{"type":"redacted_thinking","data":"EmwKAhgBEgy3va3pzix/LafPsn4aDFIT2Xlxh0L5L8rLVyIwxtE3rAFBa8cr3qpP"}})"},
        {"content_block_stop", R"({"type":"content_block_stop","index":1})"},
        {"content_block_start", textStart(2)},
        {"content_block_delta", textDelta(2, "Based on my analysis...")},
        {"content_block_stop", blockStop(2)},
        {"message_delta", messageDelta("end_turn")},
        {"message_stop", kMessageStop},
    };
}

Events thinkingUnsignedEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})"},
        {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"No signature follows."}})"},
        {"content_block_stop", blockStop(0)},
        {"content_block_start", textStart(1)},
        {"content_block_delta", textDelta(1, "Done.")},
        {"content_block_stop", blockStop(1)},
        {"message_stop", kMessageStop},
    };
}

Events truncatedToolInputEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", toolStart(0, "toolu_01T1x1fJ34qAmk2tNTrN7Up6", "get_weather")},
        {"content_block_delta", jsonDelta(0, "")},
        {"content_block_delta", jsonDelta(0, R"({\"location\":)")},
        {"content_block_stop", blockStop(0)},
        {"message_delta", messageDelta("max_tokens")},
        {"message_stop", kMessageStop},
    };
}

Events errorEvents()
{
    return {
        {"message_start", kMessageStart},
        {"content_block_start", textStart(0)},
        {"content_block_delta", textDelta(0, "Partial")},
        {"error", R"({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})"},
    };
}

} // namespace

QByteArray LocalBackend::chatStream(const QString &name, const QByteArray &lineEnd)
{
    QByteArray bytes;
    if (name == QLatin1String("text"))
        bytes = joinEvents(textEvents());
    else if (name == QLatin1String("tool_use"))
        bytes = joinEvents(toolUseEvents());
    else if (name == QLatin1String("text_tool_text"))
        bytes = joinEvents(textToolTextEvents());
    else if (name == QLatin1String("thinking"))
        bytes = joinEvents(thinkingEvents());
    else if (name == QLatin1String("redacted_thinking"))
        bytes = joinEvents(redactedThinkingEvents());
    else if (name == QLatin1String("thinking_unsigned"))
        bytes = joinEvents(thinkingUnsignedEvents());
    else if (name == QLatin1String("truncated_tool_input"))
        bytes = joinEvents(truncatedToolInputEvents());
    else if (name == QLatin1String("error"))
        bytes = joinEvents(errorEvents());
    else if (name == QLatin1String("done_then_more"))
        // A "[DONE]" line (as some proxies add) followed by events that must never be read.
        bytes = joinEvents({{"content_block_delta", textDelta(0, "Before")}}) + "data: [DONE]\n\n"
            + joinEvents({{"content_block_delta", textDelta(0, " after")}});
    if (lineEnd != "\n")
        bytes.replace("\n", lineEnd);
    return bytes;
}

LocalBackend::ScriptedReply LocalBackend::chatStreamReply(const QString &name, const QByteArray &lineEnd)
{
    ScriptedReply reply;
    reply.body = chatStream(name, lineEnd);
    reply.keepsOpen = name == QLatin1String("done_then_more");
    return reply;
}

QByteArray LocalBackend::speechSample()
{
    QFile file(QStringLiteral(":/localbackend/speech-sample.mp3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void LocalBackend::sendScripted(const ScriptedReply &reply, std::shared_ptr<HttpResponder> responder)
{
    if (!reply.keepsOpen && !reply.dropsConnection && reply.chunkSize <= 0 && reply.status != 200) {
        responder->send(reply.status, reply.body, reply.contentType);
        return;
    }
    responder->beginChunked(reply.status, reply.contentType,
                            reply.contentType == "text/event-stream"
                                ? QList<QPair<QByteArray, QByteArray>>{{"Cache-Control", "no-cache"}}
                                : QList<QPair<QByteArray, QByteArray>>{});
    const qsizetype step = reply.chunkSize > 0 ? reply.chunkSize : qMax<qsizetype>(1, reply.body.size());
    for (qsizetype at = 0; at < reply.body.size(); at += step)
        responder->writeChunk(reply.body.mid(at, step));
    if (reply.dropsConnection)
        responder->abort();
    else if (!reply.keepsOpen)
        responder->endChunked();
}

void LocalBackend::installProxyRoutes()
{
    m_chatReply = chatStreamReply(QStringLiteral("text"));

    m_http.route("POST", QStringLiteral("/chat"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        // The vendor's check of the required members, answered as the vendor answers it.
        const QJsonObject body = request.json().object();
        if (!body.contains("model") || !body.contains("max_tokens") || !body.value("messages").isArray()) {
            r->sendJson(400, QJsonObject{
                {"type", "error"},
                {"error", QJsonObject{{"type", "invalid_request_error"},
                                      {"message", "Missing required parameters (`model`, `max_tokens`, `messages`)"}}}});
            return;
        }
        m_lastChatResponder = r;
        if (m_isChatHeld) {
            m_heldChatResponders.append(r);
            return;
        }
        if (m_demos && m_chatReplyQueue.isEmpty()) {
            if (const std::optional<ChatTurn> turn = DemoReplies::reply(body)) {
                sendScripted(chatTurnReply(*turn), r);
                return;
            }
        }
        sendScripted(m_chatReplyQueue.isEmpty() ? m_chatReply : m_chatReplyQueue.takeFirst(), r);
    });

    m_http.route("POST", QStringLiteral("/tts"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (m_ttsReply) {
            sendScripted(*m_ttsReply, r);
            return;
        }
        if (!request.json().object().value("text").isString()) {
            r->sendJson(422, QJsonDocument::fromJson(
                                 R"({"detail":[{"loc":["body","text"],"msg":"field required","type":"value_error.missing"}]})"));
            return;
        }
        ScriptedReply audio;
        audio.contentType = "audio/mpeg";
        audio.body = speechSample();
        audio.chunkSize = 4096;
        sendScripted(audio, r);
    });
}

void LocalBackend::releaseChat()
{
    m_isChatHeld = false;
    for (const std::shared_ptr<HttpResponder> &responder : std::exchange(m_heldChatResponders, {})) {
        if (responder->isConnected())
            sendScripted(m_chatReplyQueue.isEmpty() ? m_chatReply : m_chatReplyQueue.takeFirst(), responder);
    }
}

qsizetype LocalBackend::heldChatCount() const
{
    return std::count_if(m_heldChatResponders.cbegin(), m_heldChatResponders.cend(),
                         [](const std::shared_ptr<HttpResponder> &responder) { return responder->isConnected(); });
}

} // namespace localbackend
