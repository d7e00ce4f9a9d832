// olto-test: desktop timeout=180
#include "VoiceTestAudio.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "support/AudioFeeder.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "voice/WispDictationManager.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace olto;
using namespace olto::test;

namespace {

// The recogniser's model is loaded by a manager's first dictation and kept. How long loading
// takes depends on the machine alone (a busy or instrumented build takes many times longer than
// a hold), so a test loads it first and waits for it as long as it takes.
bool loadRecogniser(WispDictationManager &manager)
{
    Started<void> warmUp(manager.startDictationFromKeyboardShortcut(QString(), [](const QString &) {}, [](const QString &) {}));
    if (!warmUp.waitDone(120000))
        return false;
    manager.cancelDictation(false);
    return true;
}

} // namespace

// Speech made by espeak-ng plays into the desktop session's virtual microphone; the dictation
// manager captures it through QAudioSource into the on-device recogniser and hands back text.
class TestDictationRealAudio : public QObject {
    Q_OBJECT

private slots:
    void heldChordYieldsFinalTranscript()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run inside scripts/desktop-session");
        TemporaryHome home;
        home.setInfo(QStringLiteral("VoiceTranscriptionProvider = apple\n"));
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("question.wav"));
        QVERIFY(AudioFeeder::synthesize(QStringLiteral("what is the weather like today in the city"), wav, 130));

        AudioFeeder feeder(wav);
        feeder.start();

        WispDictationManager manager;
        QCOMPARE(manager.transcriptionProviderDisplayName(), QStringLiteral("Apple Speech"));
        QVERIFY(loadRecogniser(manager));
        double peakLevel = 0;
        connect(&manager, &WispDictationManager::currentAudioPowerLevelChanged, this,
                [&] { peakLevel = std::max(peakLevel, manager.currentAudioPowerLevel()); });

        QStringList submitted;
        runSync(manager.startDictationFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&](const QString &text) { submitted.append(text); }));
        QVERIFY2(manager.isRecordingFromKeyboardShortcut(), qPrintable(manager.lastErrorMessageText()));
        QVERIFY(!manager.isPreparingToRecord());

        // Hold the chord through a couple of plays of the sentence.
        QTest::qWait(7000);
        QVERIFY(peakLevel > 0.05);
        QVERIFY(manager.recordedAudioPowerHistory().size() == 44);
        manager.stopDictation(true);
        QVERIFY(manager.isFinalizingTranscript());
        QVERIFY(QTest::qWaitFor([&] { return !manager.isBusy(); }, test::realTimeBound(20000)));
        feeder.stop();

        QCOMPARE(submitted.size(), 1);
        QVERIFY(!submitted.first().trimmed().isEmpty());
        qInfo() << "transcript:" << submitted.first();
        QVERIFY(!manager.lastErrorMessage());
    }

    // The microphone starts with the press, not once the session is open: a short tone played
    // 150 ms after the start is in the first audio the streaming service receives, after the
    // quiet that came before it.
    void toneRightAfterThePressReachesTheService()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run inside scripts/desktop-session");
        TemporaryHome home;
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni()); // the streaming provider, on the local backend
        QTemporaryDir dir;
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(AudioFeeder::writeTone(silence, 10.0, 0, 0));
        QVERIFY(AudioFeeder::writeTone(tone, 0.3, 1000, 0.5));
        AudioFeeder quiet(silence); // a real microphone always delivers; so does this one
        QVERIFY(quiet.start());
        QVERIFY(quiet.waitUntilSettled());
        AudioFeeder beep(tone);
        beep.setLooping(false);

        WispDictationManager manager;
        QCOMPARE(manager.transcriptionProviderDisplayName(), QStringLiteral("AssemblyAI"));
        Started<void> start(manager.startDictationFromKeyboardShortcut(QString(), [](const QString &) {}, [](const QString &) {}));
        QTimer::singleShot(150, &beep, [&beep] { beep.start(); });
        // Held until the service has the tone and the quiet after it (its 0.3 s and as much again).
        const auto hasHeardTheTone = [&] {
            const auto connections = backend.transcription().streaming().connections();
            if (connections.isEmpty())
                return false;
            QByteArray pcm;
            for (const QByteArray &frame : connections.first().audioFrames)
                pcm += frame;
            const QVector<qint16> samples = samplesOf(pcm);
            const auto loud = std::find_if(samples.begin(), samples.end(), [](qint16 sample) { return std::abs(int(sample)) > 4000; });
            return loud != samples.end() && samples.end() - loud > 16000 * 6 / 10;
        };
        const bool isHeard = QTest::qWaitFor(hasHeardTheTone, test::realTimeBound(15000));
        manager.stopDictation(true);
        QVERIFY(QTest::qWaitFor([&] { return !manager.isBusy(); }, test::realTimeBound(10000)));
        QTRY_VERIFY(start.isDone());
        QVERIFY(isHeard);

        const auto connections = backend.transcription().streaming().connections();
        QCOMPARE(connections.size(), 1);
        QByteArray pcm;
        for (const QByteArray &frame : connections.first().audioFrames)
            pcm += frame;
        const QVector<qint16> samples = samplesOf(pcm);
        qsizetype onset = -1;
        for (qsizetype i = 0; i < samples.size() && onset < 0; ++i) {
            if (std::abs(int(samples[i])) > 4000)
                onset = i;
        }
        const double onsetMs = onset * 1000.0 / 16000;
        QStringList envelope; // the loudest sample of each 50 ms, to show where the tone sits
        for (qsizetype at = 0; at < samples.size() && envelope.size() < 24; at += 800) {
            int peak = 0;
            for (qsizetype i = at; i < std::min(samples.size(), at + 800); ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            envelope.append(QString::number(peak));
        }
        qInfo() << "received" << samples.size() * 1000 / 16000 << "ms of audio in" << connections.first().audioFrames.size()
                << "frames; the tone begins at" << onsetMs << "ms; peaks per 50 ms:" << envelope.join(QLatin1Char(' '));
        QVERIFY2(onset > 0, "the tone is not in the audio the service received");
        // The first frames: the tone starts 150 ms after the press plus the player's own start.
        QVERIFY(onsetMs < 800);
    }

    // A short hold still yields its word: the start of the hold is not lost to opening the
    // recogniser.
    void shortHoldYieldsAWord()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run inside scripts/desktop-session");
        TemporaryHome home;
        home.setInfo(QStringLiteral("VoiceTranscriptionProvider = apple\n"));
        QTemporaryDir dir;
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        const QString word = dir.filePath(QStringLiteral("word.wav"));
        QVERIFY(AudioFeeder::writeTone(silence, 10.0, 0, 0));
        QVERIFY(AudioFeeder::synthesize(QStringLiteral("hello"), word, 150));
        AudioFeeder quiet(silence);
        QVERIFY(quiet.start());
        QVERIFY(quiet.waitUntilSettled());
        AudioFeeder speech(word);
        speech.setLooping(false);

        WispDictationManager manager;
        // Loading the model can take longer than a short hold and its fallback.
        QVERIFY(loadRecogniser(manager));
        QStringList submitted;
        Started<void> start(manager.startDictationFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&](const QString &text) { submitted.append(text); }));
        speech.start();
        QTest::qWait(1200);
        manager.stopDictation(true);
        QVERIFY(QTest::qWaitFor([&] { return !manager.isBusy(); }, test::realTimeBound(20000)));
        QTRY_VERIFY(start.isDone());
        QCOMPARE(submitted.size(), 1);
        qInfo() << "transcript of a 1.2 s hold:" << submitted.first();
        QVERIFY(!submitted.first().trimmed().isEmpty());
    }
};

QTEST_MAIN(TestDictationRealAudio)
#include "tst_dictationrealaudio.moc"
