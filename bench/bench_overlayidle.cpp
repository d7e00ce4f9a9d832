// The real olto at rest with its blue cursor shown, beside a bare Qt Quick window that loads a
// small QML scene, both measured over the same windows of time on the same display. olto runs
// signed in (its session in the keyring) and onboarded against the local backend, so it starts
// its companion and shows the overlays as it would for a user. Three situations: the panel
// hidden, the panel open (from the tray item), and the pointer moving about 60 times a second
// (XTest), where the overlay's frames are counted too (olto traces them to standard output).
// CPU is user + system time from /proc/<pid>/stat; wake-ups are the context switches of all the
// process's threads. Each situation is measured over several windows: min / median / max.
// Run it inside a private desktop session with a compositor and a tray host:
//   scripts/desktop-session --compositor --tray-host build/tests/support/olto-test-trayhost -- \
//     build/bench/bench_overlayidle [windows] [seconds per window]
// OLTO_BENCH_PROGRAM measures another build of olto (one without frame tracing counts no frames);
// OLTO_BENCH_CORES pins olto alone to the cores it names.
// Memory is each process's Pss (shared pages split among the processes that map them) at the end
// of each window; OLTO_BENCH_MAPPINGS names the largest mappings of both.
// Goals: at rest, under 0.3 % CPU and 2 wake-ups a second; pointer moving, under 3 % CPU and at
// most one overlay frame per move; Pss at most 1.5 times the bare window's.
#include "BenchSupport.h"
#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "localbackend/AuthRoutes.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtMath>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace olto;

namespace {
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("correct-horse");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPaintTrace = QStringLiteral("overlay paint ");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

int bareWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    const QString scene = folder.filePath(QStringLiteral("scene.qml"));
    QFile file(scene);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("import QtQuick\n"
               "Rectangle {\n"
               "    width: 420; height: 160; color: \"#101014\"; radius: 12\n"
               "    Text { anchors.centerIn: parent; text: \"A bare Qt Quick window\"; color: \"white\"; font.pixelSize: 18 }\n"
               "    Rectangle { x: 20; y: 20; width: 40; height: 40; radius: 20; color: \"#3b82f6\" }\n"
               "}\n");
    file.close();
    QQuickView view;
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(scene));
    view.setGeometry(60, 700, 420, 160);
    view.show();
    return app.exec();
}

struct Sample {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
};

// One measured process: its CPU and wake-ups between `begin` and `end`.
class Probe {
public:
    explicit Probe(qint64 pid) : m_pid(pid) {}
    // The threads that woke most, by name (with OLTO_BENCH_THREADS set): where the wake-ups go.
    QString busiestThreads(double wallSeconds) const
    {
        const auto now = bench::threadUsageOf(m_pid);
        QHash<QString, double> byName;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(m_pid).arg(it.key()));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : it.key();
            byName[name] += double(it->switches - m_threads.value(it.key()).switches) / wallSeconds;
        }
        QList<std::pair<double, QString>> ranked;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            if (it.value() > 0.05)
                ranked.append({it.value(), it.key()});
        std::sort(ranked.begin(), ranked.end(), std::greater<>());
        QStringList parts;
        for (const auto &[rate, name] : ranked.mid(0, 6))
            parts << QStringLiteral("%1 %2/s").arg(name).arg(rate, 0, 'f', 1);
        return parts.join(QStringLiteral(", "));
    }
    void begin()
    {
        m_threads = bench::threadUsageOf(m_pid);
        m_cpu = bench::processCpuSeconds(m_pid);
    }
    Sample end(double wallSeconds) const
    {
        const bench::ThreadUsage used = bench::usageBetween(m_threads, bench::threadUsageOf(m_pid));
        const double cpu = bench::processCpuSeconds(m_pid) - m_cpu;
        return {100.0 * cpu / wallSeconds, double(used.switches) / wallSeconds};
    }

private:
    qint64 m_pid;
    QHash<QString, bench::ThreadUsage> m_threads;
    double m_cpu = 0;
};

QString spread(QList<double> values, int precision)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.first(), 0, 'f', precision)
        .arg(bench::median(values), 0, 'f', precision)
        .arg(values.last(), 0, 'f', precision);
}

class Bench {
public:
    QProcess olto;
    QProcess bare;
    QString output;
    int paints = 0;
    QHash<QString, int> paintSizes; // how often each size of repainted area was drawn
    Display *display = nullptr;

