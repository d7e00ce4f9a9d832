#include "app/HeadMemoryWatch.h"
#include "app/HttpExchange.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/HttpServer.h"
#include "support/CoroTest.h"
#include "support/FloodingHttpServer.h"
#include "support/SlowReadingHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/UploadMovement.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using localbackend::HttpRequest;
using localbackend::HttpResponder;
using test::runSync;
using test::Started;

namespace {

template <typename F>
OltoError expectOltoError(F &&call)
{
    try {
        call();
    } catch (const OltoError &error) {
        return error;
    } catch (...) {
    }
    return OltoError(QStringLiteral("none"), 0, QStringLiteral("no OltoError thrown"));
}

} // namespace

// Requests against a small local server: every answer with a status is an answer, and every
// bound (size, whole time, idle time) holds on the Scheduler's clock.
class TestHttpExchange : public QObject {
    Q_OBJECT
    localbackend::HttpServer m_server;
    std::shared_ptr<HttpResponder> m_held;
    // Requests to "/silent": never answered while the test runs.
    QList<std::shared_ptr<HttpResponder>> m_silent;

    QNetworkRequest request(const QString &path) { return QNetworkRequest(QUrl(m_server.baseUrl().toString() + path)); }

    void releaseSilent()
    {
        for (const auto &responder : std::as_const(m_silent))
            responder->abort();
        m_silent.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        for (int status : {200, 400, 407, 418, 500}) {
            m_server.route("GET", QStringLiteral("/status/%1").arg(status), [status](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
                r->send(status, "body of " + QByteArray::number(status), "text/plain");
            });
        }
        m_server.route("GET", "/big", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->beginChunked(200, "application/octet-stream");
            for (int i = 0; i < 64; ++i)
                r->writeChunk(QByteArray(16 * 1024, 'x'));
            r->endChunked();
        });
        m_server.route("GET", "/big-declared", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->send(200, QByteArray(1024 * 1024, 'y'), "application/octet-stream");
        });
        // Redirects that name no usable target.
        m_server.route("GET", "/moved/none", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->send(307, "moved", "text/plain");
        });
        m_server.route("GET", "/moved/empty", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->send(302, "moved", "text/plain", {{"Location", ""}});
        });
        m_server.route("GET", "/moved/unusable", [](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->send(301, "moved", "text/plain", {{"Location", "http://[::1"}});
        });
        m_server.route("GET", "/silent", [this](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            m_silent.append(r);
        });
        m_server.route("GET", "/held", [this](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            r->beginChunked(200, "text/plain");
            r->writeChunk("start");
            m_held = r;
        });
    }

    void everyStatusIsAnAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        // Qt turns these into errors of its own (an "operation" error for 400 and 418); they
        // are still the server's answers, with their bodies.
        QTest::newRow("400") << 400;
        QTest::newRow("407") << 407;
        QTest::newRow("418") << 418;
        QTest::newRow("500") << 500;
    }
    void everyStatusIsAnAnswer()
    {
        QFETCH(int, status);
        const auto response = runSync(HttpExchange::send(request(QStringLiteral("/status/%1").arg(status)), "GET", {}, 10));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, "body of " + QByteArray::number(status));
    }

    // A redirect is never an answer, even one that names no usable target.
    void redirectsWithoutATargetFail_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("no Location") << "/moved/none" << 307;
        QTest::newRow("empty Location") << "/moved/empty" << 302;
        QTest::newRow("Location that does not parse") << "/moved/unusable" << 301;
    }
    void redirectsWithoutATargetFail()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        const OltoError error = expectOltoError([&] { runSync(HttpExchange::send(request(path), "GET", {}, 10)); });
        QCOMPARE(error.domain(), QStringLiteral("Network"));
        QCOMPARE(error.code(), status);
        QCOMPARE(error.message(), QStringLiteral("The request was redirected; it was not followed."));
    }

    void oversizedBodiesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("chunked, growing") << "/big";
        QTest::newRow("declared length") << "/big-declared";
    }
    void oversizedBodiesAreRefused()
    {
        QFETCH(QString, path);
        HttpExchange::Limits limits;
        limits.maxBodyBytes = 100 * 1024;
        const OltoError error = expectOltoError(
            [&] { runSync(HttpExchange::send(HttpExchange::network(), request(path), "GET", {}, limits)); });
        QCOMPARE(error.domain(), QStringLiteral("Network"));
        QCOMPARE(error.message(), QStringLiteral("The server's reply was larger than 100 KB; it was not read."));
        // The same body within its bound is read whole.
        limits.maxBodyBytes = 2 * 1024 * 1024;
        QVERIFY(runSync(HttpExchange::send(HttpExchange::network(), request(path), "GET", {}, limits)).body.size() >= 1024 * 1024);
    }

    void timeOutsRunOnTheSchedulerClock_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<double>("idleTimeout");
        QTest::addColumn<double>("expiresAfter");
        QTest::newRow("whole exchange") << 20.0 << 0.0 << 20.0;
        QTest::newRow("idle") << 60.0 << 5.0 << 5.0;
    }
    void timeOutsRunOnTheSchedulerClock()
    {
        QFETCH(double, timeout);
        QFETCH(double, idleTimeout);
        QFETCH(double, expiresAfter);
        ScopedManualScheduler clock;
        HttpExchange::Limits limits;
        limits.timeoutSeconds = timeout;
        limits.idleTimeoutSeconds = idleTimeout;
        Started<HttpExchange::Response> call(HttpExchange::send(HttpExchange::network(), request("/held"), "GET", {}, limits));
        // The reply exists as soon as the request is made, before any byte can arrive: the first
        // bytes restart the idle bound, so the clock moves only once they have.
        QNetworkReply *reply = nullptr;
        for (QNetworkReply *candidate : HttpExchange::network().findChildren<QNetworkReply *>())
            if (candidate->url().path() == "/held" && !candidate->isFinished())
                reply = candidate;
        QVERIFY(reply);
        QSignalSpy arrived(reply, &QIODevice::readyRead);
        QTRY_VERIFY(m_held);
        QTRY_VERIFY(!arrived.isEmpty());
        clock.clock.advance(expiresAfter - 1);
        QVERIFY(!call.isDone());
        clock.clock.advance(1.5);
        QVERIFY(call.waitDone());
        const OltoError error = expectOltoError([&] { call.value(); });
        QCOMPARE(error.code(), int(QNetworkReply::TimeoutError));
        m_held->abort();
        m_held.reset();
    }

    // Waits for heads that overlap share one bound, over the memory before the first of them: a
    // wait that starts during another's growth is held to it too. Past it every waiter fails, as
    // one memory cannot tell whose head grew; several say so without blaming their own server.
    void overlappingWaitsShareOneBound_data()
    {
        QTest::addColumn<QList<qint64>>("startsAt"); // the resident memory as each exchange starts, in MB
        QTest::newRow("alone") << QList<qint64>{100};
        QTest::newRow("the second during the first's growth") << QList<qint64>{100, 300};
        QTest::newRow("four staggered") << QList<qint64>{100, 160, 250, 340};
    }
    void overlappingWaitsShareOneBound()
    {
        QFETCH(QList<qint64>, startsAt);
        constexpr qint64 megabyte = 1024 * 1024;
        ScopedManualScheduler clock;
        qint64 resident = 0;
        HeadMemoryWatch::ResidentOverride memory([&resident] { return resident; });
        const auto check = [&clock] { clock.clock.advance(HeadMemoryWatch::checkIntervalSeconds); };
        std::vector<std::unique_ptr<Started<HttpExchange::Response>>> calls;
        for (const qint64 at : startsAt) {
            resident = at * megabyte;
            check();
            calls.push_back(std::make_unique<Started<HttpExchange::Response>>(
                HttpExchange::send(HttpExchange::network(), request("/silent"), "GET", {}, {})));
        }
        resident = startsAt.first() * megabyte + HeadMemoryWatch::maxGrowthBytes;
        check();
        for (const auto &call : calls)
            QVERIFY(!call->isDone());
        resident += megabyte;
        check();
        const QString expected = calls.size() == 1 ? HeadMemoryWatch::overgrownMessage()
                                                   : HeadMemoryWatch::sharedOvergrownMessage();
        for (const auto &call : calls) {
            QVERIFY(call->waitDone());
            const OltoError error = expectOltoError([&] { call->value(); });
            QCOMPARE(error.domain(), QStringLiteral("Network"));
            QCOMPARE(error.message(), expected);
        }
        QCOMPARE(HeadMemoryWatch::sharedOvergrownMessage(),
                 QStringLiteral("A reply awaited at the same time grew too large; this request was stopped with it. Try again."));
        releaseSilent();
    }

    // Once no wait is left, the next one is measured from the memory at its own start.
    void aWaitAfterTheOthersEndedHasItsOwnBound()
    {
        constexpr qint64 megabyte = 1024 * 1024;
        ScopedManualScheduler clock;
        qint64 resident = 100 * megabyte;
        HeadMemoryWatch::ResidentOverride memory([&resident] { return resident; });
        const auto check = [&clock] { clock.clock.advance(HeadMemoryWatch::checkIntervalSeconds); };
        CancelToken token;
        Started<HttpExchange::Response> first(HttpExchange::send(HttpExchange::network(), request("/silent"), "GET", {}, {}, token));
        token.cancel();
        QVERIFY(first.waitDone());
        QVERIFY(first.failedWith<Cancelled>());
        resident = 300 * megabyte;
        Started<HttpExchange::Response> second(HttpExchange::send(HttpExchange::network(), request("/silent"), "GET", {}, {}));
        resident = 300 * megabyte + HeadMemoryWatch::maxGrowthBytes;
        check();
        QVERIFY(!second.isDone());
        resident += megabyte;
        check();
        QVERIFY(second.waitDone());
        QCOMPARE(expectOltoError([&] { second.value(); }).message(), HeadMemoryWatch::overgrownMessage());
        releaseSilent();
    }

    void destroyedNetworkEndsTheExchange()
    {
        ScopedManualScheduler clock; // no time-out can be what ends it
        auto *network = new NetworkAccess;
        Started<HttpExchange::Response> call(HttpExchange::send(*network, request("/held"), "GET", {}, {}));
        QTRY_VERIFY(m_held);
        QVERIFY(!call.isDone());
        delete network;
        for (int turn = 0; turn < 3 && !call.isDone(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(call.isDone());
        QVERIFY(call.failedWith<Cancelled>());
        m_held->abort();
        m_held.reset();
    }

    // A server sending as fast as loopback allows: the exchange's memory stays near its body
    // bound and the bound ends it at once.
    void floodedReplyKeepsMemoryBounded()
    {
        constexpr qint64 megabyte = 1024 * 1024;
        test::FloodingHttpServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", QByteArray(64 * 1024, 'x'),
                                        1024 * megabyte);
        QVERIFY(server.isListening());
        HttpExchange::Limits limits; // the default body bound of 4 MB
        Started<HttpExchange::Response> call(
            HttpExchange::send(HttpExchange::network(), QNetworkRequest(server.url("/flood")), "POST", "{}", limits));
        QVERIFY(test::FloodingHttpServer::runEventsUntil([&] { return call.isDone(); }, test::realTimeBound(60000)));
        qInfo("peak resident growth %.1f MB after %.1f MB sent", double(server.peakResidentGrowth()) / megabyte,
              double(server.bytesSent()) / megabyte);
        QCOMPARE(expectOltoError([&] { call.value(); }).message(), HttpExchange::oversizedMessage(limits.maxBodyBytes));
        QVERIFY(server.peakResidentGrowth() <= 64 * megabyte);
    }

    // A gzip body that inflates without end does not decode; Qt reports that and never finishes
    // the reply. The error ends the exchange at once, with memory flat.
    void gzipBombEndsAtOnce()
    {
        // No time-out can end it: the clock stands still, and only the error can.
        ScopedManualScheduler clock;
        constexpr qint64 megabyte = 1024 * 1024;
        test::FloodingHttpServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n"
                                            + test::FloodingHttpServer::gzipStart(),
                                        test::FloodingHttpServer::gzipOfZeros(16 * megabyte), 1024 * megabyte);
        QVERIFY(server.isListening());
        HttpExchange::Limits limits;
        limits.idleTimeoutSeconds = 60;
        Started<HttpExchange::Response> call(
            HttpExchange::send(HttpExchange::network(), QNetworkRequest(server.url("/bomb")), "GET", {}, limits));
        QVERIFY(server.awaitClient([&] { return call.isDone(); }, test::realTimeBound(60000)) >= 0);
        const OltoError error = expectOltoError([&] { call.value(); });
        QCOMPARE(error.domain(), QStringLiteral("Network"));
        // Qt reports it as "Decompression failed".
        QVERIFY2(error.code() == int(QNetworkReply::UnknownContentError), qPrintable(QString::number(error.code()) + QLatin1Char(0x20) + error.message()));
        // What the server sent before the error was read lies in this process's buffers too, and
        // a busy machine lets it send more; inflated, those megabytes would be gigabytes.
        QVERIFY(server.peakResidentGrowth() <= 64 * megabyte);
    }

    // Bytes moving up count as much as bytes coming down, also those the kernel took at once and
    // still drains at the link's pace: an upload over a slow link is never idle, and one that
    // stops ends one idle bound after what was handed over may have reached the server.
    void slowUploads_data()
    {
        QTest::addColumn<qint64>("stallsAfter"); // body bytes the server reads before it stops; -1: never
        QTest::newRow("16 KB/s for longer than the idle bound") << qint64(-1);
        QTest::newRow("stalled") << qint64(256 * 1024);
    }
    void slowUploads()
    {
        QFETCH(qint64, stallsAfter);
        ScopedManualScheduler clock;
        test::SlowReadingHttpServer server;
        QVERIFY(server.isListening());
        constexpr qint64 bytesPerSecond = 16 * 1024;
        HttpExchange::Limits limits;
        limits.timeoutSeconds = 600;
        limits.idleTimeoutSeconds = 30;
        // 192 s at 16 KB/s, more than six idle bounds; the kernel takes most of it at once.
        const QByteArray body(3 * 1024 * 1024, 'w');
        Started<HttpExchange::Response> call(
            HttpExchange::send(HttpExchange::network(), QNetworkRequest(server.url("/upload")), "POST", body, limits));
        QVERIFY(server.waitForRequestHead(test::realTimeBound(5000)));
        QNetworkReply *reply = nullptr;
        for (QNetworkReply *candidate : HttpExchange::network().findChildren<QNetworkReply *>())
            if (candidate->url().path() == "/upload" && !candidate->isFinished())
                reply = candidate;
        QVERIFY(reply);
        const test::UploadMovement upload(reply);
        const qint64 readsUpTo = stallsAfter < 0 ? server.contentLength() : stallsAfter;
        QVERIFY(server.readBodyPaced(readsUpTo, bytesPerSecond, clock.clock, test::realTimeBound(5000),
                                     [&] { return !call.isDone(); }, [&] { return upload.sent(); }));
        QVERIFY2(!call.isDone(), "ended while the upload moved");
        if (stallsAfter < 0) {
            // The clock moved with the bytes the server read, whatever the machine's speed.
            QCOMPARE(clock.clock.now(), double(body.size()) / bytesPerSecond);
            QVERIFY(server.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", test::realTimeBound(5000)));
            QTRY_VERIFY(call.isDone());
            QCOMPARE(call.value().body, QByteArray("ok"));
            return;
        }
        constexpr double step = 5;
        const double stillFor = upload.stillWhenDone(clock.clock, step, [&] { return call.isDone(); });
        QVERIFY(call.isDone());
        QCOMPARE(expectOltoError([&] { call.value(); }).code(), int(QNetworkReply::TimeoutError));
        // Every byte handed over may still have been on its way at 16 KB/s.
        const double allowance = limits.idleTimeoutSeconds + double(upload.sent()) / bytesPerSecond;
        QVERIFY2(stillFor >= allowance && stillFor <= allowance + step,
                 qPrintable(QStringLiteral("still for %1 s after %2 bytes sent").arg(stillFor).arg(upload.sent())));
    }
};

QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
