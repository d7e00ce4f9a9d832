// olto-test: timeout=480
// Every client of the program against a server whose HTTP head never ends. Qt 6.4 reads such a
// head without bound on the manager's network thread. Over TLS, at full speed, the request ends
// once the process has grown past the head's memory bound, and the peak stays near that bound.
// However the request ends (that bound, a cancel, a time-out), the client's next request is sent
// on a new manager and answered.
#include "app/HeadMemoryWatch.h"
#include "app/HttpExchange.h"
#include "app/OltoAnalytics.h"
#include "app/OltoQmlNetworkAccessManager.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/AcceptingAudioPlayer.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/LoopbackSocket.h"
#include "support/FloodingHttpServer.h"
#include "support/LoopbackTls.h"
#include "support/TestEnvironment.h"
#include "voice/OpenAIAudioTranscriptionSession.h"

#include <QAudioBuffer>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTest>
#include <optional>

using namespace olto;
using test::FloodingHttpServer;

namespace {

constexpr qint64 megabyte = 1024 * 1024;

QByteArray answerFor(const QString &client)
{
    if (client == u"model")
        return test::LoopbackSocket::okReply("text/event-stream", localbackend::LocalBackend::chatStream("text"));
    if (client == u"speech")
        return test::LoopbackSocket::okReply("audio/mpeg", "ID3" + QByteArray(1024, '\x01'));
    if (client == u"transcription")
        return test::LoopbackSocket::okReply("application/json", R"({"text":"hello"})");
    if (client == u"analytics")
        return test::LoopbackSocket::okReply("application/json", R"({"status":1})");
    return test::LoopbackSocket::okReply("text/plain", "answered");
}

// The outcome of a call: its value as text, or what it failed with.
struct Outcome {
    bool isDone = false;
    bool succeeded = false;
    bool wasCancelled = false;
    QString text;
};

// One call of a client, started at once and watched until it ends.
class Call {
public:
    virtual ~Call() = default;
    virtual Outcome outcome() const = 0;
};

template <typename T>
class TaskCall : public Call {
public:
    TaskCall(QCoro::Task<T> task, std::function<QString(const T &)> describe)
        : m_started(std::move(task)), m_describe(std::move(describe))
    {
    }
    Outcome outcome() const override
    {
        Outcome outcome;
        outcome.isDone = m_started.isDone();
        if (!outcome.isDone)
            return outcome;
        try {
            outcome.text = m_describe(m_started.value());
            outcome.succeeded = true;
        } catch (const Cancelled &) {
            outcome.wasCancelled = true;
        } catch (const OltoError &error) {
            outcome.text = error.message();
        } catch (const std::exception &error) {
            outcome.text = QString::fromUtf8(error.what());
        }
        return outcome;
    }

private:
    test::Started<T> m_started;
    std::function<QString(const T &)> m_describe;
};

// A dictation's upload: its session's callbacks tell its end.
class TranscriptionCall : public Call {
public:
    TranscriptionCall(const QUrl &endpoint, const CancelToken &token)
    {
        auto outcome = m_outcome;
        WispTranscriptionCallbacks callbacks;
        callbacks.onFinalTranscriptReady = [outcome](const QString &text) {
            *outcome = Outcome{true, !text.isEmpty(), false, text};
        };
        callbacks.onError = [outcome](std::exception_ptr error) {
            Outcome ended{true, false, false, QString()};
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                ended.text = QString::fromUtf8(e.what());
            }
            *outcome = ended;
        };
        m_session = std::make_unique<OpenAIAudioTranscriptionSession>("key", "gpt-4o-transcribe", QStringList(),
                                                                      callbacks, endpoint);
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_session->appendAudioBuffer(QAudioBuffer(QByteArray(32000, '\x10'), format));
        m_session->requestFinalTranscript();
        token.onCancel(m_session.get(), [this, outcome] {
            m_session->cancel();
            *outcome = Outcome{true, false, true, QString()};
        });
    }
    Outcome outcome() const override { return *m_outcome; }

private:
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::unique_ptr<OpenAIAudioTranscriptionSession> m_session;
};

