// One frame of the lasso at 2560 × 1440 with a full trail: 60 points drawn over the 0.8 s a point
// lives, painted the way the lasso window paints (its dirty area cleared, then the trail with its
// halo), beside a frame that only clears the whole window, measured in the same run; then frames
// while the pointer keeps drawing (a new point each frame, the oldest fading out).
// Goal: a lasso frame under 4 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lassopaint [frames]
#include "core/Scheduler.h"
#include "overlay/OltoLassoView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <cmath>

using namespace olto;

namespace {
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    ScopedManualScheduler time;
    OltoLassoView view;
    view.setStrokeColor(QColor(0x33, 0x80, 0xff));
    // A wide loop over most of the display, one point every 0.8 s / 60.
    for (int i = 0; i < 60; ++i) {
        const double angle = i * 2 * M_PI / 60;
        view.mouseMoved({1280 + 1000 * std::cos(angle), 720 + 560 * std::sin(angle)});
        time.clock.advance(0.8 / 61);
    }
    QImage frame(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);

    // As the lasso window does: what was or is now painted is cleared, then the trail drawn.
    QRegion lastPainted;
    auto paintFrame = [&] {
        const QRegion painted = view.paintedRegion(true);
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : lastPainted.united(painted))
            painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        view.paint(painter, true);
        lastPainted = painted;
    };

    std::vector<double> lasso, clearOnly, drawing;
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        paintFrame();
        lasso.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        {
            QPainter painter(&frame);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(frame.rect(), Qt::transparent);
        }
        clearOnly.push_back(timer.nsecsElapsed() / 1e6);
        lastPainted = QRegion();
    }
    for (int i = 60; i < 60 + frames; ++i) {
        const double angle = i * 2 * M_PI / 60;
        view.mouseMoved({1280 + 1000 * std::cos(angle), 720 + 560 * std::sin(angle)});
        time.clock.advance(0.8 / 61);
        view.pruneTrail();
        timer.start();
        paintFrame();
        drawing.push_back(timer.nsecsElapsed() / 1e6);
    }
    QTextStream out(stdout);
    out << "trail points: " << view.trail().size() << "\n";
    out << "lasso frame, median: " << median(lasso) << " ms (goal < 4 ms)\n";
    out << "clearing the whole window, median: " << median(clearOnly) << " ms\n";
    out << "ratio: " << median(lasso) / median(clearOnly) << "\n";
    out << "lasso frame while drawing (a new point each frame), median: " << median(drawing) << " ms (goal < 4 ms)\n";
    return median(lasso) < 4 && median(drawing) < 4 ? 0 : 1;
}
