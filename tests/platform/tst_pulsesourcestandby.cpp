// olto-test: desktop
#include "platform/linux/PulseSourceStandby.h"
#include "support/AudioFeeder.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace olto;
using namespace olto::test;

// The microphone standby against the desktop session's sound server, whose default input "mic"
// is a virtual one: the monitor of the "micfeed" sink, remapped.
class TestPulseSourceStandby : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (AudioFeeder::pactl({QStringLiteral("info")}).isEmpty())
            QSKIP("no sound server: run inside scripts/desktop-session");
        QVERIFY(m_dir.isValid());
        m_voice = m_dir.filePath(QStringLiteral("voice.wav"));
        QVERIFY(AudioFeeder::synthesize(QStringLiteral("one two three four five six seven eight nine ten"), m_voice));
        m_sessionSource = AudioFeeder::pactl({QStringLiteral("get-default-source")});
        QCOMPARE(m_sessionSource, QStringLiteral("mic"));
    }

    void cleanup()
    {
        stopPlayer();
        AudioFeeder::pactl({QStringLiteral("set-default-source"), m_sessionSource});
    }

    // paplay asks for two seconds of buffer, so a sink it plays into renders that far ahead, and
    // a recording opened meanwhile would miss what was rendered. The standby's paused stream
    // holds the sink short, receives nothing, and lets go when it ends.
    void keepsTheMicrophonesSinkShortWhileItLasts()
    {
        startPlayer();
        QVERIFY2(QTest::qWaitFor([] { return configuredSeconds() > 1.0; }, test::realTimeBound(10000)), "paplay alone did not make the sink render far ahead");

        auto standby = std::make_unique<PulseSourceStandby>("olto-test");
        QVERIFY(QTest::qWaitFor([&] { return standby->heldSource() == QLatin1String("mic"); }, test::realTimeBound(10000)));
        QVERIFY(QTest::qWaitFor([] { return configuredSeconds() >= 0 && configuredSeconds() <= 0.05; }, test::realTimeBound(10000)));
        // What the sink rendered ahead before plays out; after that a recording gets audio at once.
        QVERIFY(AudioFeeder::waitUntilSinkSettled(QStringLiteral("micfeed")));
        // Paused, so the server hands it none of what the microphone hears.
        const QString stream = standbyStream();
        QVERIFY2(stream.contains(QLatin1String("Corked: yes")), qPrintable(stream));

        standby.reset();
        QVERIFY(QTest::qWaitFor([] { return configuredSeconds() > 1.0; }, test::realTimeBound(10000)));
    }

    // The default input may change, or go away; the stream goes where the default is, and onto
    // no sound card.
    void followsTheDefaultInput()
    {
        PulseSourceStandby standby("olto-test");
        QVERIFY(QTest::qWaitFor([&] { return standby.heldSource() == QLatin1String("mic"); }, test::realTimeBound(10000)));

        AudioFeeder::pactl({QStringLiteral("set-default-source"), QStringLiteral("micfeed.monitor")});
        QVERIFY(QTest::qWaitFor([&] { return standby.heldSource() == QLatin1String("micfeed.monitor"); }, test::realTimeBound(10000)));

        const QString module = AudioFeeder::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=gone")});
        QVERIFY(!module.isEmpty());
        AudioFeeder::pactl({QStringLiteral("set-default-source"), QStringLiteral("gone.monitor")});
        QVERIFY(QTest::qWaitFor([&] { return standby.heldSource() == QLatin1String("gone.monitor"); }, test::realTimeBound(10000)));
        AudioFeeder::pactl({QStringLiteral("unload-module"), module});
        // The server falls back to another input; the stream follows it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString held = standby.heldSource();
                return !held.isEmpty() && held != QLatin1String("gone.monitor") && held == AudioFeeder::pactl({QStringLiteral("get-default-source")});
            },
            test::realTimeBound(10000)));

        AudioFeeder::pactl({QStringLiteral("set-default-source"), m_sessionSource});
        QVERIFY(QTest::qWaitFor([&] { return standby.heldSource() == QLatin1String("mic"); }, test::realTimeBound(10000)));
    }

    // Taken down at any moment of its life (still connecting, looking for the input, holding
    // it), it leaves no thread of its own running and nothing of it at the server. Its loop's
    // thread running on into the process's end aborted inside the sound library.
    void goesWholeAtAnyMoment_data()
    {
        QTest::addColumn<int>("lifeMs");
        QTest::addColumn<bool>("waitsUntilHeld");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("while connecting") << 2 << false;
        QTest::newRow("while looking") << 15 << false;
        QTest::newRow("while holding") << 0 << true;
    }
    void goesWholeAtAnyMoment()
    {
        QFETCH(int, lifeMs);
        QFETCH(bool, waitsUntilHeld);
        startPlayer();
        for (int round = 0; round < 10; ++round) {
            auto standby = std::make_unique<PulseSourceStandby>("olto-test");
            if (waitsUntilHeld)
                QVERIFY(QTest::qWaitFor([&] { return standby->heldSource() == QLatin1String("mic"); }, test::realTimeBound(10000)));
            else if (lifeMs > 0)
                QThread::msleep(lifeMs); // the loop's thread works on its own meanwhile
            standby.reset();
            QTRY_COMPARE(test::threadsNamed("olto.micstandby"), 0);
        }
        QVERIFY2(QTest::qWaitFor([] { return standbyStream().isEmpty() && !hasStandbyClient(); }, test::realTimeBound(10000)),
                 qPrintable(standbyStream()));
    }

    void withoutASoundServerDoesNothing()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/olto-test-no-server");
        PulseSourceStandby standby("olto-test");
        standby.refresh();
        QTest::qWait(200);
        QVERIFY(standby.heldSource().isEmpty());
        qunsetenv("PULSE_SERVER");
    }

private:

    static bool hasStandbyClient()
    {
        return AudioFeeder::pactl({QStringLiteral("list"), QStringLiteral("clients")})
            .contains(QLatin1String("application.name = \"olto-test\""));
    }

    static double configuredSeconds()
    {
        return AudioFeeder::sinkLatencySeconds(QStringLiteral("micfeed"), AudioFeeder::Latency::Configured);
    }

    // The sound server's description of the standby's record stream; empty when there is none.
    static QString standbyStream()
    {
        const QString outputs = AudioFeeder::pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
        for (const QString &block : outputs.split(QLatin1String("Source Output #")))
            if (block.contains(QLatin1String("application.name = \"olto-test\"")))
                return block;
        return {};
    }

    void startPlayer()
    {
        m_player = std::make_unique<QProcess>();
        const QStringList arguments{QStringLiteral("--device=micfeed"), m_voice};
        QObject::connect(m_player.get(), &QProcess::finished, m_player.get(), [this, arguments] {
            if (m_isLooping)
                m_player->start(QStringLiteral("paplay"), arguments);
        });
        m_isLooping = true;
        m_player->start(QStringLiteral("paplay"), arguments);
        QVERIFY(m_player->waitForStarted(test::realTimeBound(10000)));
    }

    void stopPlayer()
    {
        m_isLooping = false;
        if (!m_player)
            return;
        m_player->kill();
        m_player->waitForFinished(test::realTimeBound(2000));
        m_player.reset();
    }

    QTemporaryDir m_dir;
    QString m_voice;
    QString m_sessionSource;
    std::unique_ptr<QProcess> m_player;
    bool m_isLooping = false;
};

QTEST_GUILESS_MAIN(TestPulseSourceStandby)
#include "tst_pulsesourcestandby.moc"
