// olto-test: timeout=300
// What a view loads from the network (the music card's artwork, whose address any program on the
// session bus may choose): read by the view's own bounded reader. Against real local servers, an
// image whose server sends without end fails alone, within a few megabytes, while another image
// and a request of the program waiting for its head at the same time are answered, not blamed.
#include "app/AppQml.h"
#include "app/HeadMemoryWatch.h"
#include "app/HttpExchange.h"
#include "app/OltoNetworkAccessManager.h"
#include "app/OltoQmlHttpReply.h"
#include "app/OltoQmlNetworkAccessManager.h"
#include "support/CoroTest.h"
#include "support/FloodingHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/LoopbackTls.h"
#include "support/OneReplyHttpServer.h"
#include "support/SolidPng.h"
#include "support/TestEnvironment.h"

#include <QNetworkReply>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace olto;
using test::FloodingHttpServer;

namespace {

constexpr qint64 megabyte = 1024 * 1024;

// QQuickImageBase::Status
constexpr int imageReady = 1;
constexpr int imageLoading = 2;
constexpr int imageError = 3;

// A loopback server that keeps each connection it accepts, sends what it is told to, when it is
// told to, and may close.
class HeldServer : public QObject {
public:
    HeldServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { m_received += socket->readAll(); });
            }
        });
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    bool hasRequest() const { return m_received.contains("\r\n\r\n"); }
    void send(const QByteArray &bytes, bool thenClose = false)
    {
        for (QTcpSocket *socket : std::as_const(m_sockets)) {
            if (!socket)
                continue;
            socket->write(bytes);
            if (thenClose)
                socket->disconnectFromHost();
        }
    }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_received;
};

struct Loaded {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString message;
    QByteArray body;
    QVariant status;
};

Loaded load(OltoQmlNetworkAccessManager &manager, const QUrl &url)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    Loaded loaded;
    if (!FloodingHttpServer::runEventsUntil([&] { return reply->isFinished(); }, test::realTimeBound(20000))) {
        loaded.message = QStringLiteral("did not finish");
        return loaded;
    }
    loaded.error = reply->error();
    loaded.message = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    loaded.body = reply->readAll();
    loaded.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return loaded;
}

} // namespace

