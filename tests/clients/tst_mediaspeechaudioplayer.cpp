// olto-test: desktop
#include "clients/ElevenLabsTTSClient.h"
#include "clients/MediaSpeechAudioPlayer.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;

namespace {
// Awaits `load` and writes down how it ended.
QCoro::Task<void> noteHowItEnds(QCoro::Task<void> load, std::shared_ptr<QString> ending)
{
    try {
        co_await std::move(load);
        *ending = QStringLiteral("loaded");
    } catch (const Cancelled &) {
        *ending = QStringLiteral("cancelled");
    } catch (...) {
        *ending = QStringLiteral("failed");
    }
}
} // namespace

// Real playback through QMediaPlayer on the session's PulseAudio null sink.
class TestMediaSpeechAudioPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QMediaDevices::audioOutputs().isEmpty())
            QSKIP("no audio output in this session");
    }

    void playsTheSpeechSample()
    {
        MediaSpeechAudioPlayer player;
        runSync(player.load(LocalBackend::speechSample()));
        QVERIFY(!player.isPlaying());
        runSync(player.play());
        QVERIFY(player.isPlaying());
        // The sample speaks for about four and a half seconds.
        QTRY_VERIFY(player.duration() > 0);
        QVERIFY2(player.duration() > 3.0 && player.duration() < 6.0, qPrintable(QString::number(player.duration())));
        player.stop();
        QVERIFY(!player.isPlaying());
    }

    // A player that goes while its audio loads (its voice client went with the companion) ends
    // the waiting load with Cancelled. On a clock that no longer moves, nothing else would wake it.
    void playerGoneMidLoadEndsTheLoad()
    {
        ScopedManualScheduler clock;
        auto player = std::make_unique<MediaSpeechAudioPlayer>();
        auto ending = std::make_shared<QString>();
        noteHowItEnds(player->load(LocalBackend::speechSample()), ending);
        QVERIFY(ending->isEmpty());
        player.reset();
        QTRY_COMPARE(*ending, QStringLiteral("cancelled"));
    }

    void refusesDataThatIsNotAudio_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html><body>502 Bad Gateway</body></html>").repeated(20);
    }
    void refusesDataThatIsNotAudio()
    {
        QFETCH(QByteArray, data);
        MediaSpeechAudioPlayer player;
        bool hasFailed = false;
        try {
            runSync(player.load(data), 15000);
        } catch (const OltoError &error) {
            hasFailed = true;
            QCOMPARE(error.domain(), QStringLiteral("QMediaPlayer"));
        }
        QVERIFY(hasFailed);
    }

    void speakPlaysToTheEnd()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        ElevenLabsTTSClient client(ProductProxy::endpointString("/tts"));
        runSync(client.speak("Hello from the desktop test."), 15000);
        QVERIFY(client.isPlaying());
        QTRY_VERIFY(client.playbackDuration().value_or(0) > 0);
        const double duration = *client.playbackDuration();
        QVERIFY(duration > 3.0);
        QTRY_VERIFY_WITH_TIMEOUT(!client.isPlaying(), test::realTimeBound(int(duration * 1000) + 5000));
        QVERIFY(client.playbackDuration() == std::optional(duration));
        client.stopPlayback();
        QVERIFY(!client.playbackDuration());
    }
};

QTEST_MAIN(TestMediaSpeechAudioPlayer)
#include "tst_mediaspeechaudioplayer.moc"
