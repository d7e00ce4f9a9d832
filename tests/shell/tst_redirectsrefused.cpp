// Every client of the program, sent a redirect to another host: none follows it. The other host
// (127.0.0.2) logs every byte it receives and answers as its client would count a success; it
// must receive nothing, and no client may report success.
#include "agent/AgentServiceTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "app/AppQml.h"
#include "app/AuthManager.h"
#include "app/HostedAuthClient.h"
#include "app/OltoAnalytics.h"
#include "app/OltoAuthLocalStorage.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "core/OltoError.h"
#include "knowledge/OltoSkillCatalog.h"
#include "localbackend/LocalBackend.h"
#include "shell/OltoUpdater.h"
#include "support/AcceptingAudioPlayer.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/LoopbackSocket.h"
#include "support/OneReplyHttpServer.h"
#include "support/TestEnvironment.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"
#include "voice/OpenAIAudioTranscriptionSession.h"

#include <QAudioBuffer>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::runSync;

namespace {

// What each client would take for a success.
QByteArray successFor(const QString &client)
{
    if (client == u"model")
        return test::LoopbackSocket::okReply("text/event-stream", localbackend::LocalBackend::chatStream("text"));
    if (client == u"speech")
        return test::LoopbackSocket::okReply("audio/mpeg", "ID3" + QByteArray(1024, '\x01'));
    if (client == u"skills")
        return test::LoopbackSocket::okReply("application/json", "[]");
    if (client == u"service tools")
        return test::LoopbackSocket::okReply("application/json", R"({"results":[{"title":"t","url":"https://example.test","snippet":"s"}]})");
    return test::LoopbackSocket::okReply("application/json", R"({"text":"hello","token":"t","version":"999.0","access_token":"a",)"
                                        R"("refresh_token":"r","expires_in":3600,"token_type":"bearer",)"
                                        R"("user":{"id":"u","email":"ada@example.com"}})");
}

// The outcome of one client's call: whether it counted as a success, and what it said otherwise.
struct Outcome {
    bool succeeded = false;
    QString failure;
};

template <typename F>
Outcome outcomeOf(F &&call)
{
    try {
        call();
        return Outcome{true, QString()};
    } catch (const OltoError &error) {
        return Outcome{false, error.message()};
    } catch (const std::exception &error) {
        return Outcome{false, QString::fromUtf8(error.what())};
    }
}

// Waits for one of a session's callbacks: the final transcript (a success) or an error.
Outcome transcriptionOutcome(WispStreamingTranscriptionSession &session, const std::shared_ptr<Outcome> &outcome,
                             const std::shared_ptr<bool> &hasEnded)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    session.appendAudioBuffer(QAudioBuffer(QByteArray(32000, '\x10'), format));
    session.requestFinalTranscript();
    if (!QTest::qWaitFor([&] { return *hasEnded; }, test::realTimeBound(10000)))
        return Outcome{false, QStringLiteral("no end")};
    return *outcome;
}

Outcome call(const QString &client, const test::OneReplyHttpServer &proxy)
{
    const QString base = proxy.url(QString()).toString();
    if (client == u"model") {
        ClaudeAPI api(base + "/chat", "claude-sonnet-5");
        return outcomeOf([&] { runSync(api.analyzeImageStreaming({}, "s", {}, "p", QStringLiteral("token"))); });
    }
    if (client == u"speech") {
        ElevenLabsTTSClient speech(base + "/tts", [] { return std::make_unique<test::AcceptingAudioPlayer>(); });
        return outcomeOf([&] { runSync(speech.speak("Hello there.")); });
    }
    if (client == u"sign-in") {
        HostedAuthClient::Options options;
        options.projectUrl = QUrl(base);
        options.publicKey = QStringLiteral("public-key");
        HostedAuthClient auth(options, std::make_unique<OltoAuthLocalStorage>());
        return outcomeOf([&] { runSync(auth.signInWithPassword("ada@example.com", "secret1")); });
    }
    if (client == u"skills") {
        OltoSkillCatalog catalog(base, nullptr, nullptr);
        return outcomeOf([&] { runSync(catalog.fetch(std::nullopt, std::nullopt)); });
    }
    if (client == u"service tools") {
        OltoAgentToolExecutor executor;
        AgentServiceTools tools(&executor, nullptr);
        const AgentToolExecutionResult result =
            runSync(tools.webSearch(AgentParsedToolCall{"toolu_1", "web_search", QJsonObject{{"query", "news"}}}));
        return Outcome{!result.isError, result.textContent};
    }
    if (client == u"transcription upload" || client == u"streaming socket") {
        auto outcome = std::make_shared<Outcome>();
        auto hasEnded = std::make_shared<bool>(false);
        WispTranscriptionCallbacks callbacks;
        callbacks.onFinalTranscriptReady = [outcome, hasEnded](const QString &text) {
            *outcome = Outcome{!text.isEmpty(), text};
            *hasEnded = true;
        };
        callbacks.onError = [outcome, hasEnded](std::exception_ptr error) {
            *outcome = outcomeOf([&] { std::rethrow_exception(error); });
            *hasEnded = true;
        };
        if (client == u"streaming socket") {
            QUrl address = proxy.url("/v3/ws");
            address.setScheme(QStringLiteral("ws"));
            AssemblyAIStreamingTranscriptionSession session(QStringLiteral("token"), {}, callbacks, address.toString());
            return outcomeOf([&] { runSync(session.open()); });
        }
        OpenAIAudioTranscriptionSession session("key", "gpt-4o-transcribe", {}, callbacks, proxy.url("/v1/audio/transcriptions"));
        return transcriptionOutcome(session, outcome, hasEnded);
    }
    if (client == u"streaming token") {
        AssemblyAIStreamingTranscriptionProvider provider;
        return outcomeOf([&] { runSync(provider.fetchTemporaryToken()); });
    }
    if (client == u"updater") {
        OltoUpdater updater;
        QSignalSpy finished(&updater, &OltoUpdater::checkFinished);
        updater.startUpdater();
        if (!finished.wait(test::realTimeBound(10000)))
            return Outcome{false, QStringLiteral("no end")};
        return Outcome{finished.first().first().toBool(), QString()};
    }
    if (client == u"analytics") {
        OltoAnalytics analytics;
        analytics.setup({QStringLiteral("project-key"), proxy.url("/")});
        QSignalSpy finished(&analytics, &OltoAnalytics::batchFinished);
        analytics.capture("app_opened");
        analytics.flush();
        if (!finished.wait(test::realTimeBound(10000)))
            return Outcome{false, QStringLiteral("no end")};
        return Outcome{finished.first().first().toBool(), QString()};
    }
    if (client == u"QML engine") {
        // The engine's own manager, as its views load remote images and documents through it.
        QQmlEngine engine;
        AppQml::prepareEngine(engine);
        std::unique_ptr<QNetworkReply> reply(engine.networkAccessManager()->get(QNetworkRequest(proxy.url("/cover.png"))));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, test::realTimeBound(10000)))
            return Outcome{false, QStringLiteral("no end")};
        return Outcome{reply->error() == QNetworkReply::NoError, reply->errorString()};
    }
    return Outcome{true, QStringLiteral("unknown client")};
}

