#include "app/UserAPIKeys.h"
#include "clients/AgentTurnParser.h"
#include "clients/ClaudeAPI.h"
#include "clients/EventStreamLineReader.h"
#include "clients/ProductProxy.h"
#include "clients/ProxyReplyStream.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/FloodingHttpServer.h"
#include "support/LocalBackendSetup.h"
#include "support/SlowReadingHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/UploadMovement.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;
using test::Started;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

AgentTurnResult parseEvents(const QList<const char *> &events, QStringList *chunks = nullptr)
{
    AgentTurnParser parser([chunks](const QString &text) {
        if (chunks)
            chunks->append(text);
    });
    for (const char *event : events)
        parser.handleEvent(json(event));
    return parser.result();
}

template <typename F>
OltoError expectOltoError(F &&call)
{
    try {
        call();
    } catch (const OltoError &error) {
        return error;
    } catch (const std::exception &other) {
        qWarning() << "unexpected failure" << other.what();
    }
    return OltoError(QStringLiteral("none"), 0, QStringLiteral("no OltoError thrown"));
}

// A server that reads each request and answers it with the next scripted reply, as raw bytes,
// keeping the connection; a reply of "" leaves the request unanswered, one of "close" closes the
// connection without an answer. It can close the
// connections it keeps, as a server does with idle ones.
class RawServer : public QObject {
public:
    // `server` (owned) may be a QSslServer for TLS.
    explicit RawServer(QTcpServer *server = nullptr) : m_server(server ? server : new QTcpServer)
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url(const QString &path = QStringLiteral("/chat")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(qobject_cast<QSslServer *>(m_server) ? "https" : "http")
                        .arg(m_server->serverPort())
                        .arg(path));
    }
    static QByteArray streamReply(const QByteArray &events)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
            + QByteArray::number(events.size()) + "\r\n\r\n" + events;
    }
    void closeConnections()
    {
        for (const QPointer<QTcpSocket> &socket : std::as_const(sockets))
            if (socket)
                socket->disconnectFromHost();
    }

    QList<QByteArray> replies;
    QList<QByteArray> requestHeads;
    int connections = 0;
    QList<QPointer<QTcpSocket>> sockets;

private:
    void serve(QTcpSocket *socket)
    {
        ++connections;
        sockets.append(socket);
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QIODevice::readyRead, socket, [this, socket, pending] {
            pending->append(socket->readAll());
            for (;;) {
                const qsizetype headEnd = pending->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                const QByteArray head = pending->first(headEnd);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (pending->size() < headEnd + 4 + length)
                    return;
                requestHeads.append(head);
                pending->remove(0, headEnd + 4 + length);
                const QByteArray reply = replies.isEmpty() ? QByteArray() : replies.takeFirst();
                if (reply == "close") {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(reply);
            }
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer *m_server;
};

// A TLS server for RawServer with a self-signed certificate for 127.0.0.1, made by openssl in
// `dir`; null when openssl could not make one. `certificates` gets what a client must trust.
QSslServer *makeTlsServer(const QTemporaryDir &dir, QList<QSslCertificate> &certificates)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(test::realTimeBound(30000)) || openssl.exitCode() != 0)
        return nullptr;
    certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return nullptr;
    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificateChain(certificates);
    serverConfig.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    auto *tls = new QSslServer;
    tls->setSslConfiguration(serverConfig);
    return tls;
}

// The event tables hold JSON in raw string literals, which moc's own lexer does not need to see.
#ifndef Q_MOC_RUN
void addAgentEventRows()
{
    QTest::addColumn<QList<const char *>>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("toolCalls");
    QTest::addColumn<QString>("stopReason");
    QTest::addColumn<QByteArray>("replayBlocks");
    QTest::addColumn<QStringList>("console");
    using E = QList<const char *>;
    QTest::newRow("no events") << E{} << "" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("tool without input")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"a","name":"n","input":{}}})",
             R"({"type":"content_block_stop","index":0})"}
        << "" << QByteArray(R"([["a","n",{}]])") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("input that is a list")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"a","name":"n"}})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"[1, 2]"}})",
             R"({"type":"content_block_stop","index":0})"}
        << "" << QByteArray(R"([["a","n",{}]])") << "end_turn" << QByteArray("[]")
        << QStringList{"⚠️ Agent: failed to parse tool input JSON for n: [1, 2]"};
    QTest::newRow("tool without id gives no call")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","name":"n"}})",
             R"({"type":"content_block_stop","index":0})"}
        << "" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("delta of another index ignored")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
             R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"x"}})",
             R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"y"}})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"ok"}})"}
        << "ok" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("delta after stop ignored unless it has no index")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
             R"({"type":"content_block_stop","index":0})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"late"}})",
             R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"free"}})"}
        << "free" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("no index on start nor deltas")
        << E{R"({"type":"content_block_start","content_block":{"type":"text"}})",
             R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}})",
             R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"b"}})"}
        << "ab" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("thinking without signature dropped")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"t"}})",
             R"({"type":"content_block_stop","index":0})"}
        << "" << QByteArray("[]") << "end_turn" << QByteArray("[]") << QStringList{};
    QTest::newRow("thinking with signature from its start")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"a","signature":"s"}})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"b"}})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"t"}})",
             R"({"type":"content_block_stop","index":0})"}
        << "" << QByteArray("[]") << "end_turn"
        << QByteArray(R"([{"type":"thinking","thinking":"ab","signature":"st"}])") << QStringList{};
    QTest::newRow("redacted kept verbatim, missing data dropped")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"redacted_thinking","data":"Em+/=\u00e9"}})",
             R"({"type":"content_block_stop","index":0})",
             R"({"type":"content_block_start","index":1,"content_block":{"type":"redacted_thinking"}})",
             R"({"type":"content_block_stop","index":1})"}
        << "" << QByteArray("[]") << "end_turn"
        << QByteArray(R"([{"type":"redacted_thinking","data":"Em+/=é"}])") << QStringList{};
    QTest::newRow("stop reasons: last wins, null ignored")
        << E{R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
             R"({"type":"message_delta","delta":{"stop_reason":null}})", R"({"type":"ping"})",
             R"({"type":"message_stop"})", R"({"no_type":1})"}
        << "" << QByteArray("[]") << "tool_use" << QByteArray("[]") << QStringList{};
    QTest::newRow("tool calls in the order their blocks end")
        << E{R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"a","name":"first"}})",
             R"({"type":"content_block_stop","index":0})",
             R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"b","name":"second"}})",
             "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"k\\\":\"}}",
             R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"[true]}"}})",
             R"({"type":"content_block_stop","index":1})"}
        << "" << QByteArray(R"([["a","first",{}],["b","second",{"k":[true]}]])") << "end_turn" << QByteArray("[]")
        << QStringList{};
}
#else
void addAgentEventRows();
#endif

} // namespace

class TestClaudeAPI : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<ClaudeAPI> m_client;

    QString chatURL() const { return m_backend->baseUrl().toString() + QStringLiteral("/chat"); }
    localbackend::HttpRequest lastChat() const
    {
        const auto requests = m_backend->http().requestsTo("/chat");
        return requests.isEmpty() ? localbackend::HttpRequest() : requests.last();
    }
    QJsonObject lastChatBody() const { return lastChat().json().object(); }

    ImageStreamingResult askImage(const QList<ClaudeImage> &images = {}, QStringList *chunks = nullptr,
                                  CancelToken token = CancelToken::none())
    {
        return runSync(m_client->analyzeImageStreaming(
            images, "system", {}, "prompt", QStringLiteral("token"),
            [chunks](const QString &text) {
                if (chunks)
                    chunks->append(text);
            },
            token));
    }
    AgentTurnResult askAgent(QStringList *chunks = nullptr)
    {
        return runSync(m_client->sendAgentTurn("system", {json(R"({"role":"user","content":"hi"})")}, {},
                                               QStringLiteral("token"), [chunks](const QString &text) {
                                                   if (chunks)
                                                       chunks->append(text);
                                               }));
    }

    static QCoro::Task<void> callEither(ClaudeAPI *client, bool isAgentTurn)
    {
        if (isAgentTurn)
            co_await client->sendAgentTurn("s", {}, {}, std::nullopt, {});
        else
            co_await client->analyzeImageStreaming({}, "s", {}, "p", std::nullopt);
    }

