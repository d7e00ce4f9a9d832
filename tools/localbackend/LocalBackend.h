#pragma once

#include "localbackend/AuthRoutes.h"
#include "localbackend/HttpServer.h"
#include "localbackend/TranscriptionService.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QList>
#include <memory>
#include <optional>

namespace localbackend {

class DemoReplies;

// The local stand-in for every remote service Olto talks to, on 127.0.0.1. Tests make one
// in-process; scripts/run starts the olto-localbackend program. Each service's routes live in
// their own file and are installed here.
class LocalBackend : public QObject {
    Q_OBJECT
public:
    explicit LocalBackend(QObject *parent = nullptr);
    ~LocalBackend() override;

    bool start(quint16 port = 0);
    QUrl baseUrl() const { return m_http.baseUrl(); }
    HttpServer &http() { return m_http; }

    // The Info.ini lines that point Olto at this backend.
    QString infoIni() const;

    // Analytics events received, in order (each item as sent, with "api_key" from its request).
    QList<QJsonObject> analyticsEvents() const { return m_analyticsEvents; }
    static QString analyticsProjectKey() { return QStringLiteral("phc_localbackendlocalbackendlocalbackendlocalba"); }

    // A scripted reply of the product proxy ("/chat", "/tts"), sent as given.
    struct ScriptedReply {
        int status = 200;
        QByteArray contentType = "text/event-stream";
        QByteArray body;
        qsizetype chunkSize = 0;      // > 0: the body goes out in chunks of this many bytes
        bool keepsOpen = false;       // the connection stays open after the body
        bool dropsConnection = false; // the connection is cut after the body
    };
    // What every following "/chat" returns (default: the "text" stream).
    void setChatReply(const ScriptedReply &reply) { m_chatReply = reply; }
    // What every following "/tts" returns (default: the speech sample as "audio/mpeg").
    void setTtsReply(const std::optional<ScriptedReply> &reply) { m_ttsReply = reply; }
    // Recorded model streams: "text", "tool_use", "text_tool_text", "thinking", "redacted_thinking",
    // "thinking_unsigned", "truncated_tool_input", "error", "done_then_more"; `lineEnd` replaces
    // every line end. Empty for an unknown name.
    static QByteArray chatStream(const QString &name, const QByteArray &lineEnd = "\n");
    static ScriptedReply chatStreamReply(const QString &name, const QByteArray &lineEnd = "\n");
    // One model turn of a scripted conversation, made into the vendor's event stream by
    // `chatTurnStream`: an optional signed thinking block, the text (no block when empty), one
    // tool-use block per call with its input streamed in pieces, then the stop reason.
    struct ChatTurn {
        struct ToolCall {
            QString id;
            QString name;
            QJsonObject input;
        };
        struct Thinking {
            QString thinking;
            QString signature;
        };
        QString text;
        QList<ToolCall> toolCalls;
        QString stopReason = QStringLiteral("end_turn");
        std::optional<Thinking> thinking;
    };
    static QByteArray chatTurnStream(const ChatTurn &turn);
    static ScriptedReply chatTurnReply(const ChatTurn &turn);
    // Replies for the next "/chat" requests, one per request in the order queued; once they are
    // used up the reply of setChatReply answers again.
    void queueChatReply(const ScriptedReply &reply) { m_chatReplyQueue.append(reply); }
    void queueChatTurn(const ChatTurn &turn) { queueChatReply(chatTurnReply(turn)); }
    qsizetype queuedChatReplyCount() const { return m_chatReplyQueue.size(); }
    void clearChatReplyQueue() { m_chatReplyQueue.clear(); }
    // The reply of the latest "/chat" request, to see whether its client is still connected.
    std::shared_ptr<HttpResponder> lastChatResponder() const { return m_lastChatResponder; }
    // The MP3 "/tts" answers with.
    static QByteArray speechSample();
    // Holds back the answers of every following "/chat" request until `releaseChat`, which
    // answers them in the order they came as a "/chat" is answered then (the queue, else
    // setChatReply); a held request whose client has gone by then is dropped without using a
    // reply. `heldChatCount` counts the held requests whose client is still connected.
    void holdChat() { m_isChatHeld = true; }
    void releaseChat();
    qsizetype heldChatCount() const;

