#include "CompanionRig.h"

#include <QtTest>

using namespace olto;
using namespace olto::test;

namespace {

// One clip on the manual clock: it plays from `play` for its length, or for ever when stuck.
class ClockedSpeechPlayer : public SpeechAudioPlayer {
public:
    ClockedSpeechPlayer(double duration, bool isStuck) : m_duration(duration), m_isStuck(isStuck) {}
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override
    {
        m_startedAt = Scheduler::shared().now();
        co_return;
    }
    void stop() override { m_isStopped = true; }
    bool isPlaying() const override
    {
        return m_startedAt && !m_isStopped && (m_isStuck || Scheduler::shared().now() < *m_startedAt + m_duration);
    }
    double duration() const override { return m_duration; }

private:
    double m_duration;
    bool m_isStuck;
    std::optional<double> m_startedAt;
    bool m_isStopped = false;
};

struct Clip {
    double duration = 2.0;
    bool isStuck = false;
};

// A companion whose voice client plays clips on the manual clock, in the order queued.
struct SpeechRig : CompanionRig {
    QList<Clip> clips;

    SpeechRig()
    {
        speechPlayerFactory = [this] {
            const Clip clip = clips.isEmpty() ? Clip() : clips.takeFirst();
            return std::unique_ptr<SpeechAudioPlayer>(std::make_unique<ClockedSpeechPlayer>(clip.duration, clip.isStuck));
        };
        make();
    }

    ManualScheduler &time() { return clock.clock; }

    // Starts a clip now through the voice client (and the local backend's "/tts").
    void play(double duration, bool isStuck = false)
    {
        clips.append(Clip{duration, isStuck});
        runSync(companion->elevenLabsTTSClient()->speak(QStringLiteral("Here it is.")));
    }

    QStringList capLines() const
    {
        QStringList lines;
        for (const QString &line : newLogLines()) {
            if (line.contains(QStringLiteral("TTS wait capped")))
                lines.append(line);
        }
        return lines;
    }
};

} // namespace

class TestCompanionSpeech : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void waitWithoutPlayerReturnsAfterFirstSleep()
    {
        SpeechRig rig;
        Started<void> wait(rig.companion->waitForSpeechToFinish());
        rig.time().advance(0.099);
        QVERIFY(!wait.isDone());
        rig.time().advance(0.002);
        QVERIFY(wait.isDone());
        QVERIFY(rig.capLines().isEmpty());
    }

    // A stuck clip holds the wait until the cap (length + 3 s, at least 5 s), counted in 0.15 s
    // polls after the first 0.1 s; a clip that ends is left at the first poll after its end.
    void waitEndsWithSpeechOrAtCap_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("isStuck");
        QTest::addColumn<double>("releasedAt");
        QTest::addColumn<QString>("capLine");
        QTest::newRow("short clip stuck: 5.0 s cap") << 1.0 << true << 5.05 << "TTS wait capped at 5.0s — isPlaying stuck true";
        QTest::newRow("long clip stuck: length + 3 s") << 10.0 << true << 13.0 << "TTS wait capped at 13.0s — isPlaying stuck true";
        QTest::newRow("2 s clip ends") << 2.0 << false << 2.05 << "";
        QTest::newRow("3 s clip ends") << 3.0 << false << 3.1 << "";
    }
    void waitEndsWithSpeechOrAtCap()
    {
        QFETCH(double, duration);
        QFETCH(bool, isStuck);
        QFETCH(double, releasedAt);
        QFETCH(QString, capLine);
        SpeechRig rig;
        rig.play(duration, isStuck);
        Started<void> wait(rig.companion->waitForSpeechToFinish());
        rig.time().advance(releasedAt - 0.001);
        QVERIFY(!wait.isDone());
        QVERIFY(rig.capLines().isEmpty());
        rig.time().advance(0.002);
        QVERIFY(wait.isDone());
        const QStringList lines = rig.capLines();
        if (capLine.isEmpty()) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().endsWith(QStringLiteral("[error] ") + capLine), qPrintable(lines.first()));
        }
        // The wait never stops the audio.
        QCOMPARE(rig.companion->elevenLabsTTSClient()->isPlaying(), isStuck);
    }

    // The player is looked up on every pass: a new clip in place of a stuck one is waited for
    // (under the first clip's cap), and a removed one ends the wait at the next poll.
    void waitFollowsReplacedOrRemovedPlayer()
    {
        {
            SpeechRig rig;
            rig.play(10.0, true);
            Started<void> wait(rig.companion->waitForSpeechToFinish());
            rig.time().advance(1.0);
            rig.play(2.0);
            rig.time().advance(2.09); // the new clip ends at 3.0; the polls fall at 0.1 + 0.15 k
            QVERIFY(!wait.isDone());
            rig.time().advance(0.02);
            QVERIFY(wait.isDone());
            QVERIFY(rig.capLines().isEmpty());
        }
        {
            SpeechRig rig;
            rig.play(10.0, true);
            Started<void> wait(rig.companion->waitForSpeechToFinish());
            rig.time().advance(1.0);
            rig.companion->elevenLabsTTSClient()->stopPlayback();
            rig.time().advance(0.149);
            QVERIFY(!wait.isDone());
            rig.time().advance(0.002);
            QVERIFY(wait.isDone());
        }
    }

    void waitEndsWhenCancelled()
    {
        SpeechRig rig;
        rig.play(10.0, true);
        rig.companion->setVoiceState(CompanionVoiceState::Responding);
        CancelToken token;
        Started<void> wait(rig.companion->waitForSpeechToFinish(token));
        rig.time().advance(1.0);
        QVERIFY(!wait.isDone());
        token.cancel();
        QCoreApplication::processEvents();
        rig.time().advance(0);
        QVERIFY(wait.isDone());
        QVERIFY(!wait.hasFailed());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QVERIFY(rig.companion->elevenLabsTTSClient()->isPlaying());
    }
};

QTEST_MAIN(TestCompanionSpeech)
#include "tst_companionspeech.moc"
