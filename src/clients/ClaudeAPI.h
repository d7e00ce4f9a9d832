#pragma once

#include "clients/AgentTurnResult.h"
#include "clients/ConversationTurn.h"
#include "core/CancelToken.h"
#include "core/OltoError.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace olto {

class NetworkAccess;
class OltoNetworkAccessManager;

// One image of an image request: encoded bytes (JPEG or PNG) and the label telling the model
// what it shows.
struct ClaudeImage {
    QByteArray data;
    QString label;
};

struct ImageStreamingResult {
    QString text;
    double elapsedSeconds = 0;
};

// An agent turn's body as sent, with what it was written from: the next turn's body begins
// with the same bytes up to the first message that differs, so only what is new is written.
struct AgentTurnBytes {
    QByteArray body;
    QByteArray frame; // the body with an empty message list
    QList<QJsonObject> messages;
    QList<qsizetype> messageStarts; // where each message's JSON begins in `body`
    // Whether the last message's JSON, without the marker at `markerAt` (if any), is its
    // JSON as any other message's.
    bool isLastReusable = false;
    qsizetype markerAt = -1;
    qsizetype markerSize = 0;
};

// The client of the language model: streamed requests in the vendor's messages format posted to
// the product proxy's "/chat", read as server-sent events. Two kinds of request share the
// template, the stream reading and the error forms: image requests and agent turns with tools.
// Making the first client of the process sends one HEAD warm-up to the proxy's origin, on a
// manager of its own.
class ClaudeAPI : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
public:
    ClaudeAPI(const QString &apiURL, const QString &model, QObject *parent = nullptr);
    ~ClaudeAPI() override;

    QUrl apiURL() const { return m_apiURL; }
    QString model() const { return m_model; }
    void setModel(const QString &model);

    // The request both kinds start from: POST to the "/chat" address, "Content-Type",
    // "Authorization" when a token is given (the empty text included) and the user's own
    // Anthropic key when one is stored.
    QNetworkRequest makeRequest(const std::optional<QString> &authorizationToken) const;

    // Images, earlier exchanges, a system prompt and the prompt in; the whole reply text out.
    // `onTextChunk` gets the text received so far after each text delta.
    QCoro::Task<ImageStreamingResult> analyzeImageStreaming(
        QList<ClaudeImage> images, QString systemPrompt, QList<ConversationTurn> conversationHistory,
        QString userPrompt, std::optional<QString> authorizationToken,
        std::function<void(const QString &)> onTextChunk = {}, CancelToken token = CancelToken::none());

    // One turn of the agent's tool-use conversation.
    QCoro::Task<AgentTurnResult> sendAgentTurn(QString systemPrompt, QList<QJsonObject> messages,
                                               QList<QJsonObject> tools,
                                               std::optional<QString> authorizationToken,
                                               std::function<void(const QString &)> onTextChunk,
                                               CancelToken token = CancelToken::none());

    // Lets go of what the last agent turn kept for a next one: the interaction is over.
    void releaseAgentTurn() { m_agentTurn = {}; }

    // Request bodies, exposed so their exact form can be checked.
    QJsonObject imageRequestBody(const QList<ClaudeImage> &images, const QString &systemPrompt,
                                 const QList<ConversationTurn> &conversationHistory, const QString &userPrompt) const;
    QJsonObject agentTurnBody(const QString &systemPrompt, const QList<QJsonObject> &messages,
                              const QList<QJsonObject> &tools) const;
    // What is sent of `agentTurnBody`: the same bytes as its compact JSON, written over
    // `previous` (its memory reused when no one else holds it).
    AgentTurnBytes agentTurnJson(const QString &systemPrompt, const QList<QJsonObject> &messages,
                                 const QList<QJsonObject> &tools, AgentTurnBytes previous = {}) const;
    static QString imageMediaType(const QByteArray &data);
    static QJsonObject imageBlock(const QByteArray &data);
    // `bytes` in base64 as a JSON string, held as its Latin-1 bytes (screenshots in bodies).
    static QJsonValue base64Text(const QByteArray &bytes);
    // A copy of `messages` whose last message's last content block carries the cache marker.
    static QJsonArray withCacheMarker(const QList<QJsonObject> &messages);
    static QJsonObject withCacheMarker(QJsonObject message);
    // Whether `withCacheMarker` marks this message: its content is a list ending in an object.
    static bool takesCacheMarker(const QJsonObject &message);

    // Throws the failure an "error" event of a 2xx stream reports.
    [[noreturn]] static void throwStreamError(const QJsonObject &event);
    // The failure of a reply that grew past `maxReplyTextLength`; the reading stops there.
    static OltoError replyTooLongError();
    // The failure of a 2xx stream whose body ended before its closing event ("message_stop" or a
    // "[DONE]" line): what arrived is only part of the answer.
    static OltoError replyCutOffError();
    // The failure of a request the server redirected (3xx): model requests are not redirected.
    static OltoError redirectedError(int status, const QUrl &location);

    // Whether this process has sent (or tried) its warm-up.
    static bool hasWarmedUp();

    static constexpr qsizetype maxErrorBodyBytes = 1024 * 1024;
    // A kept connection idle longer is closed rather than used again: whatever lies between may
    // have dropped it without a word, and a request sent into it would wait out its time-out.
    static constexpr int maxIdleConnectionSeconds = 30;
    // Whether the chat POST and the warm-up may use HTTP/2 where the server offers it. Through a
    // loopback TLS front (bench_agentloop --tls / --tls-http2) a 6.5 MB turn took the same time
    // either way (medians 43–59 ms against 47–51 ms), so the upload keeps HTTP/1.1, where only
    // TCP paces it: HTTP/2 adds the server's stream window, which over a real uplink can only
    // hold it back.
    static constexpr bool allowsHttp2 = false;
    // The most text one reply may hold (UTF-16 code units; for an agent turn its text, tool
    // inputs and thinking together). A model answer is far shorter, so a longer one is a
    // misbehaving service, stopped before it can fill memory.
    static constexpr qsizetype maxReplyTextLength = 1024 * 1024;

signals:
    void modelChanged();

private:
    static void applyConnectionSettings(QNetworkRequest &request);
    // No cookies, no cache.
    static void setUpSession(OltoNetworkAccessManager &session);
    void warmUp();
    // `body` is borrowed: both callers await this at once and keep the body alive meanwhile. A
    // copy held by this coroutine would outlive the await and keep the body's memory shared, so
    // the next agent turn could not reuse it.
    QCoro::Task<void> sendAndReadEvents(QNetworkRequest request, const QByteArray &body, double idleTimeout,
                                        CancelToken token, std::function<void(const QJsonObject &)> onEvent);

    QUrl m_apiURL;
    QString m_model;
    // Replaced after a request that ended before its reply's head arrived.
    NetworkAccess *m_session;
    // The agent turn just sent, while another turn is to follow.
    AgentTurnBytes m_agentTurn;
};

} // namespace olto