    // Demo replies (see DemoReplies): from now on each speech session, streaming or batch, hears
    // the next demo's phrase (only `onlyDemo`'s when given), and a "/chat" that no test has
    // scripted (nothing queued, not held) and that carries a demo's phrase gets the demo's turn.
    // False for an unknown demo name.
    bool playDemos(const QString &onlyDemo = QString());

    // Speech-to-text: "/transcribe-token", the streaming socket and the batch endpoint.
    TranscriptionService &transcription() { return *m_transcription; }

    // "/integrations/status": the "connected" elements every following signed-in request gets
    // (default: none); a scripted reply, when set, answers instead.
    void setConnectedIntegrations(const QJsonArray &connected) { m_connectedIntegrations = connected; }
    void setIntegrationsStatusReply(const std::optional<ScriptedReply> &reply) { m_integrationsStatusReply = reply; }
    QJsonArray connectedIntegrations() const { return m_connectedIntegrations; }
    // "/integrations/disconnect" ({"provider"}): drops that provider from the connected ones and
    // answers 200, unless a scripted reply answers instead (and nothing is dropped).
    void setIntegrationsDisconnectReply(const std::optional<ScriptedReply> &reply) { m_integrationsDisconnectReply = reply; }
    // "/oauth/google/start" and "/oauth/github/start": 200 with an https "authUrl" naming the
    // provider, unless a scripted reply answers instead. The sign-in itself happens in a browser
    // the tests do not have: `completeSignIn` marks the provider connected as it would.
    void setOAuthStartReply(const std::optional<ScriptedReply> &reply) { m_oauthStartReply = reply; }
    static QString oauthSignInUrl(const QString &provider);
    void completeSignIn(const QString &provider);
    // "/integrations/google/calendar/list_events": 200 with {"events": these} while "google" is
    // connected, 409 otherwise; a scripted reply answers instead when set.
    void setCalendarEvents(const QJsonArray &events) { m_calendarEvents = events; }
    void setCalendarEventsReply(const std::optional<ScriptedReply> &reply) { m_calendarEventsReply = reply; }

    // The shared skills catalog: "/skills" (GET lists the published entries, narrowed by "category"
    // and by "q" found case-insensitively in the name; POST, signed in, adds a submission to the
    // review queue), "/skills/pending" (200 with the queue for an administrator's token, 403
    // otherwise), "/skills/<id>/install" (counts one install) and "/skills/<id>/moderate"
    // (administrators; "approve" publishes, "reject" drops). Ids in paths are percent-decoded.
    void setCatalogSkills(const QJsonArray &skills) { m_catalogSkills = skills; }
    QJsonArray catalogSkills() const { return m_catalogSkills; }
    void setPendingSkills(const QJsonArray &skills) { m_pendingSkills = skills; }
    QJsonArray pendingSkills() const { return m_pendingSkills; }
    void setSkillAdministrators(const QStringList &emails) { m_skillAdministrators = emails; }
    // Scripted answers that replace the listing's or the moderation's (none: the real one).
    void setSkillsListReply(const std::optional<ScriptedReply> &reply) { m_skillsListReply = reply; }
    void setSkillsModerateReply(const std::optional<ScriptedReply> &reply) { m_skillsModerateReply = reply; }
    void setSkillsPublishReply(const std::optional<ScriptedReply> &reply) { m_skillsPublishReply = reply; }
    void setSkillsPendingReply(const std::optional<ScriptedReply> &reply) { m_skillsPendingReply = reply; }
    // Holds back the answers of the listing for `category` ("" for requests without one) until
    // `releaseSkillsList` with the same category; they are then sent as the listing is then.
    void holdSkillsList(const QString &category) { m_heldSkillsCategories.insert(category); }
    void releaseSkillsList(const QString &category);

