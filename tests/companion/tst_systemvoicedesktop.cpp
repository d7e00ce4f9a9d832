// olto-test: desktop timeout=180
#include "companion/SystemVoice.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTextToSpeech>
#include <QTest>

using namespace olto;

// The system voice on the real flite engine, played into the session's PulseAudio null sink.
class TestSystemVoiceDesktop : public QObject {
    Q_OBJECT

    struct Recorder {
        SystemVoice voice;
        QStringList events;
        QList<QTextToSpeech::State> engineStates;
        std::atomic<int> factoryCalls = 0;

        Recorder()
            : voice(nullptr, [this](QObject *parent) {
                  ++factoryCalls;
                  auto *engine = new QTextToSpeech(QStringLiteral("flite"), parent);
                  // The engine works on the voice's own thread; its states are recorded on this one.
                  QObject::connect(engine, &QTextToSpeech::stateChanged, &voice,
                                   [this](QTextToSpeech::State state) { engineStates.append(state); });
                  return engine;
              })
        {
            QObject::connect(&voice, &SystemVoice::utteranceStarted, &voice,
                             [this](const QString &text) { events.append(QStringLiteral("start ") + text); });
            QObject::connect(&voice, &SystemVoice::utteranceFinished, &voice,
                             [this](const QString &text) { events.append(QStringLiteral("end ") + text); });
        }
    };

private slots:
    void initTestCase()
    {
        if (!QTextToSpeech::availableEngines().contains(QStringLiteral("flite")))
            QSKIP("the flite speech engine is not installed");
    }

    void utterancesInARowAreSpokenInTurnByOneEngine()
    {
        Recorder recorder;
        recorder.voice.speak(QStringLiteral("First."));
        recorder.voice.speak(QStringLiteral("Second."));
        QCOMPARE(recorder.voice.queuedCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 4, test::realTimeBound(60000));
        QCOMPARE(recorder.events, (QStringList{"start First.", "end First.", "start Second.", "end Second."}));
        // Both were really spoken, not ended by an engine failure.
        QCOMPARE(recorder.engineStates.count(QTextToSpeech::Speaking), 2);
        QVERIFY(!recorder.engineStates.contains(QTextToSpeech::Error));

        recorder.voice.speak(QStringLiteral("Third."));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 6, test::realTimeBound(60000));
        QCOMPARE(recorder.factoryCalls, 1);
        QCOMPARE(recorder.voice.enginesMade(), 1);
    }

    void cancelStopsTheUtteranceAndDropsTheQueue()
    {
        Recorder recorder;
        recorder.voice.speak(QStringLiteral("This sentence is long enough to be cut off before its end."));
        recorder.voice.speak(QStringLiteral("Dropped one."));
        recorder.voice.speak(QStringLiteral("Dropped two."));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.engineStates.contains(QTextToSpeech::Speaking), test::realTimeBound(30000));
        recorder.voice.cancel();
        QVERIFY(!recorder.voice.isSpeaking());
        QCOMPARE(recorder.voice.queuedCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.engineStates.last(), QTextToSpeech::Ready, test::realTimeBound(30000));

        // The next utterance is spoken at once, and nothing of the dropped ones comes back.
        recorder.voice.speak(QStringLiteral("After the cancel."));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(QStringLiteral("end After the cancel.")), test::realTimeBound(60000));
        QCOMPARE(recorder.events.filter(QStringLiteral("Dropped")), QStringList());
        QCOMPARE(recorder.factoryCalls, 1);
    }

    // A voice that goes ends its own thread, and its engine at rest goes with its worker thread
    // and the sound stream on it (left running, they aborted the process inside the sound
    // library at exit).
    void goesWithItsThreads_data()
    {
        QTest::addColumn<QString>("until");
        QTest::addColumn<int>("workersLeft");
        QTest::newRow("never spoke") << QString() << 0;
        QTest::newRow("after speaking") << QStringLiteral("spoken") << 0;
    }
    void goesWithItsThreads()
    {
        QFETCH(QString, until);
        QFETCH(int, workersLeft);
        // The engine's worker is a thread of Qt's without a name of its own.
        const int workersBefore = test::threadsNamed("QThread");
        {
            Recorder recorder;
            if (!until.isEmpty()) {
                recorder.voice.speak(QStringLiteral("This sentence is long enough to still be spoken when the voice goes."));
                if (until == QLatin1String("speaking"))
                    QTRY_VERIFY_WITH_TIMEOUT(recorder.engineStates.contains(QTextToSpeech::Speaking), test::realTimeBound(30000));
                else
                    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, test::realTimeBound(60000));
            }
            QTRY_COMPARE(test::threadsNamed("SystemVoice"), 1);
        }
        // A thread that has finished leaves the process's list a moment later.
        QTRY_COMPARE(test::threadsNamed("SystemVoice"), 0);
        // (One of an earlier voice may still be leaving the list when this one starts.)
        QTRY_VERIFY(test::threadsNamed("QThread") <= workersBefore + workersLeft);
    }
};

QTEST_MAIN(TestSystemVoiceDesktop)
#include "tst_systemvoicedesktop.moc"
