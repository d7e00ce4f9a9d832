// get_ui on another application exposing 2000 accessible elements (tests/agent's accessible target
// with "--many 2000"), walked whole (a filter that matches only the last element keeps the 200-line
// limit out of the way and shows the walk reached the end), while a 10 ms timer on the GUI thread notes the largest gap between its ticks. Min,
// median and max over N runs. Run it in a desktop session with the accessibility bus, e.g.
//   scripts/desktop-session -- build/bench/bench_getui build/tests/agent/olto-test-accessibletarget [runs]
// Goals: a walk under 2 s; no GUI-thread gap over 16 ms beyond the timer's own 10 ms.
#include "agent/AgentAccessibilityTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "platform/AccessibilityReader.h"
#include "support/CoroTest.h"

#include "BenchSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <vector>

using namespace olto;

namespace {

// The largest gap between the ticks of a 10 ms timer while it runs.
class GapWatch : public QObject {
public:
    GapWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_worst = 0;
};

QString spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("min %1 / median %2 / max %3 ms")
        .arg(values.front(), 0, 'f', 1)
        .arg(bench::median(values), 0, 'f', 1)
        .arg(values.back(), 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: bench_getui <accessible target program> [runs]\n";
        return 2;
    }
    const int runs = arguments.size() > 2 ? arguments.at(2).toInt() : 5;

    QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(enable);

    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(arguments.at(1), {QStringLiteral("--many"), QStringLiteral("2000")});
    if (!target.waitForStarted() || !target.waitForReadyRead(20000)) {
        out << "the accessible target did not start\n";
        return 1;
    }
    QElapsedTimer waiting;
    waiting.start();
    bool isListed = false;
    while (!isListed && waiting.elapsed() < 20000) {
        for (const AccessibleApplication &candidate : AccessibilityReader::shared().applications())
            isListed = isListed || candidate.name == QLatin1String("Accessible Target");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    if (!isListed) {
        out << "the accessible target is not on the accessibility bus\n";
        return 1;
    }

    OltoAgentToolExecutor executor;
    const QJsonObject input{{QStringLiteral("app"), QStringLiteral("Accessible Target")},
                            {QStringLiteral("filter"), QStringLiteral("item 2000")}};
    std::vector<double> walks, gaps, idleGaps;
    GapWatch watch;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        watch.start();
        clock.start();
        const AgentToolExecutionResult result =
            test::runSync(AgentAccessibilityTools::getUI(&executor, QStringLiteral("bench"), input), 120000);
        const double walkMs = double(clock.nsecsElapsed()) / 1e6;
        const double worst = watch.stop();
        if (!result.textContent.contains(QStringLiteral("(1 found)"))
            || !result.textContent.contains(QStringLiteral("[Button] \"Item 2000\""))) {
            out << "unexpected answer: " << result.textContent.left(200) << "\n";
            return 1;
        }
        if (run == 0)
            continue; // warm-up
        // The same timer for as long while nothing runs: what the machine's own load costs.
        watch.start();
        bench::runEventLoop(walkMs / 1000);
        idleGaps.push_back(watch.stop());
        walks.push_back(walkMs);
        gaps.push_back(worst);
        out << "run " << run << ": walk " << walkMs << " ms, largest GUI-thread gap " << worst << " ms (idle "
            << idleGaps.back() << " ms)\n";
        out.flush();
    }
    const double slowest = *std::max_element(walks.begin(), walks.end());
    const double widest = *std::max_element(gaps.begin(), gaps.end());
    out << "get_ui over 2000 elements, " << runs << " runs\n"
        << "  walk:            " << spread(walks) << " (goal: under 2000 ms) — " << (slowest < 2000 ? "met" : "NOT met")
        << "\n"
        << "  largest GUI gap: " << spread(gaps) << " (10 ms timer; goal: under 26 ms) — "
        << (widest < 26 ? "met" : "NOT met") << "\n"
        << "  same, idle:      " << spread(idleGaps) << " (the machine's own scheduling)\n";
    target.closeWriteChannel();
    target.waitForFinished(5000);
    return 0;
}
