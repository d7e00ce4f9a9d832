// olto-test: desktop timeout=240
// The real program's music card, signed in on the desktop session, for a player on the session
// bus whose artwork address answers without end: a body that never ends, then a head that never
// ends. Each load stops at its bound (its server sees the connection closed) while the program's
// resident memory stays within a few megabytes of what it was, and the card then shows the
// artwork of a track whose address answers as it should.
#include "support/AccessibleTreeSnapshot.h"
#include "support/FakeMprisPlayer.h"
#include "support/FloodingHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/ProcessMemory.h"
#include "support/SignedInOltoLaunch.h"
#include "support/SolidPng.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <algorithm>

using namespace olto;
using test::FloodingHttpServer;
using Launch = test::SignedInOltoLaunch;

namespace {

constexpr qint64 megabyte = 1024 * 1024;
const QColor kCover(110, 60, 200);

int coverPixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = rect.left(); x <= std::min(rect.right(), image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - kCover.red()) + std::abs(c.green() - kCover.green()) + std::abs(c.blue() - kCover.blue()) < 24;
        }
    return n;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

class TestArtworkDesktop : public QObject {
    Q_OBJECT

    Launch m_launch;
    QString &m_output = m_launch.output();
    std::unique_ptr<FakeMprisPlayer> m_player;
    int m_track = 0;

    qint64 pid() { return m_launch.program().processId(); }

    void playTrackWithArtwork(const QString &address)
    {
        ++m_track;
        m_player->setMetadata(FakeMprisPlayer::trackMetadata(QStringLiteral("/t/%1").arg(m_track),
                                                            QStringLiteral("Track %1").arg(m_track), {"Artist"},
                                                            QStringLiteral("Album"), address));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        const QString missing = m_launch.prepare();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // Playing before the program starts; the panel polls it while it shows.
        m_player = std::make_unique<FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.spotify"));
        playTrackWithArtwork(QString());
        m_player->setPlaybackStatus(QStringLiteral("Playing"));
        QVERIFY(m_launch.launch());
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
        // Signed in, the panel opens by itself at launch with the music card.
        QVERIFY2(!test::accessibleElementRect(pid(), QStringLiteral("Open Spotify"), QStringLiteral("AXButton"),
                                              test::realTimeBound(20000))
                      .isEmpty(),
                 qPrintable(test::accessibleTreeSummary(pid())));
    }

    void cleanupTestCase()
    {
        m_launch.stop();
        m_player.reset();
    }

    void endlessArtworkStopsAtItsBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        QTest::newRow("endless body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n")
                                      << QByteArray(64 * 1024, 'a');
        QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\n") << lines;
    }
    void endlessArtworkStopsAtItsBound()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        // Its memory guard watches this process, not the program's: the program's is watched below.
        FloodingHttpServer server(head, piece, 1024 * megabyte);
        QVERIFY(server.isListening());
        const qint64 before = test::ProcessMemory::residentBytesOf(pid());
        QVERIFY(before > 0);
        qint64 peak = before;
        playTrackWithArtwork(server.url(QStringLiteral("/endless.png")).toString());
        // The program's memory is looked at as the flood goes; far past the bound the test ends.
        const bool ended = FloodingHttpServer::runEventsUntil([&] {
            peak = std::max(peak, test::ProcessMemory::residentBytesOf(pid()));
            return server.hasFloodEnded() || peak - before > 512 * megabyte;
        }, test::realTimeBound(60000));
        qInfo("%s: the program's resident memory %lld MB before, %lld MB at most, %lld MB after; %lld KB sent",
              QTest::currentDataTag(), before / megabyte, peak / megabyte, test::ProcessMemory::residentBytesOf(pid()) / megabyte,
              server.bytesSent() / 1024);
        QVERIFY2(ended, "the load did not end");
        QVERIFY2(peak - before <= 64 * megabyte, qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) / megabyte)));
        QVERIFY(server.bytesSent() < 64 * megabyte);
        // The flood's end is the program closing the connection: what it shows from then on is the card
        // without the artwork.
        grabScreen().copy(QRect(580, 0, 760, 420)).save(test::ViewTestHarness::artifactFolder()
                                                        + QStringLiteral("/artwork-endless-%1.png")
                                                              .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // Loads after those are not held up: a track whose artwork answers shows it.
    void theNextArtworkShows()
    {
        FloodingHttpServer server({}, {}, 64 * megabyte, test::LoopbackSocket::okReply("image/png", test::solidPng(kCover)),
                                  FloodingHttpServer::Transport::plain, "NONE");
        QVERIFY(server.isListening());
        playTrackWithArtwork(server.url(QStringLiteral("/cover.png")).toString());
        const QRect artwork = test::accessibleElementRect(pid(), QStringLiteral("Open Spotify"), QStringLiteral("AXButton"),
                                                          test::realTimeBound(10000));
        QVERIFY(!artwork.isEmpty());
        QImage screen;
        const bool shows = QTest::qWaitFor([&] { return coverPixels(screen = grabScreen(), artwork) > 200; },
                                           test::realTimeBound(20000));
        screen.copy(QRect(580, 0, 760, 420)).save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/artwork-cover.png"));
        QVERIFY2(shows, qPrintable(m_output.right(900)));
    }
};

QTEST_MAIN(TestArtworkDesktop)
#include "tst_artworkdesktop.moc"