// A batch of analytics events: its end says only whether it was delivered.
class AnalyticsCall : public Call {
public:
    explicit AnalyticsCall(OltoAnalytics &analytics)
    {
        auto outcome = m_outcome;
        QObject::connect(&analytics, &OltoAnalytics::batchFinished, &m_context, [outcome](bool delivered) {
            *outcome = Outcome{true, delivered, false, delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered")};
        });
        analytics.capture(QStringLiteral("app_opened"));
        analytics.flush();
    }
    Outcome outcome() const override { return *m_outcome; }

private:
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    QObject m_context;
};

// The client under test, kept across its two requests.
struct Client {
    QString name;
    QUrl base;
    std::unique_ptr<ClaudeAPI> model;
    std::unique_ptr<ElevenLabsTTSClient> speech;
    std::unique_ptr<OltoAnalytics> analytics;

    Client(const QString &clientName, const QUrl &url) : name(clientName), base(url)
    {
        if (name == u"analytics") {
            analytics = std::make_unique<OltoAnalytics>();
            analytics->setup({QStringLiteral("project-key"), base});
        }
        if (name == u"model")
            model = std::make_unique<ClaudeAPI>(base.toString() + "/chat", "claude-sonnet-5");
        if (name == u"speech")
            speech = std::make_unique<ElevenLabsTTSClient>(base.toString() + "/tts",
                                                           [] { return std::make_unique<test::AcceptingAudioPlayer>(); });
    }

    std::unique_ptr<Call> start(const CancelToken &token)
    {
        if (model)
            return std::make_unique<TaskCall<ImageStreamingResult>>(
                model->analyzeImageStreaming({}, "s", {}, "p", std::nullopt, {}, token),
                [](const ImageStreamingResult &result) { return result.text; });
        if (speech)
            return std::make_unique<TaskCall<void *>>(
                [](ElevenLabsTTSClient *client, CancelToken token) -> QCoro::Task<void *> {
                    co_await client->speak("Hello there.", token);
                    co_return nullptr;
                }(speech.get(), token),
                [](void *const &) { return QStringLiteral("spoken"); });
        if (analytics)
            return std::make_unique<AnalyticsCall>(*analytics);
        if (name == u"transcription")
            return std::make_unique<TranscriptionCall>(QUrl(base.toString() + "/v1/audio/transcriptions"), token);
        HttpExchange::Limits limits;
        return std::make_unique<TaskCall<HttpExchange::Response>>(
            HttpExchange::send(HttpExchange::network(), QNetworkRequest(QUrl(base.toString() + "/exchange")), "POST",
                               "{}", limits, token),
            [](const HttpExchange::Response &response) { return QString::fromUtf8(response.body); });
    }

    // How long the first request may wait, on the Scheduler's clock, before its time-out.
    double timeout() const
    {
        if (model)
            return ProductProxy::chatImageIdleTimeout;
        if (speech)
            return ProductProxy::ttsTotalTimeout;
        if (name == u"transcription")
            return OpenAIAudioTranscriptionSession::resourceTimeoutSeconds;
        return HttpExchange::Limits().timeoutSeconds;
    }
};

// What the first request fails with once the process grew past the head's bound.
QString expectedOvergrown(const QString &client)
{
    return client == u"analytics" ? QStringLiteral("not delivered") : HeadMemoryWatch::overgrownMessage();
}

QString expectedAnswer(const QString &client)
{
    if (client == u"analytics")
        return QStringLiteral("delivered");
    if (client == u"model")
        return QStringLiteral("Hello!");
    if (client == u"speech")
        return QStringLiteral("spoken");
    if (client == u"transcription")
        return QStringLiteral("hello");
    return QStringLiteral("answered");
}

} // namespace

