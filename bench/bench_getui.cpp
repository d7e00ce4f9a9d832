// get_ui on another application exposing 2000 accessible elements (tests/agent's accessible target
// with "--many 2000"), walked whole (a filter that matches nothing keeps the 200-line limit out of
// the way), while a 10 ms timer on the GUI thread notes how late it fires. Medians over N runs.
// Run it in a desktop session with the accessibility bus, e.g.
//   scripts/desktop-session -- build/bench/bench_getui build/tests/agent/olto-test-accessibletarget [runs]
// Goal: no GUI-thread stall over 50 ms (the timer's worst lateness).
#include "agent/AgentAccessibilityTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "platform/AccessibilityReader.h"
#include "support/CoroTest.h"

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

// How late a 10 ms timer fires at worst while it runs.
class LatenessWatch : public QObject {
public:
    LatenessWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_worst = std::max(m_worst, now - m_last - 10);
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
                            {QStringLiteral("filter"), QStringLiteral("no element reads like this")}};
    std::vector<double> walks, lateness;
    LatenessWatch watch;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        watch.start();
        clock.start();
        const AgentToolExecutionResult result =
            test::runSync(AgentAccessibilityTools::getUI(&executor, QStringLiteral("bench"), input), 120000);
        const double walkMs = double(clock.nsecsElapsed()) / 1e6;
        const double worst = watch.stop();
        if (!result.textContent.startsWith(QStringLiteral("No accessible UI elements found"))) {
            out << "unexpected answer: " << result.textContent.left(200) << "\n";
            return 1;
        }
        if (run == 0)
            continue; // warm-up
        walks.push_back(walkMs);
        lateness.push_back(worst);
        out << "run " << run << ": walk " << walkMs << " ms, worst timer lateness " << worst << " ms\n";
    }
    const double worstOfAll = *std::max_element(lateness.begin(), lateness.end());
    out << "get_ui over 2000 elements: median walk " << median(walks) << " ms; worst GUI-thread timer lateness "
        << worstOfAll << " ms (goal: under 50 ms) — " << (worstOfAll < 50 ? "met" : "NOT met") << "\n";
    target.closeWriteChannel();
    target.waitForFinished(5000);
    return 0;
}
