// olto-test: desktop timeout=120
// The computer tool on two real monitors: an Xorg server with the dummy driver split into two
// RandR monitors (as in the screen-capture test). A child process (this program again) puts a
// window on the right monitor, takes the tool's screenshot there (the pointer's monitor comes
// first) and clicks the window's centre read off that screenshot; the click must land in the
// window, not at the same spot of the left monitor. Skipped without Xorg, its dummy driver or the
// rights to start it.
#include "agent/AgentComputerTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/TwoMonitorXorg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>

#include <unistd.h>

using namespace olto;

namespace {

const char kChildVariable[] = "OLTO_COMPUTER_TWO_MONITORS_CHILD";

class ClickTarget : public QRasterWindow {
public:
    QStringList presses;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::magenta); }
    void mousePressEvent(QMouseEvent *event) override
    {
        presses << QStringLiteral("press %1,%2").arg(event->position().x()).arg(event->position().y());
    }
};

AgentToolExecutionResult drive(ManualScheduler &clock, QCoro::Task<AgentToolExecutionResult> task)
{
    test::Started<AgentToolExecutionResult> started(std::move(task));
    QElapsedTimer elapsed;
    elapsed.start();
    while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(20000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(0.005);
    }
    if (!started.isDone())
        throw test::CoroutineTimedOut();
    return started.value();
}

// The child: the screenshot's text, the click's text and what the window saw, one per line.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    ManualScheduler clock;
    Scheduler::setShared(&clock);
    ClickTarget window;
    window.setGeometry(2200, 200, 400, 300); // centre (2400, 350): (480, 350) on the right monitor
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, test::realTimeBound(5000)))
        return 2;
    OltoAgentToolExecutor executor;
    const AgentToolExecutionResult shot = drive(
        clock, AgentComputerTools::computer(&executor, QStringLiteral("s"), {{QStringLiteral("action"), "screenshot"}}));
    out << shot.textContent.section(QLatin1Char(' '), 0, 3) << "\n";
    if (!QTest::qWaitForWindowExposed(&window, test::realTimeBound(5000)))
        return 3;
    // The centre as the model reads it off the screenshot.
    const double x = 480 / executor.lastScreenshotScaleX();
    const double y = 350 / executor.lastScreenshotScaleY();
    const AgentToolExecutionResult click = drive(
        clock, AgentComputerTools::computer(&executor, QStringLiteral("c"),
                                            {{QStringLiteral("action"), "left_click"}, {"x", x}, {"y", y}}));
    out << click.textContent << "\n";
    QTest::qWaitFor([&] { return !window.presses.isEmpty(); }, test::realTimeBound(3000));
    out << window.presses.join(QLatin1Char(';')) << "\n";
    Scheduler::setShared(nullptr);
    return 0;
}

} // namespace

class TestAgentComputerToolsTwoMonitors : public QObject {
    Q_OBJECT

    test::TwoMonitorXorg m_server;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();

private slots:
    void initTestCase()
    {
        QString message;
        switch (m_server.start(&message)) {
        case test::TwoMonitorXorg::Outcome::Started:
            break;
        case test::TwoMonitorXorg::Outcome::Unavailable:
            QSKIP(qPrintable(message));
        case test::TwoMonitorXorg::Outcome::Failed:
            QFAIL(qPrintable(message));
        }
        m_environment = m_server.environment();
    }

    void cleanupTestCase()
    {
        m_server.stop();
    }

    void clickLandsOnTheScreenshotsMonitor()
    {
        QProcess child;
        QProcessEnvironment environment = m_environment;
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(test::realTimeBound(60000)));
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(child.exitCode(), 0);
        // 1920 × 1080 points at 1568 pixels: the centre (480, 350) reads as (392, 285.8…).
        QCOMPARE(lines, (QStringList{"Screenshot captured. Dimensions: 1568×882", "Left click at (392, 285)",
                                     "press 200,150"}));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestAgentComputerToolsTwoMonitors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_agentcomputertoolstwomonitors.moc"
