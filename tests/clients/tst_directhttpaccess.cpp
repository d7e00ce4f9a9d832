#include "clients/DirectHttpAccess.h"

#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace olto;

namespace {

// A server that answers each request it reads with the next scripted reply, as raw bytes, in
// pieces of `pieceSize` (so a reader has to join heads, chunk lines and bodies across reads).
// A reply of "" closes the connection instead of answering.
class ScriptedServer : public QObject {
public:
    struct Request {
        QByteArray head;
        QByteArray body;
        int connection = 0;
    };

    explicit ScriptedServer(QTcpServer *server = nullptr) : m_server(server ? server : new QTcpServer(this))
    {
        if (server)
            server->setParent(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket, ++connections);
        });
    }
    QUrl url(const QString &path = QStringLiteral("/chat"), const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_server->serverPort()).arg(path));
    }

    QList<QByteArray> replies;
    QList<Request> requests;
    int connections = 0;
    int pieceSize = 7;
    QList<QPointer<QTcpSocket>> sockets;

private:
    void serve(QTcpSocket *socket, int number)
    {
        sockets.append(socket);
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QIODevice::readyRead, socket, [this, socket, pending, number] {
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
                requests.append({head, pending->mid(headEnd + 4, length), number});
                pending->remove(0, headEnd + 4 + length);
                const QByteArray reply = replies.isEmpty() ? QByteArray() : replies.takeFirst();
                if (reply.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                for (qsizetype at = 0; at < reply.size(); at += pieceSize) {
                    socket->write(reply.mid(at, pieceSize));
                    socket->flush();
                }
            }
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer *m_server;
};

struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
    QByteArray contentType;
};

Result run(QNetworkReply *reply, int timeoutMs = 10000)
{
    std::unique_ptr<QNetworkReply> owner(reply);
    Result result;
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &result] { result.body += reply->readAll(); });
    if (!reply->isFinished())
        QSignalSpy(reply, &QNetworkReply::finished).wait(timeoutMs);
    result.body += reply->readAll();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.errorString = reply->errorString();
    result.contentType = reply->rawHeader("Content-Type");
    return result;
}

QNetworkRequest jsonRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer t");
    return request;
}

} // namespace

