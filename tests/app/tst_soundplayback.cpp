// olto-test: desktop
#include "app/MediaSoundClip.h"
#include "app/OltoSoundPlayer.h"
#include "core/ConsoleLine.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace olto;

namespace {

bool loaded(QMediaPlayer *player)
{
    return QTest::qWaitFor([player] {
        const auto status = player->mediaStatus();
        return (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::EndOfMedia) && player->duration() > 50;
    }, test::realTimeBound(5000));
}

// Played to the end: the clip lets go of its file right after.
bool ended(QMediaPlayer *player)
{
    return (player->mediaStatus() == QMediaPlayer::EndOfMedia || player->mediaStatus() == QMediaPlayer::NoMedia)
        && player->playbackState() == QMediaPlayer::StoppedState;
}

// Plays the clip from its start and waits for the end. Should the sound server stall this one
// play (aStalledClipIsLoadedAgain shows how that is handled), the clip is heard on the next.
bool playsToTheEnd(MediaSoundClip &clip)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QMediaPlayer *player = clip.player();
        clip.rewind();
        if (!loaded(player))
            return false;
        clip.play();
        if (player->playbackState() != QMediaPlayer::PlayingState)
            return false;
        QTest::qWaitFor([&] { return clip.player() != player || ended(player); }, test::realTimeBound(10000));
        if (clip.player() == player)
            return ended(player) && !clip.hasFailed();
        qWarning("the sound server stalled a play; trying once more");
    }
    return false;
}

// Suspends the session's speaker sink for as long as it lives: its streams stop moving.
struct SuspendedSpeaker {
    static bool suspend(bool on)
    {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("speaker"), on ? QStringLiteral("1") : QStringLiteral("0")}) == 0;
    }
    bool active = suspend(true);
    ~SuspendedSpeaker() { suspend(false); }
};

} // namespace

// Plays the built-in sounds for real on the session's PulseAudio null sink.
class TestSoundPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QMediaDevices::audioOutputs().isEmpty())
            QSKIP("no audio output in this session");
    }

    void eachBuiltInSoundPlaysToTheEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("start") << "ptt-start";
        QTest::newRow("release") << "ptt-activate";
        QTest::newRow("task complete") << "task-complete";
    }

    void eachBuiltInSoundPlaysToTheEnd()
    {
        QFETCH(QString, name);
        MediaSoundClip clip(":/olto/sounds/" + name + ".mp3");
        // Nothing is held in the sound server before the clip is wanted.
        QVERIFY(!clip.isLoaded());
        clip.rewind();
        QVERIFY(loaded(clip.player()));
        QVERIFY(!clip.hasFailed());
        QVERIFY(playsToTheEnd(clip));
        // Nor after it has played: its paused stream would wake the program while it rests.
        QTRY_VERIFY_WITH_TIMEOUT(!clip.isLoaded(), test::realTimeBound(5000));
        // Loaded again and played from the beginning after a rewind.
        QVERIFY(playsToTheEnd(clip));
    }

    // A stream the sound server stops taking would leave the clip "playing" for good and every
    // later effect silent: the stalled clip is loaded afresh and the next play is heard.
    void aStalledClipIsLoadedAgain()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            QSKIP("pactl is not installed");
        ConsoleCapture console;
        MediaSoundClip clip(":/olto/sounds/task-complete.mp3");
        QMediaPlayer *first = clip.player();
        clip.rewind();
        QVERIFY(loaded(first));
        {
            SuspendedSpeaker suspended;
            QVERIFY(suspended.active);
            clip.rewind();
            clip.play();
            QTRY_VERIFY_WITH_TIMEOUT(clip.player() != first, test::realTimeBound(10000));
        }
        QVERIFY(console.contains(QStringLiteral("⚠️ MediaSoundClip: playback of task-complete.mp3 stalled; loading it again")));
        QVERIFY(playsToTheEnd(clip));
    }

    void sharedPlayerLoadsEverySound()
    {
        ConsoleCapture console;
        OltoSoundPlayer &player = OltoSoundPlayer::shared();
        QVERIFY(player.pushToTalkActivatePlayer());
        QVERIFY(player.pushToTalkReleasePlayer());
        QVERIFY(player.taskCompletePlayer());
        QVERIFY(console.lines().isEmpty());
        player.playTaskComplete();
        auto *clip = dynamic_cast<MediaSoundClip *>(player.taskCompletePlayer());
        QVERIFY(clip);
        QTRY_VERIFY_WITH_TIMEOUT(ended(clip->player()) || clip->hasFailed(), test::realTimeBound(5000));
        QVERIFY(!clip->hasFailed());
    }
};

QTEST_MAIN(TestSoundPlayback)
#include "tst_soundplayback.moc"
