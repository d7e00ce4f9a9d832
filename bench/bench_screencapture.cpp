// Capture of two 2560 × 1440 screens for a request: grab, smooth scale to 1568 pixels and JPEG at
// quality 65, off the GUI thread, while the GUI thread's longest stall is watched by a timer that
// fires as often as the event loop lets it. Beside it, in the same run, the baseline: the same work
// done on the GUI thread (Qt's own screen grab, scale, encode). Medians over N runs.
// Run it on a display with one 5120 × 1440 screen (for example `Xvfb :77 -screen 0 5120x1440x24`);
// when Qt sees one screen, its two halves stand for the two displays.
// Goals: median under 40 ms; the GUI thread's longest stall under 4 ms.
//   bench_screencapture [runs]
#include "platform/ScreenCapture.h"
#include "platform/linux/X11ScreenCaptureSource.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <vector>

using namespace olto;

namespace {

// The desktop's displays, or the two halves of its one screen.
class TwoHalvesSource : public X11ScreenCaptureSource {
public:
    QList<CaptureDisplay> displays() override
    {
        QList<CaptureDisplay> displays = X11ScreenCaptureSource::displays();
        if (displays.size() != 1)
            return displays;
        const CaptureDisplay whole = displays.first();
        const int half = whole.grabRect.width() / 2;
        const double halfPoints = whole.frame.width / 2;
        return {
            {GlobalRect{whole.frame.x, whole.frame.y, halfPoints, whole.frame.height},
             QRect(whole.grabRect.topLeft(), QSize(half, whole.grabRect.height())), whole.scale},
            {GlobalRect{whole.frame.x + halfPoints, whole.frame.y, halfPoints, whole.frame.height},
             QRect(whole.grabRect.x() + half, whole.grabRect.y(), half, whole.grabRect.height()), whole.scale},
        };
    }
};

// The longest time the event loop went without running the watch timer.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e6 - m_last);
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Runs the capture with the plain event loop (the tests' waiting helper sleeps between polls, which
// would show up as stalls).
QCoro::Task<void> captureInto(ScreenCaptureSource *source, QList<CompanionScreenCapture> *captures, QString *error,
                              QEventLoop *loop)
{
    try {
        *captures = co_await ScreenCapture::captureAllScreens(false, 1568, source);
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
    }
    loop->quit();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    QTextStream out(stdout);
    TwoHalvesSource source;
    const QList<CaptureDisplay> displays = source.displays();
    out << "displays:";
    for (const CaptureDisplay &display : displays)
        out << " " << display.grabRect.width() << "x" << display.grabRect.height();
    out << "\n";

    StallWatch watch;
    std::vector<double> times, stalls;
    // Run 0 warms up (the grabbing thread, its connection and shared memory, the JPEG plugin) and
    // is not counted.
    for (int run = -1; run < runs; ++run) {
        QElapsedTimer clock;
        watch.start();
        clock.start();
        QEventLoop loop;
        QList<CompanionScreenCapture> captures;
        QString error;
        captureInto(&source, &captures, &error, &loop);
        if (error.isEmpty() && captures.isEmpty())
            loop.exec();
        if (!error.isEmpty() || captures.size() != displays.size()) {
            out << "run " << run << " failed: " << error << " (" << captures.size() << " images)\n";
            return 1;
        }
        const double time = double(clock.nsecsElapsed()) / 1e6;
        const double stall = watch.stop();
        if (run >= 0) {
            times.push_back(time);
            stalls.push_back(stall);
        }
    }

    // The machine's own noise: the same watch over an idle event loop for as long as a capture took.
    std::vector<double> idleStalls;
    for (int run = 0; run < runs; ++run) {
        QEventLoop loop;
        QTimer::singleShot(int(median(times)), &loop, &QEventLoop::quit);
        watch.start();
        loop.exec();
        idleStalls.push_back(watch.stop());
    }

    // The baseline: Qt's grab of each rectangle, scale and encode, all on the GUI thread.
    std::vector<double> baseline;
    QScreen *screen = QGuiApplication::primaryScreen();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        for (const CaptureDisplay &display : displays) {
            const QRect rect = display.grabRect;
            const QImage image = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
            const QSize size = ScreenCapture::screenshotSize(display.frame, false, 1568);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(ScreenCapture::jpegQuality);
            writer.write(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        baseline.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    const double ours = median(times);
    const double theirs = median(baseline);
    out << "capture + scale to 1568 + JPEG, " << displays.size() << " displays, " << runs << " runs\n";
    out << "  off the GUI thread: median " << ms(ours) << ", worst " << ms(maximum(times)) << " (after one warm-up run)\n";
    out << "  GUI thread's longest stall: median " << ms(median(stalls)) << ", worst " << ms(maximum(stalls)) << "\n";
    out << "  the same watch over an idle event loop: median " << ms(median(idleStalls)) << ", worst "
        << ms(maximum(idleStalls)) << "\n";
    out << "  baseline on the GUI thread (stalls it for the whole time): median " << ms(theirs) << "\n";
    if (ours > 0)
        out << "  ratio baseline / ours: " << QString::number(theirs / ours, 'f', 2) << "\n";
    out << "  goal: median under 40 ms — " << (ours < 40 ? "met" : "NOT met") << "; longest stall under 4 ms — "
        << (maximum(stalls) < 4 ? "met" : "NOT met") << "\n";
    return 0;
}