// The clients whose failure tells the user (or the log) where the redirect pointed; the others
// report no text (the updater and analytics) or Qt's own (the socket's handshake).
bool showsTheAddress(const QString &client)
{
    return client != u"streaming socket" && client != u"updater" && client != u"analytics";
}

} // namespace

class TestRedirectsRefused : public QObject {
    Q_OBJECT

private slots:
    void everyClientRefusesRedirects_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        const QStringList clients{"model",           "speech",          "sign-in", "skills",  "service tools",
                                  "transcription upload", "streaming token", "streaming socket", "updater", "analytics",
                                  "QML engine"};
        for (const QString &client : clients) {
            for (int status : {301, 302, 303, 307, 308})
                QTest::addRow("%s %d", qPrintable(client), status) << client << status;
        }
    }
    void everyClientRefusesRedirects()
    {
        QFETCH(QString, client);
        QFETCH(int, status);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        test::OneReplyHttpServer elsewhere(successFor(client), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(elsewhere.isListening());
        const QUrl target = elsewhere.url("/elsewhere");
        test::OneReplyHttpServer proxy("HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
                                       + target.toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
        QVERIFY(proxy.isListening());
        const QString base = proxy.url(QString()).toString();
        QUrl streaming = proxy.url("/v3/ws");
        streaming.setScheme(QStringLiteral("ws"));
        home.setInfo(QStringLiteral("OltoProxyBaseURL = %1\nOltoUpdateFeedURL = %1/update.json\nOltoAssemblyAIStreamingURL = %2\n")
                         .arg(base, streaming.toString()));

        const Outcome outcome = call(client, proxy);
        // Anything the client might still send after its call ended would arrive now.
        QTest::qWait(100);
        qInfo("%s: the other host got %d connection(s), requests %s; %s: %s", qPrintable(client),
              int(elsewhere.connectionCount()), elsewhere.requestLines().join(", ").constData(),
              outcome.succeeded ? "success" : "failure", qPrintable(outcome.failure));
        QVERIFY(proxy.connectionCount() >= 1);
        QCOMPARE(elsewhere.connectionCount(), 0);
        QVERIFY(!outcome.succeeded);
        if (showsTheAddress(client))
            QVERIFY2(outcome.failure.contains(QStringLiteral("redirected to ") + target.toString()), qPrintable(outcome.failure));
    }
};

QTEST_GUILESS_MAIN(TestRedirectsRefused)
#include "tst_redirectsrefused.moc"