class TestEndlessHeads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QSslSocket::supportsSsl()); }

    // Qt 6.4's HTTP/2 bounds no header block, so every request of the program speaks HTTP/1.1,
    // also to a server that offers HTTP/2 and takes it from any client that offers it (as Qt's
    // own manager shows).
    void everyRequestSpeaksHttp11ToAServerOfferingHttp2_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("isHttp2");
        for (const char *client : {"model", "speech", "exchange", "transcription", "analytics", "view"})
            QTest::newRow(client) << client << false;
        QTest::newRow("Qt's own manager, for contrast") << "Qt" << true;
    }
    void everyRequestSpeaksHttp11ToAServerOfferingHttp2()
    {
        QFETCH(QString, client);
        QFETCH(bool, isHttp2);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        // Nothing is flooded: every request is answered.
        FloodingHttpServer server({}, {}, 64 * megabyte, answerFor(client),
                                  FloodingHttpServer::Transport::tlsOfferingHttp2, "NONE");
        QVERIFY(server.isListening());
        test::ScopedTlsTrust trust(server.tlsCertificate());
        if (client == u"view" || client == u"Qt") {
            std::unique_ptr<QNetworkAccessManager> manager(client == u"view" ? new OltoQmlNetworkAccessManager()
                                                                             : new QNetworkAccessManager());
            std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(server.url("/artwork.png"))));
            QVERIFY(FloodingHttpServer::runEventsUntil([&] { return reply->isFinished(); }, test::realTimeBound(20000)));
            // (Qt's own manager then meets HTTP/1.1 bytes on its HTTP/2 connection, and fails.)
            if (!isHttp2) {
                QVERIFY(!reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
                QCOMPARE(reply->readAll(), QByteArray("answered"));
            }
        } else {
            Client under(client, server.url(QString()));
            std::unique_ptr<Call> call = under.start(CancelToken::none());
            QVERIFY(FloodingHttpServer::runEventsUntil([&] { return call->outcome().isDone; }, test::realTimeBound(20000)));
            QCOMPARE(call->outcome().text, expectedAnswer(client));
        }
        // A client that offers HTTP/1.1 alone may name no protocol at all: HTTP/1.1 is what TLS
        // without one means.
        QVERIFY(!server.negotiatedProtocols().isEmpty());
        for (const QByteArray &agreed : server.negotiatedProtocols())
            QCOMPARE(agreed == "h2", isHttp2);
    }

    // Over TLS the head grows as fast as the server sends it: the process's growth ends the
    // request, the peak stays near the bound, and the read stops.
    void tlsHeadEndsAtItsMemoryBound_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        // Each row takes the seconds that 256 MB take to arrive.
        for (const char *client : {"model", "speech", "exchange", "transcription", "analytics"})
            QTest::addRow("%s, header lines", client) << client << QByteArray("HTTP/1.1 200 OK\r\n") << lines;
        QTest::newRow("model, one header line")
            << QStringLiteral("model") << QByteArray("HTTP/1.1 200 OK\r\nX-Padding: ") << QByteArray(64 * 1024, 'a');
    }
    void tlsHeadEndsAtItsMemoryBound()
    {
        QFETCH(QString, client);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        // Far past the bound the server gives up, so that a client that does not bound the head
        // fails here instead of taking the machine's memory.
        // Only the request under test meets the head (not the model client's warm-up).
        FloodingHttpServer server(head, piece, 1024 * megabyte, answerFor(client), FloodingHttpServer::Transport::tls,
                                  "POST ");
        QVERIFY(server.isListening());
        test::ScopedTlsTrust trust(server.tlsCertificate());
        Client under(client, server.url(QString()));
        // The real clock: the memory grows in real time, and the checks follow it.
        std::unique_ptr<Call> first = under.start(CancelToken::none());
        const qint64 ms = server.awaitClient([&] { return first->outcome().isDone; }, test::realTimeBound(60000));
        QVERIFY2(ms >= 0, "the request did not end");
        QVERIFY(!server.hasStoppedForMemory());
        QCOMPARE(first->outcome().text, expectedOvergrown(client));
        if (!test::isAddressSanitized) {
            QVERIFY2(server.peakResidentGrowth() <= 300 * megabyte,
                     qPrintable(QStringLiteral("grew by %1 MB").arg(server.peakResidentGrowth() / megabyte)));
        }

        std::unique_ptr<Call> next = under.start(CancelToken::none());
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return next->outcome().isDone; }, test::realTimeBound(20000)));
        QCOMPARE(next->outcome().text, expectedAnswer(client));
        QVERIFY(next->outcome().succeeded);
        QVERIFY(server.laterRequests() >= 1);
    }

    // Over plain HTTP Qt's network thread reads an endless head (or a flood of "100 Continue")
    // without going back to its event loop: nothing more is sent on that manager. A request that
    // ends before its head, cancelled or timed out, leaves its manager behind.
    void theNextRequestIsSentAfterAnUnansweredOne_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<bool>("isCancelled"); // else it times out
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        QByteArray continues;
        while (continues.size() < 64 * 1024)
            continues += "HTTP/1.1 100 Continue\r\n\r\n";
        for (const char *client : {"model", "speech", "exchange"}) {
            QTest::addRow("%s, endless head, cancelled", client)
                << client << QByteArray("HTTP/1.1 200 OK\r\n") << lines << true;
            QTest::addRow("%s, endless head, timed out", client)
                << client << QByteArray("HTTP/1.1 200 OK\r\n") << lines << false;
            QTest::addRow("%s, 100 Continue flood, cancelled", client) << client << QByteArray() << continues << true;
            QTest::addRow("%s, 100 Continue flood, timed out", client) << client << QByteArray() << continues << false;
        }
    }
    void theNextRequestIsSentAfterAnUnansweredOne()
    {
        QFETCH(QString, client);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(bool, isCancelled);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        ScopedManualScheduler clock;
        FloodingHttpServer server(head, piece, 512 * megabyte, answerFor(client), FloodingHttpServer::Transport::plain,
                                  "POST ");
        QVERIFY(server.isListening());
        Client under(client, server.url(QString()));
        CancelToken token;
        std::unique_ptr<Call> first = under.start(token);
        // Qt's network thread is reading what never ends.
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return server.bytesSent() > megabyte; },
                                                   test::realTimeBound(20000)));
        QVERIFY(!first->outcome().isDone);
        if (isCancelled) {
            token.cancel();
            QVERIFY(FloodingHttpServer::runEventsUntil([&] { return first->outcome().isDone; },
                                                       test::realTimeBound(60000)));
        } else {
            QVERIFY(FloodingHttpServer::advanceUntil(clock.clock, under.timeout() + 1,
                                                     [&] { return first->outcome().isDone; }));
        }
        if (isCancelled)
            QVERIFY(first->outcome().wasCancelled);
        else
            QCOMPARE(first->outcome().text, QStringLiteral("The request timed out."));

        std::unique_ptr<Call> next = under.start(CancelToken::none());
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return next->outcome().isDone; }, test::realTimeBound(60000)));
        QCOMPARE(next->outcome().text, expectedAnswer(client));
        QVERIFY(server.laterRequests() >= 1);
        QVERIFY(!server.hasStoppedForMemory());
    }

    // A request that ended unanswered gives its client a new manager, and another request in
    // flight on the old one ends there by its own bounds: never cut off, never a silent cancel.
    void othersOnAReplacedManagerEndThere()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        backend.setServiceToolSilent(QStringLiteral("/search"));
        backend.setServiceToolJson(QStringLiteral("/spotify/search"), 200, "{}");
        FloodingHttpServer server("HTTP/1.1 200 OK\r\n", QByteArray(64 * 1024, 'a'), 512 * megabyte, answerFor("exchange"));
        QVERIFY(server.isListening());
        HttpExchange::Limits limits;
        CancelToken token;
        // One exchange waits for its answer; another on the same manager meets a head that never
        // ends.
        test::Started<HttpExchange::Response> other(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(QUrl(backend.baseUrl().toString() + "/search")), "POST", "{}", limits));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return backend.http().requestsTo("/search").size() == 1; },
                                                   test::realTimeBound(20000)));
        test::Started<HttpExchange::Response> stuck(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(server.url("/exchange")), "POST", "{}", limits, token));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return server.bytesSent() > megabyte; },
                                                   test::realTimeBound(20000)));
        token.cancel();
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return stuck.isDone(); }, test::realTimeBound(60000)));
        QVERIFY(stuck.failedWith<Cancelled>());
        // The next request is sent on a new manager and answered, while the other still waits.
        test::Started<HttpExchange::Response> next(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(QUrl(backend.baseUrl().toString() + "/spotify/search")), "POST", "{}", limits));
        QVERIFY(FloodingHttpServer::runEventsUntil([&] { return next.isDone(); }, test::realTimeBound(20000)));
        QCOMPARE(next.value().status, 200);
        QVERIFY(!other.isDone());
        QVERIFY(FloodingHttpServer::advanceUntil(clock.clock, limits.timeoutSeconds + 1, [&] { return other.isDone(); }));
        try {
            other.value();
            QFAIL("the other exchange was answered");
        } catch (const OltoError &error) {
            QCOMPARE(error.message(), QStringLiteral("The request timed out."));
        }
    }
};

QTEST_GUILESS_MAIN(TestEndlessHeads)
#include "tst_endlessheads.moc"
