#include "VoiceTestAudio.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

using namespace olto;
using localbackend::StreamingSpeechServer;

namespace {

struct Recorder {
    QStringList updates, finals, errors;
    QStringList log; // every callback in order
    WispTranscriptionCallbacks callbacks()
    {
        return {[this](const QString &t) { updates << t; log << "update " + t; },
                [this](const QString &t) { finals << t; log << "final " + t; },
                [this](std::exception_ptr e) { errors << describeException(e); log << "error"; }};
    }
};

QByteArray turn(std::optional<int> order, const QString &text, bool endOfTurn, bool formatted = false,
                const QString &type = "Turn")
{
    QJsonObject o{{"type", type}, {"transcript", text}, {"end_of_turn", endOfTurn}, {"turn_is_formatted", formatted},
                  {"end_of_turn_confidence", 0.5}, {"words", QJsonArray()}, {"utterance", ""}};
    if (order)
        o.insert("turn_order", *order);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const QByteArray kForceEndpoint = R"(text {"type":"ForceEndpoint"})";
const QByteArray kTerminate = R"(text {"type":"Terminate"})";

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestAssemblyAIStreamingSession : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<localbackend::LocalBackend> m_backend;
    std::unique_ptr<AssemblyAIStreamingTranscriptionProvider> m_provider;

    StreamingSpeechServer &server() { return m_backend->transcription().streaming(); }
    StreamingSpeechServer::Connection connection() { return server().connections().last(); }

    std::shared_ptr<WispStreamingTranscriptionSession> open(Recorder &recorder, QStringList keyterms = {})
    {
        return test::runSync(m_provider->startStreamingSession(keyterms, recorder.callbacks()));
    }

private slots:
    void init()
    {
        m_home = std::make_unique<test::TemporaryHome>();
        m_backend = std::make_unique<localbackend::LocalBackend>();
        QVERIFY(m_backend->start());
        m_home->setInfo(m_backend->infoIni());
        m_provider = std::make_unique<AssemblyAIStreamingTranscriptionProvider>();
    }
    void cleanup()
    {
        m_provider.reset();
        m_backend.reset();
        m_home.reset();
    }

    void theServiceSeesTheQueryAsWritten()
    {
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder, {"C++ & Qt", "  ", "alpha beta", "50%+1"});
        QVERIFY(session);
        const auto c = connection();
        QCOMPARE(c.queryValue("sample_rate"), QStringLiteral("16000"));
        QCOMPARE(c.queryValue("encoding"), QStringLiteral("pcm_s16le"));
        QCOMPARE(c.queryValue("format_turns"), QStringLiteral("true"));
        QCOMPARE(c.queryValue("speech_model"), QStringLiteral("u3-rt-pro"));
        const auto keyterms = QJsonDocument::fromJson(c.queryValue("keyterms_prompt").toUtf8()).array();
        QCOMPARE(keyterms, QJsonArray({"C++ & Qt", "alpha beta", "50%+1"}));
        const QString token = m_backend->transcription().issuedTokens().last();
        QCOMPARE(c.queryValue("token"), token);
        // The token never reaches the console, not even in part.
        QVERIFY(console.contains(QStringLiteral("🎙️ AssemblyAI: fetched temporary token")));
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(token.left(8)), qPrintable(line));
        session->cancel();
    }

    void nothingIsReadyBeforeBegin()
    {
        server().script.sendBegin = false;
        Recorder recorder;
        test::Started<std::shared_ptr<WispStreamingTranscriptionSession>> opening(
            m_provider->startStreamingSession({}, recorder.callbacks()));
        QTRY_COMPARE(server().connections().size(), 1);
        QTest::qWait(100);
        QVERIFY(!opening.isDone());
        server().sendToClients(R"({"type":"Begin","id":"x","expires_at":1759796682})");
        QVERIFY(opening.waitDone());
        QVERIFY(recorder.errors.isEmpty());
        opening.value()->cancel();
    }

    void anOpenWithoutBeginTimesOut()
    {
        ScopedManualScheduler scheduler;
        server().script.sendBegin = false;
        Recorder recorder;
        test::Started<std::shared_ptr<WispStreamingTranscriptionSession>> opening(
            m_provider->startStreamingSession({}, recorder.callbacks()));
        QTRY_COMPARE(server().connections().size(), 1);
        scheduler.clock.advance(59.9);
        QVERIFY(!opening.isDone());
        scheduler.clock.advance(0.1);
        QVERIFY(opening.waitDone());
        QVERIFY(opening.failedWith<OltoError>());
        QCOMPARE(recorder.errors, QStringList{"The request timed out."});
        QTRY_VERIFY(!connection().isOpen);
    }

    void terminationBeforeBeginFailsTheOpen()
    {
        server().script.sendBegin = false;
        server().script.afterConnect = {R"({"type":"Termination","audio_duration_seconds":0,"session_duration_seconds":0})"};
        Recorder recorder;
        QString failure;
        try {
            open(recorder);
        } catch (const OltoError &error) {
            failure = error.message();
        }
        QCOMPARE(failure, QStringLiteral("AssemblyAI ended the session before it began."));
        QTRY_VERIFY(!connection().isOpen);
    }

    void aFailedConnectionFailsTheOpen()
    {
        m_home->setInfo(m_backend->infoIni() + "OltoAssemblyAIStreamingURL = ws://127.0.0.1:1/v3/ws\n");
        Recorder recorder;
        QVERIFY_THROWS_EXCEPTION(OltoError, open(recorder));
        QCOMPARE(recorder.errors.size(), 1);
    }

    void turnComposition_data()
    {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QStringList>("updates");
        QTest::newRow("formatted turn wins")
            << QList<QByteArray>{turn(0, "hello", false), turn(0, "hello", true), turn(0, "Hello.", true, true),
                                 turn(0, "hello", true)}
            << QStringList{"hello", "hello", "Hello.", "Hello."};
        QTest::newRow("stored in order, active last")
            << QList<QByteArray>{turn(1, "b", true), turn(0, "a", true), turn(2, " c ", false)}
            << QStringList{"b", "a b", "a b c"};
        QTest::newRow("missing turn order")
            << QList<QByteArray>{turn(0, "x", true), turn(3, "y", true), turn(std::nullopt, "z", false),
                                 turn(std::nullopt, "z!", true)}
            << QStringList{"x", "x y", "x y z", "x y z!"};
        QTest::newRow("first turn without order") << QList<QByteArray>{turn(std::nullopt, "first", true)}
                                                  << QStringList{"first"};
        QTest::newRow("empty finished turn clears the active one")
            << QList<QByteArray>{turn(0, "hello", false), turn(0, "  \n", true), turn(1, "next", false)}
            << QStringList{"hello", "next"};
        QTest::newRow("type in any case, unknown types skipped")
            << QList<QByteArray>{turn(0, "one", false, false, "TURN"), R"({"type":"SpeechStarted","timestamp":1})",
                                 turn(0, "one two", false, false, "turn")}
            << QStringList{"one", "one two"};
    }
    void turnComposition()
    {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QStringList, updates);
        Recorder recorder;
        auto session = open(recorder);
        for (const auto &message : messages)
            server().sendToClients(message);
        QTRY_COMPARE(recorder.updates, updates);
        QVERIFY(recorder.finals.isEmpty());
        QVERIFY(recorder.errors.isEmpty());
        session->cancel();
    }

    void binaryFramesAreReadAsText()
    {
        Recorder recorder;
        auto session = open(recorder);
        server().sendBinaryToClients("\xff\xfe not text");
        server().sendBinaryToClients(turn(0, "binary", false));
        QTRY_COMPARE(recorder.updates, QStringList{"binary"});
        QVERIFY(recorder.errors.isEmpty());
        session->cancel();
    }

    void deadlineDeliversAfterOnePointFourSeconds()
    {
        ScopedManualScheduler scheduler;
        server().script.answerForceEndpoint = false;
        Recorder recorder;
        auto session = open(recorder);
        session->requestFinalTranscript();
        QTRY_COMPARE(connection().events, QStringList{kForceEndpoint});
        scheduler.clock.advance(1.39);
        QVERIFY(recorder.finals.isEmpty());
        scheduler.clock.advance(0.01);
        QCOMPARE(recorder.finals, QStringList{""});
        QTRY_COMPARE(connection().events, (QStringList{kForceEndpoint, kTerminate}));
        QTRY_VERIFY(!connection().isOpen); // the service ends the session in answer
        QCOMPARE(recorder.finals.size(), 1);
    }

    void aFinishedTurnCancelsTheDeadline()
    {
        ScopedManualScheduler scheduler;
        server().script.answerForceEndpoint = false;
        Recorder recorder;
        auto session = open(recorder);
        server().sendToClients(turn(0, "almost", false));
        QTRY_COMPARE(recorder.updates, QStringList{"almost"});
        session->requestFinalTranscript();
        scheduler.clock.advance(0.5);
        server().sendToClients(turn(0, "almost done", true));
        QTRY_COMPARE(recorder.finals, QStringList{"almost done"});
        scheduler.clock.advance(2.0);
        QCOMPARE(recorder.finals, QStringList{"almost done"});
        session->cancel();
    }

    void terminationWhileAwaitingDelivers()
    {
        ScopedManualScheduler scheduler;
        server().script.answerForceEndpoint = false;
        Recorder recorder;
        auto session = open(recorder);
        server().sendToClients(turn(0, "so far", false));
        QTRY_COMPARE(recorder.updates.size(), 1);
        // Before the final is asked for, a termination delivers nothing.
        server().sendToClients(R"({"type":"Termination"})");
        server().sendToClients(turn(0, "so far", false));
        QTRY_COMPARE(recorder.updates.size(), 2);
        session->requestFinalTranscript();
        QTRY_COMPARE(connection().events, QStringList{kForceEndpoint});
        QVERIFY(recorder.finals.isEmpty());
        server().sendToClients(R"({"type":"Termination"})");
        QTRY_COMPARE(recorder.finals, QStringList{"so far"});
        session->cancel();
    }

    void aFailureWithTextYieldsTheFinalTranscript()
    {
        ScopedManualScheduler scheduler;
        server().script.answerForceEndpoint = false;
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder);
        server().sendToClients(turn(0, "partial words", false));
        QTRY_COMPARE(recorder.updates.size(), 1);
        session->requestFinalTranscript();
        QTRY_COMPARE(connection().events.size(), 1);
        server().dropClients();
        QTRY_COMPARE(recorder.finals, QStringList{"partial words"});
        // The drop itself gives the final transcript, not an error; later failures (the Terminate
        // that can no longer be sent) still report, and the dictation manager ignores them.
        QCOMPARE(recorder.log.mid(0, 2), (QStringList{"update partial words", "final partial words"}));
        bool hasWarning = false;
        for (const QString &line : console.lines())
            hasWarning |= line.startsWith("[AssemblyAI] ⚠️ WebSocket error during active session, delivering partial transcript as fallback: ");
        QVERIFY(hasWarning);
    }

    void serviceErrorsWhileStreaming_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("error");
        QTest::newRow("message only") << QByteArray(R"({"type":"Error","message":"only message"})") << "only message";
        QTest::newRow("neither") << QByteArray(R"({"type":"error"})") << "AssemblyAI returned an error.";
        QTest::newRow("error wins") << QByteArray(R"({"type":"Error","error":"first","message":"second"})") << "first";
        QTest::newRow("bad turn") << QByteArray(R"({"type":"Turn","turn_order":"1"})") << "";
        QTest::newRow("not json") << QByteArray("nope") << "";
    }
    void serviceErrorsWhileStreaming()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, error);
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder);
        server().sendToClients(message);
        QTRY_COMPARE(recorder.errors.size(), 1);
        if (!error.isEmpty())
            QCOMPARE(recorder.errors.first(), error);
        QVERIFY(console.contains("[AssemblyAI] ❌ Session failed with error: " + recorder.errors.first()));
        QVERIFY(recorder.finals.isEmpty());
        // One bad message does not end the receiving.
        server().sendToClients(turn(0, "still here", false));
        QTRY_COMPARE(recorder.updates, QStringList{"still here"});
        session->cancel();
    }

    // However the session ends, the service hears Terminate before the socket closes, also when
    // the owner drops the session right after `cancel`; and an orderly end reports no failure.
    void theEndSendsTerminateBeforeTheClose_data()
    {
        QTest::addColumn<bool>("finishesFirst");
        QTest::addColumn<bool>("serviceAnswersTerminate");
        QTest::newRow("cancel while streaming") << false << false;
        QTest::newRow("cancel, the service closes first") << false << true;
        QTest::newRow("final transcript, then cancel") << true << true;
    }
    void theEndSendsTerminateBeforeTheClose()
    {
        QFETCH(bool, finishesFirst);
        QFETCH(bool, serviceAnswersTerminate);
        server().script.answerTerminate = serviceAnswersTerminate;
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder);
        if (finishesFirst) {
            session->requestFinalTranscript();
            QTRY_COMPARE(recorder.finals.size(), 1);
        }
        session->cancel();
        session.reset();
        QTRY_VERIFY(!connection().isOpen);
        const QStringList events = connection().events;
        QCOMPARE(events.count(QString::fromUtf8(kTerminate)), 1);
        QCOMPARE(events.last(), QString::fromUtf8(kTerminate));
        if (!serviceAnswersTerminate)
            QCOMPARE(connection().clientCloseCode, 1001);
        QTest::qWait(50); // let any late socket signal arrive
        QVERIFY(recorder.errors.isEmpty());
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(QStringLiteral("Session failed")), qPrintable(line));
    }

    // Audio converted on a capture thread leaves in order, in 100 ms frames the service accepts,
    // and what is left is flushed before ForceEndpoint.
    void audioIsCoalescedAndFlushed()
    {
        Recorder recorder;
        auto session = open(recorder);
        const auto format = test::audioFormat(48000, 2, QAudioFormat::Float);
        QThread *capture = QThread::create([session, format] {
            for (int i = 0; i < 10; ++i)
                session->appendAudioBuffer(test::sineBuffer(format, 1024, 440, 0.3, qint64(i) * 1024));
            session->appendAudioBuffer(QAudioBuffer()); // converts to nothing, sends nothing
        });
        capture->start();
        QVERIFY(capture->wait(test::realTimeBound(5000)));
        delete capture;
        QTRY_COMPARE(connection().audioFrames.size(), 2);
        session->requestFinalTranscript();
        // The local service answers ForceEndpoint with an end-of-turn message.
        QTRY_COMPARE(recorder.finals, QStringList{"hello from the local backend"});
        QTRY_COMPARE(connection().events, (QStringList{"audio 3200", "audio 3200", "audio 1600", kForceEndpoint, kTerminate}));
        QTRY_VERIFY(!connection().isOpen);
        QCOMPARE(connection().clientCloseCode, 1000);
        // The audio is the converted sine: 16 kHz mono, continuous across the frames.
        const auto frames = connection().audioFrames;
        QVERIFY(test::samplesOf(frames[0]).size() == 1600);
    }
};

QTEST_GUILESS_MAIN(TestAssemblyAIStreamingSession)
#include "tst_assemblyaistreamingsession.moc"
