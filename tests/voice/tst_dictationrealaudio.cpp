// olto-test: desktop timeout=180
#include "core/ConsoleLine.h"
#include "support/AudioFeeder.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "voice/WispDictationManager.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;
using namespace olto::test;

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
        QVERIFY(QTest::qWaitFor([&] { return !manager.isBusy(); }, 20000));
        feeder.stop();

        QCOMPARE(submitted.size(), 1);
        QVERIFY(!submitted.first().trimmed().isEmpty());
        qInfo() << "transcript:" << submitted.first();
        QVERIFY(!manager.lastErrorMessage());
    }
};

QTEST_MAIN(TestDictationRealAudio)
#include "tst_dictationrealaudio.moc"