    void readOutput()
    {
        const QString text = QString::fromUtf8(olto.readAllStandardOutput());
        paints += int(text.count(kPaintTrace));
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(kPaintTrace))
                ++paintSizes[line.mid(kPaintTrace.size())];
        output += text;
        if (output.size() > 200000)
            output = output.right(20000);
    }

    bool waitForOutput(const QString &text, int ms)
    {
        return bench::waitFor([&] {
            readOutput();
            return output.contains(text);
        }, ms);
    }

    // Whether a viewable window of olto's named "Olto" (the tray panel) is on screen, searched
    // below the root through the window manager's frames.
    bool isPanelShown()
    {
        std::function<bool(Window, int)> search = [&](Window window, int depth) {
            char *name = nullptr;
            if (XFetchName(display, window, &name) && name) {
                const bool isPanel = qstrcmp(name, "Olto") == 0;
                XFree(name);
                XWindowAttributes attributes;
                if (isPanel && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                    return true;
            }
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count))
                return false;
            bool found = false;
            for (unsigned i = 0; i < count && !found; ++i)
                found = search(children[i], depth - 1);
            if (children)
                XFree(children);
            return found;
        };
        return search(DefaultRootWindow(display), 3);
    }

    // Clicks the tray item until the panel is `shown` (or not); false when it never gets there.
    bool setPanelShown(bool shown)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (isPanelShown() == shown)
                return true;
            if (!activateTrayItem())
                return false;
            bench::runEventLoop(2.0); // the panel's reveal or its fade
        }
        return isPanelShown() == shown;
    }

    bool activateTrayItem()
    {
        QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher);
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        if (items.isEmpty())
            return false;
        const QString id = items.constFirst();
        const int slash = id.indexOf(QLatin1Char('/'));
        QDBusInterface item(id.left(slash), id.mid(slash), QStringLiteral("org.kde.StatusNotifierItem"));
        item.call(QStringLiteral("Activate"), 1900, 10);
        return true;
    }

    // Measures olto and the bare window side by side over `windows` windows of `seconds`, with
    // `during` started before and stopped after each window.
    void measure(const QString &situation, int windows, double seconds, QTimer *mover = nullptr, int *moves = nullptr)
    {
        QList<double> oltoCpu, oltoWakeups, bareCpu, bareWakeups, paintsPerMove, paintsPerSecond, oltoPss, barePss;
        for (int i = 0; i < windows; ++i) {
            Probe oltoProbe(olto.processId()), bareProbe(bare.processId());
            if (mover) {
                mover->start();
                bench::runEventLoop(0.5); // the first moves' frames are not those of the window
            }
            readOutput();
            const int paintsBefore = paints;
            const int movesBefore = moves ? *moves : 0;
            oltoProbe.begin();
            bareProbe.begin();
            QElapsedTimer wall;
            wall.start();
            bench::runEventLoop(seconds);
            const double elapsed = double(wall.nsecsElapsed()) / 1e9;
            const Sample o = oltoProbe.end(elapsed);
            const Sample b = bareProbe.end(elapsed);
            if (mover)
                mover->stop();
            readOutput();
            oltoPss << bench::processPssMegabytes(olto.processId());
            barePss << bench::processPssMegabytes(bare.processId());
            oltoCpu << o.cpuPercent;
            oltoWakeups << o.wakeupsPerSecond;
            bareCpu << b.cpuPercent;
            bareWakeups << b.wakeupsPerSecond;
            const int windowPaints = paints - paintsBefore;
            paintsPerSecond << windowPaints / elapsed;
            if (moves && *moves > movesBefore)
                paintsPerMove << double(windowPaints) / double(*moves - movesBefore);
            out() << QStringLiteral("  %1, window %2: olto %3 % CPU, %4 wake-ups/s, %5 frames/s; bare %6 % CPU, %7 wake-ups/s%8\n")
                         .arg(situation)
                         .arg(i + 1)
                         .arg(o.cpuPercent, 0, 'f', 3)
                         .arg(o.wakeupsPerSecond, 0, 'f', 1)
                         .arg(windowPaints / elapsed, 0, 'f', 1)
                         .arg(b.cpuPercent, 0, 'f', 3)
                         .arg(b.wakeupsPerSecond, 0, 'f', 1)
                         .arg(moves ? QStringLiteral(", %1 moves/s").arg((*moves - movesBefore) / elapsed, 0, 'f', 1)
                                    : QString());
            if (qEnvironmentVariableIsSet("OLTO_BENCH_THREADS"))
                out() << QStringLiteral("    olto's threads: %1\n").arg(oltoProbe.busiestThreads(elapsed));
            if (qEnvironmentVariableIsSet("OLTO_BENCH_MAPPINGS") && i == 0)
                out() << QStringLiteral("    olto's largest mappings (Pss MB): %1\n    the bare window's: %2\n")
                             .arg(bench::largestMappings(olto.processId(), 12).join(QStringLiteral(", ")),
                                  bench::largestMappings(bare.processId(), 12).join(QStringLiteral(", ")));
            out().flush();
            if (mover)
                bench::runEventLoop(1.0); // the cursor settles between windows
        }
        out() << QStringLiteral("%1 (min / median / max of %2 windows of %3 s)\n").arg(situation).arg(windows).arg(seconds);
        out() << QStringLiteral("  olto:  CPU %1 %   wake-ups/s %2   overlay frames/s %3\n")
                     .arg(spread(oltoCpu, 3), spread(oltoWakeups, 1), spread(paintsPerSecond, 1));
        out() << QStringLiteral("  bare Qt Quick window:  CPU %1 %   wake-ups/s %2\n")
                     .arg(spread(bareCpu, 3), spread(bareWakeups, 1));
        out() << QStringLiteral("  Pss MB: olto %1, bare Qt Quick window %2 (goal olto <= 1.5x bare)\n")
                     .arg(spread(oltoPss, 1), spread(barePss, 1));
        if (!paintsPerMove.isEmpty())
            out() << QStringLiteral("  overlay frames per pointer move: %1\n").arg(spread(paintsPerMove, 2));
        if (qEnvironmentVariableIsSet("OLTO_BENCH_THREADS") && !paintSizes.isEmpty()) {
            QList<std::pair<int, QString>> ranked;
            for (auto it = paintSizes.cbegin(); it != paintSizes.cend(); ++it)
                ranked.append({it.value(), it.key()});
            std::sort(ranked.begin(), ranked.end(), std::greater<>());
            QStringList parts;
            for (const auto &[count, size] : ranked.mid(0, 5))
                parts << QStringLiteral("%1 ×%2").arg(size).arg(count);
            out() << QStringLiteral("  repainted areas, most frequent: %1\n").arg(parts.join(QStringLiteral(", ")));
        }
        paintSizes.clear();
        out().flush();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare-window") == 0)
        return bareWindow(argc, argv);

    QGuiApplication app(argc, argv);
    const int windows = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 10.0;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        out() << "bench_overlayidle needs an X display; run it inside scripts/desktop-session\n";
        return 1;
    }
    QString program = qEnvironmentVariable("OLTO_BENCH_PROGRAM");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/shell/olto");

    test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out() << "bench_overlayidle: the local backend cannot listen\n";
        return 1;
    }
    backend.auth().addUser(kEmail, kPassword);
    home.setInfo(backend.infoIni());

    // Signed in as the program itself would be (the session in the keyring), and onboarded with
    // every permission granted, so the companion starts and shows its overlays.
    HostedAuthClient client(HostedAuthClient::optionsFromBundle(), std::make_unique<OltoAuthLocalStorage>());
    try {
        test::runSync(client.signInWithPassword(kEmail, kPassword));
    } catch (...) {
        out() << "bench_overlayidle: signing in failed\n";
        return 1;
    }
    {
        QSettings defaults(home.path() + QStringLiteral("/.config/Olto/Olto.conf"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setValue(QStringLiteral("hasScreenContentPermission"), true);
    }

    Bench bench;
    bench.display = XOpenDisplay(nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    XTestFakeMotionEvent(bench.display, -1, screen.width() / 3, screen.height() / 2, CurrentTime);
    XFlush(bench.display);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("OLTO_TRACE_OVERLAY_PAINTS"), QStringLiteral("1"));
    bench.olto.setProcessEnvironment(environment);
    bench.olto.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // OLTO_BENCH_CORES=0,1 keeps olto on those cores while the display server, the compositor and
    // this bench run elsewhere (taskset hands its process id on to olto).
    const QString cores = qEnvironmentVariable("OLTO_BENCH_CORES");
    if (cores.isEmpty())
        bench.olto.start(program, {});
    else
        bench.olto.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores, program});
    bench.bare.setProcessEnvironment(environment);
    bench.bare.setStandardOutputFile(QProcess::nullDevice());
    bench.bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")});
    if (!bench.waitForOutput(QStringLiteral("🔑 Pindle start — "), 30000)) {
        out() << "bench_overlayidle: olto did not start its companion:\n" << bench.output.right(2000) << "\n";
        return 1;
    }
    if (!bench.output.contains(QStringLiteral("onboarded: true")))
        out() << "bench_overlayidle: olto does not count as onboarded; the overlays may not show\n";
    bench::runEventLoop(6.0); // start-up, the first analytics batch, the overlays' first frames
    bench.readOutput();
    out() << QStringLiteral("olto %1 (pid %5), display %2x%3, %4 frames drawn so far\n")
                 .arg(program)
                 .arg(screen.width())
                 .arg(screen.height())
                 .arg(bench.paints)
                 .arg(bench.olto.processId());
    out().flush();

    // A signed-in launch opens the panel; the user closes it from the tray.
    if (!bench.setPanelShown(false))
        out() << "bench_overlayidle: the panel shown at launch could not be closed from the tray\n";
    bench.measure(QStringLiteral("at rest, cursor shown, panel hidden"), windows, seconds);

    if (bench.setPanelShown(true)) {
        bench.measure(QStringLiteral("at rest, panel open"), windows, seconds);
        bench.setPanelShown(false);
    } else {
        out() << "at rest, panel open: skipped (no tray item; pass --tray-host to the desktop session)\n";
    }

    // About 60 moves a second along an ellipse in the middle of the display.
    int moves = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(16);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        const double angle = moves * 0.05;
        XTestFakeMotionEvent(bench.display, -1, int(screen.width() / 2 + 300 * std::cos(angle)),
                             int(screen.height() / 2 + 200 * std::sin(angle)), CurrentTime);
        XFlush(bench.display);
        ++moves;
    });
    bench.measure(QStringLiteral("pointer moving"), windows, seconds, &mover, &moves);

    bench.olto.terminate();
    if (!bench.olto.waitForFinished(10000))
        bench.olto.kill();
    bench.bare.terminate();
    if (!bench.bare.waitForFinished(5000))
        bench.bare.kill();
    XCloseDisplay(bench.display);
    return 0;
}
