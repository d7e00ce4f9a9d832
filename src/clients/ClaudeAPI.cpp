#include "clients/ClaudeAPI.h"

#include "app/HeadMemoryWatch.h"
#include "app/NetworkAccess.h"
#include "app/NetworkAccessRetirement.h"
#include "app/OltoNetworkAccessManager.h"
#include "app/TextGraphemes.h"
#include "app/UserAPIKeys.h"
#include "clients/AgentTurnParser.h"
#include "clients/EventStreamLineReader.h"
#include "clients/ProductProxy.h"
#include "clients/ProxyReplyStream.h"
#include "clients/SingleUseUpload.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <mutex>

namespace olto {

namespace {

const QString kDomain = QStringLiteral("ClaudeAPI");

// The model session keeps no cookies.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

std::mutex g_warmUpMutex;
bool g_hasWarmedUp = false;

QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{"type", "text"}, {"text", text}};
}

QJsonArray systemBlocks(const QString &systemPrompt)
{
    return QJsonArray{QJsonObject{
        {"type", "text"}, {"text", systemPrompt}, {"cache_control", QJsonObject{{"type", "ephemeral"}}}}};
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString megabytes(qsizetype bytes)
{
    return QString::asprintf("%.1f", double(bytes) / 1048576.0);
}

// The closing quote of the JSON string whose opening quote is at `quote`; -1 when it has none.
qsizetype stringEnd(QByteArrayView json, qsizetype quote)
{
    qsizetype at = quote + 1;
    while (true) {
        at = json.indexOf('"', at);
        if (at < 0)
            return -1;
        qsizetype backslashes = 0;
        while (json[at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at;
        ++at;
    }
}

// Where the cache marker goes in a message's compact JSON: just inside the last element of its
// top-level "content" array, where the marker's key sorts first. -1 when the JSON has no such
// element or the marker would go anywhere else (a key sorting before it, or already there).
qsizetype cacheMarkerPosition(QByteArrayView json, bool *isEmptyBlock)
{
    static constexpr QByteArrayView contentKey("content");
    static constexpr QByteArrayView markerKey("cache_control");
    int depth = 0;
    bool isInContent = false;
    qsizetype lastElement = -1;
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (c == '"') {
            const qsizetype end = stringEnd(json, at);
            if (end < 0)
                return -1;
            if (depth == 1 && !isInContent && json.sliced(at + 1, end - at - 1) == contentKey
                && json.sliced(end + 1).startsWith(":[")) {
                isInContent = true;
                depth = 2;
                at = end + 2;
                if (at + 1 < json.size() && json[at + 1] != ']')
                    lastElement = at + 1;
                continue;
            }
            at = end;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (isInContent && depth == 2)
                break;
            --depth;
        } else if (c == ',' && isInContent && depth == 2) {
            lastElement = at + 1;
        }
    }
    if (lastElement < 0 || json[lastElement] != '{')
        return -1;
    const qsizetype inside = lastElement + 1;
    if (inside >= json.size())
        return -1;
    *isEmptyBlock = json[inside] == '}';
    if (*isEmptyBlock)
        return inside;
    const qsizetype keyEnd = json[inside] == '"' ? stringEnd(json, inside) : -1;
    if (keyEnd < 0)
        return -1;
    const QByteArrayView firstKey = json.sliced(inside + 1, keyEnd - inside - 1);
    if (firstKey.contains('\\') || !(firstKey.compare(markerKey) > 0))
        return -1;
    return inside;
}

QJsonObject cacheMarkerValue()
{
    return QJsonObject{{"type", "ephemeral"}};
}

} // namespace

ClaudeAPI::ClaudeAPI(const QString &apiURL, const QString &model, QObject *parent)
    : QObject(parent), m_apiURL(apiURL), m_model(model), m_session(new NetworkAccess(&setUpSession, this))
{
    warmUp();
}

void ClaudeAPI::setUpSession(OltoNetworkAccessManager &session)
{
    session.setCookieJar(new NoCookieJar(&session));
    session.setCache(nullptr);
}

ClaudeAPI::~ClaudeAPI() = default;

void ClaudeAPI::setModel(const QString &model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

bool ClaudeAPI::hasWarmedUp()
{
    std::lock_guard lock(g_warmUpMutex);
    return g_hasWarmedUp;
}

void ClaudeAPI::warmUp()
{
    {
        std::lock_guard lock(g_warmUpMutex);
        if (g_hasWarmedUp)
            return;
        g_hasWarmedUp = true;
    }
    const QUrl origin = ProductProxy::originURL(m_apiURL);
    if (!origin.isValid())
        return;
    // Reaches the proxy early (its name looked up, its host woken) so the first real request is
    // quicker. Whatever comes back is dropped. It has a manager of its own: a head that never
    // ends holds its manager's network thread (see NetworkAccessRetirement), and a request
    // sharing that manager would wait behind it unsent.
    auto *session = new OltoNetworkAccessManager(this);
    setUpSession(*session);
    QNetworkRequest request(origin);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    applyConnectionSettings(request);
    QNetworkReply *reply = session->head(request);
    // Let go at its bound, or sooner once the process has grown too much while its head was
    // awaited (HeadMemoryWatch); the watch ends with the head's arrival or the manager's end.
    auto headWatch = std::make_shared<HeadMemoryWatch::Waiting>();
    const auto letGo = [session = QPointer(session), headWatch, isGone = std::make_shared<bool>(false)] {
        headWatch->stop();
        if (session && !std::exchange(*isGone, true))
            NetworkAccessRetirement::retire(session.data());
    };
    *headWatch = HeadMemoryWatch::watch([letGo](const QString &) { letGo(); });
    connect(session, &QObject::destroyed, [headWatch] { headWatch->stop(); });
    connect(reply, &QNetworkReply::metaDataChanged, session, [headWatch] { headWatch->stop(); });
    connect(reply, &QNetworkReply::finished, session, &QObject::deleteLater);
    Scheduler::shared().after(ProductProxy::warmUpTimeout, session, letGo);
}

void ClaudeAPI::applyConnectionSettings(QNetworkRequest &request)
{
    // The warm-up asks for the same kind of connection as the requests, so the proxy sees the same.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, allowsHttp2);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, maxIdleConnectionSeconds);
}

QNetworkRequest ClaudeAPI::makeRequest(const std::optional<QString> &authorizationToken) const
{
    QNetworkRequest request(m_apiURL);
    applyConnectionSettings(request);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    ProductProxy::applyAuthorization(request, authorizationToken);
    ProductProxy::applyUserKey(request, ProductProxy::anthropicKeyHeader,
                               QString::fromLatin1(ProductProxy::anthropicAccount));
    return request;
}

QString ClaudeAPI::imageMediaType(const QByteArray &data)
{
    if (data.size() >= 4 && data.startsWith(QByteArrayView("\x89\x50\x4E\x47", 4)))
        return QStringLiteral("image/png");
    return QStringLiteral("image/jpeg");
}

QJsonObject ClaudeAPI::imageBlock(const QByteArray &data)
{
    return QJsonObject{{"type", "image"},
                       {"source", QJsonObject{{"type", "base64"},
                                              {"media_type", imageMediaType(data)},
                                              {"data", base64Text(data)}}}};
}

QJsonValue ClaudeAPI::base64Text(const QByteArray &bytes)
{
    // A CBOR text string made from Latin-1 keeps an all-ASCII text as its bytes, and the JSON
    // value shares that storage: the writer copies it instead of escaping it a UTF-16 character
    // at a time.
    return QCborValue(QLatin1StringView(bytes.toBase64())).toJsonValue();
}

QJsonObject ClaudeAPI::imageRequestBody(const QList<ClaudeImage> &images, const QString &systemPrompt,
                                        const QList<ConversationTurn> &conversationHistory,
                                        const QString &userPrompt) const
{
    QJsonArray messages;
    for (const ConversationTurn &turn : conversationHistory) {
        if (turn.attachedImageData) {
            messages.append(QJsonObject{{"role", "user"},
                                        {"content", QJsonArray{imageBlock(*turn.attachedImageData),
                                                               textBlock(QStringLiteral("📱 Phone scan image")),
                                                               textBlock(turn.userTranscript)}}});
        } else {
            messages.append(QJsonObject{{"role", "user"}, {"content", turn.userTranscript}});
        }
        messages.append(QJsonObject{{"role", "assistant"}, {"content", turn.assistantResponse}});
    }
    QJsonArray content;
    for (const ClaudeImage &image : images) {
        content.append(imageBlock(image.data));
        content.append(textBlock(image.label));
    }
    content.append(textBlock(userPrompt));
    messages.append(QJsonObject{{"role", "user"}, {"content", content}});
    return QJsonObject{{"model", m_model},
                       {"max_tokens", 8192},
                       {"stream", true},
                       {"system", systemBlocks(systemPrompt)},
                       {"messages", messages}};
}

bool ClaudeAPI::takesCacheMarker(const QJsonObject &message)
{
    const QJsonArray blocks = message.value("content").toArray();
    return !blocks.isEmpty() && blocks.last().isObject();
}

QJsonObject ClaudeAPI::withCacheMarker(QJsonObject message)
{
    if (!takesCacheMarker(message))
        return message;
    QJsonArray blocks = message.value("content").toArray();
    QJsonObject lastBlock = blocks.last().toObject();
    lastBlock.insert("cache_control", cacheMarkerValue());
    blocks.replace(blocks.size() - 1, lastBlock);
    message.insert("content", blocks);
    return message;
}

QJsonArray ClaudeAPI::withCacheMarker(const QList<QJsonObject> &messages)
{
    QJsonArray copy;
    for (qsizetype i = 0; i < messages.size(); ++i)
        copy.append(i == messages.size() - 1 ? withCacheMarker(messages[i]) : messages[i]);
    return copy;
}

QJsonObject ClaudeAPI::agentTurnBody(const QString &systemPrompt, const QList<QJsonObject> &messages,
                                     const QList<QJsonObject> &tools) const
{
    QJsonArray toolArray;
    for (const QJsonObject &tool : tools)
        toolArray.append(tool);
    return QJsonObject{{"model", m_model},
                       {"max_tokens", 16384},
                       {"stream", true},
                       {"system", systemBlocks(systemPrompt)},
                       {"tools", toolArray},
                       {"messages", withCacheMarker(messages)}};
}

AgentTurnBytes ClaudeAPI::agentTurnJson(const QString &systemPrompt, const QList<QJsonObject> &messages,
                                        const QList<QJsonObject> &tools, AgentTurnBytes previous) const
{
    // Serialising the whole body at once writes every screenshot of the conversation again: for
    // a 6.5 MB turn toJson takes 8–15 ms, against about 1 ms for writing only the new messages
    // (bench_agentloop), a fifth of the turn's whole send over TLS on loopback. A turn's
    // conversation is the previous turn's with a little appended, so the messages already
    // written are kept as they are, and only the new ones are written, one at a time, into the
    // memory of the previous turn's body.
    AgentTurnBytes turn;
    turn.frame = compactJson(agentTurnBody(systemPrompt, {}, tools));
    // Inside a JSON string every quote is escaped, so only the key itself matches.
    static constexpr QByteArrayView emptyMessages("\"messages\":[]");
    const qsizetype slot = turn.frame.indexOf(emptyMessages);
    if (slot < 0) {
        turn.body = compactJson(agentTurnBody(systemPrompt, messages, tools));
        turn.frame.clear();
        return turn;
    }
    const qsizetype listEnd = slot + emptyMessages.size() - 1;

    // Shared messages compare by identity at once; equal copies by content. This turn's last
    // message is written afresh, as it carries the cache marker; the previous last one is kept
    // when its marker can be taken out again.
    qsizetype kept = 0;
    const qsizetype previousListEnd = previous.body.size() - (previous.frame.size() - listEnd);
    if (previous.frame == turn.frame && previous.messageStarts.size() == previous.messages.size()) {
        const qsizetype keepable = std::min(previous.messages.size() - (previous.isLastReusable ? 0 : 1),
                                            messages.size() - 1);
        while (kept < keepable && previous.messages[kept] == messages[kept])
            ++kept;
    }
    turn.body = std::move(previous.body);
    if (kept > 0) {
        // Resizing keeps the capacity when the memory is this call's alone, and copies only what
        // is kept when it is not.
        if (kept == previous.messages.size()) {
            turn.body.resize(previousListEnd);
            if (previous.markerAt >= 0)
                turn.body.remove(previous.markerAt, previous.markerSize);
        } else {
            // Up to the comma after the last message kept.
            turn.body.resize(previous.messageStarts[kept] - 1);
        }
        turn.messageStarts = previous.messageStarts.first(kept);
    } else {
        turn.body.resize(0);
        turn.body.append(QByteArrayView(turn.frame).first(listEnd));
    }
    for (qsizetype i = kept; i < messages.size(); ++i) {
        if (i > 0)
            turn.body.append(',');
        const qsizetype start = turn.body.size();
        turn.messageStarts.append(start);
        turn.body.append(compactJson(messages[i]));
        if (i < messages.size() - 1)
            continue;
        // The last message: the marker is put into its JSON, so that the next turn can take it
        // out again instead of writing the message (and its screenshot) once more.
        turn.isLastReusable = true;
        if (!takesCacheMarker(messages[i]))
            continue;
        bool isEmptyBlock = false;
        const qsizetype at = cacheMarkerPosition(QByteArrayView(turn.body).sliced(start), &isEmptyBlock);
        if (at < 0) {
            turn.body.resize(start);
            turn.body.append(compactJson(withCacheMarker(messages[i])));
            turn.isLastReusable = false;
            continue;
        }
        static const QByteArray marker = [] {
            const QByteArray object = compactJson(QJsonObject{{"cache_control", cacheMarkerValue()}});
            return object.sliced(1, object.size() - 2); // without the braces
        }();
        turn.markerAt = start + at;
        turn.markerSize = marker.size() + (isEmptyBlock ? 0 : 1);
        turn.body.insert(turn.markerAt, isEmptyBlock ? marker : marker + ',');
    }
    turn.body.append(QByteArrayView(turn.frame).sliced(listEnd));
    turn.messages = messages;
    return turn;
}

void ClaudeAPI::throwStreamError(const QJsonObject &event)
{
    // A failure reported inside a successful reply ends the call as a failure, so a cut-off
    // answer is never taken for a complete one.
    const QJsonObject error = event.value("error").toObject();
    QString message = error.value("message").toString();
    if (message.isEmpty())
        message = error.value("type").toString();
    if (message.isEmpty())
        message = QStringLiteral("Stream error");
    throw OltoError(kDomain, -1, TextGraphemes::messageExcerpt(message));
}

OltoError ClaudeAPI::replyTooLongError()
{
    return OltoError(kDomain, -1, QStringLiteral("The reply was too long."));
}

OltoError ClaudeAPI::redirectedError(int status, const QUrl &location)
{
    return OltoError(kDomain, status,
                     QStringLiteral("API Error (%1): ").arg(status) + OltoNetworkAccessManager::redirectedMessage(location));
}

OltoError ClaudeAPI::replyCutOffError()
{
    return OltoError(kDomain, -1, QStringLiteral("The reply was cut off."));
}

QCoro::Task<ImageStreamingResult> ClaudeAPI::analyzeImageStreaming(
    QList<ClaudeImage> images, QString systemPrompt, QList<ConversationTurn> conversationHistory, QString userPrompt,
    std::optional<QString> authorizationToken, std::function<void(const QString &)> onTextChunk, CancelToken token)
{
    QElapsedTimer started;
    started.start();
    QPointer<ClaudeAPI> self(this);
    // The user's own key is read into memory off this thread, so the request never waits here.
    const QString keyAccount = QString::fromLatin1(ProductProxy::anthropicAccount);
    co_await loadUserAPIKeyAsync(keyAccount);
    if (!self)
        throw Cancelled();
    QNetworkRequest request = makeRequest(authorizationToken);
    const QByteArray body = compactJson(imageRequestBody(images, systemPrompt, conversationHistory, userPrompt));
    consoleLine(QStringLiteral("🌐 Claude streaming request: ") + megabytes(body.size()) + QStringLiteral("MB, ")
                + QString::number(images.size()) + QStringLiteral(" image(s)"));

    QString text;
    co_await sendAndReadEvents(request, body, ProductProxy::chatImageIdleTimeout, token,
                               [&text, &onTextChunk](const QJsonObject &event) {
                                   const QString type = event.value("type").toString();
                                   if (type == QLatin1String("error") && event.value("type").isString())
                                       throwStreamError(event);
                                   if (type != QLatin1String("content_block_delta"))
                                       return;
                                   const QJsonValue delta = event.value("delta");
                                   if (!delta.isObject())
                                       return;
                                   const QJsonObject d = delta.toObject();
                                   if (d.value("type").toString() != QLatin1String("text_delta")
                                       || !d.value("text").isString())
                                       return;
                                   const QString piece = d.value("text").toString();
                                   if (text.size() + piece.size() > maxReplyTextLength)
                                       throw replyTooLongError();
                                   text += piece;
                                   if (onTextChunk)
                                       onTextChunk(text);
                               });
    co_return ImageStreamingResult{text, double(started.nsecsElapsed()) / 1e9};
}

QCoro::Task<AgentTurnResult> ClaudeAPI::sendAgentTurn(QString systemPrompt, QList<QJsonObject> messages,
                                                      QList<QJsonObject> tools,
                                                      std::optional<QString> authorizationToken,
                                                      std::function<void(const QString &)> onTextChunk,
                                                      CancelToken token)
{
    QPointer<ClaudeAPI> self(this);
    const QString keyAccount = QString::fromLatin1(ProductProxy::anthropicAccount);
    co_await loadUserAPIKeyAsync(keyAccount);
    if (!self)
        throw Cancelled();
    QNetworkRequest request = makeRequest(authorizationToken);
    AgentTurnBytes turn = agentTurnJson(systemPrompt, messages, tools, std::exchange(m_agentTurn, {}));
    const QByteArray &body = turn.body;
    consoleLine(QStringLiteral("🤖 Agent turn request: ") + megabytes(body.size()) + QStringLiteral("MB, ")
                + QString::number(messages.size()) + QStringLiteral(" messages, ") + QString::number(tools.size())
                + QStringLiteral(" tools"));

    AgentTurnParser parser(std::move(onTextChunk));
    co_await sendAndReadEvents(request, body, ProductProxy::chatAgentIdleTimeout, token,
                               [&parser](const QJsonObject &event) { parser.handleEvent(event); });
    AgentTurnResult result = parser.result();
    // After a tool call the next turn follows at once with this body and a little more: it is
    // kept for it. After the last turn it goes.
    if (self && result.stopReason == QLatin1String("tool_use"))
        m_agentTurn = std::move(turn);
    co_return result;
}

QCoro::Task<void> ClaudeAPI::sendAndReadEvents(QNetworkRequest request, const QByteArray &body, double idleTimeout,
                                               CancelToken token, std::function<void(const QJsonObject &)> onEvent)
{
    token.throwIfCancelled();
    if (!ProductProxy::isHttpURL(request.url()))
        throw OltoError(kDomain, -1, QStringLiteral("Invalid HTTP response"));
    // Sent once only: see SingleUseUpload.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *upload = new SingleUseUpload(body);
    QNetworkReply *reply = m_session->manager().post(request, upload);
    upload->setParent(reply);
    // The stream is owned here, not by the client, so it outlives a client destroyed mid-call
    // only as long as this coroutine runs.
    // A request that ends before its head, whatever ends it (a time-out, a cancel, the head's
    // memory bound), gives the next request a manager of its own.
    auto stream = std::make_unique<ProxyReplyStream>(reply, token, idleTimeout, ProductProxy::chatTotalTimeout,
                                                     m_session);
    co_await stream->waitForHead();
    const std::optional<int> status = stream->statusCode();
    if (!status)
        throw OltoError(kDomain, -1, QStringLiteral("Invalid HTTP response"));

    EventStreamLineReader reader;
    // Not followed (see OltoNetworkAccessManager): the body (megabytes of screenshots), the access
    // token and the user's own key stay with the proxy.
    if (OltoNetworkAccessManager::isRedirect(*status))
        throw redirectedError(*status, stream->reply()->header(QNetworkRequest::LocationHeader).toUrl());
    if (ProductProxy::isInformationalStatus(*status))
        throw OltoError(kDomain, *status,
                        QStringLiteral("API Error (%1): ").arg(*status) + ProductProxy::informationalStatusDetail());
    if (*status < 200 || *status > 299) {
        const QByteArray errorBody = co_await stream->readPrefix(maxErrorBodyBytes);
        QStringList lines;
        const auto collect = [&lines](QByteArrayView line) {
            lines.append(QString::fromUtf8(line));
            return true;
        };
        reader.feed(errorBody, collect);
        reader.finish(collect);
        throw OltoError(kDomain, *status,
                        QStringLiteral("API Error (%1): ").arg(*status)
                            + TextGraphemes::messageExcerpt(lines.join(QLatin1Char('\n'))));
    }

    // Only the closing event tells a whole answer from one whose connection was closed early.
    bool hasEnded = false;
    const auto handleLine = [&onEvent, &hasEnded](QByteArrayView line) {
        const auto payload = EventStreamLineReader::dataPayload(line);
        if (!payload)
            return true;
        if (*payload == QByteArrayView("[DONE]")) {
            hasEnded = true;
            return false;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload->toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return true;
        const QJsonObject event = document.object();
        onEvent(event);
        // The answer is whole: a proxy that leaves the body open after it must not keep the
        // user waiting for the body's end.
        if (event.value("type") == QLatin1String("message_stop")) {
            hasEnded = true;
            return false;
        }
        return true;
    };
    while (co_await stream->waitForBytes()) {
        const QByteArray bytes = stream->readAvailable();
        if (!reader.feed(bytes, handleLine))
            break;
    }
    if (reader.hasOverflowed()) {
        throw OltoError(kDomain, -1,
                        QStringLiteral("Stream line longer than %1 bytes").arg(reader.maxLineBytes()));
    }
    if (!reader.isStopped())
        reader.finish(handleLine);
    // Nothing after the closing event or "[DONE]" is read, even when the server keeps the
    // connection open.
    stream->closeAfterLastEvent();
    if (!hasEnded)
        throw replyCutOffError();
}

} // namespace olto
