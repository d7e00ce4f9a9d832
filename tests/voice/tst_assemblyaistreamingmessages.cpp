#include "core/OltoError.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "voice/AssemblyAIStreamingMessages.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include <QCoroTask>
#include <QTest>
#include <QUrlQuery>

using namespace olto;
using Messages = AssemblyAIStreamingMessages;

class TestAssemblyAIStreamingMessages : public QObject {
    Q_OBJECT
private slots:
    void decodesTurnMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("transcript"); // "<none>" when absent
        QTest::addColumn<qint64>("turnOrder");   // -1 when absent
        QTest::addColumn<int>("endOfTurn");      // -1 absent, 0, 1
        QTest::addColumn<int>("formatted");
        QTest::newRow("full") << QByteArray(R"({"type":"Turn","turn_order":2,"end_of_turn":true,"turn_is_formatted":false,"transcript":"hi","words":[]})")
                              << true << "hi" << qint64(2) << 1 << 0;
        QTest::newRow("null transcript") << QByteArray(R"({"type":"Turn","transcript":null})") << true << "<none>"
                                         << qint64(-1) << -1 << -1;
        QTest::newRow("null flags") << QByteArray(R"({"type":"turn","end_of_turn":null,"turn_order":null})") << true
                                    << "<none>" << qint64(-1) << -1 << -1;
        QTest::newRow("string turn_order") << QByteArray(R"({"type":"Turn","turn_order":"1"})") << false << ""
                                           << qint64(0) << 0 << 0;
        QTest::newRow("fractional turn_order") << QByteArray(R"({"type":"Turn","turn_order":1.5})") << false << ""
                                               << qint64(0) << 0 << 0;
        QTest::newRow("number transcript") << QByteArray(R"({"type":"Turn","transcript":5})") << false << ""
                                           << qint64(0) << 0 << 0;
        QTest::newRow("string flag") << QByteArray(R"({"type":"Turn","end_of_turn":"true"})") << false << ""
                                     << qint64(0) << 0 << 0;
        QTest::newRow("no type") << QByteArray(R"({"transcript":"x"})") << false << "" << qint64(0) << 0 << 0;
        QTest::newRow("not json") << QByteArray("hello") << false << "" << qint64(0) << 0 << 0;
        QTest::newRow("array") << QByteArray("[1]") << false << "" << qint64(0) << 0 << 0;
    }
    void decodesTurnMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, transcript);
        QFETCH(qint64, turnOrder);
        QFETCH(int, endOfTurn);
        QFETCH(int, formatted);
        try {
            const auto turn = Messages::decodeTurn(json);
            QVERIFY(decodes);
            QCOMPARE(turn.transcript.value_or("<none>"), transcript);
            QCOMPARE(turn.turn_order.value_or(-1), turnOrder);
            QCOMPARE(turn.end_of_turn ? int(*turn.end_of_turn) : -1, endOfTurn);
            QCOMPARE(turn.turn_is_formatted ? int(*turn.turn_is_formatted) : -1, formatted);
        } catch (const OltoError &error) {
            QVERIFY2(!decodes, qPrintable(error.message()));
            QCOMPARE(error.domain(), QStringLiteral("DecodingError"));
        }
    }

    void envelopeAndErrorMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");       // empty: the envelope fails
        QTest::addColumn<QString>("errorText"); // for error messages
        QTest::newRow("Begin") << QByteArray(R"({"type":"Begin","id":"x","expires_at":1759796682})") << "Begin" << "";
        QTest::newRow("TURN") << QByteArray(R"({"type":"TURN"})") << "TURN" << "";
        QTest::newRow("Termination") << QByteArray(R"({"type":"Termination","audio_duration_seconds":1})") << "Termination" << "";
        QTest::newRow("error and message") << QByteArray(R"({"type":"Error","error":"first","message":"second"})")
                                           << "Error" << "first";
        QTest::newRow("message only") << QByteArray(R"({"type":"error","message":"second"})") << "error" << "second";
        QTest::newRow("neither") << QByteArray(R"({"type":"Error","error_code":3005})") << "Error"
                                 << "AssemblyAI returned an error.";
        QTest::newRow("type is a number") << QByteArray(R"({"type":1})") << "" << "";
    }
    void envelopeAndErrorMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, type);
        QFETCH(QString, errorText);
        if (type.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(OltoError, Messages::decodeEnvelope(json));
            return;
        }
        QCOMPARE(Messages::decodeEnvelope(json).type, type);
        if (!errorText.isEmpty())
            QCOMPARE(Messages::decodeError(json).text(), errorText);
    }

    void controlMessagesAreCompact()
    {
        QCOMPARE(Messages::controlMessage("ForceEndpoint"), QByteArray(R"({"type":"ForceEndpoint"})"));
        QCOMPARE(Messages::controlMessage("Terminate"), QByteArray(R"({"type":"Terminate"})"));
    }

    void socketAddressQuery()
    {
        const QUrl url = Messages::makeWebSocketURL("wss://streaming.assemblyai.com/v3/ws", QStringLiteral("tok+en/="),
                                                    {"  ", "alpha beta", "", "C++ & Qt", "\"quoted\""});
        QCOMPARE(url.scheme(), QStringLiteral("wss"));
        QCOMPARE(url.path(), QStringLiteral("/v3/ws"));
        const QString query = url.query(QUrl::FullyEncoded);
        QVERIFY2(query.startsWith("sample_rate=16000&encoding=pcm_s16le&format_turns=true&speech_model=u3-rt-pro&keyterms_prompt="),
                 qPrintable(query));
        QVERIFY2(!query.contains('+'), qPrintable(query));
        QVERIFY(query.endsWith("&token=tok%2Ben%2F%3D"));
        // Decoded the strict way ("+" would be a space), the values come back as written.
        const QUrlQuery items(url);
        QCOMPARE(items.queryItemValue("keyterms_prompt", QUrl::FullyDecoded),
                 QStringLiteral("[\"alpha beta\",\"C++ & Qt\",\"\\\"quoted\\\"\"]"));
    }

    void blankKeytermsLeaveTheItemOut()
    {
        const QUrl url = Messages::makeWebSocketURL("wss://h/v3/ws", QStringLiteral("t"), {" ", "\n"});
        QCOMPARE(url.query(), QStringLiteral("sample_rate=16000&encoding=pcm_s16le&format_turns=true&speech_model=u3-rt-pro&token=t"));
    }

    void invalidBaseAddress()
    {
        try {
            Messages::makeWebSocketURL("not a url", QStringLiteral("t"), {});
            QFAIL("no error");
        } catch (const AssemblyAIStreamingTranscriptionProviderError &error) {
            QCOMPARE(error.message(), QStringLiteral("AssemblyAI websocket URL is invalid."));
        }
    }

    void temporaryToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the token, or the error's message
        QTest::newRow("ok, not trimmed") << 200 << QByteArray(R"({"token":" abc ","expires_in_seconds":60})") << " abc ";
        QTest::newRow("401") << 401 << QByteArray("no") << "Failed to fetch AssemblyAI token (HTTP 401): no";
        // Qt reads 400 as an operation error of its own; it is still the service's answer.
        QTest::newRow("400") << 400 << QByteArray(R"({"error":"bad request"})")
                             << R"(Failed to fetch AssemblyAI token (HTTP 400): {"error":"bad request"})";
        QTest::newRow("418") << 418 << QByteArray("teapot") << "Failed to fetch AssemblyAI token (HTTP 418): teapot";
        // A reply far past any token's size is refused, not read whole.
        QTest::newRow("oversized") << 200 << QByteArray(R"({"token":")" + QByteArray(200 * 1024, 'x') + R"("})")
                                   << "The server's reply was larger than 64 KB; it was not read.";
        QTest::newRow("500 not utf-8") << 500 << QByteArray("\xff\xfe") << "Failed to fetch AssemblyAI token (HTTP 500): unknown";
        QTest::newRow("number token") << 200 << QByteArray(R"({"token":5})") << "Invalid token response from proxy.";
        QTest::newRow("not json") << 200 << QByteArray("token") << "Invalid token response from proxy.";
    }
    void temporaryToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        test::TemporaryHome home;
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        backend.transcription().tokenReply = localbackend::TranscriptionService::TokenReply{status, body};
        AssemblyAIStreamingTranscriptionProvider provider;
        QString result;
        try {
            result = test::runSync(provider.fetchTemporaryToken());
        } catch (const OltoError &error) {
            result = error.message();
        }
        QCOMPARE(result, expected);
        const auto requests = backend.http().requestsTo("/transcribe-token");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        QVERIFY(!requests.first().hasHeader("Authorization"));
    }
};

QTEST_GUILESS_MAIN(TestAssemblyAIStreamingMessages)
#include "tst_assemblyaistreamingmessages.moc"
