#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace localbackend;

namespace {
using Reply = std::unique_ptr<QNetworkReply>;

QNetworkRequest requestTo(const HttpServer &server, const QString &pathAndQuery)
{
    QNetworkRequest request(QUrl(server.baseUrl().toString() + pathAndQuery));
    return request;
}

// Raw HTTP over a socket, for what QNetworkAccessManager does not send (chunked uploads, split
// writes). The request asks the server to close the connection after it; returns the whole reply
// once the server has closed.
QByteArray rawExchange(quint16 port, const QList<QByteArray> &pieces, const std::function<void(int)> &between = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(olto::test::realTimeBound(5000)))
        return {};
    for (int i = 0; i < pieces.size(); ++i) {
        QByteArray piece = pieces[i];
        if (i == 0 && piece.indexOf("\r\n") > 0)
            piece.insert(piece.indexOf("\r\n") + 2, "Connection: close\r\n");
        socket.write(piece);
        socket.flush();
        if (between)
            between(i);
    }
    QByteArray reply;
    (void)QTest::qWaitFor([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, olto::test::realTimeBound(5000));
    return reply + socket.readAll();
}

QByteArray bodyOf(const QByteArray &rawReply)
{
    return rawReply.mid(rawReply.indexOf("\r\n\r\n") + 4);
}
} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> m_server;
    QNetworkAccessManager m_nam;

    Reply finished(QNetworkReply *reply)
    {
        Reply owned(reply);
        if (!QTest::qWaitFor([&] { return owned->isFinished(); }, olto::test::realTimeBound(10000)))
            qWarning("reply did not finish");
        return owned;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<HttpServer>();
        QVERIFY(m_server->listen());
        QVERIFY(m_server->port() != 0);
        QCOMPARE(m_server->baseUrl().host(), QStringLiteral("127.0.0.1"));
        auto echo = [](QString name) {
            return [name](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
                r->send(200, name.toUtf8() + " " + request.method + " " + request.path.toUtf8(), "text/plain");
            };
        };
        m_server->route("GET", "/exact", echo("exact"));
        m_server->route("GET", "/files/*", echo("prefix"));
        m_server->route("", "/any", echo("any"));
        m_server->route("GET", "/twice", echo("first"));
        m_server->route("GET", "/twice", echo("second"));
        m_server->route("POST", "/echo", [](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
            r->sendJson(201, QJsonObject{{"received", request.json().object()},
                                         {"isJson", request.json().isObject()},
                                         {"bytes", QString::fromUtf8(request.body)}});
        });
    }

    void cleanup() { m_server.reset(); }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("exact") << QByteArray("GET") << "/exact" << 200 << QByteArray("exact GET /exact");
        QTest::newRow("exact with query") << QByteArray("GET") << "/exact?x=1" << 200 << QByteArray("exact GET /exact");
        QTest::newRow("exact is not a prefix") << QByteArray("GET") << "/exact/more" << 404 << QByteArray();
        QTest::newRow("prefix") << QByteArray("GET") << "/files/a/b.txt" << 200
                                << QByteArray("prefix GET /files/a/b.txt");
        QTest::newRow("prefix needs its slash") << QByteArray("GET") << "/filesystem" << 404 << QByteArray();
        QTest::newRow("wrong method") << QByteArray("POST") << "/exact" << 404 << QByteArray();
        QTest::newRow("any method") << QByteArray("DELETE") << "/any" << 200 << QByteArray("any DELETE /any");
        QTest::newRow("first route wins") << QByteArray("GET") << "/twice" << 200 << QByteArray("first GET /twice");
        QTest::newRow("unknown") << QByteArray("GET") << "/nope" << 404 << QByteArray();
    }

    void routing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Reply reply = finished(m_nam.sendCustomRequest(requestTo(*m_server, target), method));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QByteArray bytes = reply->readAll();
        if (status == 200)
            QCOMPARE(bytes, body);
    }

    void notFoundIsJson()
    {
        Reply reply = finished(m_nam.get(requestTo(*m_server, "/missing/thing")));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(body["error"].toString(), QStringLiteral("not found"));
        QCOMPARE(body["path"].toString(), QStringLiteral("/missing/thing"));
    }

    void jsonBody()
    {
        QNetworkRequest request = requestTo(*m_server, "/echo");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        Reply reply = finished(m_nam.post(request, R"({"text":"héllo ✨","n":2})"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QVERIFY(body["isJson"].toBool());
        QCOMPARE(body["received"].toObject()["text"].toString(), QStringLiteral("héllo ✨"));
        QCOMPARE(body["received"].toObject()["n"].toInt(), 2);

        Reply broken = finished(m_nam.post(request, "{not json"));
        QVERIFY(!QJsonDocument::fromJson(broken->readAll()).object()["isJson"].toBool());
    }

    void bodyArrivingInPieces()
    {
        const QByteArray head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n";
        QSignalSpy heads(m_server.get(), &HttpServer::requestHeadReceived);
        const QByteArray reply = rawExchange(m_server->port(), {head + "hello", " world"}, [&](int i) {
            if (i == 0) {
                QTest::qWait(50);
                QVERIFY(m_server->requests().isEmpty()); // not dispatched before the body is complete
                // The head is announced as soon as it is read.
                QCOMPARE(heads.size(), 1);
                QCOMPARE(heads.first().at(1).toString(), QStringLiteral("/echo"));
            }
        });
        QCOMPARE(heads.size(), 1);
        QVERIFY(reply.startsWith("HTTP/1.1 201 Created\r\n"));
        QCOMPARE(QJsonDocument::fromJson(bodyOf(reply)).object()["bytes"].toString(), QStringLiteral("hello world"));
    }

    void keepsTheConnectionForTheNextRequest()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(socket.waitForConnected(olto::test::realTimeBound(5000)));
        QByteArray replies;
        const auto exchange = [&](const QByteArray &request, int count) {
            socket.write(request);
            return QTest::qWaitFor([&] {
                replies += socket.readAll();
                return replies.count("HTTP/1.1 201 Created") == count && replies.endsWith("}");
            }, olto::test::realTimeBound(5000));
        };
        const QByteArray request = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n";
        QVERIFY(exchange(request + "ab", 1));
        QVERIFY(!replies.contains("Connection: close"));
        QVERIFY(exchange(request + "cd", 2));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests().last().body, QByteArray("cd"));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // Asked to close, it answers and closes.
        socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\nef");
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_server->requests().size(), 3);
    }

    void chunkedRequestBody()
    {
        const QByteArray head = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray reply = rawExchange(m_server->port(),
                                             {head + "5\r\nhel", "lo\r\n", "6;ext=1\r\n world\r\n", "0\r\n\r\n"},
                                             [this](int i) {
                                                 if (i < 3) {
                                                     QTest::qWait(30);
                                                     QVERIFY(m_server->requests().isEmpty());
                                                 }
                                             });
        QVERIFY(reply.startsWith("HTTP/1.1 201 Created\r\n"));
        QCOMPARE(QJsonDocument::fromJson(bodyOf(reply)).object()["bytes"].toString(), QStringLiteral("hello world"));
        QCOMPARE(m_server->requestsTo("/echo").value(0).body, QByteArray("hello world"));
    }

    void largeChunkedBodyInSmallWrites()
    {
        // 4 MiB sent chunked in 4 KiB writes: the server continues its parse with each read.
        QList<QByteArray> pieces{"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"};
        QByteArray expected;
        for (int i = 0; i < 1024; ++i) {
            const QByteArray data(4096 - 10, char('a' + i % 26));
            expected += data;
            pieces << QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        }
        pieces << "0\r\n\r\n";
        const QByteArray reply = rawExchange(m_server->port(), pieces);
        QVERIFY(reply.startsWith("HTTP/1.1 201 Created\r\n"));
        QCOMPARE(m_server->requestsTo("/echo").value(0).body, expected);
    }

    void malformedRequestsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("no target") << QByteArray("GARBAGE\r\n\r\n");
        QTest::newRow("bad chunk size") << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        QTest::newRow("negative chunk size")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nabc\r\n");
        QTest::newRow("negative length") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -4\r\n\r\n");
        QTest::newRow("chunk size near 2^63")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n7fffffffffffffff\r\n");
    }

    void malformedRequestsAreDropped()
    {
        QFETCH(QByteArray, request);
        const QByteArray reply = rawExchange(m_server->port(), {request});
        QVERIFY(reply.isEmpty());
        QVERIFY(m_server->requests().isEmpty());
    }

    void expectContinueGetsTheGoAhead()
    {
        const QByteArray head = "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
        const QByteArray reply = rawExchange(m_server->port(), {head, "{}"}, [](int) { QTest::qWait(30); });
        QVERIFY(reply.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n"));
    }

    void chunkedReplyArrivesInPieces()
    {
        std::shared_ptr<HttpResponder> held;
        m_server->route("GET", "/stream", [&](const HttpRequest &, std::shared_ptr<HttpResponder> r) { held = r; });
        Reply reply(m_nam.get(requestTo(*m_server, "/stream")));
        QTRY_VERIFY(held);
        held->beginChunked(200, "text/plain", {{"X-Stream", "yes"}});
        held->writeChunk("first|");
        QTRY_COMPARE(reply->bytesAvailable(), qint64(6));
        QCOMPARE(reply->readAll(), QByteArray("first|"));
        QCOMPARE(reply->rawHeader("X-Stream"), QByteArray("yes"));
        QVERIFY(!reply->isFinished());
        held->writeChunk(""); // an empty piece must not end the stream
        held->writeChunk("second");
        QTRY_COMPARE(reply->bytesAvailable(), qint64(6));
        QVERIFY(!reply->isFinished());
        held->endChunked();
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("second"));
        QVERIFY(held->isFinished());
    }

    void eventStreamArrivesEventByEvent()
    {
        std::shared_ptr<HttpResponder> held;
        m_server->route("POST", "/chat", [&](const HttpRequest &, std::shared_ptr<HttpResponder> r) { held = r; });
        QNetworkRequest request = requestTo(*m_server, "/chat");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        Reply reply(m_nam.post(request, "{}"));
        QTRY_VERIFY(held);
        held->beginEventStream();
        held->sendEvent("message_start", R"({"type":"message_start"})");
        const QByteArray first = "event: message_start\ndata: {\"type\":\"message_start\"}\n\n";
        QTRY_COMPARE(reply->bytesAvailable(), qint64(first.size()));
        QCOMPARE(reply->readAll(), first);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
        QCOMPARE(reply->rawHeader("Cache-Control"), QByteArray("no-cache"));
        held->sendEvent("", "plain");
        QTRY_COMPARE(reply->bytesAvailable(), qint64(13));
        QCOMPARE(reply->readAll(), QByteArray("data: plain\n\n"));
        held->writeChunk(": keep-alive\n\n");
        QTRY_COMPARE(reply->bytesAvailable(), qint64(14));
        QCOMPARE(reply->readAll(), QByteArray(": keep-alive\n\n"));
        held->endChunked();
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }

    void abortCutsTheConnection()
    {
        std::shared_ptr<HttpResponder> held;
        m_server->route("GET", "/cut", [&](const HttpRequest &, std::shared_ptr<HttpResponder> r) { held = r; });
        Reply reply(m_nam.get(requestTo(*m_server, "/cut")));
        QTRY_VERIFY(held);
        held->beginChunked(200, "text/plain");
        held->writeChunk("partial");
        QTRY_VERIFY(reply->bytesAvailable() > 0);
        held->abort();
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!held->isConnected());
        held->writeChunk("after the end"); // harmless
    }

    void headHasHeadersButNoBody()
    {
        m_server->route("HEAD", "/sized", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->send(200, "twelve bytes", "text/plain");
        });
        Reply reply = finished(m_nam.head(requestTo(*m_server, "/sized")));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 12);
        QVERIFY(reply->readAll().isEmpty());

        LocalBackend backend; // the proxy's warm-up
        QVERIFY(backend.start());
        Reply warmUp = finished(m_nam.head(QNetworkRequest(backend.baseUrl())));
        QCOMPARE(warmUp->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(warmUp->error(), QNetworkReply::NoError);
    }

    void requestsAreRecorded()
    {
        QSignalSpy received(m_server.get(), &HttpServer::requestReceived);
        QNetworkRequest request = requestTo(*m_server, "/any?q=a%20b&n=1");
        request.setRawHeader("X-Custom-Header", "Value");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        request.setRawHeader("Authorization", "Bearer token-1");
        Reply reply = finished(m_nam.post(request, "payload"));
        finished(m_nam.get(requestTo(*m_server, "/exact")));
        finished(m_nam.get(requestTo(*m_server, "/nope")));

        QCOMPARE(m_server->requests().size(), 3); // unrouted requests are recorded too
        QCOMPARE(received.count(), 3);
        const HttpRequest recorded = m_server->requestsTo("/any").value(0);
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.path, QStringLiteral("/any"));
        QCOMPARE(recorded.rawTarget, QByteArray("/any?q=a%20b&n=1"));
        QCOMPARE(recorded.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b"));
        QCOMPARE(recorded.query.queryItemValue("n"), QStringLiteral("1"));
        QCOMPARE(recorded.body, QByteArray("payload"));
        QVERIFY(recorded.headers.contains("x-custom-header")); // names are lower case
        QCOMPARE(recorded.header("X-CUSTOM-HEADER"), QByteArray("Value"));
        QCOMPARE(recorded.header("authorization"), QByteArray("Bearer token-1"));
        QVERIFY(!recorded.hasHeader("x-absent"));
        QCOMPARE(m_server->requestsTo("/exact").size(), 1);

        m_server->clearRequests();
        QVERIFY(m_server->requests().isEmpty());
    }

    void concurrentRequests()
    {
        std::vector<Reply> replies;
        for (int i = 0; i < 8; ++i)
            replies.emplace_back(m_nam.get(requestTo(*m_server, QStringLiteral("/files/%1").arg(i))));
        for (int i = 0; i < 8; ++i) {
            QTRY_VERIFY(replies[i]->isFinished());
            QCOMPARE(replies[i]->readAll(), QStringLiteral("prefix GET /files/%1").arg(i).toUtf8());
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
