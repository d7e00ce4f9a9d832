// olto-test: desktop
#include "core/Scheduler.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "platform/MprisPlayer.h"
#include "support/FakeMprisPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace olto;

Q_DECLARE_METATYPE(std::optional<NowPlayingTrack>)

namespace {

// A name of this run's own, so nothing else on the bus answers for it.
QString uniqueBusName()
{
    static int counter = 0;
    return QStringLiteral("org.mpris.MediaPlayer2.oltonowplaying.p%1n%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// A player whose every answer the test gives by hand: property reads ("GetAll") wait in a queue
// until `answerRead`, and commands wait too while `holdsCommands` is set. Records what it was asked.
class HeldPlayer : public QDBusVirtualObject {
public:
    explicit HeldPlayer(const QString &busName)
        : m_name(QStringLiteral("held-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name)), m_busName(busName)
    {
        m_connection.registerVirtualObject(MprisPlayer::objectPath(), this, QDBusConnection::SingleNode);
        m_connection.registerService(m_busName);
    }
    ~HeldPlayer() override
    {
        m_connection.unregisterService(m_busName);
        m_connection.unregisterObject(MprisPlayer::objectPath());
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool holdsCommands = false;
    int readCount = 0;
    QStringList commands;
    QList<QDBusMessage> pendingReads;
    QList<QDBusMessage> pendingCommands;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && message.member() == QLatin1String("GetAll")) {
            ++readCount;
            pendingReads.append(message);
            return true;
        }
        commands.append(message.member());
        if (holdsCommands)
            pendingCommands.append(message);
        else
            m_connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    // Answers the `index`th waiting read with a status and a track titled `title`.
    void answerRead(qsizetype index, const QString &status, const QString &title)
    {
        const QDBusMessage message = pendingReads.takeAt(index);
        const QVariantMap metadata = FakeMprisPlayer::trackMetadata("/org/olto/held/1", title, {"Held Artist"});
        const QVariantMap properties{{"PlaybackStatus", status}, {"Metadata", QVariant::fromValue(metadata)}};
        m_connection.send(message.createReply(QVariant::fromValue(properties)));
    }
    void answerCommands()
    {
        for (const QDBusMessage &message : std::as_const(pendingCommands))
            m_connection.send(message.createReply());
        pendingCommands.clear();
    }

private:
    QString m_name;
    QDBusConnection m_connection;
    QString m_busName;
};

NowPlayingTrack track(const QString &title, const QString &artist, const QString &album, const QString &art, bool isPlaying)
{
    return NowPlayingTrack{title, artist, album, art, isPlaying};
}

} // namespace

class TestSpotifyNowPlaying : public QObject {
    Q_OBJECT
    ScopedManualScheduler *m_time = nullptr;

    // Lets D-Bus traffic settle without moving the manual clock.
    static void settle(int ms = 100) { QTest::qWait(ms); }

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }
    void init() { m_time = new ScopedManualScheduler; }
    void cleanup()
    {
        delete m_time;
        m_time = nullptr;
    }

    void noPlayerNoTrack()
    {
        SpotifyNowPlayingManager manager(uniqueBusName(), nullptr);
        manager.setCurrentTrack(track("Old", "Someone", "", "", true));
        manager.refresh();
        QTRY_VERIFY(!manager.hasCurrentTrack());
        QVERIFY(!manager.isPlaying());
    }

    void readsTheTrack_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<std::optional<NowPlayingTrack>>("expected");
        const QVariantMap full = FakeMprisPlayer::trackMetadata("/t/1", "Best song", {"Best singer"}, "Best album", "https://i.scdn.co/image/ab67");
        QTest::newRow("playing") << "Playing" << full << std::optional(track("Best song", "Best singer", "Best album", "https://i.scdn.co/image/ab67", true));
        QTest::newRow("paused") << "Paused" << full << std::optional(track("Best song", "Best singer", "Best album", "https://i.scdn.co/image/ab67", false));
        QTest::newRow("stopped") << "Stopped" << full << std::optional<NowPlayingTrack>();
        QTest::newRow("stopped, no metadata") << "Stopped" << QVariantMap() << std::optional<NowPlayingTrack>();
        QTest::newRow("unknown status") << "Buffering" << full << std::optional<NowPlayingTrack>();
        QVariantMap plainArtist = full;
        plainArtist.insert("xesam:artist", QStringLiteral("Plain Artist"));
        QTest::newRow("artist as s") << "Playing" << plainArtist << std::optional(track("Best song", "Plain Artist", "Best album", "https://i.scdn.co/image/ab67", true));
        QTest::newRow("artists as as") << "Playing" << FakeMprisPlayer::trackMetadata("/t/2", "Duet", {"One", "Two"}, "A")
                                       << std::optional(track("Duet", "One, Two", "A", "", true));
        // No artwork address and a line feed in the title: still one whole track.
        QTest::newRow("empty artwork, line feed in title") << "Paused" << FakeMprisPlayer::trackMetadata("/t/3", "Line\nFeed", {"X"}, "Y")
                                                          << std::optional(track("Line\nFeed", "X", "Y", "", false));
    }

    void readsTheTrack()
    {
        QFETCH(QString, status);
        QFETCH(QVariantMap, metadata);
        QFETCH(std::optional<NowPlayingTrack>, expected);
        const QString name = uniqueBusName();
        FakeMprisPlayer player(name);
        player.setPlaybackStatus(status);
        player.setMetadata(metadata);
        SpotifyNowPlayingManager manager(name, nullptr);
        if (!expected)
            manager.setCurrentTrack(track("Old", "", "", "", true));
        QSignalSpy changes(&manager, &SpotifyNowPlayingManager::currentTrackChanged);
        manager.refresh();
        QTRY_VERIFY(changes.size() == 1);
        QCOMPARE(manager.currentTrack(), expected);
        QCOMPARE(manager.trackTitle(), expected ? expected->title : QString());
        QCOMPARE(manager.isPlaying(), expected && expected->isPlaying);
    }

    void startPollingTwiceIsOnePoll()
    {
        const QString name = uniqueBusName();
        HeldPlayer player(name);
        SpotifyNowPlayingManager manager(name, nullptr);
        QSignalSpy polling(&manager, &SpotifyNowPlayingManager::isPollingChanged);
        manager.startPolling();
        manager.startPolling();
        QTRY_COMPARE(player.readCount, 1);
        player.answerRead(0, "Playing", "First");
        QTRY_COMPARE(manager.trackTitle(), QString("First"));
        settle();
        QCOMPARE(player.readCount, 1); // no second immediate read
        QCOMPARE(polling.size(), 1);
        m_time->clock.advance(3.0);
        QTRY_COMPARE(player.readCount, 2); // one timer: one read per interval
        player.answerRead(0, "Paused", "Second");
        QTRY_COMPARE(manager.trackTitle(), QString("Second"));
        QVERIFY(!manager.isPlaying());
    }

    // Hiding the panel stops the polls; the track stays, and a read already out still publishes.
    void nothingIsReadWhilePollingIsStopped()
    {
        const QString name = uniqueBusName();
        HeldPlayer player(name);
        SpotifyNowPlayingManager manager(name, nullptr);
        manager.startPolling();
        QTRY_COMPARE(player.readCount, 1);
        manager.stopPolling();
        QVERIFY(!manager.isPolling());
        player.answerRead(0, "Playing", "Still here");
        QTRY_COMPARE(manager.trackTitle(), QString("Still here"));
        m_time->clock.advance(30.0);
        settle();
        QCOMPARE(player.readCount, 1);
        QCOMPARE(manager.trackTitle(), QString("Still here"));
        // Shown again: a new timer and an immediate read.
        manager.startPolling();
        QTRY_COMPARE(player.readCount, 2);
    }

    // A player that answers no read: each read is given up after 2 s (no track), and no poll
    // starts a read while one is out.
    // A player that answers no read: each of our reads is given up after 2 s (no track) before
    // the next poll, so we never have two running; and a poll that falls while a read is still
    // out (a command's re-read) is skipped.
    void aSlowPlayerNeverHasTwoOfOurReadsRunning()
    {
        const QString name = uniqueBusName();
        HeldPlayer player(name);
        SpotifyNowPlayingManager manager(name, nullptr);
        manager.setCurrentTrack(track("Old", "", "", "", true));
        manager.startPolling();
        QTRY_COMPARE(player.readCount, 1);
        m_time->clock.advance(MprisPlayer::callTimeoutSeconds);
        QTRY_VERIFY(!manager.hasCurrentTrack());
        for (int tick = 1; tick <= 4; ++tick) {
            m_time->clock.advance(3.0 - MprisPlayer::callTimeoutSeconds);
            QTRY_COMPARE(player.readCount, 1 + tick);
            settle(30);
            QCOMPARE(player.readCount, 1 + tick);
            m_time->clock.advance(MprisPlayer::callTimeoutSeconds);
        }

        // A read that outlasts a tick: the command's re-read starts just before the tick.
        player.holdsCommands = true;
        player.pendingReads.clear();
        const int before = player.readCount;
        m_time->clock.advance(0.5);
        manager.nextTrack();
        QTRY_COMPARE(player.commands.size(), 1);
        player.answerCommands();
        QTRY_COMPARE(player.readCount, before + 1);
        m_time->clock.advance(0.5); // the tick falls while that read is out: skipped
        settle();
        QCOMPARE(player.readCount, before + 1);
        player.answerRead(player.pendingReads.size() - 1, "Playing", "After next");
        QTRY_COMPARE(manager.trackTitle(), QString("After next"));
        m_time->clock.advance(3.0);
        QTRY_COMPARE(player.readCount, before + 2);
    }

    // A poll's answer that comes after a command's newer read started is dropped.
    void anOlderReadDoesNotOverwriteANewerOne()
    {
        const QString name = uniqueBusName();
        HeldPlayer player(name);
        SpotifyNowPlayingManager manager(name, nullptr);
        manager.refresh();
        QTRY_COMPARE(player.readCount, 1);
        manager.togglePlayPause();
        QTRY_COMPARE(player.readCount, 2);
        QCOMPARE(player.commands, QStringList{"PlayPause"});
        player.answerRead(1, "Paused", "Newer");
        QTRY_COMPARE(manager.trackTitle(), QString("Newer"));
        player.answerRead(0, "Playing", "Older");
        settle();
        QCOMPARE(manager.trackTitle(), QString("Newer"));
        QVERIFY(!manager.isPlaying());
    }

    void eachCommandReachesThePlayerAndIsReadBack_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("previous") << "previousTrack" << QStringList{"Previous"};
        QTest::newRow("play/pause") << "togglePlayPause" << QStringList{"PlayPause"};
        QTest::newRow("next") << "nextTrack" << QStringList{"Next"};
        QTest::newRow("open, running") << "openSpotify" << QStringList{"Raise"};
    }

    void eachCommandReachesThePlayerAndIsReadBack()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, calls);
        const QString name = uniqueBusName();
        FakeMprisPlayer player(name);
        player.setPlaybackStatus("Playing");
        player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Song", {"Singer"}));
        SpotifyNowPlayingManager manager(name, nullptr);
        manager.refresh();
        QTRY_VERIFY(manager.isPlaying());
        // What the player reports next is what the re-read must show.
        if (command != "togglePlayPause")
            player.setMetadata(FakeMprisPlayer::trackMetadata("/t/2", "Changed", {"Singer"}));
        QVERIFY(QMetaObject::invokeMethod(&manager, command.toUtf8().constData()));
        QTRY_COMPARE(player.calledMethods(), calls);
        if (command == "togglePlayPause") {
            QTRY_VERIFY(!manager.isPlaying()); // the fake paused after answering
            QCOMPARE(manager.trackTitle(), QString("Song"));
        } else {
            QTRY_COMPARE(manager.trackTitle(), QString("Changed"));
        }
    }

    void aFailingCommandIsStillReadBack()
    {
        const QString name = uniqueBusName();
        FakeMprisPlayer player(name);
        player.setPlaybackStatus("Paused");
        player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Song", {"Singer"}));
        player.setErrorReply("Next", "org.mpris.MediaPlayer2.Player.Error", "Cannot go next");
        SpotifyNowPlayingManager manager(name, nullptr);
        manager.nextTrack();
        QTRY_COMPARE(player.calledMethods(), QStringList{"Next"});
        QTRY_COMPARE(manager.trackTitle(), QString("Song"));
    }

    void openWithoutThePlayerInstalledShowsNothing()
    {
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toUtf8());
        SpotifyNowPlayingManager manager(uniqueBusName(), nullptr);
        manager.setCurrentTrack(track("Old", "", "", "", false));
        manager.openSpotify();
        QTRY_VERIFY(!manager.hasCurrentTrack());
        qputenv("PATH", path);
    }
};

QTEST_MAIN(TestSpotifyNowPlaying)
#include "tst_spotifynowplaying.moc"
