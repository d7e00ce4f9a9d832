// olto-test: desktop timeout=120
// Two real monitors: an Xorg server with the dummy driver, split into two RandR monitors, which Qt
// lists as two screens (Xvfb cannot do this). The test starts that server itself and runs the
// capture in a child process (this program again) connected to it; without Xorg, its dummy
// driver or the rights to start it, the test is skipped.
#include "platform/ScreenCapture.h"
#include "support/CoroTest.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <unistd.h>

using namespace olto;

namespace {

const char kChildVariable[] = "OLTO_TWO_MONITORS_CHILD";

const char kXorgConfig[] = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Option "ReducedBlanking"
  Modeline "3840x1080" 161.28 3840 3936 4320 4800 1080 1083 1088 1120 +hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
    Modes "3840x1080"
  EndSubSection
EndSection
)";

// The child: one line per capture, "label|x,y,w,h|cursor|image width x height|top-left colour".
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        const QList<CompanionScreenCapture> captures = test::runSync(ScreenCapture::captureAllScreens(false, 768));
        for (const CompanionScreenCapture &capture : captures) {
            const QImage image = QImage::fromData(capture.imageData, "JPEG");
            const QRgb pixel = image.pixel(100, 100);
            const GlobalRect &frame = capture.displayFrame;
            out << capture.label << "|" << frame.x << "," << frame.y << "," << frame.width << "," << frame.height << "|"
                << (capture.isCursorScreen ? "cursor" : "-") << "|" << image.width() << "x" << image.height() << "|"
                << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel) << "\n";
        }
    } catch (const std::exception &error) {
        out << "error|" << error.what() << "\n";
        return 1;
    }
    return 0;
}

bool run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestScreenCaptureTwoMonitors : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QProcess m_xorg;
    QProcess m_pattern;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();

private slots:
    void initTestCase()
    {
        const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
        if (xorg.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so")))
            QSKIP("two monitors need Xorg with the dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)");
        if (geteuid() != 0)
            QSKIP("two monitors need an Xorg server, which only root may start here");
        QFile config(m_folder.filePath(QStringLiteral("xorg-dummy.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kXorgConfig);
        config.close();

        // -displayfd 1: the server picks a free display and writes its number to our pipe.
        m_xorg.setStandardErrorFile(m_folder.filePath(QStringLiteral("xorg.err")));
        m_xorg.start(xorg, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-config"),
                            config.fileName(), QStringLiteral("-logfile"), m_folder.filePath(QStringLiteral("xorg.log"))});
        if (!m_xorg.waitForStarted() || !m_xorg.waitForReadyRead(15000))
            QSKIP("the Xorg server with the dummy driver did not start");
        const QByteArray display = m_xorg.readLine().trimmed();
        QVERIFY(!display.isEmpty());
        m_environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.remove(QStringLiteral("XAUTHORITY"));

        const QString xrandr = QStandardPaths::findExecutable(QStringLiteral("xrandr"));
        QVERIFY(run(xrandr, {"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "DUMMY0"}, m_environment));
        QVERIFY(run(xrandr, {"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}, m_environment));
        QVERIFY(run(QStandardPaths::findExecutable(QStringLiteral("xdotool")), {"mousemove", "2500", "300"},
                    m_environment));

        m_pattern.setProcessEnvironment(m_environment);
        m_pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pattern.start(QStringLiteral(OLTO_PATTERN_WINDOW), {});
        QVERIFY(m_pattern.waitForReadyRead(10000));
        QCOMPARE(m_pattern.readLine().trimmed(), QByteArray("ready"));
    }

    void cleanupTestCase()
    {
        if (m_pattern.state() != QProcess::NotRunning) {
            m_pattern.closeWriteChannel();
            if (!m_pattern.waitForFinished(3000))
                m_pattern.kill();
        }
        if (m_xorg.state() != QProcess::NotRunning) {
            m_xorg.terminate();
            if (!m_xorg.waitForFinished(5000))
                m_xorg.kill();
            m_xorg.waitForFinished(2000);
        }
    }

    void thePointersMonitorComesFirst()
    {
        QProcess child;
        QProcessEnvironment environment = m_environment;
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(child.exitCode(), 0);
        // The pattern is blue and yellow on the left monitor, green and cyan on the right one.
        QCOMPARE(lines, (QStringList{
                            "screen 1 of 2 — cursor is on this screen (primary focus)|1920,0,1920,1080|cursor|768x432|"
                            + lines.value(0).section(QLatin1Char('|'), 4),
                            "screen 2 of 2 — secondary screen|0,0,1920,1080|-|768x432|"
                                + lines.value(1).section(QLatin1Char('|'), 4),
                        }));
        const auto colour = [&lines](int line) {
            const QStringList rgb = lines.at(line).section(QLatin1Char('|'), 4).split(QLatin1Char(','));
            return QColor(rgb.value(0).toInt(), rgb.value(1).toInt(), rgb.value(2).toInt());
        };
        QVERIFY2(colour(0).green() > 200 && colour(0).red() < 50 && colour(0).blue() < 50, qPrintable(lines.at(0)));
        QVERIFY2(colour(1).blue() > 200 && colour(1).red() < 50 && colour(1).green() < 50, qPrintable(lines.at(1)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestScreenCaptureTwoMonitors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screencapturetwomonitors.moc"
