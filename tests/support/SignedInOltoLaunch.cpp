#include "support/SignedInOltoLaunch.h"

#include "app/HostedAuthClient.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/CoroTest.h"
#include "support/ProcessProbe.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace olto::test {

const QString SignedInOltoLaunch::email = QStringLiteral("ada@example.com");
const QString SignedInOltoLaunch::password = QStringLiteral("correct-horse");

SignedInOltoLaunch::~SignedInOltoLaunch()
{
    if (!m_hasStopped)
        stop();
}

QString SignedInOltoLaunch::prepare(Options options)
{
    if (!m_backend.start())
        return QStringLiteral("the local backend did not start");
    if (options.readsAccessibility && !enableAccessibilityBus())
        return QStringLiteral("the accessibility bus did not turn on");
    m_backend.auth().addUser(email, password);
    m_home.setInfo(m_backend.infoIni() + QStringLiteral("\nCFBundleShortVersionString = 0.1.0\n"));
    if (options.isOnboarded) {
        QSettings defaults(m_home.path() + QStringLiteral("/.config/Olto/Olto.conf"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setValue(QStringLiteral("hasScreenContentPermission"), true);
    }
    if (!m_trayHost.ensureRunning())
        return QStringLiteral("no tray came on the session bus");
    runSync(HostedAuthClient::shared().signInWithPassword(email, password));
    return {};
}

bool SignedInOltoLaunch::launch(const QProcessEnvironment &environment)
{
    return startRealProgram(m_program, environment);
}

bool SignedInOltoLaunch::waitForOutput(const QString &text, int ms)
{
    return QTest::qWaitFor([&] {
        m_output += QString::fromUtf8(m_program.readAllStandardOutput());
        return m_output.contains(text);
    }, realTimeBound(ms));
}

void SignedInOltoLaunch::stop()
{
    stopProgram(m_program);
    // Also after a sign-in that failed half way, or one of an earlier run that ended early.
    HostedAuthClient::shared().discardSession();
    m_hasStopped = true;
}

int panelWindowHeight(qint64 processId)
{
    QStringList search{"search", "--all", "--onlyvisible"};
    if (processId > 0)
        search << "--pid" << QString::number(processId);
    // The pattern closes the search's options: what follows it is the next command.
    search << "--name" << "^Olto$" << "getwindowgeometry";
    QProcess p;
    p.start(QStringLiteral("xdotool"), search);
    p.waitForFinished(realTimeBound(5000));
    const auto match = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                           .match(QString::fromUtf8(p.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(2).toInt() : -1;
}

} // namespace olto::test
