#include "app/OltoSoundPlayer.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;

namespace {
// Records what the player does with each clip, stamped with the manual clock.
struct Journal {
    QStringList entries;
};

class FakeClip : public SoundClip {
public:
    FakeClip(QString name, Journal *journal) : m_name(std::move(name)), m_journal(journal) {}
    void rewind() override { note("rewind"); }
    void play() override { note("play"); }

private:
    void note(const char *what)
    {
        m_journal->entries << QString("%1 %2 @%3").arg(m_name, what).arg(Scheduler::shared().now(), 0, 'f', 2);
    }
    QString m_name;
    Journal *m_journal;
};

SoundClipLoader fakeLoader(Journal *journal, QStringList *loaded)
{
    return [journal, loaded](const QString &path) -> std::unique_ptr<SoundClip> {
        loaded->append(QFileInfo(path).fileName());
        return std::make_unique<FakeClip>(QFileInfo(path).baseName(), journal);
    };
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mp3");
}
} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private slots:
    void soundsAreBuiltIntoTheApp()
    {
        for (const char *name : {"ptt-start", "ptt-activate", "task-complete"}) {
            QFile file(QString(":/olto/sounds/%1.mp3").arg(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), name);
            const QByteArray head = file.read(4);
            // An MPEG audio frame sync, or an ID3 tag in front of one.
            QVERIFY2(head.startsWith("ID3") || (uchar(head[0]) == 0xff && (uchar(head[1]) & 0xe0) == 0xe0), name);
        }
    }

    void loadsTheThreeSoundsInOrder()
    {
        Journal journal;
        QStringList loaded;
        ConsoleCapture console;
        OltoSoundPlayer player(":/olto/sounds", fakeLoader(&journal, &loaded));
        QCOMPARE(loaded, (QStringList{"ptt-start.mp3", "ptt-activate.mp3", "task-complete.mp3"}));
        QVERIFY(console.lines().isEmpty());
        QVERIFY(player.pushToTalkActivatePlayer());
        QVERIFY(player.pushToTalkReleasePlayer());
        QVERIFY(player.taskCompletePlayer());
    }

    void scheduling_data()
    {
        QTest::addColumn<QStringList>("script"); // "activate", "release", "task" or "+<seconds>"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("activate starts 0.2 s later")
            << QStringList{"activate", "+1"} << QStringList{"ptt-start rewind @0.00", "ptt-start play @0.20"};
        QTest::newRow("release starts 0.1 s later")
            << QStringList{"release", "+1"} << QStringList{"ptt-activate rewind @0.00", "ptt-activate play @0.10"};
        QTest::newRow("task complete plays at once")
            << QStringList{"task"} << QStringList{"task-complete rewind @0.00", "task-complete play @0.00"};
        QTest::newRow("press then release within 0.1 s")
            << QStringList{"activate", "+0.05", "release", "+1"}
            << QStringList{"ptt-start rewind @0.00", "ptt-activate rewind @0.05", "ptt-activate play @0.15",
                           "ptt-start play @0.20"};
        QTest::newRow("two presses each rewind first")
            << QStringList{"activate", "+0.3", "activate", "+1"}
            << QStringList{"ptt-start rewind @0.00", "ptt-start play @0.20", "ptt-start rewind @0.30",
                           "ptt-start play @0.50"};
        QTest::newRow("a second press before the start moves it")
            << QStringList{"activate", "+0.1", "activate", "+1"}
            << QStringList{"ptt-start rewind @0.00", "ptt-start rewind @0.10", "ptt-start play @0.30"};
    }

    void scheduling()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        ScopedManualScheduler clock;
        Journal journal;
        QStringList loaded;
        OltoSoundPlayer player(":/olto/sounds", fakeLoader(&journal, &loaded));
        for (const QString &step : script) {
            if (step == "activate")
                player.playPushToTalkActivate();
            else if (step == "release")
                player.playPushToTalkRelease();
            else if (step == "task")
                player.playTaskComplete();
            else
                clock.clock.advance(step.mid(1).toDouble());
        }
        QCOMPARE(journal.entries, expected);
    }

    void missingResourceWarnsOnceAndStaysSilent()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/ptt-start.mp3");
        touch(dir.path() + "/ptt-activate.mp3");
        ScopedManualScheduler clock;
        Journal journal;
        QStringList loaded;
        ConsoleCapture console;
        OltoSoundPlayer player(dir.path(), fakeLoader(&journal, &loaded));
        QCOMPARE(console.lines(), QStringList{"⚠️ OltoSoundPlayer: missing sound resource task-complete.mp3"});
        QCOMPARE(loaded, (QStringList{"ptt-start.mp3", "ptt-activate.mp3"}));
        QVERIFY(!player.taskCompletePlayer());

        player.playTaskComplete();
        player.playTaskComplete();
        clock.clock.advance(1);
        QVERIFY(journal.entries.isEmpty());
        QCOMPARE(console.lines().size(), 1);
    }

    void undecodableSoundIsSilentWithoutAMessage()
    {
        ScopedManualScheduler clock;
        ConsoleCapture console;
        OltoSoundPlayer player(":/olto/sounds", [](const QString &) { return std::unique_ptr<SoundClip>(); });
        QVERIFY(!player.pushToTalkActivatePlayer());
        player.playPushToTalkActivate();
        player.playPushToTalkRelease();
        player.playTaskComplete();
        clock.clock.advance(1);
        QVERIFY(console.lines().isEmpty());
        QCOMPARE(clock.clock.pendingCount(), 0);
    }

    void pendingStartsDieWithThePlayer()
    {
        ScopedManualScheduler clock;
        Journal journal;
        QStringList loaded;
        {
            OltoSoundPlayer player(":/olto/sounds", fakeLoader(&journal, &loaded));
            player.playPushToTalkActivate();
        }
        clock.clock.advance(1);
        QCOMPARE(journal.entries, QStringList{"ptt-start rewind @0.00"});
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