private slots:
    void init()
    {
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend));
        m_client = std::make_unique<ClaudeAPI>(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
    }
    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
    }

    void proxyAddresses()
    {
        QCOMPARE(ProductProxy::endpointString("/chat"), chatURL());
        m_home->setInfo("OltoProxyBaseURL = https://proxy.example.test/\n");
        QCOMPARE(ProductProxy::endpointString("/tts"), QStringLiteral("https://proxy.example.test/tts"));
        m_home->setInfo("");
        QCOMPARE(ProductProxy::endpointString("/chat"), QStringLiteral("https://olto-proxy.kelzo.io/chat"));
        QCOMPARE(ProductProxy::originURL(QUrl("https://h.test:8443/chat?x=1#f")), QUrl("https://h.test:8443/"));
        QVERIFY(!ProductProxy::originURL(QUrl("file:///tmp/chat")).isValid());
    }

    void headers_data()
    {
        QTest::addColumn<bool>("isAgentTurn");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QByteArray>>("storedKey");
        QTest::addColumn<QByteArray>("authorization"); // null: no header
        QTest::addColumn<QByteArray>("userKey");       // null: no header
        const std::optional<QString> tokens[] = {std::nullopt, QString(""), QString("tok-1")};
        const std::optional<QByteArray> keys[] = {std::nullopt, QByteArray(""), QByteArray("sk-ant-user")};
        for (bool agent : {false, true}) {
            for (const auto &token : tokens) {
                for (const auto &key : keys) {
                    const QByteArray authorization = token ? "Bearer " + token->toUtf8() : QByteArray();
                    const QByteArray userKey = key && !key->isEmpty() ? *key : QByteArray();
                    QTest::addRow("%s token=%s key=%s", agent ? "agent" : "image",
                                  token ? (token->isEmpty() ? "empty" : "value") : "none",
                                  key ? (key->isEmpty() ? "empty" : "value") : "none")
                        << agent << token << key << authorization << userKey;
                }
            }
        }
    }
    void headers()
    {
        QFETCH(bool, isAgentTurn);
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QByteArray>, storedKey);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, userKey);
        if (storedKey)
            m_secrets->write(QString::fromLatin1(userAPIKeysService), "anthropic", *storedKey);
        if (isAgentTurn)
            runSync(m_client->sendAgentTurn("s", {}, {}, token, {}));
        else
            runSync(m_client->analyzeImageStreaming({}, "s", {}, "p", token));
        const auto request = lastChat();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.hasHeader("Authorization"), !authorization.isNull());
        // The server drops trailing blanks of a header value as HTTP allows; the request itself
        // carries "Bearer " for the empty token.
        QCOMPARE(request.header("Authorization"), authorization.isNull() ? QByteArray() : authorization.trimmed());
        QCOMPARE(m_client->makeRequest(token).rawHeader("Authorization"), authorization);
        QCOMPARE(m_client->makeRequest(token).hasRawHeader("Authorization"), !authorization.isNull());
        QCOMPARE(request.hasHeader("X-User-Anthropic-Key"), !userKey.isNull());
        QCOMPARE(request.header("X-User-Anthropic-Key"), userKey.isNull() ? QByteArray() : userKey);
        QVERIFY(!request.hasHeader("X-User-ElevenLabs-Key"));
    }

    void imageRequestBody()
    {
        ConsoleCapture console;
        const QByteArray png = QByteArray("\x89PNG", 4);
        const QList<ConversationTurn> history{{"with image", "answer 1", QByteArray("\xFF\xD8\xFF")},
                                              {"plain", "answer 2", std::nullopt}};
        runSync(m_client->analyzeImageStreaming({{png, "screen 1"}}, "the system", history, "the prompt", std::nullopt));
        const QJsonObject body = lastChatBody();
        QCOMPARE(body.keys(), (QStringList{"max_tokens", "messages", "model", "stream", "system"}));
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-sonnet-5"));
        QCOMPARE(body.value("max_tokens").toInt(), 8192);
        QCOMPARE(body.value("stream").toBool(), true);
        QCOMPARE(body.value("system").toArray(),
                 QJsonArray{json(R"({"type":"text","text":"the system","cache_control":{"type":"ephemeral"}})")});
        const QJsonArray expected = QJsonDocument::fromJson(R"([
            {"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/"}},
                                      {"type":"text","text":"📱 Phone scan image"},{"type":"text","text":"with image"}]},
            {"role":"assistant","content":"answer 1"},
            {"role":"user","content":"plain"},
            {"role":"assistant","content":"answer 2"},
            {"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw=="}},
                                      {"type":"text","text":"screen 1"},{"type":"text","text":"the prompt"}]}
        ])").array();
        QCOMPARE(body.value("messages").toArray(), expected);
        // Only the request's own images are counted.
        const qsizetype size = lastChat().body.size();
        QCOMPARE(console.lines().value(0), QStringLiteral("🌐 Claude streaming request: %1MB, 1 image(s)")
                                               .arg(QString::asprintf("%.1f", size / 1048576.0)));

        runSync(m_client->analyzeImageStreaming({}, "s", {}, "only prompt", std::nullopt));
        QCOMPARE(lastChatBody().value("messages").toArray(),
                 QJsonDocument::fromJson(R"([{"role":"user","content":[{"type":"text","text":"only prompt"}]}])").array());
    }

    void imageMediaType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mediaType");
        QTest::newRow("png signature") << QByteArray("\x89\x50\x4E\x47\x0D\x0A", 6) << "image/png";
        QTest::newRow("png signature only") << QByteArray("\x89\x50\x4E\x47", 4) << "image/png";
        QTest::newRow("three bytes of it") << QByteArray("\x89\x50\x4E", 3) << "image/jpeg";
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "image/jpeg";
        QTest::newRow("gif is sent as jpeg") << QByteArray("GIF89a") << "image/jpeg";
        QTest::newRow("empty") << QByteArray() << "image/jpeg";
    }
    void imageMediaType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mediaType);
        QCOMPARE(ClaudeAPI::imageMediaType(bytes), mediaType);
    }

    void imageStreams_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<bool>("keepsOpen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("chunks");
        const QStringList hello{"Hello", "Hello!"};
        QTest::newRow("recorded") << LocalBackend::chatStream("text") << 0 << false << "Hello!" << hello;
        QTest::newRow("CRLF, 1-byte chunks") << LocalBackend::chatStream("text", "\r\n") << 1 << false << "Hello!" << hello;
        QTest::newRow("CR, 7-byte chunks") << LocalBackend::chatStream("text", "\r") << 7 << false << "Hello!" << hello;
        QTest::newRow("lines after [DONE] are never read")
            << LocalBackend::chatStream("done_then_more") << 0 << true << "Before" << QStringList{"Before"};
        QTest::newRow("only [DONE]") << QByteArray("data: [DONE]\n") << 0 << false << "" << QStringList{};
        QTest::newRow("other lines skipped")
            << QByteArray("event: content_block_delta\n: comment\ndata: not json\ndata: [1,2]\n"
                          "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"no\"}}\n"
                          "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"t\"}}\n"
                          "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":5}}\n"
                          "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"caf\xC3\xA9\"}}\n"
                          "data: {\"type\":\"message_stop\"}")
            << 3 << false << "café" << QStringList{"café"};
        QTest::newRow("tool stream gives its text only")
            << LocalBackend::chatStream("tool_use") << 0 << false << "I'll check the current weather in Paris for you."
            << QStringList{"I", "I'll check the current weather in Paris for you."};
    }
    void imageStreams()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, chunkSize);
        QFETCH(bool, keepsOpen);
        QFETCH(QString, text);
        QFETCH(QStringList, chunks);
        LocalBackend::ScriptedReply reply;
        reply.body = body;
        reply.chunkSize = chunkSize;
        reply.keepsOpen = keepsOpen;
        m_backend->setChatReply(reply);
        QStringList seen;
        const ImageStreamingResult result = askImage({}, &seen);
        QCOMPARE(result.text, text);
        QCOMPARE(seen, chunks);
        QVERIFY(result.elapsedSeconds > 0);
    }

    void errorStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401, blank lines and CR dropped")
            << 401 << QByteArray("{\"type\":\"error\",\r\n\r\n\"error\":\"authentication_error\"}\n\n")
            << "API Error (401): {\"type\":\"error\",\n\"error\":\"authentication_error\"}";
        // The model service's answer to an invalid request. Qt reads 400 as an operation error of
        // its own; it is still the service's reply, with its status and body.
        QTest::newRow("400 invalid request")
            << 400 << QByteArray(R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})")
            << R"(API Error (400): {"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})";
        QTest::newRow("418") << 418 << QByteArray("short and stout") << "API Error (418): short and stout";
    }
    void errorStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LocalBackend::ScriptedReply reply;
        reply.status = status;
        reply.contentType = "application/json";
        reply.body = body;
        m_backend->setChatReply(reply);
        for (bool agent : {false, true}) {
            const OltoError error = expectOltoError([&] { agent ? void(askAgent()) : void(askImage()); });
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), status);
            QCOMPARE(error.message(), message);
        }
    }

    void unfinishedRepliesFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepsOpen");
        QTest::addColumn<QString>("message");
        // One text delta, then the server closes the stream cleanly without its closing event.
        const QByteArray text = LocalBackend::chatStream("text");
        QTest::newRow("closed before message_stop")
            << text.left(text.indexOf("event: content_block_stop")) << false << "The reply was cut off.";
        QTest::newRow("only the closing event missing")
            << text.left(text.indexOf("event: message_stop")) << false << "The reply was cut off.";
        // Text that never ends on a connection the server keeps open: only the bound ends the call.
        QByteArray endless = "data: {\"type\":\"content_block_start\",\"index\":0,"
                             "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
        const QByteArray piece(16 * 1024, 'a');
        for (qsizetype sent = 0; sent <= ClaudeAPI::maxReplyTextLength; sent += piece.size())
            endless += "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" + piece
                + "\"}}\n\n";
        QTest::newRow("text past the bound") << endless << true << "The reply was too long.";
        const QByteArray endlessTool =
            QByteArray(endless)
                .replace("{\"type\":\"text\",\"text\":\"\"}", "{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\"}")
                .replace("\"text_delta\",\"text\"", "\"input_json_delta\",\"partial_json\"");
        QTest::newRow("tool input past the bound (agent turns)") << endlessTool << true << "The reply was too long.";
    }
    void unfinishedRepliesFail()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, keepsOpen);
        QFETCH(QString, message);
        LocalBackend::ScriptedReply reply;
        reply.body = body;
        reply.chunkSize = 64 * 1024;
        reply.keepsOpen = keepsOpen;
        m_backend->setChatReply(reply);
        const bool isToolInput = QByteArrayView(body).contains("input_json_delta");
        for (bool agent : {false, true}) {
            if (isToolInput && !agent)
                continue; // image requests keep no tool input
            QStringList chunks;
            const OltoError error = expectOltoError([&] { agent ? void(askAgent(&chunks)) : void(askImage({}, &chunks)); });
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), -1);
            QCOMPARE(error.message(), message);
            // The client stopped reading: the connection the server held open is gone. (A reply
            // the server ended leaves a connection both ends may keep for the next request.)
            const std::shared_ptr<localbackend::HttpResponder> stream = m_backend->lastChatResponder();
            if (keepsOpen)
                QVERIFY(QTest::qWaitFor([&] { return !stream->isConnected(); }, test::realTimeBound(10000)));
        }
    }

    void longErrorBodiesAreCutInTheMessage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isStreamEvent");
        QTest::newRow("1 MB error body") << QByteArray(1024 * 1024, 'e') << false;
        QTest::newRow("1 MB error event")
            << "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\""
                   + QByteArray(900 * 1024, 'e')
                   + "\"}}\n"
            << true;
    }
    void longErrorBodiesAreCutInTheMessage()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, isStreamEvent);
        LocalBackend::ScriptedReply reply;
        reply.status = isStreamEvent ? 200 : 500;
        reply.contentType = isStreamEvent ? "text/event-stream" : "text/plain";
        reply.body = body;
        reply.chunkSize = 64 * 1024;
        m_backend->setChatReply(reply);
        for (bool agent : {false, true}) {
            const OltoError error = expectOltoError([&] { agent ? void(askAgent()) : void(askImage()); });
            const QString prefix = isStreamEvent ? QString() : QStringLiteral("API Error (500): ");
            QCOMPARE(error.message(), prefix + QString(300, u'e') + QChar(0x2026));
        }
    }

    void destroyedClientEndsTheCallAtOnce_data()
    {
        QTest::addColumn<bool>("isAgentTurn");
        QTest::addColumn<bool>("destroysOnlyTheNetwork");
        QTest::newRow("image request, client") << false << false;
        QTest::newRow("agent turn, client") << true << false;
        QTest::newRow("agent turn, its network access") << true << true;
    }
    void destroyedClientEndsTheCallAtOnce()
    {
        QFETCH(bool, isAgentTurn);
        QFETCH(bool, destroysOnlyTheNetwork);
        // A "/chat" stream the backend holds open after its first events; the manual clock never
        // moves, so no idle timer can be what ends the call.
        ScopedManualScheduler clock;
        LocalBackend::ScriptedReply held;
        held.body = LocalBackend::chatStream("text").left(300);
        held.keepsOpen = true;
        m_backend->setChatReply(held);
        Started<void> call(callEither(m_client.get(), isAgentTurn));
        QTRY_COMPARE(m_backend->http().requestsTo("/chat").size(), 1);
        QTest::qWait(50); // the head and the first events reach the client
        QVERIFY(!call.isDone());
        if (destroysOnlyTheNetwork)
            delete m_client->findChild<QNetworkAccessManager *>();
        else
            m_client.reset();
        // Woken from the event loop (the one-shot hand-off and the coroutine's resumption), with
        // no time passing: never by a time-out.
        for (int turn = 0; turn < 3 && !call.isDone(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(call.isDone());
        QVERIFY(call.failedWith<Cancelled>());
    }

    void oversizedReadsAreRefused()
    {
        // The stream's whole-body read stops at its bound with a clear error instead of growing.
        LocalBackend::ScriptedReply big;
        big.contentType = "application/octet-stream";
        big.body = QByteArray(300 * 1024, 'x');
        big.chunkSize = 16 * 1024;
        m_backend->setChatReply(big);
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(chatURL())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        ProxyReplyStream stream(manager.post(request, R"({"model":"m","max_tokens":1,"messages":[]})"),
                                CancelToken::none(), 100.0, 100.0);
        const OltoError error = expectOltoError([&] { runSync(stream.readAll(100 * 1024)); });
        QCOMPARE(error.message(), QStringLiteral("The server's reply was larger than 100 KB; it was not read."));
        QVERIFY(stream.reply()->isFinished()); // the transfer was stopped, not read to its end
        // An error body is read up to its bound and the rest is left unread.
        ProxyReplyStream errorStream(manager.post(request, R"({"model":"m","max_tokens":1,"messages":[]})"),
                                     CancelToken::none(), 100.0, 100.0);
        QCOMPARE(runSync(errorStream.readPrefix(1000)), QByteArray(1000, 'x'));
    }

    void errorEventInSuccessfulStreamFails()
    {
        m_backend->setChatReply(LocalBackend::chatStreamReply("error"));
        QStringList chunks;
        for (bool agent : {false, true}) {
            const OltoError error = expectOltoError([&] { agent ? void(askAgent(&chunks)) : void(askImage({}, &chunks)); });
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), -1);
            QCOMPARE(error.message(), QStringLiteral("Overloaded"));
        }
        QCOMPARE(chunks, (QStringList{"Partial", "Partial"}));
    }

    void connectionLostMidStream()
    {
        // A cut-off stream is a failure, never a shorter answer.
        LocalBackend::ScriptedReply reply;
        reply.body = LocalBackend::chatStream("text").left(600);
        reply.dropsConnection = true;
        m_backend->setChatReply(reply);
        for (bool agent : {false, true}) {
            const OltoError error = expectOltoError([&] { agent ? void(askAgent()) : void(askImage()); });
            QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
        }
    }

    void notAnHttpReply()
    {
        ClaudeAPI client(QStringLiteral("file:///nowhere/chat"), "claude-sonnet-5");
        const OltoError error =
            expectOltoError([&] { runSync(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt)); });
        QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
        QCOMPARE(error.code(), -1);
        QCOMPARE(error.message(), QStringLiteral("Invalid HTTP response"));
    }

    void transportFailure()
    {
        const QString url = chatURL();
        m_backend.reset(); // nothing listens there any more
        ClaudeAPI client(url, "claude-sonnet-5");
        const OltoError error = expectOltoError([&] { runSync(client.sendAgentTurn("s", {}, {}, std::nullopt, {})); });
        QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
        QCOMPARE(error.code(), int(QNetworkReply::ConnectionRefusedError));
    }

    void idleTimeOuts_data()
    {
        QTest::addColumn<bool>("isAgentTurn");
        QTest::addColumn<bool>("sendsHead");
        QTest::addColumn<double>("timeout");
        QTest::newRow("image request, head then nothing") << false << true << 120.0;
        QTest::newRow("agent turn, head then nothing") << true << true << 300.0;
        QTest::newRow("image request, never answered") << false << false << 120.0;
        QTest::newRow("agent turn, never answered") << true << false << 300.0;
    }
    void idleTimeOuts()
    {
        QFETCH(bool, isAgentTurn);
        QFETCH(bool, sendsHead);
        QFETCH(double, timeout);
        ScopedManualScheduler clock;
        // Either the backend's stream that sends its head and then nothing, or a server that
        // accepts and reads the request and never says a word.
        LocalBackend::ScriptedReply silent;
        silent.keepsOpen = true;
        m_backend->setChatReply(silent);
        RawServer mute;
        ClaudeAPI muteClient(mute.url().toString(), "claude-sonnet-5");
        ClaudeAPI *client = sendsHead ? m_client.get() : &muteClient;
        const auto requestCount = [&] {
            return sendsHead ? int(m_backend->http().requestsTo("/chat").size()) : int(mute.requestHeads.size());
        };
        Started<void> call(callEither(client, isAgentTurn));
        QTRY_COMPARE(requestCount(), 1);
        QTest::qWait(50); // the reply head, if any, reaches the client
        clock.clock.advance(timeout - 1);
        QVERIFY(!call.isDone());
        clock.clock.advance(1.5);
        QVERIFY(call.waitDone());
        const OltoError error = expectOltoError([&] { call.value(); });
        QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
        QCOMPARE(error.code(), int(QNetworkReply::TimeoutError));
    }

    // A connection kept from the last turn serves the next one; when the server has closed it
    // meanwhile, the next turn goes out on a new connection as if nothing had happened.
    void keptConnectionClosedWhileIdle()
    {
        RawServer server;
        const QByteArray ok = RawServer::streamReply(LocalBackend::chatStream("text"));
        server.replies = {ok, ok, ok};
        ClaudeAPI client(server.url().toString(), "claude-sonnet-5");
        const auto ask = [&client] { return runSync(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt)).text; };
        QCOMPARE(ask(), QStringLiteral("Hello!"));
        QCOMPARE(ask(), QStringLiteral("Hello!"));
        QCOMPARE(server.connections, 1);
        server.closeConnections();
        QTest::qWait(50); // the close reaches the client
        QCOMPARE(ask(), QStringLiteral("Hello!"));
        QCOMPARE(server.connections, 2);
        QCOMPARE(server.requestHeads.size(), 3);

        // A server that read the request and then closed without a word may have started the
        // model's work: the request fails instead of going out (and being paid for) twice.
        server.replies = {"close", ok};
        const OltoError error = expectOltoError([&] { runSync(callEither(&client, true)); });
        QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
        QCOMPARE(error.code(), int(QNetworkReply::ContentReSendError));
        QCOMPARE(server.requestHeads.size(), 4);
    }

    // A server that reads the request and closes the connection without a word, on a fresh
    // connection or on one kept from the last answer, in the clear or over TLS: the failure says
    // so, for either call.
    void closedBeforeAnswering_data()
    {
        QTest::addColumn<bool>("isTls");
        QTest::addColumn<bool>("isKeptConnection");
        QTest::newRow("fresh connection") << false << false;
        QTest::newRow("kept connection") << false << true;
        QTest::newRow("fresh connection, TLS") << true << false;
        QTest::newRow("kept connection, TLS") << true << true;
    }
    void closedBeforeAnswering()
    {
        QFETCH(bool, isTls);
        QFETCH(bool, isKeptConnection);
        QTemporaryDir dir;
        QList<QSslCertificate> certificates;
        QSslServer *tls = isTls ? makeTlsServer(dir, certificates) : nullptr;
        if (isTls && !tls)
            QSKIP("openssl could not make a certificate");
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const auto restore = qScopeGuard([&original] { QSslConfiguration::setDefaultConfiguration(original); });
        RawServer server(tls);
        ClaudeAPI client(server.url().toString(), "claude-sonnet-5");
        for (bool isAgentTurn : {false, true}) {
            const QByteArray ok = RawServer::streamReply(LocalBackend::chatStream("text"));
            server.replies = isKeptConnection ? QList<QByteArray>{ok, "close"} : QList<QByteArray>{"close"};
            if (isKeptConnection)
                QCOMPARE(runSync(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt)).text, QStringLiteral("Hello!"));
            const OltoError error = expectOltoError([&] { runSync(callEither(&client, isAgentTurn)); });
            QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
            QCOMPARE(error.message(), QStringLiteral("The server closed the connection before answering."));
        }
    }

    // A server that sends informational heads (103 Early Hints) and never a final one: the
    // failure names that, not an empty error.
    void informationalStatusesOnly()
    {
        QByteArray hints;
        while (hints.size() < 64 * 1024)
            hints += "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
        // The next request goes out on a connection of its own: the flooded one is not kept.
        test::FloodingHttpServer server("HTTP/1.1 103 Early Hints\r\n\r\n", hints, 512 * 1024 * 1024,
                                        "HTTP/1.1 103 Early Hints\r\n\r\n");
        QVERIFY(server.isListening());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        for (bool isAgentTurn : {false, true}) {
            Started<void> call(callEither(&client, isAgentTurn));
            QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return call.isDone(); }, test::realTimeBound(20000)));
            const OltoError error = expectOltoError([&] { call.value(); });
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), 103);
            QCOMPARE(error.message(), QStringLiteral("API Error (103): the server sent only an informational status, no answer."));
            QVERIFY(!server.hasStoppedForMemory());
        }
        QCOMPARE(server.laterRequests(), 1);
    }

    // After the closing event the rest of the reply is let arrive unread, so the connection
    // serves the next request; a rest that goes on past the bound closes it instead.
    void theRestAfterTheLastEvent_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("connections");
        const QByteArray shortEnd("3\r\nend\r\n0\r\n\r\n");
        const QByteArray piece(16 * 1024, 'x');
        QByteArray endless;
        for (qint64 sent = 0; sent <= ProxyReplyStream::maxDiscardedBytes; sent += piece.size())
            endless += "4000\r\n" + piece + "\r\n";
        const QByteArray done = "data: [DONE]\n";
        // A whole answer whose body the proxy leaves open after the closing event.
        const QByteArray stop = LocalBackend::chatStream("text");
        QTest::newRow("[DONE], a short end keeps the connection") << done << "" << shortEnd << 1;
        QTest::newRow("[DONE], more than the bound closes it") << done << "" << endless << 2;
        QTest::newRow("message_stop, a short end keeps the connection") << stop << "Hello!" << shortEnd << 1;
        QTest::newRow("message_stop, more than the bound closes it") << stop << "Hello!" << endless << 2;
    }
    void theRestAfterTheLastEvent()
    {
        QFETCH(QByteArray, events);
        QFETCH(QString, text);
        QFETCH(QByteArray, rest);
        QFETCH(int, connections);
        RawServer server;
        const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
            + QByteArray::number(events.size(), 16) + "\r\n" + events + "\r\n";
        server.replies = {start, RawServer::streamReply(LocalBackend::chatStream("text"))};
        ClaudeAPI client(server.url().toString(), "claude-sonnet-5");
        {
            // The answer comes at once, with the body still open: no time-out can be what ends it.
            ScopedManualScheduler clock;
            Started<ImageStreamingResult> call(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
            QTRY_VERIFY(call.isDone());
            QCOMPARE(call.value().text, text);
        }
        QCOMPARE(server.sockets.size(), 1);
        server.sockets.first()->write(rest);
        if (connections > 1)
            QTRY_VERIFY(!server.sockets.first()); // the client closed it
        else
            QTest::qWait(50); // the end reaches the client
        QCOMPARE(runSync(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt)).text, QStringLiteral("Hello!"));
        QCOMPARE(server.connections, connections);
    }

    // The proxy is reached over TLS: a server whose certificate nothing vouches for is refused
    // before anything is sent, and one that is trusted is talked to as over plain HTTP.
    void speaksTlsAndChecksTheCertificate()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QTemporaryDir dir;
        QList<QSslCertificate> certificates;
        QSslServer *tls = makeTlsServer(dir, certificates);
        if (!tls)
            QSKIP("openssl could not make a certificate");
        RawServer server(tls);
        server.replies = {RawServer::streamReply(LocalBackend::chatStream("text"))};

        ClaudeAPI untrusting(server.url().toString(), "claude-sonnet-5");
        const OltoError refused = expectOltoError([&] { runSync(callEither(&untrusting, true)); });
        QCOMPARE(refused.domain(), QStringLiteral("QNetworkReply"));
        QCOMPARE(refused.code(), int(QNetworkReply::SslHandshakeFailedError));
        QCOMPARE(server.requestHeads.size(), 0);

        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const auto restore = qScopeGuard([&original] { QSslConfiguration::setDefaultConfiguration(original); });
        ClaudeAPI client(server.url().toString(), "claude-sonnet-5");
        QCOMPARE(runSync(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt)).text, QStringLiteral("Hello!"));
        QCOMPARE(server.requestHeads.size(), 1);
    }

    // A model request is never redirected: the body, the token and the user's key stay with the
    // proxy, and the failure says what happened instead of passing for an empty error.
    void redirectsAreRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isSameOrigin");
        QTest::addColumn<QString>("shownLocation");
        QTest::newRow("307 elsewhere") << 307 << false << "/chat";
        QTest::newRow("308 to the same server") << 308 << true << "/v2/chat";
        QTest::newRow("302, which Qt would follow as a GET") << 302 << true << "/v2/chat";
        QTest::newRow("secrets in the address are not shown") << 307 << false << "/chat?token=secret";
    }
    void redirectsAreRefused()
    {
        QFETCH(int, status);
        QFETCH(bool, isSameOrigin);
        QFETCH(QString, shownLocation);
        RawServer proxy;
        RawServer elsewhere;
        const QUrl target = (isSameOrigin ? proxy : elsewhere).url(shownLocation);
        QUrl location = target;
        if (shownLocation.contains(QLatin1String("secret")))
            location.setUserInfo(QStringLiteral("user:password"));
        const QByteArray redirect = "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
            + location.toEncoded() + "\r\nContent-Length: 0\r\n\r\n";
        proxy.replies = {redirect, redirect};
        elsewhere.replies = {RawServer::streamReply(LocalBackend::chatStream("text"))};
        ClaudeAPI client(proxy.url().toString(), "claude-sonnet-5");
        for (bool agent : {false, true}) {
            const OltoError error = expectOltoError([&] { runSync(callEither(&client, agent)); });
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), status);
            const QString shown = target.adjusted(QUrl::RemoveQuery).toString();
            QCOMPARE(error.message(), QStringLiteral("API Error (%1): The request was redirected to %2; it was not followed.")
                                          .arg(status)
                                          .arg(shown));
        }
        QTest::qWait(50);
        QCOMPARE(proxy.requestHeads.size(), 2);
        QCOMPARE(elsewhere.requestHeads.size(), 0);
    }

    void totalTimeOut()
    {
        ScopedManualScheduler clock;
        LocalBackend::ScriptedReply silent;
        silent.keepsOpen = true;
        m_backend->setChatReply(silent);
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(chatURL())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        ProxyReplyStream stream(manager.post(request, R"({"model":"m","max_tokens":1,"messages":[]})"),
                                CancelToken::none(), 100.0, 15.0);
        Started<bool> wait(stream.waitForBytes());
        QTRY_COMPARE(m_backend->http().requestsTo("/chat").size(), 1);
        clock.clock.advance(14);
        QVERIFY(!wait.isDone());
        clock.clock.advance(2);
        QVERIFY(wait.waitDone());
        QCOMPARE(expectOltoError([&] { wait.value(); }).code(), int(QNetworkReply::TimeoutError));
    }

    void cancellation()
    {
        LocalBackend::ScriptedReply silent;
        silent.keepsOpen = true;
        m_backend->setChatReply(silent);
        CancelToken token;
        Started<AgentTurnResult> call(m_client->sendAgentTurn("s", {}, {}, std::nullopt, {}, token));
        QTRY_COMPARE(m_backend->http().requestsTo("/chat").size(), 1);
        token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());

        // Cancelled before sending: nothing goes out.
        CancelToken early;
        early.cancel();
        Started<ImageStreamingResult> never(m_client->analyzeImageStreaming({}, "s", {}, "p", std::nullopt, {}, early));
        QVERIFY(never.waitDone());
        QVERIFY(never.failedWith<Cancelled>());
        QCOMPARE(m_backend->http().requestsTo("/chat").size(), 1);
    }

    void agentTurnBody()
    {
        ConsoleCapture console;
        m_client->setModel("claude-opus-5");
        const QList<QJsonObject> messages{
            json(R"({"role":"user","content":"first"})"),
            json(R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t1","name":"n","input":{},"cache_control":{"type":"old"}}]})"),
        };
        const QList<QJsonObject> tools{json(R"({"name":"n","description":"d","input_schema":{"type":"object"}})")};
        const QList<QJsonObject> callersCopy = messages;
        runSync(m_client->sendAgentTurn("agent system", messages, tools, std::nullopt, {}));
        QCOMPARE(messages, callersCopy);
        const QJsonObject body = lastChatBody();
        QCOMPARE(body.keys(), (QStringList{"max_tokens", "messages", "model", "stream", "system", "tools"}));
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-opus-5"));
        QCOMPARE(body.value("max_tokens").toInt(), 16384);
        QCOMPARE(body.value("tools").toArray(), QJsonArray{tools.first()});
        const QJsonArray sent = body.value("messages").toArray();
        QCOMPARE(sent.at(0).toObject(), messages.at(0));
        const QJsonArray blocks = sent.at(1).toObject().value("content").toArray();
        QVERIFY(!blocks.at(0).toObject().contains("cache_control"));
        QCOMPARE(blocks.at(1).toObject().value("cache_control").toObject(), json(R"({"type":"ephemeral"})"));
        const qsizetype size = lastChat().body.size();
        QCOMPARE(console.lines().value(0), QStringLiteral("🤖 Agent turn request: %1MB, 2 messages, 1 tools")
                                               .arg(QString::asprintf("%.1f", size / 1048576.0)));
    }

    void agentTurnJson_data()
    {
        QTest::addColumn<QByteArray>("messages");
        QTest::newRow("none") << QByteArray("[]");
        QTest::newRow("one, plain text") << QByteArray(R"([{"role":"user","content":"hi"}])");
        // Text that reads like the list's own key, escaped quotes and backslashes included.
        const QString keyText = QStringLiteral("\"messages\":[] \\\"messages\":[] é ✓ ") + QChar(0) + QStringLiteral("\n");
        const QJsonArray tricky{
            QJsonObject{{"role", "user"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", keyText}}}}},
            QJsonObject{{"role", "assistant"}, {"content", keyText}}};
        QTest::newRow("the key's own text inside strings") << QJsonDocument(tricky).toJson();
        QTest::newRow("several, the last marked")
            << QByteArray(R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"assistant","content":[{"type":"tool_use","id":"t","name":"n","input":{"x":1.5}}]},{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]}])");
    }
    // The body sent is the compact JSON of the body the model is meant to get, byte for byte.
    void agentTurnJson()
    {
        QFETCH(QByteArray, messages);
        QList<QJsonObject> list;
        for (const auto &value : QJsonDocument::fromJson(messages).array())
            list.append(value.toObject());
        const QList<QJsonObject> tools{QJsonObject{{"name", "n"}, {"description", "\"messages\":[]"}}};
        const QByteArray expected =
            QJsonDocument(m_client->agentTurnBody("system \"messages\":[]", list, tools)).toJson(QJsonDocument::Compact);
        QCOMPARE(m_client->agentTurnJson("system \"messages\":[]", list, tools).body, expected);

        // Memory no one else holds is written over; memory still shared is left alone.
        AgentTurnBytes own;
        own.body.reserve(expected.size() + 100);
        const char *ownMemory = own.body.constData();
        const QByteArray reused = m_client->agentTurnJson("system \"messages\":[]", list, tools, std::move(own)).body;
        QCOMPARE(reused, expected);
        QCOMPARE(reused.constData(), ownMemory);
        AgentTurnBytes shared;
        shared.body = QByteArray(expected.size() + 100, 'z');
        const QByteArray keeper = shared.body;
        QCOMPARE(m_client->agentTurnJson("system \"messages\":[]", list, tools, shared).body, expected);
        QCOMPARE(keeper, QByteArray(expected.size() + 100, 'z'));
    }

    // A turn after another writes only what differs from the one before, and still sends the
    // body's exact bytes: when messages are appended, when one already sent differs, when the
    // list is shorter, and when the system prompt or the tools change.
    void agentTurnJsonAfterAnotherTurn_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("systemAfter");
        // Whether the next turn can keep the last message's JSON (its marker, if any, taken out)
        // instead of writing it again.
        QTest::addColumn<bool>("keepsLast");
        const QByteArray two(R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"assistant","content":[{"type":"text","text":"b"}]}])");
        const QByteArray four(R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"assistant","content":[{"type":"text","text":"b"}]},{"role":"user","content":[{"type":"text","text":"c"}]},{"role":"assistant","content":"d"}])");
        QTest::newRow("appended") << two << four << "system" << true;
        QTest::newRow("the same again") << four << four << "system" << true;
        QTest::newRow("an earlier message differs")
            << four
            << QByteArray(R"([{"role":"user","content":[{"type":"text","text":"A"}]},{"role":"assistant","content":[{"type":"text","text":"b"}]},{"role":"user","content":[{"type":"text","text":"c"}]}])")
            << "system" << true;
        QTest::newRow("shorter") << four << two << "system" << true;
        QTest::newRow("none after some") << four << QByteArray("[]") << "system" << false;
        QTest::newRow("some after none") << QByteArray("[]") << four << "system" << true;
        QTest::newRow("another system prompt") << two << four << "system \"messages\":[]" << true;
        // Last messages whose marker goes elsewhere or nowhere, or whose JSON reads like the
        // places the marker is looked for.
        const QByteArray user(R"({"role":"user","content":[{"type":"text","text":"a"}]},)");
        QTest::newRow("last block empty") << two << "[" + user + R"({"role":"user","content":[{}]}])" << "system" << true;
        QTest::newRow("a key sorting before the marker")
            << two << "[" + user + R"({"role":"user","content":[{"a":1,"type":"text","text":"b"}]}])" << "system" << false;
        QTest::newRow("marker already there")
            << two << "[" + user + R"({"role":"user","content":[{"cache_control":{"type":"x"},"type":"text","text":"b"}]}])"
            << "system" << false;
        QTest::newRow("content a string") << two << "[" + user + R"({"role":"user","content":"b"}])" << "system" << true;
        QTest::newRow("last block not an object") << two << "[" + user + R"({"role":"user","content":[{"type":"text","text":"b"},"c"]}])" << "system" << true;
        QTest::newRow("no content") << two << "[" + user + R"({"role":"user"}])" << "system" << true;
        const QString readsLikeJson = QStringLiteral("\"content\":[{\\\"}],{\"a\":[");
        const QJsonObject tricky{
            {"a", readsLikeJson},
            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", readsLikeJson}},
                                   QJsonObject{{"type", "tool_result"},
                                               {"content", QJsonArray{QJsonObject{{"text", readsLikeJson}}}}}}},
            {"role", "user"},
            {"z", readsLikeJson}};
        QTest::newRow("strings that read like JSON")
            << two << "[" + user + QJsonDocument(tricky).toJson(QJsonDocument::Compact) + "]" << "system" << true;
    }
    void agentTurnJsonAfterAnotherTurn()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, systemAfter);
        QFETCH(bool, keepsLast);
        const auto list = [](const QByteArray &json) {
            QList<QJsonObject> messages;
            for (const auto &value : QJsonDocument::fromJson(json).array())
                messages.append(value.toObject());
            return messages;
        };
        const QList<QJsonObject> tools{QJsonObject{{"name", "n"}}};
        AgentTurnBytes first = m_client->agentTurnJson("system", list(before), tools);
        QCOMPARE(first.body, QJsonDocument(m_client->agentTurnBody("system", list(before), tools)).toJson(QJsonDocument::Compact));
        // Room to grow in place, as a body that has been larger leaves.
        first.body.reserve(first.body.size() + 4096);
        const char *memory = first.body.constData();
        const AgentTurnBytes second = m_client->agentTurnJson(systemAfter, list(after), tools, std::move(first));
        QCOMPARE(second.body,
                 QJsonDocument(m_client->agentTurnBody(systemAfter, list(after), tools)).toJson(QJsonDocument::Compact));
        QCOMPARE(second.body.constData(), memory);
        QCOMPARE(second.isLastReusable, keepsLast);

        // A third turn over the second, with the same conversation grown by one message.
        QList<QJsonObject> grown = list(after);
        grown.append(QJsonObject{{"role", "user"}, {"content", "e"}});
        const AgentTurnBytes third = m_client->agentTurnJson(systemAfter, grown, tools, second);
        QCOMPARE(third.body, QJsonDocument(m_client->agentTurnBody(systemAfter, grown, tools)).toJson(QJsonDocument::Compact));
    }

    void cacheMarker_data()
    {
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("no messages") << QByteArray("[]") << QByteArray("[]");
        QTest::newRow("plain string content") << QByteArray(R"([{"role":"user","content":"hi"}])")
                                              << QByteArray(R"([{"role":"user","content":"hi"}])");
        QTest::newRow("empty list") << QByteArray(R"([{"role":"user","content":[]}])")
                                    << QByteArray(R"([{"role":"user","content":[]}])");
        QTest::newRow("only the last message")
            << QByteArray(R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"x"}]}])")
            << QByteArray(R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"x","cache_control":{"type":"ephemeral"}}]}])");
    }
    void cacheMarker()
    {
        QFETCH(QByteArray, messages);
        QFETCH(QByteArray, sent);
        QList<QJsonObject> list;
        for (const auto &value : QJsonDocument::fromJson(messages).array())
            list.append(value.toObject());
        QCOMPARE(ClaudeAPI::withCacheMarker(list), QJsonDocument::fromJson(sent).array());
    }

    void agentTurnsFromRecordedStreams()
    {
        m_backend->setChatReply(LocalBackend::chatStreamReply("text_tool_text"));
        QStringList chunks;
        AgentTurnResult result = askAgent(&chunks);
        QCOMPARE(result.text, QStringLiteral("Let me look. Then this."));
        QCOMPARE(chunks, (QStringList{"Let me look. ", "Let me look. Then ", "Let me look. Then this."}));
        QCOMPARE(result.toolCalls, (QList<AgentParsedToolCall>{{"toolu_01A", "take_screenshot", {}},
                                                              {"toolu_01B", "click", json(R"({"x":10,"y":20})")}}));
        QCOMPARE(result.stopReason, QStringLiteral("tool_use"));
        QVERIFY(result.replayBlocks.isEmpty());

        m_backend->setChatReply(LocalBackend::chatStreamReply("redacted_thinking", "\r\n"));
        result = askAgent();
        QCOMPARE(result.text, QStringLiteral("Based on my analysis..."));
        QCOMPARE(result.stopReason, QStringLiteral("end_turn"));
        QCOMPARE(result.replayBlocks,
                 (QList<QJsonObject>{
                     json(R"({"type":"thinking","thinking":"Let me analyze this step by step...","signature":"WaUjzkypQ2mUEVM36O2TxuC06KN8xyfbJwyem2dw3URve/op91XWHOEBLLqIOMfFG/UvLEczmEsUjavL"})"),
                     json(R"({"type":"redacted_thinking","data":"EmwKAhgBEgy3va3pzix/LafPsn4aDFIT2Xlxh0L5L8rLVyIwxtE3rAFBa8cr3qpP"})")}));

        m_backend->setChatReply(LocalBackend::chatStreamReply("thinking"));
        result = askAgent();
        QCOMPARE(result.text, QStringLiteral("27 * 453 = 12,231"));
        QCOMPARE(result.replayBlocks.size(), 1);
        QVERIFY(result.replayBlocks.first().value("thinking").toString().endsWith("10,800 + 1,350 + 81 = 12,231"));

        ConsoleCapture console;
        m_backend->setChatReply(LocalBackend::chatStreamReply("truncated_tool_input"));
        result = askAgent();
        QCOMPARE(result.toolCalls, (QList<AgentParsedToolCall>{{"toolu_01T1x1fJ34qAmk2tNTrN7Up6", "get_weather", {}}}));
        QCOMPARE(result.stopReason, QStringLiteral("max_tokens"));
        QCOMPARE(console.lines().filter("⚠️"), (QStringList{"⚠️ Agent: failed to parse tool input JSON for get_weather: {\"location\":"}));
    }

    void agentEvents_data() { addAgentEventRows(); }
    void agentEvents()
    {
        QFETCH(QList<const char *>, events);
        QFETCH(QString, text);
        QFETCH(QByteArray, toolCalls);
        QFETCH(QString, stopReason);
        QFETCH(QByteArray, replayBlocks);
        QFETCH(QStringList, console);
        ConsoleCapture capture;
        const AgentTurnResult result = parseEvents(events);
        QCOMPARE(result.text, text);
        QJsonArray calls;
        for (const auto &call : result.toolCalls)
            calls.append(QJsonArray{call.toolUseID, call.toolName, call.inputJSON});
        QCOMPARE(calls, QJsonDocument::fromJson(toolCalls).array());
        QCOMPARE(result.stopReason, stopReason);
        QJsonArray blocks;
        for (const auto &block : result.replayBlocks)
            blocks.append(block);
        QCOMPARE(blocks, QJsonDocument::fromJson(replayBlocks).array());
        QCOMPARE(capture.lines(), console);
    }

    void longToolInputIsCutInTheWarning()
    {
        ConsoleCapture capture;
        const QString input = QStringLiteral("{\"k\":\"") + QString(300, QLatin1Char('x'));
        const QByteArray delta = QJsonDocument(QJsonObject{
            {"type", "content_block_delta"}, {"index", 0},
            {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", input}}}}).toJson(QJsonDocument::Compact);
        parseEvents({R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"a","name":"n"}})",
                     delta.constData(), R"({"type":"content_block_stop","index":0})"});
        QCOMPARE(capture.lines(), QStringList{"⚠️ Agent: failed to parse tool input JSON for n: " + input.left(200)});
    }

    // A hostile or broken proxy sending as fast as loopback allows: the client's memory stays
    // within a small bound and the reply's own bounds end the request at once.
    void floodedRepliesKeepMemoryBounded_data()
    {
        QTest::addColumn<bool>("isAgentTurn");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QString>("message");
        const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                                      "data: {\"type\":\"content_block_start\",\"index\":0,"
                                      "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
        // Short text deltas: the most events, and so the most parsing, per character of text.
        QByteArray deltas;
        while (deltas.size() < 64 * 1024)
            deltas += "data: {\"type\":\"content_block_delta\",\"index\":0,"
                      "\"delta\":{\"type\":\"text_delta\",\"text\":\"0123\"}}\n\n";
        QTest::newRow("text deltas, image request") << false << streamHead << deltas << "The reply was too long.";
        QTest::newRow("text deltas, agent turn") << true << streamHead << deltas << "The reply was too long.";
        const QByteArray lineBound = QByteArray::number(EventStreamLineReader::defaultMaxLineBytes);
        QTest::newRow("one endless line") << true << streamHead + "data: {\"type\":\"content_block_delta\",\"text\":\""
                                          << QByteArray(64 * 1024, 'a')
                                          << "Stream line longer than " + QString::fromLatin1(lineBound) + " bytes";
        QTest::newRow("endless error body")
            << false << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
            << QByteArray(64 * 1024, 'e') << "API Error (500): " + QString(300, u'e') + QChar(0x2026);
    }
    void floodedRepliesKeepMemoryBounded()
    {
        QFETCH(bool, isAgentTurn);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(QString, message);
        constexpr qint64 megabyte = 1024 * 1024;
        constexpr qint64 maxGrowth = 64 * megabyte;
        // Far past the bound the server gives up, so that a client that does not bound its
        // reading fails here instead of taking the machine's memory.
        test::FloodingHttpServer server(head, piece, 16 * maxGrowth);
        QVERIFY(server.isListening());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        QElapsedTimer elapsed;
        elapsed.start();
        Started<void> call(callEither(&client, isAgentTurn));
        QString failure = QStringLiteral("no end within the bound");
        // The time and memory bounds are the program's; a sanitized build, many times slower at
        // every allocation, must still end the same way, however long its parsing takes.
        const int bound = test::isAddressSanitized ? 240000 : test::realTimeBound(5000);
        if (test::FloodingHttpServer::runEventsUntil([&] { return call.isDone(); }, bound))
            failure = expectOltoError([&] { call.value(); }).message();
        const qint64 growth = server.peakResidentGrowth();
        qInfo("peak resident growth %.1f MB after %.1f MB sent, in %lld ms", double(growth) / megabyte,
              double(server.bytesSent()) / megabyte, elapsed.elapsed());
        QCOMPARE(failure, message);
        QVERIFY(!server.hasStoppedForMemory());
        if (!test::isAddressSanitized)
            QVERIFY2(growth <= maxGrowth, qPrintable(QStringLiteral("grew by %1 MB").arg(growth / megabyte)));
    }

    // An event stream gzipped to inflate without end does not decode; Qt reports that and never
    // finishes the reply. The error ends the request at once, with memory flat.
    void gzipBombEndsAtOnce()
    {
        // No time-out can end it: the clock stands still, and only the error can.
        ScopedManualScheduler clock;
        constexpr qint64 megabyte = 1024 * 1024;
        test::FloodingHttpServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n"
                + test::FloodingHttpServer::gzipStart(),
            test::FloodingHttpServer::gzipOfZeros(16 * megabyte), 1024 * megabyte);
        QVERIFY(server.isListening());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        Started<void> call(callEither(&client, false));
        QVERIFY(server.awaitClient([&] { return call.isDone(); }, test::realTimeBound(60000)) >= 0);
        const OltoError error = expectOltoError([&] { call.value(); });
        QCOMPARE(error.domain(), QStringLiteral("QNetworkReply"));
        // Qt reports it as "Decompression failed".
        QVERIFY2(error.code() == int(QNetworkReply::UnknownContentError), qPrintable(QString::number(error.code()) + QLatin1Char(0x20) + error.message()));
        QVERIFY(server.peakResidentGrowth() <= 32 * megabyte);
    }

    // A server that never ends its head: Qt reads it without bound on the client's network thread.
    // The request ends at its idle bound, and the next one goes out on a fresh manager and is
    // answered.
    void endlessHeads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        QTest::newRow("header lines") << QByteArray("HTTP/1.1 200 OK\r\n") << lines;
        QTest::newRow("one header line") << QByteArray("HTTP/1.1 200 OK\r\nX-Padding: ") << QByteArray(64 * 1024, 'a');
        QTest::newRow("status line") << QByteArray("HTTP/1.1 200 ") << QByteArray(64 * 1024, 'a');
    }
    void endlessHeads()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        constexpr qint64 megabyte = 1024 * 1024;
        ScopedManualScheduler clock;
        test::FloodingHttpServer server(head, piece, 512 * megabyte,
                                        RawServer::streamReply(LocalBackend::chatStream("text")));
        QVERIFY(server.isListening());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        Started<ImageStreamingResult> first(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
        // Qt's network thread is reading the head.
        QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return server.bytesSent() > megabyte; },
                                                         test::realTimeBound(20000)));
        QVERIFY(!first.isDone());
        // The idle bound, and less than a second for the small body to arrive at 16 KB/s.
        QVERIFY(test::FloodingHttpServer::advanceUntil(clock.clock, ProductProxy::chatImageIdleTimeout + 1,
                                                       [&] { return first.isDone(); }));
        QCOMPARE(expectOltoError([&] { first.value(); }).message(), QStringLiteral("The request timed out."));

        Started<ImageStreamingResult> next(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
        QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return next.isDone(); }, test::realTimeBound(60000)));
        QCOMPARE(next.value().text, QStringLiteral("Hello!"));
        QCOMPARE(server.laterRequests(), 1);
        QVERIFY(!server.hasStoppedForMemory());

    }

    // An upload over a slow link receives nothing for minutes while its bytes still move, most of
    // them after the kernel took them and Qt counted them sent: that is not idle. One that stops
    // moving ends one idle bound after what was handed over may have arrived, within the total.
    void slowUploads_data()
    {
        QTest::addColumn<qint64>("stallsAfter"); // body bytes the server reads before it stops; -1: never
        QTest::newRow("16 KB/s for longer than the idle bound") << qint64(-1);
        QTest::newRow("stalled") << qint64(512 * 1024);
    }
    void slowUploads()
    {
        QFETCH(qint64, stallsAfter);
        ScopedManualScheduler clock;
        test::SlowReadingHttpServer server;
        QVERIFY(server.isListening());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        // 3 MB of screenshot make a body of 4 MB, 256 s of upload at 16 KB/s: within the total
        // bound, and twice the idle bound.
        const QByteArray screenshot(3 * 1024 * 1024, 'j');
        Started<ImageStreamingResult> call(client.analyzeImageStreaming({{screenshot, "screen"}}, "s", {}, "p", std::nullopt));
        QVERIFY(server.waitForRequestHead(test::realTimeBound(5000)));
        QVERIFY(server.contentLength() > 4 * 1024 * 1024);
        QNetworkReply *reply = nullptr;
        for (QNetworkReply *candidate : client.findChildren<QNetworkReply *>())
            if (candidate->operation() == QNetworkAccessManager::PostOperation)
                reply = candidate;
        QVERIFY(reply);
        const test::UploadMovement upload(reply);

        // The clock moves as the bytes do, 16 KB to a second.
        constexpr qint64 bytesPerSecond = 16 * 1024;
        const qint64 readsUpTo = stallsAfter < 0 ? server.contentLength() : stallsAfter;
        QVERIFY2(server.readBodyPaced(readsUpTo, bytesPerSecond, clock.clock, test::realTimeBound(5000),
                                      [&] { return !call.isDone(); }, [&] { return upload.sent(); }),
                 "the upload stopped moving");
        QVERIFY2(!call.isDone(), "ended while the upload moved");
        if (stallsAfter < 0) {
            QCOMPARE(clock.clock.now(), double(server.contentLength()) / bytesPerSecond);
            QVERIFY(server.write(RawServer::streamReply(LocalBackend::chatStream("text")), test::realTimeBound(5000)));
            QTRY_VERIFY(call.isDone());
            QCOMPARE(call.value().text, QStringLiteral("Hello!"));
            return;
        }
        constexpr double step = 5;
        upload.stillWhenDone(clock.clock, step, [&] { return call.isDone(); });
        QVERIFY(call.isDone());
        QCOMPARE(expectOltoError([&] { call.value(); }).code(), int(QNetworkReply::TimeoutError));
        // One idle bound after what was handed over may have arrived, or the total bound if sooner.
        const double end = std::min(upload.lastMovedAt() + ProductProxy::chatImageIdleTimeout
                                        + double(upload.sent()) / bytesPerSecond,
                                    ProductProxy::chatTotalTimeout);
        QVERIFY2(clock.clock.now() >= end && clock.clock.now() <= end + step,
                 qPrintable(QStringLiteral("ended at %1 s, %2 bytes sent by %3 s")
                                .arg(clock.clock.now())
                                .arg(upload.sent())
                                .arg(upload.lastMovedAt())));
    }

    void conversationTurnJson()
    {
        const ConversationTurn withImage{"q", "a", QByteArray("\x01\x02\xFF", 3)};
        const QJsonObject object = withImage.toJson();
        QCOMPARE(object, json(R"({"userTranscript":"q","assistantResponse":"a","attachedImageData":"AQL/"})"));
        QVERIFY(ConversationTurn::fromJson(object) == std::optional(withImage));
        const ConversationTurn plain{"q", "a", std::nullopt};
        QVERIFY(!plain.toJson().contains("attachedImageData"));
        QVERIFY(ConversationTurn::fromJson(json(R"({"userTranscript":"q","assistantResponse":"a"})")) == std::optional(plain));
        QVERIFY(ConversationTurn::fromJson(json(R"({"userTranscript":"q","assistantResponse":"a","attachedImageData":null})"))
                == std::optional(plain));
        QVERIFY(!ConversationTurn::fromJson(json(R"({"userTranscript":"q"})")));
        QVERIFY(!ConversationTurn::fromJson(json(R"({"userTranscript":1,"assistantResponse":"a"})")));
        QVERIFY(!(withImage == ConversationTurn{"q", "a", QByteArray("\x01\x02", 2)}));
        QVERIFY(!(withImage == plain));
    }
};

QTEST_GUILESS_MAIN(TestClaudeAPI)
#include "tst_claudeapi.moc"
