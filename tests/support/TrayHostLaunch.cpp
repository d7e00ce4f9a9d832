#include "support/TrayHostLaunch.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <csignal>

namespace olto::test {

namespace {
bool isTrayOnTheBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.StatusNotifierWatcher"));
}
} // namespace

TrayHostLaunch::~TrayHostLaunch()
{
    if (m_host.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_host.processId()), SIGTERM);
    m_host.waitForFinished(realTimeBound(3000));
}

bool TrayHostLaunch::ensureRunning()
{
    if (isTrayOnTheBus())
        return true;
    // A test's folder is one below the build's tests folder, where the support programs are.
    m_host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../support/olto-test-trayhost"), QStringList());
    return m_host.waitForStarted(realTimeBound(30000)) && QTest::qWaitFor(isTrayOnTheBus, realTimeBound(5000));
}

} // namespace olto::test