    // The hosted auth API under "/auth/v1" and the proxy's "/delete-account".
    AuthRoutes &auth() { return *m_auth; }

    // Agent service tools: "/search", "/spotify/search" and the six calendar and source-hosting
    // paths under "/integrations/". Each answers every request (whatever its token) with the reply
    // scripted for its path, by default a 200 of the usual shape; requests are recorded by `http`.
    static QStringList serviceToolPaths();
    void setServiceToolReply(const QString &path, const ScriptedReply &reply) { m_serviceToolReplies.insert(path, reply); }
    void setServiceToolJson(const QString &path, int status, const QByteArray &body);
    // The path takes requests and never answers them (the connection stays open).
    void setServiceToolSilent(const QString &path, bool silent = true);
    static ScriptedReply defaultServiceToolReply(const QString &path);

    // Connections page. "GET /oauth/<provider>/callback?state=local" is where a browser lands
    // after the provider's sign-in: it connects the provider as `completeSignIn` does, so a test
    // (or a person running the local backend) finishes a sign-in the way the browser would.
    static QString oauthCallbackPath(const QString &provider);
    // Holds back the answers of "/integrations/status" (a refresh in flight) until released; they
    // are then answered as the status is then.
    void holdIntegrationsStatus();
    void releaseIntegrationsStatus();

private:
    void installAnalyticsRoutes();
    void installProxyRoutes();
    void installIntegrationRoutes();
    void installSkillsRoutes();
    void installServiceToolRoutes();
    void sendScripted(const ScriptedReply &reply, std::shared_ptr<HttpResponder> responder);

    HttpServer m_http;
    TranscriptionService *m_transcription = nullptr;
    AuthRoutes *m_auth = nullptr;
    std::unique_ptr<DemoReplies> m_demos;
    QList<QJsonObject> m_analyticsEvents;
    ScriptedReply m_chatReply;
    QList<ScriptedReply> m_chatReplyQueue;
    std::shared_ptr<HttpResponder> m_lastChatResponder;
    bool m_isChatHeld = false;
    QList<std::shared_ptr<HttpResponder>> m_heldChatResponders;
    std::optional<ScriptedReply> m_ttsReply;
    QJsonArray m_connectedIntegrations;
    std::optional<ScriptedReply> m_integrationsStatusReply;
    std::optional<ScriptedReply> m_integrationsDisconnectReply;
    std::optional<ScriptedReply> m_oauthStartReply;
    QJsonArray m_calendarEvents;
    std::optional<ScriptedReply> m_calendarEventsReply;
    QJsonArray m_catalogSkills;
    QJsonArray m_pendingSkills;
    QStringList m_skillAdministrators;
    std::optional<ScriptedReply> m_skillsListReply;
    std::optional<ScriptedReply> m_skillsModerateReply;
    std::optional<ScriptedReply> m_skillsPublishReply;
    std::optional<ScriptedReply> m_skillsPendingReply;
    QSet<QString> m_heldSkillsCategories;
    QList<std::pair<HttpRequest, std::shared_ptr<HttpResponder>>> m_heldSkillsLists;
    void answerSkillsList(const HttpRequest &request, std::shared_ptr<HttpResponder> responder);
    // Agent service tools.
    QHash<QString, ScriptedReply> m_serviceToolReplies;
    QSet<QString> m_silentServiceToolPaths;
    QList<std::shared_ptr<HttpResponder>> m_unansweredServiceToolResponders;
    // Connections page.
    bool m_isIntegrationsStatusHeld = false;
    QList<std::shared_ptr<HttpResponder>> m_heldIntegrationsStatus;
    void answerIntegrationsStatus(std::shared_ptr<HttpResponder> responder);
};

} // namespace localbackend
