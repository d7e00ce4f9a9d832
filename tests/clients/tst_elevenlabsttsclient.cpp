#include "app/UserAPIKeys.h"
#include "clients/ElevenLabsTTSClient.h"
#include "clients/ProductProxy.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/FloodingHttpServer.h"
#include "support/LocalBackendSetup.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QTest>
#include <memory>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;
using test::Started;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Accepts audio that starts like an MP3 (an ID3 tag or an MPEG frame sync); refuses the rest
// as the platform player would. Playback is a flag the test moves by hand.
class FakeSpeechAudioPlayer : public SpeechAudioPlayer {
public:
    struct Log {
        QList<QByteArray> loaded;
        int plays = 0;
        int stops = 0;
        int destroyed = 0;
        // Set: decoding waits for it.
        std::optional<OneShot<void>> heldLoad;
    };
    explicit FakeSpeechAudioPlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ~FakeSpeechAudioPlayer() override { ++m_log->destroyed; }

    QCoro::Task<void> load(QByteArray audio) override
    {
        m_log->loaded.append(audio);
        const bool isMp3 = audio.startsWith("ID3")
            || (audio.size() >= 2 && uchar(audio[0]) == 0xFF && (uchar(audio[1]) & 0xE0) == 0xE0);
        if (!isMp3)
            throw OltoError(QStringLiteral("QMediaPlayer"), 2, QStringLiteral("The audio data could not be decoded."));
        if (m_log->heldLoad)
            co_await m_log->heldLoad->wait(); // nothing of the player is used after it
        co_return;
    }
    QCoro::Task<void> play() override
    {
        ++m_log->plays;
        m_isPlaying = true;
        co_return;
    }
    void stop() override
    {
        ++m_log->stops;
        m_isPlaying = false;
    }
    bool isPlaying() const override { return m_isPlaying; }
    double duration() const override { return 2.5; }
    void finish() { m_isPlaying = false; }

private:
    std::shared_ptr<Log> m_log;
    bool m_isPlaying = false;
};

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

class TestElevenLabsTTSClient : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<LocalBackend> m_backend;
    std::shared_ptr<FakeSpeechAudioPlayer::Log> m_log;
    FakeSpeechAudioPlayer *m_lastPlayer = nullptr;
    std::unique_ptr<ElevenLabsTTSClient> m_client;

