#include "support/TwoMonitorXorg.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace olto::test {

namespace {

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

bool run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(test::realTimeBound(10000)) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TwoMonitorXorg::~TwoMonitorXorg()
{
    stop();
}

TwoMonitorXorg::Outcome TwoMonitorXorg::start(QString *message)
{
    const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
    if (xorg.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) {
        *message = QStringLiteral("two monitors need Xorg with the dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)");
        return Outcome::Unavailable;
    }
    if (geteuid() != 0) {
        *message = QStringLiteral("two monitors need an Xorg server, which only root may start here");
        return Outcome::Unavailable;
    }
    QFile config(m_folder.filePath(QStringLiteral("xorg-dummy.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(kXorgConfig) < 0) {
        *message = QStringLiteral("the Xorg configuration could not be written");
        return Outcome::Failed;
    }
    config.close();

    // -displayfd 1: the server picks a free display and writes its number to our pipe.
    m_xorg.setStandardErrorFile(m_folder.filePath(QStringLiteral("xorg.err")));
    m_xorg.start(xorg, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-config"),
                        config.fileName(), QStringLiteral("-logfile"), m_folder.filePath(QStringLiteral("xorg.log"))});
    if (!m_xorg.waitForStarted(test::realTimeBound(30000)) || !m_xorg.waitForReadyRead(test::realTimeBound(15000))) {
        *message = QStringLiteral("the Xorg server with the dummy driver did not start");
        return Outcome::Unavailable;
    }
    const QByteArray display = m_xorg.readLine().trimmed();
    if (display.isEmpty()) {
        *message = QStringLiteral("the Xorg server named no display");
        return Outcome::Failed;
    }
    m_environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.remove(QStringLiteral("XAUTHORITY"));

    const QString xrandr = QStandardPaths::findExecutable(QStringLiteral("xrandr"));
    if (!run(xrandr, {"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "DUMMY0"}, m_environment)
        || !run(xrandr, {"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}, m_environment)
        || !run(QStandardPaths::findExecutable(QStringLiteral("xdotool")), {"mousemove", "2500", "300"}, m_environment)) {
        *message = QStringLiteral("the two monitors could not be set up with xrandr and xdotool");
        return Outcome::Failed;
    }
    return Outcome::Started;
}

void TwoMonitorXorg::stop()
{
    if (m_xorg.state() == QProcess::NotRunning)
        return;
    m_xorg.terminate();
    if (!m_xorg.waitForFinished(test::realTimeBound(5000)))
        m_xorg.kill();
    m_xorg.waitForFinished(test::realTimeBound(2000));
}

std::optional<QByteArray> TwoMonitorXorg::runThisProgramAsChild(const char *childVariable, int timeoutMs,
                                                               int *exitCode) const
{
    QProcess child;
    QProcessEnvironment environment = m_environment;
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(test::realTimeBound(timeoutMs))) {
        child.kill();
        child.waitForFinished(test::realTimeBound(3000));
        return std::nullopt;
    }
    *exitCode = child.exitCode();
    return child.readAllStandardOutput();
}

} // namespace olto::test
