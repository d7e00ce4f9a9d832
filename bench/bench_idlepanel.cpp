// The idle cost of the open panel: the real program, signed out with its panel open and nothing
// happening (the pointer at rest), beside a bare Qt Quick window measured in the same run on the
// same display. Wake-ups are the context switches of all the process's threads (a thread that
// sleeps and is woken counts one), CPU is the threads' time on a processor (nanoseconds, from
// schedstat) over wall time.
// Goal: the panel's own wake-ups (beyond the bare window's) under 1 a second and its CPU under 0.2 %.
//   scripts/desktop-session --tray-host build/tests/support/olto-test-trayhost -- build/bench/bench_idlepanel [seconds]
#include "BenchSupport.h"
#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QQuickView>
#include <QTextStream>
#include <QTimer>

using namespace olto;

namespace {

struct Measurement {
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
};

Measurement measure(qint64 pid, double seconds)
{
    const auto before = bench::threadUsageOf(pid);
    QElapsedTimer timer;
    timer.start();
    bench::runEventLoop(seconds);
    const bench::ThreadUsage used = bench::usageBetween(before, bench::threadUsageOf(pid));
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    return {double(used.switches) / wall, 100.0 * used.cpuSeconds / wall};
}

Measurement measureProgram(const QString &program, const QStringList &arguments, double settleSeconds, double seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        QTextStream(stderr) << "bench_idlepanel: cannot start " << program << "\n";
        return {};
    }
    bench::runEventLoop(settleSeconds);
    const Measurement m = measure(process.processId(), seconds);
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
    return m;
}

int bareWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setColor(QColor(0x08, 0x08, 0x0a));
    view.setGeometry(580, 0, 760, 300);
    view.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare-window") == 0)
        return bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 20.0;
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "bench_idlepanel needs an X display; run it inside scripts/desktop-session\n";
        return 1;
    }

    test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out << "bench_idlepanel: the local backend cannot listen\n";
        return 1;
    }
    home.setInfo(backend.infoIni());

    const QString olto = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/shell/olto");
    // Launch, the panel's 0.3 s delay and its reveal animation are over well within the settle time.
    const Measurement panel = measureProgram(olto, {}, 4.0, seconds);
    const Measurement bare = measureProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")},
                                            2.0, seconds);

    const double ownWakeups = panel.wakeupsPerSecond - bare.wakeupsPerSecond;
    out << QStringLiteral("open idle panel, signed out, %1 s\n").arg(seconds);
    out << QStringLiteral("  olto:                    %1 wake-ups/s  %2 % CPU\n")
               .arg(panel.wakeupsPerSecond, 0, 'f', 2).arg(panel.cpuPercent, 0, 'f', 3);
    out << QStringLiteral("  bare Qt Quick window:    %1 wake-ups/s  %2 % CPU\n")
               .arg(bare.wakeupsPerSecond, 0, 'f', 2).arg(bare.cpuPercent, 0, 'f', 3);
    out << QStringLiteral("  the panel's own:         %1 wake-ups/s (goal < 1)  %2 % CPU (goal < 0.2): %3\n")
               .arg(ownWakeups, 0, 'f', 2)
               .arg(panel.cpuPercent, 0, 'f', 3)
               .arg(ownWakeups < 1.0 && panel.cpuPercent < 0.2 ? QStringLiteral("met") : QStringLiteral("NOT met"));
    return 0;
}
