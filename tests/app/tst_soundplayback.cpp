// olto-test: desktop
#include "app/MediaSoundClip.h"
#include "app/OltoSoundPlayer.h"
#include "core/ConsoleLine.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTest>

using namespace olto;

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
        QMediaPlayer *player = clip.player();
        QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::LoadedMedia || clip.hasFailed(), 5000);
        QVERIFY(!clip.hasFailed());
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 50, 5000);
        clip.rewind();
        clip.play();
        QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 5000);
        QVERIFY(!clip.hasFailed());
        // Played again from the beginning after a rewind.
        clip.rewind();
        clip.play();
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 5000);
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
        QTRY_COMPARE_WITH_TIMEOUT(clip->player()->mediaStatus(), QMediaPlayer::EndOfMedia, 5000);
        QVERIFY(!clip->hasFailed());
    }
};

QTEST_MAIN(TestSoundPlayback)
#include "tst_soundplayback.moc"