class TestQmlImageLoads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QSslSocket::supportsSsl()); }

    // What the reader makes of what a server sends, whole replies and broken ones.
    void readsAReplyAsSent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("thenClose");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: not compared
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("declared length") << ok + "Content-Length: 5\r\n\r\nhello" << false << 0 << QByteArray("hello") << "";
        QTest::newRow("chunked, with an extension and trailers")
            << ok + "Transfer-Encoding: chunked\r\n\r\n5;name=x\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"
            << false << 0 << QByteArray("hello world") << "";
        QTest::newRow("read to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << 0
                                           << QByteArray("hello") << "";
        QTest::newRow("informational heads first")
            << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok"
            << false << 0 << QByteArray("ok") << "";
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << false << 0
                                         << QByteArray("ok") << "";
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << false
                                   << int(QNetworkReply::ContentNotFoundError) << QByteArray() << "The server replied 404 Not Found.";
        QTest::newRow("redirected") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /elsewhere.png\r\nContent-Length: 0\r\n\r\n")
                                    << false << int(QNetworkReply::UnknownContentError) << QByteArray() << "redirect";
        QTest::newRow("declared past the body's bound")
            << ok + "Content-Length: " + QByteArray::number(OltoQmlHttpReply::Limits().maxBodyBytes + 1) + "\r\n\r\n"
            << false << int(QNetworkReply::ProtocolFailure) << QByteArray()
            << OltoQmlHttpReply::bodyTooLargeMessage(OltoQmlHttpReply::Limits().maxBodyBytes);
        QTest::newRow("a chunk past the body's bound")
            << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(OltoQmlHttpReply::Limits().maxBodyBytes + 1, 16) + "\r\n"
            << false << int(QNetworkReply::ProtocolFailure) << QByteArray()
            << OltoQmlHttpReply::bodyTooLargeMessage(OltoQmlHttpReply::Limits().maxBodyBytes);
        QTest::newRow("closed before the declared end") << ok + "Content-Length: 10\r\n\r\nabc" << true
                                                        << int(QNetworkReply::RemoteHostClosedError) << QByteArray()
                                                        << OltoQmlHttpReply::closedEarlyMessage();
        QTest::newRow("closed before a head") << QByteArray() << true << int(QNetworkReply::RemoteHostClosedError)
                                              << QByteArray() << OltoQmlHttpReply::closedEarlyMessage();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << int(QNetworkReply::ProtocolFailure)
                                  << QByteArray() << "The server's reply was not valid HTTP.";
        QTest::newRow("a chunk size that is no number")
            << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << false << int(QNetworkReply::ProtocolFailure)
            << QByteArray() << "The server's reply was not valid HTTP.";
        QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n")
                                             << false << int(QNetworkReply::ProtocolUnknownError) << QByteArray() << "";
    }
    void readsAReplyAsSent()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, thenClose);
        QFETCH(int, error);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        HeldServer server;
        OltoQmlNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> loading(manager.get(QNetworkRequest(server.url("/cover.png?size=64#top"))));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return server.hasRequest(); }, test::realTimeBound(20000)));
        server.send(reply, thenClose);
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return loading->isFinished(); }, test::realTimeBound(20000)));
        QCOMPARE(int(loading->error()), error);
        QCOMPARE(loading->readAll(), body);
        if (message == u"redirect") {
            QCOMPARE(loading->errorString(),
                     OltoNetworkAccessManager::redirectedMessage(server.url("/elsewhere.png")));
            // Nothing a reader could follow by itself.
            QVERIFY(!loading->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid());
        } else if (!message.isEmpty()) {
            QCOMPARE(loading->errorString(), message);
        }
    }

    // The request is one GET of the address's path and query, on a connection of its own.
    void sendsOneGetForTheAddress()
    {
        test::OneReplyHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        QVERIFY(server.isListening());
        OltoQmlNetworkAccessManager manager;
        const QUrl address = server.url("/art%20work.png?size=64&x=%0D%0AEvil:%201#top");
        const Loaded loaded = load(manager, address);
        QCOMPARE(loaded.body, QByteArray("ok"));
        QCOMPARE(loaded.status.toInt(), 200);
        QCOMPARE(server.connectionCount(), 1);
        const QByteArray request = server.received().value(0);
        QVERIFY2(request.startsWith("GET /art%20work.png?size=64&x=%0D%0AEvil:%201 HTTP/1.1\r\nHost: 127.0.0.1:"),
                 request.constData());
        QVERIFY(request.contains("\r\nConnection: close\r\n"));
        QVERIFY(!request.contains("\r\nEvil:"));
        // Other verbs are not sent at all.
        std::unique_ptr<QNetworkReply> posted(manager.post(QNetworkRequest(address), QByteArray("x")));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return posted->isFinished(); }, test::realTimeBound(20000)));
        QCOMPARE(posted->error(), QNetworkReply::OperationNotImplementedError);
        QCOMPARE(server.connectionCount(), 1);
    }

    // A server that says nothing, and one that never stops trickling, each meet a time-out of
    // their own: the silence's, and the whole load's.
    void aLoadIsBoundedInTime_data()
    {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("silent") << false;
        QTest::newRow("trickling") << true;
    }
    void aLoadIsBoundedInTime()
    {
        QFETCH(bool, trickles);
        HeldServer server;
        OltoQmlNetworkAccessManager manager;
        OltoQmlHttpReply::Limits limits;
        limits.maxSilenceSeconds = trickles ? 600 : 0.3;
        limits.maxLoadSeconds = trickles ? 0.3 : 600;
        manager.setLimits(limits);
        std::unique_ptr<QNetworkReply> loading(manager.get(QNetworkRequest(server.url("/cover.png"))));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return server.hasRequest(); }, test::realTimeBound(20000)));
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, &server, [&] { server.send("X"); });
        server.send("HTTP/1.1 200 OK\r\nX-Slow: ");
        if (trickles)
            trickle.start(10);
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return loading->isFinished(); }, test::realTimeBound(20000)));
        QCOMPARE(loading->error(), QNetworkReply::TimeoutError);
        QCOMPARE(loading->errorString(), OltoQmlHttpReply::timedOutMessage());
    }

    // Images in a real engine, as the program sets one up, from servers that never stop sending:
    // the flooded image fails at its bound, the process stays within a few megabytes, another
    // image loads, and a request of the program that waited for its head meanwhile is answered.
    void anImagePastItsBoundFailsAlone_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<bool>("isTls");
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        QByteArray continues;
        while (continues.size() < 64 * 1024)
            continues += "HTTP/1.1 100 Continue\r\n\r\n";
        const QByteArray imageHead = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
        for (const bool isTls : {false, true}) {
            const char *over = isTls ? "TLS" : "plain";
            QTest::addRow("endless body, %s", over) << imageHead + "\r\n" << QByteArray(64 * 1024, 'a') << isTls;
            QTest::addRow("endless chunked body, %s", over) << imageHead + "Transfer-Encoding: chunked\r\n\r\n" << chunk << isTls;
            QTest::addRow("endless header lines, %s", over) << imageHead << lines << isTls;
            QTest::addRow("endless header line, %s", over) << imageHead + "X-Padding: " << QByteArray(64 * 1024, 'a') << isTls;
            QTest::addRow("endless 100 Continue, %s", over) << QByteArray() << continues << isTls;
        }
    }
    void anImagePastItsBoundFailsAlone()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(bool, isTls);
        QQmlEngine engine;
        AppQml::prepareEngine(engine);
        // A request of the program waits for its answer's head all along.
        HeldServer other;
        test::Started<HttpExchange::Response> exchange(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(other.url("/exchange")), "POST", "{}", HttpExchange::Limits()));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return other.hasRequest(); }, test::realTimeBound(20000)));

        // Far past the bound the server gives up, so that a reader without one fails here
        // instead of taking the machine's memory.
        FloodingHttpServer server(head, piece, 512 * megabyte, test::LoopbackSocket::okReply("image/png", test::solidPng(QColor(110, 60, 200))),
                                  isTls ? FloodingHttpServer::Transport::tls : FloodingHttpServer::Transport::plain,
                                  "GET /endless");
        QVERIFY(server.isListening());
        test::ScopedTlsTrust trust(server.tlsCertificate());
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\n"
                                         "Item {\n"
                                         "  Image { objectName: \"flooded\"; asynchronous: true; cache: false; source: \"%1\" }\n"
                                         "  Image { objectName: \"cover\"; asynchronous: true; cache: false; source: \"%2\" }\n"
                                         "}\n")
                              .arg(server.url("/endless.png").toString(), server.url("/cover.png").toString())
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *flooded = root->findChild<QQuickItem *>("flooded");
        auto *cover = root->findChild<QQuickItem *>("cover");
        const auto status = [](QQuickItem *image) { return image->property("status").toInt(); };
        const qint64 ms = server.awaitClient(
            [&] { return status(flooded) != imageLoading && status(cover) != imageLoading; }, test::realTimeBound(60000));
        QVERIFY2(ms >= 0, "the images did not end");
        QVERIFY(!server.hasStoppedForMemory());
        // The reader closed the connection: nothing more is read.
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return server.hasFloodEnded(); }, test::realTimeBound(20000)));
        QCOMPARE(status(flooded), imageError);
        QCOMPARE(status(cover), imageReady);
        if (!test::isAddressSanitized) {
            QVERIFY2(server.peakResidentGrowth() <= 64 * megabyte,
                     qPrintable(QStringLiteral("grew by %1 MB").arg(server.peakResidentGrowth() / megabyte)));
        }

        // Not blamed: it still waits, and its answer is read.
        QVERIFY(!exchange.isDone());
        other.send(test::LoopbackSocket::okReply("text/plain", "answered"));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return exchange.isDone(); }, test::realTimeBound(20000)));
        QCOMPARE(exchange.value().body, QByteArray("answered"));
    }
};

QTEST_MAIN(TestQmlImageLoads)
#include "tst_qmlimageloads.moc"
