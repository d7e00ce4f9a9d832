// olto-test: unit timeout=180
#include "VoiceTestAudio.h"
#include "core/OltoError.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "voice/AppleSpeechTranscriptionProvider.h"
#include "voice/AppleSpeechTranscriptionSession.h"
#include "voice/PocketSphinxRecognizer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace olto;

namespace {
struct Recorder {
    QStringList updates, finals, errors;
    WispTranscriptionCallbacks callbacks()
    {
        return {[this](const QString &t) { updates << t; }, [this](const QString &t) { finals << t; },
                [this](std::exception_ptr e) { errors << describeException(e); }};
    }
};

// Reads the PCM of a canonical WAV file as written by espeak-ng, with its format.
bool readWav(const QString &path, QByteArray &pcm, QAudioFormat &format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wav = file.readAll();
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return false;
    format.setChannelCount(qFromLittleEndian<quint16>(wav.constData() + 22));
    format.setSampleRate(int(qFromLittleEndian<quint32>(wav.constData() + 24)));
    format.setSampleFormat(QAudioFormat::Int16);
    const qsizetype data = wav.indexOf("data");
    if (data < 0)
        return false;
    pcm = wav.mid(data + 8);
    return true;
}
} // namespace

class TestAppleSpeechTranscription : public QObject {
    Q_OBJECT
private slots:
    // The real recogniser on speech made here: a non-empty final transcript arrives, after the
    // running updates, exactly once.
    void recognisesSpokenAudio()
    {
        QTemporaryDir dir;
        const QString wavPath = dir.filePath("speech.wav");
        QProcess espeak;
        espeak.start("espeak-ng", {"-s", "140", "-w", wavPath, "one two three four five six seven eight nine ten"});
        QVERIFY2(espeak.waitForFinished(test::realTimeBound(30000)) && espeak.exitCode() == 0, qPrintable(espeak.readAllStandardError()));
        QByteArray pcm;
        QAudioFormat format;
        QVERIFY(readWav(wavPath, pcm, format));

        AppleSpeechTranscriptionProvider provider;
        Recorder recorder;
        auto session = test::runSync(provider.startStreamingSession({"ignored"}, recorder.callbacks()), 60000);
        QCOMPARE(session->finalTranscriptFallbackDelaySeconds(), 0.8);
        // The capture format as it comes (espeak's 22,050 Hz), in 1,024-frame buffers.
        const qsizetype chunk = 1024 * format.bytesPerFrame();
        for (qsizetype at = 0; at < pcm.size(); at += chunk)
            session->appendAudioBuffer(QAudioBuffer(pcm.mid(at, chunk), format));
        session->requestFinalTranscript();
        session->requestFinalTranscript();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finals.size(), 1, test::realTimeBound(60000));
        QVERIFY2(!recorder.finals.first().trimmed().isEmpty(), "empty transcript");
        QCOMPARE(recorder.updates.last(), recorder.finals.first());
        QVERIFY(recorder.errors.isEmpty());
        qInfo() << "recognised:" << recorder.finals.first();
        // PocketSphinx is weak on synthetic speech, but its decoding is deterministic: with
        // Debian's model this counting phrase always yields "three".
        QVERIFY2(recorder.finals.first().split(' ').contains("three"), qPrintable(recorder.finals.first()));
        // Buffers after the request are dropped; nothing more arrives.
        session->appendAudioBuffer(QAudioBuffer(pcm.left(chunk), format));
        QTest::qWait(200);
        QCOMPARE(recorder.finals.size(), 1);

        // A second session on the same provider reuses the loaded recogniser; cancel is silent.
        Recorder second;
        auto another = test::runSync(provider.startStreamingSession({}, second.callbacks()), 60000);
        for (qsizetype at = 0; at < pcm.size(); at += chunk)
            another->appendAudioBuffer(QAudioBuffer(pcm.mid(at, chunk), format));
        another->cancel();
        another->requestFinalTranscript();
        QTest::qWait(500);
        QVERIFY(second.finals.isEmpty());
        QVERIFY(second.errors.isEmpty());
    }

    // How recogniser outcomes become callbacks: "partial:<text>", "final:<text>", "error" and
    // "request" (the user let go) in order, against the callbacks they give.
    void recognitionOutcomes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("speak and release") << QStringList{"partial:hello", "request", "final:hello world"}
                                           << QStringList{"update hello", "update hello world", "final hello world"};
        QTest::newRow("error without text after release") << QStringList{"request", "error"} << QStringList{"error"};
        QTest::newRow("error with blank text after release") << QStringList{"partial: ", "request", "error"}
                                                             << QStringList{"update  ", "error"};
        QTest::newRow("error with text after release") << QStringList{"partial:hi", "request", "error"}
                                                       << QStringList{"update hi", "final hi"};
        QTest::newRow("error with text before release") << QStringList{"partial:hi", "error"}
                                                        << QStringList{"update hi", "error"};
        QTest::newRow("after delivery")
            << QStringList{"final:hi", "final:again", "request", "error"}
            << QStringList{"update hi", "final hi", "update again"};
        QTest::newRow("after delivery, error before release") << QStringList{"final:x", "error"}
                                                               << QStringList{"update x", "final x", "error"};
    }
    void recognitionOutcomes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, log);
        // A recogniser without a model: its one start error is taken first, then the outcomes
        // are handed to the session directly.
        QTemporaryDir empty;
        auto recognizer = std::make_shared<PocketSphinxRecognizer>(empty.path());
        QStringList got;
        WispTranscriptionCallbacks callbacks{[&](const QString &t) { got << "update " + t; },
                                             [&](const QString &t) { got << "final " + t; },
                                             [&](std::exception_ptr) { got << "error"; }};
        AppleSpeechTranscriptionSession session(recognizer, callbacks);
        QTRY_COMPARE(got, QStringList{"error"});
        got.clear();
        for (const QString &step : steps) {
            if (step == "request")
                session.requestFinalTranscript();
            else if (step == "error")
                session.handleRecognitionResult(std::nullopt, std::make_exception_ptr(OltoError("test", 1, "failed")));
            else
                session.handleRecognitionResult(
                    AppleSpeechTranscriptionSession::RecognitionResult{step.section(':', 1), step.startsWith("final:")},
                    nullptr);
        }
        QCOMPARE(got, log);
        session.cancel();
        session.handleRecognitionResult(AppleSpeechTranscriptionSession::RecognitionResult{"late", true}, nullptr);
        QCOMPARE(got, log); // nothing after cancel
    }

    void noModelMeansNotAvailable()
    {
        QTemporaryDir empty;
        AppleSpeechTranscriptionProvider provider(empty.path());
        Recorder recorder;
        try {
            test::runSync(provider.startStreamingSession({}, recorder.callbacks()));
            QFAIL("opened without a model");
        } catch (const AppleSpeechTranscriptionProviderError &error) {
            QCOMPARE(error.message(), QStringLiteral("dictation is not available on this computer."));
        }
    }
};

QTEST_GUILESS_MAIN(TestAppleSpeechTranscription)
#include "tst_applespeechtranscription.moc"
