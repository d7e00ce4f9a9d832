#include "VoiceTestAudio.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/LocalBackendSetup.h"
#include "support/TestEnvironment.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"
#include "voice/OpenAIAudioTranscriptionSession.h"

#include <QCoreApplication>
#include <QTest>
#include <QtEndian>

using namespace olto;
using Service = localbackend::TranscriptionService;

namespace {
struct Recorder {
    QStringList log;
    WispTranscriptionCallbacks callbacks()
    {
        return {[this](const QString &t) { log << "update " + t; }, [this](const QString &t) { log << "final " + t; },
                [this](std::exception_ptr e) { log << "error " + describeException(e); }};
    }
};

const QString kPrompt = QStringLiteral("This is a short push-to-talk transcript for a coding and product app. Expect "
                                       "product names, technical terms, and app-specific vocabulary such as: ");
} // namespace

class TestOpenAIAudioTranscription : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<localbackend::LocalBackend> m_backend;

    Service &service() { return m_backend->transcription(); }

    std::shared_ptr<WispStreamingTranscriptionSession> open(Recorder &recorder, QStringList keyterms = {})
    {
        OpenAIAudioTranscriptionProvider provider;
        return test::runSync(provider.startStreamingSession(keyterms, recorder.callbacks()));
    }

    // `seconds` of 16 kHz mono 16-bit audio in 1,024-frame buffers, as the capture delivers them.
    static void speak(WispStreamingTranscriptionSession &session, double seconds)
    {
        const auto format = test::audioFormat(16000, 1, QAudioFormat::Int16);
        const int total = int(seconds * 16000);
        for (int done = 0; done < total; done += 1024)
            session.appendAudioBuffer(test::sineBuffer(format, std::min(1024, total - done), 220, 0.3, done));
    }

    // A whole upload of a second session, from its start to its transcript, made after a step
    // that must call or send nothing more: anything that step was going to do has been done by
    // the time this one is answered. Its own upload is the last of the service's.
    bool sentinelUploadIsAnswered()
    {
        service().holdsReplies = false;
        Recorder sentinel;
        auto session = open(sentinel);
        speak(*session, 0.5);
        session->requestFinalTranscript();
        return QTest::qWaitFor([&] { return sentinel.log.contains(QStringLiteral("final hello from the local backend")); },
                               test::realTimeBound(10000));
    }

