// olto-test: desktop timeout=300
#include "app/OltoSoundPlayer.h"
#include "clients/ElevenLabsTTSClient.h"
#include "clients/ProductProxy.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using test::Started;

// Many spoken replies of several utterances each, back to back, through the real voice client,
// QMediaPlayer and the session's PulseAudio, with the press and release sounds in between as
// the chords play them. Each utterance's player is replaced while it plays, as it ends, or while
// the next one is still decoding, so players are torn down at every point of their pipelines'
// lives. Meant for the address sanitizer: a player whose source goes before it, or a pipeline
// still running when its player is gone, is reported there; without it the test still catches
// crashes and hangs.
class TestSpeechPlaybackStress : public QObject {
    Q_OBJECT

    // Each reply speaks `kUtterancesPerReply` short clips. An utterance takes about a second
    // here, most of it the audio pipeline's own start, so this keeps a sanitized run on two cores
    // well under a minute.
    static constexpr int kReplies = 8;
    static constexpr int kUtterancesPerReply = 3;

private slots:
    void initTestCase()
    {
        if (QMediaDevices::audioOutputs().isEmpty())
            QSKIP("no audio output in this session");
    }

    void multiUtteranceRepliesBackToBack()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        // A short clip (about half a second), so that ends and starts come often.
        QFile clip(QStringLiteral(":/olto/sounds/task-complete.mp3"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        LocalBackend::ScriptedReply audio;
        audio.contentType = "audio/mpeg";
        audio.body = clip.readAll();
        backend.setTtsReply(audio);

        ElevenLabsTTSClient client(ProductProxy::endpointString("/tts"));
        OltoSoundPlayer &sounds = OltoSoundPlayer::shared();
        // Scaled where it is used (runSync and waitDone scale their own bounds).
        const int bound = 20000;
        int utterances = 0;
        for (int reply = 0; reply < kReplies; ++reply) {
            sounds.playPushToTalkActivate();
            sounds.playPushToTalkRelease();
            // The first words play; the second are fetched and decoded while they do and replace
            // them wherever they have got to.
            test::runSync(client.speak(QStringLiteral("Reply %1 begins.").arg(reply)), bound);
            Started<void> second(client.speak(QStringLiteral("Then it goes on.")));
            QVERIFY2(second.waitDone(bound), qPrintable(QStringLiteral("reply %1").arg(reply)));
            second.value();
            // The last starts right as the one before ends, or is fetched and decoded while it
            // ends.
            if (reply % 2 == 0) {
                QVERIFY(QTest::qWaitFor([&] { return !client.isPlaying(); }, test::realTimeBound(bound)));
                if (reply % 4 == 0)
                    client.stopPlayback(); // the player goes while its end is still being handled
            }
            Started<void> last(client.speak(QStringLiteral("And it ends.")));
            if (reply % 4 == 3) {
                // The next request cuts the reply off while its last words are on their way.
                client.stopPlayback();
            }
            QVERIFY(last.waitDone(bound));
            last.value();
            if (reply % 4 == 2)
                client.stopPlayback(); // ... or while they play
            utterances += kUtterancesPerReply;
            if (reply % 6 == 5)
                sounds.playTaskComplete();
        }
        QVERIFY(QTest::qWaitFor([&] { return !client.isPlaying(); }, test::realTimeBound(bound)));
        client.stopPlayback();
        QVERIFY(!client.playbackDuration());
        qInfo("%d replies of %d utterances (%d players) played back to back", kReplies, kUtterancesPerReply,
              utterances);
        // A chord pressed as the program quits: the press sound is loaded (its pipeline runs) and
        // not yet played when the application object goes. Nothing of it may outlive that.
        sounds.playPushToTalkActivate();
    }
};

QTEST_MAIN(TestSpeechPlaybackStress)
#include "tst_speechplaybackstress.moc"