private slots:
    void init()
    {
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend));
        m_log = std::make_shared<FakeSpeechAudioPlayer::Log>();
        m_client = std::make_unique<ElevenLabsTTSClient>(ProductProxy::endpointString("/tts"), [this] {
            auto player = std::make_unique<FakeSpeechAudioPlayer>(m_log);
            m_lastPlayer = player.get();
            return player;
        });
    }
    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
    }

    void cleanTextForSpeech_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("spoken");
        const QString pause = QStringLiteral(" <break time=\"0.4s\"/> ");
        const QString shortPause = QStringLiteral(" <break time=\"0.15s\"/> ");
        QTest::newRow("bold and underscores") << "a **bold** and __under__ word" << "a bold and under word";
        QTest::newRow("underscores inside words") << "snake__case" << "snakecase";
        QTest::newRow("backticks") << "run `ls` now`" << "run ls now";
        QTest::newRow("link keeps its text") << "See [the guide](guide-page) now." << "See the guide now.";
        QTest::newRow("heading") << "## Steps" << "Steps";
        QTest::newRow("bullets and quote")
            << "- first\n  * second\n• third\n> quoted" << "first" + pause + "second" + pause + "third" + pause + "quoted";
        QTest::newRow("numbered line keeps its number") << "1. first" << "1. first";
        QTest::newRow("seven hashes stay") << "####### x" << "####### x";
        QTest::newRow("marker needs a blank after it") << "-first" << "-first";
        QTest::newRow("three dots") << "Wait... then go" << "Wait" + pause + "then go";
        QTest::newRow("ellipsis character") << "Wait\u2026then go" << "Wait" + pause + "then go";
        QTest::newRow("four dots") << "Wait.... then go" << "Wait" + pause + "then go";
        QTest::newRow("two dots stay") << "a.. b" << "a.. b";
        QTest::newRow("empty line between lines") << "First line.\n\nsecond line" << "First line." + pause + "second line";
        QTest::newRow("sentence then capital") << "Done! Next we" << "Done!" + shortPause + "Next we";
        QTest::newRow("sentence then digit and quotes")
            << "One. 2 two? \"Three\" four. \u201CFive\u201D" << "One." + shortPause + "2 two?" + shortPause + "\"Three\" four."
                   + shortPause + "\u201CFive\u201D";
        QTest::newRow("abbreviation stays") << "e.g. this" << "e.g. this";
        QTest::newRow("no blank stays") << "Done!Next" << "Done!Next";
        QTest::newRow("emoji removed, blanks joined") << "Party \U0001F389 time \U0001F600" << "Party time";
        QTest::newRow("warning sign keeps the sign") << "Careful \u26A0\uFE0F now" << "Careful \u26A0 now";
        QTest::newRow("joined family emoji") << "a \U0001F468\u200D\U0001F469\u200D\U0001F467 b" << "a b";
        QTest::newRow("only emoji sent as given") << "  \U0001F389 \U0001F600 " << "\U0001F389 \U0001F600";
        QTest::newRow("runs of blanks and tabs") << "a  \t b" << "a b";
        QTest::newRow("trimmed") << "  hi there \t" << "hi there";
        QTest::newRow("outer line feeds are pauses too") << "\nhi\n" << "<break time=\"0.4s\"/> hi <break time=\"0.4s\"/>";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("accents and CJK stay") << "Café 東京" << "Café 東京";
    }
    void cleanTextForSpeech()
    {
        QFETCH(QString, input);
        QFETCH(QString, spoken);
        QCOMPARE(ElevenLabsTTSClient::cleanTextForSpeech(input), spoken);
    }

    void speakSendsTheRequestAndPlays()
    {
        ConsoleCapture console;
        QVERIFY(!m_client->isPlaying());
        QVERIFY(m_client->playbackDuration() == std::nullopt);
        runSync(m_client->speak("**Hello** there..."));
        const auto requests = m_backend->http().requestsTo("/tts");
        QCOMPARE(requests.size(), 1);
        const auto &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("audio/mpeg"));
        QVERIFY(!request.hasHeader("Authorization"));
        QJsonObject expected{{"model_id", "eleven_multilingual_v2"},
                             {"output_format", "mp3_22050_32"},
                             {"voice_settings", QJsonObject{{"stability", 0.5},
                                                            {"similarity_boost", 0.75},
                                                            {"speed", 0.95},
                                                            {"use_speaker_boost", true}}}};
        expected.insert("text", QStringLiteral("Hello there <break time=\"0.4s\"/>"));
        QCOMPARE(request.json().object(), expected);
        const QByteArray sample = LocalBackend::speechSample();
        QVERIFY(sample.size() > 1024);
        QCOMPARE(m_log->loaded, QList<QByteArray>{sample});
        QCOMPARE(m_log->plays, 1);
        QVERIFY(m_client->isPlaying());
        QVERIFY(m_client->playbackDuration() == std::optional(2.5));
        QCOMPARE(console.lines().filter("🔊"), QStringList{QStringLiteral("🔊 ElevenLabs TTS: playing %1KB audio").arg(sample.size() / 1024)});

        // Finished audio keeps its player: not playing, but its length still answers.
        m_lastPlayer->finish();
        QVERIFY(!m_client->isPlaying());
        QVERIFY(m_client->playbackDuration() == std::optional(2.5));
        m_client->stopPlayback();
        QCOMPARE(m_log->stops, 1);
        QVERIFY(!m_client->isPlaying());
        QVERIFY(m_client->playbackDuration() == std::nullopt);
    }

    void userKeyHeader_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("storedKey");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("no key") << std::optional<QByteArray>() << QByteArray();
        QTest::newRow("empty key") << std::optional<QByteArray>(QByteArray("")) << QByteArray();
        QTest::newRow("key") << std::optional<QByteArray>(QByteArray("xi-user-key")) << QByteArray("xi-user-key");
    }
    void userKeyHeader()
    {
        QFETCH(std::optional<QByteArray>, storedKey);
        QFETCH(QByteArray, header);
        if (storedKey)
            m_secrets->write(QString::fromLatin1(userAPIKeysService), "elevenlabs", *storedKey);
        // A stored model key never travels to the voice endpoint.
        m_secrets->write(QString::fromLatin1(userAPIKeysService), "anthropic", "sk-ant");
        runSync(m_client->speak("hi"));
        const auto request = m_backend->http().requestsTo("/tts").value(0);
        QCOMPARE(request.hasHeader("X-User-ElevenLabs-Key"), !header.isNull());
        QCOMPARE(request.header("X-User-ElevenLabs-Key"), header.isNull() ? QByteArray() : header);
        QVERIFY(!request.hasHeader("X-User-Anthropic-Key"));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void httpErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("quota") << 401 << QByteArray(R"({"detail":{"status":"quota_exceeded","message":"No credits"}})")
                               << R"(TTS API error (401): {"detail":{"status":"quota_exceeded","message":"No credits"}})";
        QTest::newRow("not UTF-8") << 500 << QByteArray("\xFF\xFE oops") << "TTS API error (500): Unknown error";
        QTest::newRow("empty body") << 404 << QByteArray() << "TTS API error (404): ";
        // Qt reads 400 as an operation error of its own; it is still the proxy's answer.
        QTest::newRow("400") << 400 << QByteArray(R"({"detail":"text too long"})")
                             << R"(TTS API error (400): {"detail":"text too long"})";
    }
    void httpErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LocalBackend::ScriptedReply reply;
        reply.status = status;
        reply.contentType = "application/json";
        reply.body = body;
        m_backend->setTtsReply(reply);
        const OltoError error = expectOltoError([&] { runSync(m_client->speak("hi")); });
        QCOMPARE(error.domain(), QStringLiteral("ElevenLabsTTS"));
        QCOMPARE(error.code(), status);
        QCOMPARE(error.message(), message);
        QVERIFY(m_log->loaded.isEmpty());
    }

    void undecodableAudioKeepsThePreviousPlayer()
    {
        runSync(m_client->speak("first"));
        FakeSpeechAudioPlayer *first = m_lastPlayer;
        for (const QByteArray &body : {QByteArray(), QByteArray("<html>not audio</html>")}) {
            LocalBackend::ScriptedReply reply;
            reply.contentType = "audio/mpeg";
            reply.body = body;
            reply.chunkSize = 8;
            m_backend->setTtsReply(reply);
            const OltoError error = expectOltoError([&] { runSync(m_client->speak("second")); });
            QCOMPARE(error.domain(), QStringLiteral("QMediaPlayer"));
            QVERIFY(m_client->isPlaying());
            QVERIFY(first->isPlaying());
        }
        QCOMPARE(m_log->plays, 1);
    }

    void notAnHttpReply()
    {
        ElevenLabsTTSClient client(QStringLiteral("file:///nowhere/tts"));
        const OltoError error = expectOltoError([&] { runSync(client.speak("hi")); });
        QCOMPARE(error.domain(), QStringLiteral("ElevenLabsTTS"));
        QCOMPARE(error.code(), -1);
        QCOMPARE(error.message(), QStringLiteral("Invalid response"));
    }

    void cancellationBeforePlaying()
    {
        runSync(m_client->speak("first"));
        QCOMPARE(m_log->plays, 1);
        LocalBackend::ScriptedReply slow;
        slow.contentType = "audio/mpeg";
        slow.keepsOpen = true;
        m_backend->setTtsReply(slow);
        CancelToken token;
        Started<void> call(m_client->speak("second", token));
        QTRY_COMPARE(m_backend->http().requestsTo("/tts").size(), 2);
        // Stopping while the audio is on its way acts on the current audio only.
        m_client->stopPlayback();
        token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(m_log->plays, 1);
        QVERIFY(!m_client->isPlaying());
        QVERIFY(m_client->playbackDuration() == std::nullopt);
    }

    void idleTimeOut()
    {
        ScopedManualScheduler clock;
        LocalBackend::ScriptedReply silent;
        silent.contentType = "audio/mpeg";
        silent.keepsOpen = true;
        m_backend->setTtsReply(silent);
        Started<void> call(m_client->speak("hi"));
        QTRY_COMPARE(m_backend->http().requestsTo("/tts").size(), 1);
        clock.clock.advance(59);
        QVERIFY(!call.isDone());
        clock.clock.advance(2);
        QVERIFY(call.waitDone());
        QCOMPARE(expectOltoError([&] { call.value(); }).code(), 4 /* QNetworkReply::TimeoutError */);
    }

    // Replies that never end: endless audio stops at the audio bound, read into one buffer of that
    // size, so memory rises by the bound and no more; a gzip body that inflates without end fails
    // to decode, and that error ends the call at once (Qt never finishes such a reply).
    void endlessReplies_data()
    {
        constexpr qint64 megabyte = 1024 * 1024;
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<bool>("isTls");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<qint64>("maxGrowth");
        const QByteArray audioHead("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n");
        // Qt's own buffers of the reply count within the bound.
        QTest::newRow("endless audio") << audioHead + "\r\n" << QByteArray(64 * 1024, 'a') << false
                                       << int(QNetworkReply::ProtocolFailure) << 5000
                                       << qint64(ElevenLabsTTSClient::maxAudioMemoryBytes);
        QTest::newRow("endless audio over TLS") << audioHead + "\r\n" << QByteArray(64 * 1024, 'a') << true
                                                << int(QNetworkReply::ProtocolFailure) << 5000
                                                << qint64(ElevenLabsTTSClient::maxAudioMemoryBytes);
        // Informational heads and never a final one: named by their status.
        QByteArray hints;
        while (hints.size() < 64 * 1024)
            hints += "HTTP/1.1 103 Early Hints\r\nLink: </a.mp3>; rel=preload\r\n\r\n";
        QTest::newRow("endless informational heads over TLS")
            << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\n") << hints << true << 103 << 5000 << 32 * megabyte;
        QTest::newRow("gzip bomb") << audioHead + "Content-Encoding: gzip\r\n\r\n" + test::FloodingHttpServer::gzipStart()
                                   << test::FloodingHttpServer::gzipOfZeros(16 * megabyte) << false
                                   << int(QNetworkReply::UnknownContentError) << 1000 << 32 * megabyte;
    }
    void endlessReplies()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(bool, isTls);
        QFETCH(int, code);
        QFETCH(int, maxMs);
        QFETCH(qint64, maxGrowth);
        test::FloodingHttpServer server(head, piece, 1024 * 1024 * 1024, {},
                                        isTls ? test::FloodingHttpServer::Transport::tls
                                              : test::FloodingHttpServer::Transport::plain);
        QVERIFY(server.isListening());
        test::ScopedTlsTrust trust(server.tlsCertificate());
        ElevenLabsTTSClient client(server.url("/tts").toString(), [this] { return std::make_unique<FakeSpeechAudioPlayer>(m_log); });
        Started<void> call(client.speak("hi"));
        QVERIFY(server.awaitClient([&] { return call.isDone(); }, test::realTimeBound(maxMs)) >= 0);
        const OltoError error = expectOltoError([&] { call.value(); });
        QVERIFY2(error.code() == code, qPrintable(QString::number(error.code()) + QLatin1Char(0x20) + error.message()));
        QVERIFY(!server.hasStoppedForMemory());
        if (!test::isAddressSanitized)
            QVERIFY2(server.peakResidentGrowth() <= maxGrowth, qPrintable(QString::number(server.peakResidentGrowth())));
    }

    void destroyedClientEndsTheCallAtOnce()
    {
        // Not by the idle timer: the manual clock never moves here.
        ScopedManualScheduler clock;
        LocalBackend::ScriptedReply held;
        held.contentType = "audio/mpeg";
        held.body = QByteArray(512, '\0');
        held.keepsOpen = true;
        m_backend->setTtsReply(held);
        Started<void> call(m_client->speak("hi"));
        QTRY_COMPARE(m_backend->http().requestsTo("/tts").size(), 1);
        QTest::qWait(50); // the reply head reaches the client
        QVERIFY(!call.isDone());
        m_client.reset();
        // Woken from the event loop (the one-shot hand-off and the coroutine's resumption), with
        // no time passing: never by a time-out.
        for (int turn = 0; turn < 3 && !call.isDone(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(call.isDone());
        QVERIFY(call.failedWith<Cancelled>());
        QVERIFY(m_log->loaded.isEmpty());
    }

    // A player still decoding goes with the client, even though the call that made it is not
    // woken then: no player outlives its owner (at exit, the application object).
    void aPlayerStillDecodingGoesWithTheClient()
    {
        m_log->heldLoad = OneShot<void>();
        Started<void> call(m_client->speak("hi"));
        QTRY_COMPARE(m_log->loaded.size(), 1);
        QCOMPARE(m_log->destroyed, 0);
        m_client.reset();
        QCOMPARE(m_log->destroyed, 1);
        m_log->heldLoad->resume();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
    }

    void replacingAudio()
    {
        runSync(m_client->speak("first"));
        runSync(m_client->speak("second"));
        QCOMPARE(m_log->plays, 2);
        QCOMPARE(m_log->destroyed, 1); // the first player went with its audio
        QVERIFY(m_client->isPlaying());
    }
};

QTEST_GUILESS_MAIN(TestElevenLabsTTSClient)
#include "tst_elevenlabsttsclient.moc"