private slots:
    void init()
    {
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend,
                                        "OpenAIAPIKey = " + Service::openAIAPIKey() + "\n"));
    }
    void cleanup()
    {
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
    }

    void multipartBody_data()
    {
        QTest::addColumn<QStringList>("keyterms");
        QTest::addColumn<QString>("prompt"); // empty: no prompt field
        QTest::newRow("no keyterms") << QStringList{} << QString();
        QTest::newRow("blank keyterms") << QStringList{" ", "\n"} << QString();
        QTest::newRow("keyterms") << QStringList{" Olto ", "", "Qt", "Qt"} << kPrompt + "Olto, Qt, Qt.";
    }
    void multipartBody()
    {
        QFETCH(QStringList, keyterms);
        QFETCH(QString, prompt);
        const auto made = OpenAIAudioTranscriptionSession::makeTranscriptionPrompt(keyterms);
        QCOMPARE(made.value_or(QString()), prompt);
        const QByteArray wav = makeWAVData(QByteArray("\x01\x02", 2), 16000, 1, 16);
        QByteArray expected = "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe\r\n"
                              "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
                              "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n";
        if (!prompt.isEmpty())
            expected += "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n" + prompt.toUtf8() + "\r\n";
        expected += "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n"
                    "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--B--\r\n";
        QCOMPARE(OpenAIAudioTranscriptionSession::makeMultipartBody("B", wav, "gpt-4o-transcribe", made), expected);
    }

    void uploadsTheRecordingOnce()
    {
        Recorder recorder;
        auto session = open(recorder, {"Olto", " "});
        QCOMPARE(session->finalTranscriptFallbackDelaySeconds(), 8.0);
        speak(*session, 3.0);
        // Nothing is sent while the user speaks: the one upload below, answered, would come after
        // any sent before it.
        QVERIFY(service().uploads().isEmpty());
        session->requestFinalTranscript();
        session->requestFinalTranscript();
        speak(*session, 0.5); // after the request: ignored
        QTRY_COMPARE(recorder.log, (QStringList{"update hello from the local backend", "final hello from the local backend"}));
        QCOMPARE(service().uploads().size(), 1);
        const auto upload = service().uploads().first();
        QCOMPARE(upload.authorization, "Bearer " + Service::openAIAPIKey().toUtf8());
        QVERIFY(upload.boundary.startsWith("Boundary-"));
        QCOMPARE(upload.boundary.size(), 9 + 36);
        QCOMPARE(upload.boundary.mid(9), upload.boundary.mid(9).toUpper());
        QCOMPARE(upload.fieldOrder, (QStringList{"model", "language", "response_format", "prompt", "file"}));
        QCOMPARE(upload.fields.value("model"), QByteArray("gpt-4o-transcribe"));
        QCOMPARE(upload.fields.value("prompt"), (kPrompt + "Olto.").toUtf8());
        QCOMPARE(upload.fileName, QStringLiteral("voice-input.wav"));
        QCOMPARE(upload.fileContentType, QByteArray("audio/wav"));
        QCOMPARE(upload.file.size(), 96044);
        QCOMPARE(qFromLittleEndian<quint32>(upload.file.constData() + 40), 96000u);
        QCOMPARE(upload.body, OpenAIAudioTranscriptionSession::makeMultipartBody(QString::fromUtf8(upload.boundary),
                                                                                upload.file, "gpt-4o-transcribe",
                                                                                kPrompt + "Olto."));
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("log");
        const QByteArray error401 = R"({"error":{"message":"Incorrect API key provided: sk-1234.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
        QTest::newRow("401 body in the message")
            << 401 << QByteArray("application/json") << error401
            << QStringList{"error OpenAI transcription failed: " + QString::fromUtf8(error401)};
        // The batch service's answer for audio that is too short; Qt reads 400 as an operation
        // error of its own, but it is the service's reply and its body is the message.
        const QByteArray error400 = R"({"error":{"message":"Audio file is too short. Minimum audio length is 0.1 seconds.","type":"invalid_request_error","param":"file","code":"audio_too_short"}})";
        QTest::newRow("400 body in the message")
            << 400 << QByteArray("application/json") << error400
            << QStringList{"error OpenAI transcription failed: " + QString::fromUtf8(error400)};
        QTest::newRow("oversized reply refused")
            << 200 << QByteArray("application/json") << QByteArray(R"({"text":")" + QByteArray(2 * 1024 * 1024, 'a') + R"("})")
            << QStringList{"error The server's reply was larger than 1024 KB; it was not read."};
        QTest::newRow("plain text 200") << 200 << QByteArray("text/plain; charset=utf-8")
                                        << QByteArray("  Hello there.\n") << QStringList{"update Hello there.", "final Hello there."};
        QTest::newRow("blank text") << 200 << QByteArray("application/json") << QByteArray(R"({"text":"   "})")
                                    << QStringList{"final "};
        QTest::newRow("empty body") << 200 << QByteArray("text/plain") << QByteArray(" \n")
                                    << QStringList{"error OpenAI transcription returned an empty transcript."};
        QTest::newRow("500 not utf-8") << 500 << QByteArray("text/plain") << QByteArray("\xff\xfe")
                                       << QStringList{"error OpenAI transcription failed: Unknown error"};
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, log);
        service().batchReply = Service::BatchReply{status, contentType, body};
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder);
        speak(*session, 0.2);
        session->requestFinalTranscript();
        QTRY_COMPARE(recorder.log, log);
        if (log.first().startsWith("error "))
            QVERIFY(console.contains(QStringLiteral("[OpenAI Transcription] ❌ Upload failed (audio size: 6444 bytes): ")
                                     + log.first().mid(6)));
    }

    void cancelDuringTheUploadIsSilent()
    {
        service().holdsReplies = true;
        Recorder recorder;
        auto session = open(recorder);
        speak(*session, 0.5);
        session->requestFinalTranscript();
        QTRY_COMPARE(service().uploads().size(), 1);
        session->cancel();
        service().releaseHeldReplies();
        QVERIFY(sentinelUploadIsAnswered());
        QVERIFY(recorder.log.isEmpty());
    }

    void noAudioGivesAnEmptyFinalWithoutARequest()
    {
        Recorder recorder;
        auto session = open(recorder);
        session->requestFinalTranscript();
        QTRY_COMPARE(recorder.log, QStringList{"final "});
        QVERIFY(sentinelUploadIsAnswered());
        QCOMPARE(service().uploads().size(), 1);
    }

    // The whole recording is held for one upload, so it is capped: ten minutes of 16 kHz audio.
    // Past that the session fails once with a clear error and keeps nothing more.
    void aRecordingPastTenMinutesFails()
    {
        Recorder recorder;
        ConsoleCapture console;
        auto session = open(recorder);
        const auto format = test::audioFormat(16000, 1, QAudioFormat::Int16);
        const QAudioBuffer tenSeconds = test::sineBuffer(format, 160000, 220, 0.3);
        for (int i = 0; i < 60; ++i)
            session->appendAudioBuffer(tenSeconds);
        QCoreApplication::sendPostedEvents();
        QVERIFY(recorder.log.isEmpty()); // exactly ten minutes still fit
        session->appendAudioBuffer(test::sineBuffer(format, 1024, 220, 0.3));
        session->appendAudioBuffer(tenSeconds);
        const QString message = QStringLiteral("The recording is longer than 10 minutes, the most OpenAI transcription takes at once.");
        QTRY_COMPARE(recorder.log, QStringList{"error " + message});
        QVERIFY(console.contains(QStringLiteral("[OpenAI Transcription] ❌ ") + message));
        session->requestFinalTranscript();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(service().uploads().isEmpty());
        QCOMPARE(recorder.log.size(), 1);
    }

    void cancelBeforeTheRequestCallsNothing()
    {
        Recorder recorder;
        auto session = open(recorder);
        speak(*session, 0.5);
        session->cancel();
        session->requestFinalTranscript();
        QVERIFY(sentinelUploadIsAnswered());
        QVERIFY(recorder.log.isEmpty());
        QCOMPARE(service().uploads().size(), 1);
    }

    void keySources_data()
    {
        QTest::addColumn<QString>("iniKey");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("expected"); // empty: not configured
        QTest::newRow("user config") << " sk-user " << "" << "sk-user";
        QTest::newRow("secret store") << "" << " sk-stored\n" << "sk-stored";
        QTest::newRow("config wins") << "sk-user" << "sk-stored" << "sk-user";
        QTest::newRow("blank everywhere") << "  " << " " << "";
    }
    void keySources()
    {
        QFETCH(QString, iniKey);
        QFETCH(QString, storedKey);
        QFETCH(QString, expected);
        m_home->setInfo(m_backend->infoIni() + "OpenAIAPIKey = " + iniKey + "\n");
        if (!storedKey.isEmpty())
            m_secrets->write("io.kelzo.olto.userapikeys", "openai", storedKey.toUtf8());
        QCOMPARE(OpenAIAudioTranscriptionProvider::readAPIKey().value_or(QString()), expected);
        OpenAIAudioTranscriptionProvider provider;
        QCOMPARE(provider.isConfigured(), !expected.isEmpty());
        if (expected.isEmpty()) {
            Recorder recorder;
            try {
                test::runSync(provider.startStreamingSession({}, recorder.callbacks()));
                QFAIL("opened without a key");
            } catch (const OpenAIAudioTranscriptionProviderError &error) {
                QCOMPARE(error.message(),
                         QStringLiteral("OpenAI transcription is not configured. Add OpenAIAPIKey to Info.plist."));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestOpenAIAudioTranscription)
#include "tst_openaiaudiotranscription.moc"
