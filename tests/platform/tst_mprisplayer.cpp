// olto-test: desktop
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "platform/MprisPlayer.h"
#include "support/CoroTest.h"
#include "support/FakeMprisPlayer.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QTest>

Q_DECLARE_METATYPE(olto::MprisMetadata)

using namespace olto;
using namespace olto::test;

namespace {

// A name of this run's own, so nothing else on the bus answers for it.
QString uniqueBusName()
{
    static int counter = 0;
    return QStringLiteral("org.mpris.MediaPlayer2.oltotest.p%1n%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

template <typename T>
int failureCode(const Started<T> &started)
{
    try {
        started.value();
    } catch (const OltoError &error) {
        return error.code();
    } catch (...) {
    }
    return 0;
}

template <typename T>
QString failureMessage(const Started<T> &started)
{
    try {
        started.value();
    } catch (const OltoError &error) {
        return error.message();
    } catch (...) {
    }
    return QString();
}

} // namespace

class TestMprisPlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    void ownerCheckFollowsTheName()
    {
        const QString name = uniqueBusName();
        MprisPlayer player(name);
        QCOMPARE(runSync(player.hasOwner()), false);
        FakeMprisPlayer fake(name);
        QCOMPARE(runSync(player.hasOwner()), true);
        fake.unregisterName();
        QCOMPARE(runSync(player.hasOwner()), false);
    }

    void launchWaitsForTheNameOnTheSchedulersClock()
    {
        ScopedManualScheduler scheduler;
        const QString name = uniqueBusName();
        MprisPlayer player(name);

        // Already running: nothing is started.
        {
            FakeMprisPlayer fake(name);
            QCOMPARE(runSync(player.launch(QStringLiteral("/nonexistent/player"))), true);
        }
        QTRY_COMPARE(runSync(player.hasOwner()), false);

        // Started, and the name appears while it waits.
        FakeMprisPlayer late(name, false);
        Started<bool> launching(player.launch(QStringLiteral("/bin/true")));
        QTest::qWait(50);
        scheduler.clock.advance(9);
        QVERIFY(!launching.isDone());
        QVERIFY(late.registerName());
        QVERIFY(launching.waitDone());
        QCOMPARE(launching.value(), true);
        late.unregisterName();
        QTRY_COMPARE(runSync(player.hasOwner()), false);

        // Started, and nothing appears within the 10 s.
        Started<bool> waiting(player.launch(QStringLiteral("/bin/true")));
        const double start = scheduler.clock.now();
        while (!waiting.isDone() && scheduler.clock.now() - start < 30) {
            scheduler.clock.advance(0.25);
            QTest::qWait(5);
        }
        QVERIFY(waiting.isDone());
        QVERIFY(scheduler.clock.now() - start >= 10);
        QCOMPARE(waiting.value(), false);

        // A program that cannot start fails at once, without waiting.
        QCOMPARE(runSync(player.launch(QStringLiteral("/nonexistent/player"))), false);
    }

    void commandsReachThePlayerInOrder()
    {
        const QString name = uniqueBusName();
        FakeMprisPlayer fake(name);
        MprisPlayer player(name);
        runSync(player.raise());
        runSync(player.openUri(QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC")));
        runSync(player.previous());
        runSync(player.playPause());
        runSync(player.next());
        const QList<FakeMprisPlayer::Call> expected = {
            {QStringLiteral("Raise"), QString()},
            {QStringLiteral("OpenUri"), QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC")},
            {QStringLiteral("Previous"), QString()},
            {QStringLiteral("PlayPause"), QString()},
            {QStringLiteral("Next"), QString()},
        };
        QCOMPARE(fake.calls(), expected);
    }

    void failuresCarryTheirKind()
    {
        ScopedManualScheduler scheduler;
        const QString name = uniqueBusName();
        FakeMprisPlayer fake(name);
        MprisPlayer player(name);

        fake.setErrorReply(QStringLiteral("OpenUri"), QStringLiteral("org.mpris.MediaPlayer2.Error.Failed"),
                           QStringLiteral("Unsupported address"));
        Started<void> refused(player.openUri(QStringLiteral("file:///x")));
        QVERIFY(refused.waitDone());
        QCOMPARE(failureCode(refused), MprisPlayer::errorReplyCode);
        QCOMPARE(failureMessage(refused), QStringLiteral("Unsupported address"));

        // A player that holds its answer back past the call's bound.
        fake.setReplyDelaySeconds(5);
        Started<void> held(player.playPause());
        QTRY_COMPARE(fake.calledMethods().size(), 2);
        scheduler.clock.advance(1.9);
        QTest::qWait(20);
        QVERIFY(!held.isDone());
        scheduler.clock.advance(0.2);
        QVERIFY(held.waitDone());
        QCOMPARE(failureCode(held), MprisPlayer::timedOutCode);
        scheduler.clock.advance(5); // its late answer is dropped

        // Nobody owns the name: the bus itself answers with an error.
        MprisPlayer absent(uniqueBusName());
        Started<void> unanswered(absent.next());
        QVERIFY(unanswered.waitDone());
        QCOMPARE(failureCode(unanswered), MprisPlayer::errorReplyCode);

        // No bus at all.
        MprisPlayer offline(name, QDBusConnection(QStringLiteral("olto-no-such-connection")));
        QCOMPARE(runSync(offline.hasOwner()), false);
        Started<void> unsent(offline.raise());
        QVERIFY(unsent.waitDone());
        QCOMPARE(failureCode(unsent), MprisPlayer::busUnavailableCode);
        QCOMPARE(runSync(offline.launch(QStringLiteral("/bin/true"))), false);
    }

    void stateIsReadFromTheProperties_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QString>("status");
        QTest::addColumn<MprisMetadata>("expected");

        MprisMetadata full;
        full.trackId = QStringLiteral("/org/example/track/1");
        full.title = QStringLiteral("Best song");
        full.artists = {QStringLiteral("Best singer"), QStringLiteral("Guest")};
        full.album = QStringLiteral("Best album");
        full.artUrl = QStringLiteral("file:///tmp/cover.png");
        full.lengthMicroseconds = 215000000;
        QTest::newRow("list of artists")
            << FakeMprisPlayer::trackMetadata(full.trackId, full.title, full.artists, full.album, full.artUrl)
            << QStringLiteral("Playing") << full;

        QVariantMap plain = FakeMprisPlayer::trackMetadata(QStringLiteral("/t/2"), QStringLiteral("Song"), {});
        plain.insert(QStringLiteral("xesam:artist"), QStringLiteral("Solo"));
        plain.insert(QStringLiteral("mpris:length"), QVariant::fromValue(quint64(5)));
        plain.insert(QStringLiteral("kde:extra"), 7);
        MprisMetadata plainExpected;
        plainExpected.trackId = QStringLiteral("/t/2");
        plainExpected.title = QStringLiteral("Song");
        plainExpected.artists = {QStringLiteral("Solo")};
        plainExpected.lengthMicroseconds = 5;
        QTest::newRow("artist as one text") << plain << QStringLiteral("Paused") << plainExpected;

        QTest::newRow("stopped, no metadata") << QVariantMap() << QStringLiteral("Stopped") << MprisMetadata();
    }

    void stateIsReadFromTheProperties()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(QString, status);
        QFETCH(MprisMetadata, expected);
        const QString name = uniqueBusName();
        FakeMprisPlayer fake(name);
        fake.setMetadata(metadata);
        fake.setPlaybackStatus(status);
        MprisPlayer player(name);
        const MprisPlaybackState state = runSync(player.readState());
        QCOMPARE(state.playbackStatus, status);
        QCOMPARE(state.isPlaying(), status == QLatin1String("Playing"));
        QCOMPARE(state.metadata, expected);
    }

    void commandsChangeWhatIsRead()
    {
        const QString name = uniqueBusName();
        FakeMprisPlayer fake(name);
        fake.setPlaybackStatus(QStringLiteral("Paused"));
        MprisPlayer player(name);
        runSync(player.playPause());
        QTRY_COMPARE(runSync(player.readState()).playbackStatus, QStringLiteral("Playing"));
        runSync(player.openUri(QStringLiteral("spotify:track:abc")));
        QTRY_COMPARE(runSync(player.readState()).metadata.title, QStringLiteral("spotify:track:abc"));
        const QString before = runSync(player.readState()).metadata.trackId;
        runSync(player.next());
        QTRY_VERIFY(runSync(player.readState()).metadata.trackId != before);
    }
};

QTEST_GUILESS_MAIN(TestMprisPlayer)
#include "tst_mprisplayer.moc"
