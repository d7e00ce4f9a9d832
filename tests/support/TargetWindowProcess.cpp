#include "support/TargetWindowProcess.h"

#include "support/TestEnvironment.h"

#include <QTest>

namespace olto::test {

TargetWindowProcess::~TargetWindowProcess()
{
    stop();
}

void TargetWindowProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(realTimeBound(3000))) {
        m_process.kill();
        m_process.waitForFinished(realTimeBound(3000));
    }
}

QString TargetWindowProcess::start(const QString &program, const QStringList &arguments, int startMs, int readyMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(realTimeBound(startMs)))
        return program + QStringLiteral(" did not start: ") + m_process.errorString();
    if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, realTimeBound(readyMs)))
        return program + QStringLiteral(" said nothing");
    const QString said = QString::fromUtf8(m_process.readLine()).trimmed();
    return said == QLatin1String("ready") ? QString() : program + QStringLiteral(" said ") + said;
}

QString TargetWindowProcess::startGtkSearchField(const QStringList &options)
{
    return start(QStringLiteral("/usr/bin/python3"),
                 QStringList{sourceDir() + QStringLiteral("/tests/companion/search_field_window.py")} + options, 30000,
                 15000);
}

QString TargetWindowProcess::startGtkCopySource()
{
    return start(QStringLiteral("/usr/bin/env"),
                 {QStringLiteral("NO_AT_BRIDGE=1"), QStringLiteral("/usr/bin/python3"),
                  sourceDir() + QStringLiteral("/tests/companion/copy_source_window.py")},
                 30000, 15000);
}

QString TargetWindowProcess::ask(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    if (!m_process.canReadLine() && !QTest::qWaitFor([&] { return m_process.canReadLine(); }, realTimeBound(5000)))
        return QStringLiteral("timeout");
    return QString::fromUtf8(m_process.readLine()).chopped(1);
}

bool TargetWindowProcess::finish()
{
    m_process.closeWriteChannel();
    return m_process.waitForFinished(realTimeBound(5000));
}

} // namespace olto::test
