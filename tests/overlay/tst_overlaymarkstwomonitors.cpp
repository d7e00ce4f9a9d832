// olto-test: desktop timeout=120
// Bubbles on two real monitors side by side (an Xorg server with the dummy driver, split into
// "LEFT" and "RIGHT" RandR monitors; Xvfb cannot make two): a target at each corner of each
// monitor, among them the corners on the edge the two share, where a bubble would run onto the
// other monitor, which another overlay window covers. The overlays run in a child process (this program again)
// connected to that server; without Xorg, its dummy driver or the rights to start it, the test
// is skipped.
#include "core/Scheduler.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "support/TwoMonitorXorg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextStream>

using namespace olto;

namespace {

const char kChildVariable[] = "OLTO_TWO_MONITORS_CHILD";

// Display-local targets on a 1920 × 1080 monitor, named for where they are.
const QList<std::pair<QString, QPoint>> kTargets{
    {QStringLiteral("top-left"), QPoint(4, 4)},
    {QStringLiteral("top-right"), QPoint(1915, 4)},
    {QStringLiteral("bottom-left"), QPoint(4, 1075)},
    {QStringLiteral("bottom-right"), QPoint(1915, 1075)},
};

// The child: for each monitor and target, one line "monitor|target|usable x,y,w,h|bubble x,y,w,h".
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    ScopedManualScheduler time;
    test::FakeOverlayCompanion companion;
    OverlayWindowManager manager;
    manager.setCursorSources({}, [] { return 0.0; });
    manager.show(QGuiApplication::screens(), &companion);
    const QList<OverlayWindow *> windows = manager.overlayWindows();
    for (OverlayWindow *window : windows) {
        BlueCursorView *view = window->cursorView();
        const GlobalRect display = view->screenFrame();
        for (const auto &[name, target] : kTargets) {
            companion.publishTarget(QPointF(display.minX() + target.x(), display.maxY() - target.y()),
                                    QRectF(display.x, display.y, display.width, display.height),
                                    QStringLiteral("Click the clock for a calendar"));
            for (int frame = 0; frame < 240; ++frame) {
                time.clock.advance(1.0 / 60.0);
                QCoreApplication::processEvents();
            }
            const QRectF usable = view->usableArea();
            const QRectF bubble = view->bubbleRect();
            out << window->screen()->name() << "|" << name << "|" << usable.x() << "," << usable.y() << ","
                << usable.width() << "," << usable.height() << "|" << bubble.x() << "," << bubble.y() << ","
                << bubble.width() << "," << bubble.height() << "\n";
            companion.clearDetectedElement();
            view->cancelNavigation();
        }
    }
    return 0;
}

QRectF rectFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return QRectF(parts.value(0).toDouble(), parts.value(1).toDouble(), parts.value(2).toDouble(), parts.value(3).toDouble());
}

} // namespace

class TestOverlayMarksTwoMonitors : public QObject {
    Q_OBJECT

    test::TwoMonitorXorg m_server;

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
    }
    void cleanupTestCase() { m_server.stop(); }

    void eachBubbleStaysOnItsOwnMonitor()
    {
        int exitCode = -1;
        const std::optional<QByteArray> output = m_server.runThisProgramAsChild(kChildVariable, 60000, &exitCode);
        QVERIFY(output);
        QCOMPARE(exitCode, 0);
        // Its own lines only (the debug log announces itself on the same output).
        QStringList lines;
        for (const QString &line : QString::fromUtf8(*output).split(QLatin1Char('\n')))
            if (line.count(QLatin1Char('|')) == 3)
                lines.append(line);
        QVERIFY2(lines.size() == 2 * int(kTargets.size()), qPrintable(lines.join(QLatin1Char('\n'))));
        QStringList monitors;
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char('|'));
            QCOMPARE(fields.size(), 4);
            if (!monitors.contains(fields[0]))
                monitors.append(fields[0]);
            const QRectF usable = rectFrom(fields[2]);
            const QRectF bubble = rectFrom(fields[3]);
            // Each overlay knows its own monitor: display-local, 1920 × 1080 from its corner.
            QCOMPARE(usable, QRectF(0, 0, 1920, 1080));
            QVERIFY2(bubble.width() > 100 && usable.contains(bubble), qPrintable(line));
        }
        QCOMPARE(monitors.size(), 2);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestOverlayMarksTwoMonitors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaymarkstwomonitors.moc"
