// Painting one display's overlay. A full 2560 × 1440 frame (the cursor with its halo between dot
// and spinner, the typed bubble, the pulse ring, four annotations drawing in) is painted into the
// format of the window's backing store, beside a typical follow frame (only the dirty rectangles
// of a pointer that moved). Then the same scene in the real overlay window: its whole area
// repainted and flushed to the X server, timed until the server has taken the frame, with the
// scene still and while everything in it animates (the window repaints and sends what is drawn
// now and what was drawn before; beyond that its pixels are clear already). Last, the overlays stay shown over a still
// pointer and the process's CPU and paint count are measured. Run inside the private desktop
// session, with a compositor and a display of the size to measure:
//   scripts/desktop-session --compositor --screen 2560x1440 -- build/bench/bench_overlaypaint [seconds]
// Goals: full frame under 4 ms; still pointer under 2 % of one core and no paint once settled.
#include "BenchSupport.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "overlay/BlueCursorView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/FakeOverlayCompanion.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <sys/resource.h>
#include <time.h>

using namespace olto;

namespace {
double percentile(QList<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qsizetype(share * double(values.size() - 1))];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every layer at once: four annotations drawing in, the cursor flown to a target with its typed
// bubble and pulse ring, the dot giving way to the spinner.
void poseScene(ManualScheduler &clock, test::FakeOverlayCompanion &companion, const GlobalRect &screen)
{
    QList<ScreenAnnotation> marks{
        {QUuid::createUuid(), ScreenAnnotation::Box{{200, 200, 400, 160}}, QStringLiteral("Settings"), screen},
        {QUuid::createUuid(), ScreenAnnotation::Oval{{900, 500, 300, 200}}, QStringLiteral("Profile"), screen},
        {QUuid::createUuid(), ScreenAnnotation::Arrow{std::nullopt, {1600, 800}}, QStringLiteral("Click"), screen},
        {QUuid::createUuid(), ScreenAnnotation::Path{{{300, 1100}, {500, 1000}, {800, 1150}, {1100, 1050}}},
         QStringLiteral("Drag"), screen},
    };
    companion.setAnnotations(marks);
    companion.publishTarget(QPointF(1200, 700), QRectF(0, 0, 2560, 1440), QStringLiteral("Open the file menu"));
    clock.advance(1.3);
    companion.setAnnotations({}); // redraw the marks in: mid draw-in below
    companion.setAnnotations(marks);
    clock.advance(0.4);
    companion.setVoiceState(CompanionVoiceState::Processing);
    clock.advance(0.1); // dot fading out, spinner in
}

void paintBench()
{
    ScopedManualScheduler time;
    test::FakeOverlayCompanion companion;
    const GlobalRect screen{0, 0, 2560, 1440};
    GlobalPoint pointer{600, 900};
    BlueCursorView view(screen, &companion, [&] { return pointer; }, [] { return 0.5; });
    view.startFollowingCursor();
    poseScene(time.clock, companion, screen);

    QImage frame(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    QList<double> full, follow;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(frame.rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        view.paint(painter, frame.rect());
        painter.end();
        full.append(double(timer.nsecsElapsed()) / 1e6);
    }

    // A follow frame: the idle cursor beside a moving pointer, with the annotations on screen.
    companion.setVoiceState(CompanionVoiceState::Idle);
    view.finishNavigation();
    time.clock.advance(1.0);
    QRegion dirty;
    QObject::connect(&view, &BlueCursorView::repaintNeeded, [&](const QRegion &region) { dirty += region; });
    for (int i = 0; i < 200; ++i) {
        dirty = QRegion();
        pointer.x += 3;
        time.clock.advance(0.016);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&frame);
        painter.setClipRegion(dirty);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : dirty)
            painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        view.paint(painter, dirty.boundingRect());
        painter.end();
        follow.append(double(timer.nsecsElapsed()) / 1e6);
    }
    consoleLine(QStringLiteral("full 2560×1440 frame: p50 %1 ms, p90 %2 ms (goal p50 < 4 ms)")
                    .arg(percentile(full, 0.5), 0, 'f', 2)
                    .arg(percentile(full, 0.9), 0, 'f', 2));
    consoleLine(QStringLiteral("follow frame (dirty rectangles): p50 %1 ms, p90 %2 ms")
                    .arg(percentile(follow, 0.5), 0, 'f', 3)
                    .arg(percentile(follow, 0.9), 0, 'f', 3));
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("min %1 / median %2 / max %3 ms")
        .arg(values.first(), 0, 'f', 2)
        .arg(bench::median(values), 0, 'f', 2)
        .arg(values.last(), 0, 'f', 2);
}

