#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/FloodingHttpServer.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace olto;
using test::Started;

// The warm-up is once per process, so this check has a process of its own.
class TestClaudeWarmUpHead : public QObject {
    Q_OBJECT
private slots:
    // A warm-up whose head never ends holds its manager's network thread: the chat request goes
    // out anyway, and the warm-up's manager is let go at the warm-up's bound.
    void endlessHeadDoesNotHoldTheRequest()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        ScopedManualScheduler clock;
        constexpr qint64 megabyte = 1024 * 1024;
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        const QByteArray events = localbackend::LocalBackend::chatStream("text");
        test::FloodingHttpServer server("HTTP/1.1 200 OK\r\n", lines, 512 * megabyte,
                                        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                                            + QByteArray::number(events.size()) + "\r\n\r\n" + events);
        QVERIFY(server.isListening());

        QVERIFY(!ClaudeAPI::hasWarmedUp());
        ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
        QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return server.bytesSent() > megabyte; },
                                                         test::realTimeBound(20000)));
        Started<ImageStreamingResult> call(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
        QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return call.isDone(); }, test::realTimeBound(60000)));
        QCOMPARE(call.value().text, QStringLiteral("Hello!"));
        QCOMPARE(server.laterRequests(), 1);

        QCOMPARE(client.findChildren<QNetworkAccessManager *>().size(), 2);
        clock.clock.advance(ProductProxy::warmUpTimeout);
        QCOMPARE(client.findChildren<QNetworkAccessManager *>().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClaudeWarmUpHead)
#include "tst_claudewarmuphead.moc"
