// The wide home's cost with a track: frames rendered in 5 s with the track paused and the panel
// shown, and with the track playing and the panel hidden (goal 0 for both: the equalizer only
// moves while it plays on screen); and, while it plays on screen, the render time per frame at
// the panel's size (goal: p50 under 4 ms). A player on the session bus feeds the music manager.
//   scripts/desktop-session --tray-host build/tests/support/olto-test-trayhost -- build/bench/bench_widehome [seconds]
#include "BenchSupport.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelHomeViewModel.h"
#include "panel/PanelMusicCardViewModel.h"
#include "panel/PanelQmlModule.h"
#include "support/FakeMprisPlayer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>

using namespace olto;
using namespace olto::bench;

namespace {
class GrantedCompanion : public CompanionManager {
public:
    GrantedCompanion() : CompanionManager(nullptr) {}
    bool allPermissionsGranted() const override { return true; }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "bench_widehome needs an X display; run it inside scripts/desktop-session\n";
        return 1;
    }

    test::TemporaryHome temporaryHome;
    UserDefaults::standard().setValue("hasCompletedOnboarding", true);
    const QString busName = QStringLiteral("org.mpris.MediaPlayer2.oltobench.p%1").arg(QCoreApplication::applicationPid());
    FakeMprisPlayer player(busName);
    player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Clair de Lune", {"Claude Debussy"}));
    player.setPlaybackStatus(QStringLiteral("Paused"));

    GrantedCompanion companion;
    AccountPresence account;
    account.assign(true, QStringLiteral("ada@example.com"));
    SpotifyNowPlayingManager spotify(busName, nullptr);
    CompanionPanelViewModel panel(&companion, &account, nullptr, &spotify);

    QQuickView view;
    registerPanelQmlModule(view.engine());
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setColor(Qt::transparent);
    view.setInitialProperties({{"model", QVariant::fromValue(&panel)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Olto/Panel/CompanionPanelView.qml")));
    if (!view.rootObject()) {
        out << "bench_widehome: the panel did not load\n";
        return 1;
    }
    view.setGeometry(580, 0, 760, std::max(200, int(view.rootObject()->implicitHeight())));

    std::atomic<int> frames{0};
    QMutex timesMutex;
    QList<double> renderMs;
    QList<double> swappedMs; // up to the buffer swap (software GL does its drawing there)
    QElapsedTimer frameTimer;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        ++frames;
        if (!frameTimer.isValid())
            return;
        const double ms = double(frameTimer.nsecsElapsed()) / 1e6;
        QMutexLocker lock(&timesMutex);
        swappedMs.append(ms);
    }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [&] { frameTimer.start(); }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::afterRendering, &view, [&] {
        const double ms = double(frameTimer.nsecsElapsed()) / 1e6;
        QMutexLocker lock(&timesMutex);
        renderMs.append(ms);
    }, Qt::DirectConnection);

    auto *home = qobject_cast<PanelHomeViewModel *>(panel.pageViewModel());
    int equalizerSteps = 0;
    QObject::connect(home->musicCard(), &PanelMusicCardViewModel::barHeightsChanged, [&] { ++equalizerSteps; });

    // Shown with the track paused.
    view.show();
    panel.animateIn();
    if (!waitFor([&] { return spotify.hasCurrentTrack(); }, 5000)) {
        out << "bench_widehome: the player was not read\n";
        return 1;
    }
    view.setGeometry(580, 0, 760, int(view.rootObject()->implicitHeight()));
    runEventLoop(2.0); // the reveal and the resize are over
    frames = 0;
    equalizerSteps = 0;
    runEventLoop(seconds);
    const int pausedFrames = frames;
    const int pausedSteps = equalizerSteps;

    // Playing on screen: render time per frame.
    player.setPlaybackStatus(QStringLiteral("Playing"));
    spotify.refresh();
    waitFor([&] { return spotify.isPlaying(); }, 5000);
    runEventLoop(0.5);
    {
        QMutexLocker lock(&timesMutex);
        renderMs.clear();
        swappedMs.clear();
    }
    frames = 0;
    runEventLoop(seconds);
    const int playingFrames = frames;
    QList<double> times;
    QList<double> swapped;
    {
        QMutexLocker lock(&timesMutex);
        times = renderMs;
        swapped = swappedMs;
    }

    // Hidden while it plays.
    panel.animateOut();
    runEventLoop(0.5); // the hide ease
    view.hide();
    runEventLoop(0.5);
    frames = 0;
    equalizerSteps = 0;
    runEventLoop(seconds);
    const int hiddenFrames = frames;
    const int hiddenSteps = equalizerSteps;

    out << QStringLiteral("wide home with a track, %1 s each, panel %2 × %3\n")
               .arg(seconds).arg(view.width()).arg(view.height());
    out << QStringLiteral("  paused, shown:  %1 frames, %2 equalizer steps (goal 0): %3\n")
               .arg(pausedFrames).arg(pausedSteps).arg(pausedFrames == 0 ? "met" : "NOT met");
    out << QStringLiteral("  playing, hidden: %1 frames, %2 equalizer steps (goal 0): %3\n")
               .arg(hiddenFrames).arg(hiddenSteps).arg(hiddenFrames == 0 && hiddenSteps == 0 ? "met" : "NOT met");
    out << QStringLiteral("  playing, shown: %1 frames, render time p50 %2 ms, p90 %3 ms, max %4 ms (goal p50 < 4): %5\n")
               .arg(playingFrames)
               .arg(percentile(times, 0.5), 0, 'f', 2)
               .arg(percentile(times, 0.9), 0, 'f', 2)
               .arg(percentile(times, 1.0), 0, 'f', 2)
               .arg(percentile(times, 0.5) < 4 ? "met" : "NOT met");
    out << QStringLiteral("                  up to the swap: p50 %1 ms, p90 %2 ms\n")
               .arg(percentile(swapped, 0.5), 0, 'f', 2)
               .arg(percentile(swapped, 0.9), 0, 'f', 2);
    return 0;
}
