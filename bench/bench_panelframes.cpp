// What the panel draws: the real panel (manager, Qt desktop, root view, the companion's pages)
// on the X display, with its animations on.
// - Frames rendered in 5 s with the panel shown on a still page, and with it hidden (goal 0 for
//   both: nothing repaints when nothing moves).
// - The time from `showPage` to the new page's first frame on screen, over 50 switches between
//   two pages (goal: median under 50 ms), with its 95th percentile.
//   scripts/desktop-session -- build/bench/bench_panelframes [seconds] [switches]
//   (OLTO_BENCH_PAGE and OLTO_BENCH_NO_ANIMATIONS below choose the still page and the animations.)
#include "BenchSupport.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/QtPanelDesktop.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <QMetaEnum>
#include <QTimer>
#include <algorithm>
#include <atomic>

using namespace olto;
using namespace olto::bench;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
class GrantedCompanion : public CompanionManager {
public:
    GrantedCompanion() : CompanionManager(nullptr) {}
    bool allPermissionsGranted() const override { return true; }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const int switches = argc > 2 ? QByteArray(argv[2]).toInt() : 50;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        out << "bench_panelframes needs an X display; run it inside scripts/desktop-session\n";
        return 1;
    }

    test::TemporaryHome home;
    // OLTO_BENCH_NO_ANIMATIONS=1: with the panel's animations off, to tell their frames apart.
    if (qEnvironmentVariableIsSet("OLTO_BENCH_NO_ANIMATIONS"))
        Theme::shared().setAnimationsEnabled(false);
    GrantedCompanion companion;
    AccountPresence account;
    account.assign(true, QStringLiteral("ada@example.com"));
    auto qtDesktop = std::make_unique<QtPanelDesktop>(&companion, &account, nullptr);
    QtPanelDesktop *desktop = qtDesktop.get();
    MenuBarPanelManager manager(&companion, &account, std::move(qtDesktop));

    manager.showPanel();
    QPointer<QQuickView> window = desktop->panelWindow();
    if (!window || !waitFor([&] { return window->isExposed(); }, 10000)) {
        out << "bench_panelframes: the panel never showed\n";
        return 1;
    }
    auto *model = window->rootObject()->property("model").value<CompanionPanelViewModel *>();
    if (!model) {
        out << "bench_panelframes: the panel has no view model\n";
        return 1;
    }

    // Frames are counted and timed where they are swapped (the render thread, when there is one).
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> frames{0};
    std::atomic<qint64> lastFrameAt{0};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        lastFrameAt = clock.nsecsElapsed();
        ++frames;
    }, Qt::DirectConnection);

    // A still page, once the reveal has ended: the memory page of an empty store, or the page
    // whose number OLTO_BENCH_PAGE gives (0 home, 1 memory, 2 connections, 3 settings, 4 agents).
    const Page stillPage = qEnvironmentVariableIsSet("OLTO_BENCH_PAGE")
        ? Page(qEnvironmentVariableIntValue("OLTO_BENCH_PAGE")) : Page::Memory;
    model->showPage(stillPage);
    // The first reveal (its spring runs about a second, and the first frames on a fresh display
    // come slowly) must be over, with time to spare.
    if (!waitFor([&] { return model->isRevealed() && model->revealProgress() == 1.0; }, 10000)) {
        out << "bench_panelframes: the reveal never ended\n";
        return 1;
    }
    runEventLoop(1.0);
    frames = 0;
    runEventLoop(seconds);
    const int shownFrames = frames;

    // Page switches: the first frame after each showPage, the page left to settle in between.
    QList<double> switchMs;
    const Page first = stillPage == Page::Agents ? Page::Memory : Page::Agents;
    const Page second = first == Page::Agents ? Page::Memory : Page::Agents;
    for (int i = 0; i < switches; ++i) {
        const Page next = i % 2 == 0 ? first : second;
        const int framesBefore = frames;
        const qint64 startedAt = clock.nsecsElapsed();
        model->showPage(next);
        if (!waitFor([&] { return frames > framesBefore && lastFrameAt.load() >= startedAt; }, 5000)) {
            out << "bench_panelframes: no frame after switch " << i << "\n";
            return 1;
        }
        switchMs.append(double(lastFrameAt.load() - startedAt) / 1e6);
        // Settled before the next switch, so each one starts from a still page.
        runEventLoop(0.1);
    }

    // Hidden: nothing may be drawn.
    manager.hidePanel();
    runEventLoop(1.0);
    frames = 0;
    runEventLoop(seconds);
    const int hiddenFrames = frames;

    out << QStringLiteral("panel frames, %1 s each\n").arg(seconds);
    out << QStringLiteral("  shown on a still page (%1):  %2 frames (goal 0): %3\n")
               .arg(QString::fromLatin1(QMetaEnum::fromType<Page>().valueToKey(int(stillPage))))
               .arg(shownFrames)
               .arg(shownFrames == 0 ? QStringLiteral("met") : QStringLiteral("NOT met"));
    out << QStringLiteral("  hidden:                 %1 frames (goal 0): %2\n")
               .arg(hiddenFrames)
               .arg(hiddenFrames == 0 ? QStringLiteral("met") : QStringLiteral("NOT met"));
    const double median = percentile(switchMs, 0.5);
    out << QStringLiteral("showPage to the new page's first frame, %1 switches (memory <-> agents)\n").arg(switches);
    out << QStringLiteral("  median %1 ms (goal < 50): %2   p95 %3 ms   max %4 ms\n")
               .arg(median, 0, 'f', 1)
               .arg(median < 50 ? QStringLiteral("met") : QStringLiteral("NOT met"))
               .arg(percentile(switchMs, 0.95), 0, 'f', 1)
               .arg(percentile(switchMs, 1.0), 0, 'f', 1);
    return 0;
}
