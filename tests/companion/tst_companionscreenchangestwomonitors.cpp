// olto-test: desktop timeout=120
// Monitors added and removed for real: an Xorg server with the dummy driver whose RandR monitors
// xrandr changes while the companion runs in a child process (this program again) connected to
// it (Xvfb cannot change its screens). Without Xorg, its dummy driver or the rights to start it,
// the test is skipped.
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "overlay/OverlayWindowManager.h"
#include "support/TestEnvironment.h"
#include "support/TwoMonitorXorg.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QTest>

using namespace olto;

namespace {

const char kChildVariable[] = "OLTO_SCREEN_CHANGES_CHILD";

class ScreenCompanion : public CompanionManager {
public:
    using CompanionManager::CompanionManager;
    using CompanionManager::observeScreenParameterChanges;
    using CompanionManager::setIsOverlayVisible;
};

bool xrandr(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStandardPaths::findExecutable(QStringLiteral("xrandr")), arguments);
    return process.waitForFinished(test::realTimeBound(10000)) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The child: one line per stage, "stage|screens|overlay windows|rebuild lines so far".
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    test::TemporaryHome home;
    QTextStream out(stdout);
    ConsoleCapture console;
    ScreenCompanion companion(nullptr);
    companion.observeScreenParameterChanges();
    const auto report = [&](const char *stage) {
        QStringList rebuilds;
        for (const QString &line : console.lines()) {
            if (line.contains(QStringLiteral("Screen arrangement changed")))
                rebuilds.append(line);
        }
        out << stage << "|" << QGuiApplication::screens().size() << "|"
            << companion.overlayWindowManager()->overlayWindows().size() << "|" << rebuilds.join(QLatin1Char(';'))
            << "\n";
        out.flush();
    };
    const auto settleOn = [](int screens) {
        const bool arrived = QTest::qWaitFor([screens] { return QGuiApplication::screens().size() == screens; }, test::realTimeBound(10000));
        QTest::qWait(200); // the queued rebuild
        return arrived;
    };
    report("start");

    // Hidden overlays: nothing is rebuilt.
    if (!xrandr({"--delmonitor", "RIGHT"}) || !settleOn(1))
        return 2;
    report("removed while hidden");

    companion.overlayWindowManager()->show(QGuiApplication::screens(), &companion);
    companion.setIsOverlayVisible(true);
    report("shown");
    if (!xrandr({"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}) || !settleOn(2))
        return 3;
    report("added while shown");
    if (!xrandr({"--delmonitor", "RIGHT"}) || !settleOn(1))
        return 4;
    report("removed while shown");
    return 0;
}

} // namespace

class TestCompanionScreenChangesTwoMonitors : public QObject {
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
            QSKIP(qPrintable(message + QStringLiteral(" (Xvfb cannot change its screens)")));
        case test::TwoMonitorXorg::Outcome::Failed:
            QFAIL(qPrintable(message));
        }
    }

    void cleanupTestCase() { m_server.stop(); }

    void overlaysFollowTheMonitors()
    {
        QProcess child;
        QProcessEnvironment environment = m_server.environment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(test::realTimeBound(60000)));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(child.exitCode() == 0, qPrintable(QString::number(child.exitCode()) + ": " + lines.join(" / ")));
        const QString two = QStringLiteral("🖥️ Screen arrangement changed — rebuilding overlays on 2 screen(s)");
        const QString one = QStringLiteral("🖥️ Screen arrangement changed — rebuilding overlays on 1 screen(s)");
        QCOMPARE(lines, (QStringList{
                            "start|2|0|",
                            "removed while hidden|1|0|",
                            "shown|1|1|",
                            "added while shown|2|2|" + two,
                            "removed while shown|1|1|" + two + ";" + one,
                        }));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestCompanionScreenChangesTwoMonitors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_companionscreenchangestwomonitors.moc"