void windowFrameBench()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        consoleLine(QStringLiteral("window frame: skipped (no X display)"));
        return;
    }
    ScopedManualScheduler time;
    test::FakeOverlayCompanion companion;
    OverlayWindowManager manager;
    QScreen *screen = QGuiApplication::primaryScreen();
    manager.show({screen}, &companion);
    OverlayWindow *window = manager.overlayWindows().first();
    if (!QTest::qWaitForWindowExposed(window)) {
        consoleLine(QStringLiteral("window frame: the overlay was never shown"));
        return;
    }
    poseScene(time.clock, companion, window->cursorView()->screenFrame());
    QTest::qWait(300);

    // The whole window repainted and flushed, then a round trip so the server has taken it.
    // Also this thread's own CPU time for the frame, which a loaded machine skews far less than
    // the wall clock.
    QList<double> stillCpu, animatingCpu;
    QList<double> *cpuSamples = &stillCpu;
    auto frame = [&] {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMilliseconds();
        window->paintNow(QRect(QPoint(0, 0), window->size()));
        QGuiApplication::sync();
        cpuSamples->append(threadCpuMilliseconds() - cpuBefore);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    QList<double> still, animating;
    for (int run = 0; run < 5; ++run) {
        cpuSamples = &stillCpu;
        for (int i = 0; i < 20; ++i)
            still.append(frame());
        // Everything on screen moves a frame's worth between frames: the annotations draw in
        // again, the spinner turns, the ring pulses.
        const QList<ScreenAnnotation> marks = companion.annotations;
        companion.setAnnotations({});
        companion.setAnnotations(marks);
        cpuSamples = &animatingCpu;
        for (int i = 0; i < 20; ++i) {
            time.clock.advance(1.0 / 60.0);
            animating.append(frame());
        }
        QCoreApplication::processEvents();
    }
    consoleLine(QStringLiteral("window frame %1×%2 to the server, scene still: %3 (goal < 4 ms)")
                    .arg(window->width()).arg(window->height()).arg(spread(still)));
    consoleLine(QStringLiteral("window frame %1×%2 to the server, everything animating: %3")
                    .arg(window->width()).arg(window->height()).arg(spread(animating)));
    consoleLine(QStringLiteral("window frame, CPU time of the painting thread: scene still %1; everything animating %2")
                    .arg(spread(stillCpu), spread(animatingCpu)));
    manager.hide();
}

void idleBench(double seconds)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        consoleLine(QStringLiteral("still pointer: skipped (no X display)"));
        return;
    }
    test::FakeOverlayCompanion companion;
    OverlayWindowManager manager;
    manager.show(QGuiApplication::screens(), &companion);
    QTest::qWait(1500); // settle: springs, first paints
    QList<int> before;
    for (OverlayWindow *window : manager.overlayWindows())
        before.append(window->paintCount());
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(int(seconds * 1000));
    const double cpu = cpuSeconds() - cpuBefore;
    int paints = 0;
    for (qsizetype i = 0; i < manager.overlayWindows().size(); ++i)
        paints += manager.overlayWindows()[i]->paintCount() - before[i];
    consoleLine(QStringLiteral("still pointer over %1 s: %2 % of one core, %3 paints (goal < 2 %, 0 paints)")
                    .arg(double(wall.elapsed()) / 1000, 0, 'f', 1)
                    .arg(100 * cpu / (double(wall.elapsed()) / 1000), 0, 'f', 2)
                    .arg(paints));
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    test::TemporaryHome home;
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 60;
    paintBench();
    windowFrameBench();
    idleBench(seconds > 0 ? seconds : 60);
    return 0;
}