class TestDirectHttpAccess : public QObject {
    Q_OBJECT
private slots:
    // First of all: a later test speaks TLS, which loads the library into this process for good.
    void plainHttpLoadsNoTlsLibrary()
    {
        ScriptedServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.replies = {ok, ok};
        DirectHttpAccessManager manager;
        for (int i = 0; i < 2; ++i)
            QCOMPARE(run(manager.post(jsonRequest(server.url()), QByteArray("{}"))).error, QNetworkReply::NoError);
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests[1].connection, 1); // the connection was kept and used again
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("libssl") && !mapped.contains("opensslbackend"), "the TLS library was loaded");
    }

    void readsEveryFraming_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        QTest::newRow("sized") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello")
                               << 200 << QByteArray("hello") << int(QNetworkReply::NoError);
        QTest::newRow("chunked, with extensions and trailers")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/event-stream\r\n\r\n"
                          "6;x=y\r\ndata: \r\nA\r\n1\n\n\nabcdef\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << 200 << QByteArray("data: 1\n\n\nabcdef") << int(QNetworkReply::NoError);
        QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << 200 << QByteArray("all of it")
                                     << int(QNetworkReply::NoError);
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok") << 201
            << QByteArray("ok") << int(QNetworkReply::NoError);
        QTest::newRow("error status keeps its body")
            << QByteArray("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 4\r\n\r\nslow") << 429 << QByteArray("slow")
            << int(QNetworkReply::UnknownContentError);
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\nhalf")
                                   << 200 << QByteArray("half") << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << 200 << QByteArray() << int(QNetworkReply::ProtocolFailure);
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-server\r\n\r\n") << 0 << QByteArray()
                                  << int(QNetworkReply::ProtocolFailure);
        QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray(70 * 1024, 'x') << 0
                                      << QByteArray() << int(QNetworkReply::ProtocolFailure);
    }
    void readsEveryFraming()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        ScriptedServer server;
        server.pieceSize = reply.size() > 4096 ? 4096 : 7;
        // "until close" and "cut short" end with the connection.
        server.replies = {reply};
        DirectHttpAccessManager manager;
        QNetworkReply *sent = manager.post(jsonRequest(server.url()), QByteArray("{\"a\":1}"));
        QVERIFY(qobject_cast<DirectHttpReply *>(sent));
        // A server that answers and closes: closing comes after the last piece.
        QTimer::singleShot(300, &server, [&server] {
            for (const auto &socket : server.sockets)
                if (socket)
                    socket->disconnectFromHost();
        });
        const Result result = run(sent);
        QCOMPARE(result.status, status);
        QCOMPARE(result.body, body);
        QCOMPARE(int(result.error), error);
        QCOMPARE(server.requests.size(), 1);
        const ScriptedServer::Request &request = server.requests.first();
        QVERIFY(request.head.startsWith("POST /chat HTTP/1.1\r\n"));
        QVERIFY(request.head.contains("\r\nHost: 127.0.0.1:"));
        QVERIFY(request.head.contains("\r\nContent-Length: 7"));
        QVERIFY(request.head.contains("\r\nAuthorization: Bearer t"));
        QCOMPARE(request.body, QByteArray("{\"a\":1}"));
    }

    void keepsTheConnectionForTheNextRequest()
    {
        ScriptedServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.replies = {ok, ok, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye", ok};
        DirectHttpAccessManager manager;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(run(manager.post(jsonRequest(server.url()), QByteArray(100000, 'x'))).error, QNetworkReply::NoError);
        QCOMPARE(server.requests.size(), 4);
        // Three on the first connection, which the server then closed; the fourth on a new one.
        QCOMPARE(server.requests[2].connection, 1);
        QCOMPARE(server.requests[3].connection, 2);
        QCOMPARE(server.requests[3].body.size(), 100000);
        QCOMPARE(manager.idleConnectionCount(), 1);
    }

    void resendsOnceWhenTheKeptConnectionWasClosed()
    {
        ScriptedServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // The second request reaches a connection the server closes without answering.
        server.replies = {ok, "", ok};
        DirectHttpAccessManager manager;
        QCOMPARE(run(manager.post(jsonRequest(server.url()), QByteArray("1"))).body, QByteArray("ok"));
        const Result second = run(manager.post(jsonRequest(server.url()), QByteArray("2")));
        QCOMPARE(second.error, QNetworkReply::NoError);
        QCOMPARE(second.body, QByteArray("ok"));
        QCOMPARE(server.requests.size(), 3);
        QCOMPARE(server.requests[2].body, QByteArray("2"));
        QCOMPARE(server.requests[2].connection, 2);

        // On a fresh connection a close without an answer is a failure, not a resend.
        server.replies = {""};
        DirectHttpAccessManager fresh;
        const Result third = run(fresh.post(jsonRequest(server.url()), QByteArray("3")));
        QCOMPARE(third.error, QNetworkReply::RemoteHostClosedError);
    }

    void refusesWhatItCannotSendSafely()
    {
        ScriptedServer server;
        DirectHttpAccessManager manager;
        QNetworkRequest injected = jsonRequest(server.url());
        injected.setRawHeader("Authorization", "Bearer t\r\nX-Evil: 1");
        const Result result = run(manager.post(injected, QByteArray("x")));
        QCOMPARE(result.error, QNetworkReply::ProtocolInvalidOperationError);
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 0);

        // Nothing listens: Qt's own code and text.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/chat").arg(closed.serverPort()));
        closed.close();
        const Result refused = run(manager.post(jsonRequest(nowhere), QByteArray("x")));
        QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);
        QVERIFY(!refused.errorString.isEmpty());
    }

    void abortStopsAtOnce()
    {
        ScriptedServer server;
        server.replies = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n"};
        DirectHttpAccessManager manager;
        QNetworkReply *reply = manager.post(jsonRequest(server.url()), QByteArray("x"));
        std::unique_ptr<QNetworkReply> owner(reply);
        QTRY_COMPARE(reply->bytesAvailable(), qint64(5));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        reply->abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(reply->readAll(), QByteArray("first"));
        QCOMPARE(manager.idleConnectionCount(), 0);
    }

    void discardsTheRestToKeepTheConnection_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("kept");
        QTest::newRow("a short end") << QByteArray("3\r\nend\r\n0\r\n\r\n") << 1;
        QTest::newRow("more than is worth waiting for")
            << QByteArray("10000\r\n") + QByteArray(0x10000, 'x') + QByteArray("\r\n0\r\n\r\n") << 0;
    }
    void discardsTheRestToKeepTheConnection()
    {
        QFETCH(QByteArray, rest);
        QFETCH(int, kept);
        ScriptedServer server;
        server.pieceSize = 4096;
        server.replies = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n"};
        DirectHttpAccessManager manager;
        QPointer<QNetworkReply> reply = manager.post(jsonRequest(server.url()), QByteArray("x"));
        QTRY_COMPARE(reply->bytesAvailable(), qint64(5));
        qobject_cast<DirectHttpReply *>(reply.data())->discardRest(1024, 5.0);
        QTRY_COMPARE(server.sockets.size(), 1);
        server.sockets.first()->write(rest);
        QTRY_VERIFY(!reply);
        QCOMPARE(manager.idleConnectionCount(), kept);
    }

    void leavesOtherRequestsToQt()
    {
        DirectHttpAccessManager manager;
        // Not on this machine: Qt never sends a loopback connection through a proxy.
        const QNetworkRequest request(QUrl(QStringLiteral("http://proxy-check.invalid/chat")));
        QVERIFY(manager.sendsDirectly(QNetworkAccessManager::PostOperation, request));
        QVERIFY(manager.sendsDirectly(QNetworkAccessManager::HeadOperation, request));
        QVERIFY(!manager.sendsDirectly(QNetworkAccessManager::GetOperation, request));
        QVERIFY(!manager.sendsDirectly(QNetworkAccessManager::PostOperation,
                                       QNetworkRequest(QUrl(QStringLiteral("ftp://127.0.0.1/x")))));
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128));
        QVERIFY(!manager.sendsDirectly(QNetworkAccessManager::PostOperation, request));
        manager.setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128));
        QVERIFY(!manager.sendsDirectly(QNetworkAccessManager::PostOperation, request));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QVERIFY(manager.sendsDirectly(QNetworkAccessManager::PostOperation, request));
    }

    void speaksTls()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                       dir.filePath("cert.pem")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("openssl could not make a certificate");
        QFile keyFile(dir.filePath("key.pem"));
        QFile certFile(dir.filePath("cert.pem"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
        serverConfig.setLocalCertificate(certificate);
        serverConfig.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        auto *tls = new QSslServer;
        tls->setSslConfiguration(serverConfig);
        ScriptedServer server(tls);
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.replies = {ok, ok};
        DirectHttpAccessManager manager;

        // The system does not know this certificate: the handshake fails, nothing is sent.
        const Result untrusted = run(manager.post(jsonRequest(server.url("/chat", "https")), QByteArray("x")));
        QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(server.requests.size(), 0);

        QNetworkRequest trusting = jsonRequest(server.url("/chat", "https"));
        QSslConfiguration clientConfig = QSslConfiguration::defaultConfiguration();
        clientConfig.setCaCertificates({certificate});
        trusting.setSslConfiguration(clientConfig);
        const QByteArray body(300000, 'b');
        const Result trusted = run(manager.post(trusting, body));
        QCOMPARE(trusted.error, QNetworkReply::NoError);
        QCOMPARE(trusted.body, QByteArray("ok"));
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().body, body);
    }
};

QTEST_GUILESS_MAIN(TestDirectHttpAccess)
#include "tst_directhttpaccess.moc"
