#pragma once

// Looks at real processes from outside: whether they still run, and the pids a command wrote.

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <utility>

namespace olto::test {

// How many threads of this process carry `name` (their name as the system lists it).
inline int threadsNamed(const QByteArray &name)
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// A zombie that only waits to be reaped counts as gone: it runs nothing any more.
inline bool isProcessRunning(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) != "Z";
}

// Starts the olto of this build (a test's folder is two below the build's) on this desktop: the
// session's own platform, not the one the test was given, with its output and errors read as one.
// `environment` is the test's own unless it gives another. False when it did not start.
inline bool startRealProgram(QProcess &program,
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/shell/olto"), QStringList());
    return program.waitForStarted(realTimeBound(30000));
}

// Ends a program the test started: asked politely first, killed if it does not go in 10 s (scaled
// like every bound on another program).
inline void stopProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(realTimeBound(10000))) {
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished(test::realTimeBound(3000));
    }
}

inline bool isAnyProcessRunning(const QList<pid_t> &pids)
{
    return std::any_of(pids.begin(), pids.end(), isProcessRunning);
}

// The pids written to `path`, one a line (a line still being written is skipped).
inline QList<pid_t> readPidFile(const QString &path)
{
    QList<pid_t> pids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int pid = line.toInt();
        if (pid > 0)
            pids.append(pid_t(pid));
    }
    return pids;
}

// The running processes and their command lines (arguments joined by NUL, NUL-ended), for those
// whose command line `matches`.
template<typename Matches>
QList<std::pair<pid_t, QByteArray>> runningProcessesWhere(Matches matches)
{
    QList<std::pair<pid_t, QByteArray>> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = cmdline.readAll();
        if (matches(line) && isProcessRunning(pid))
            found.append({pid, std::move(line)});
    }
    return found;
}

// The running processes whose whole command line is `arguments`.
inline int countProcesses(const QStringList &arguments)
{
    const QByteArray wanted = arguments.join(QChar(0)).toLocal8Bit() + '\0';
    return int(runningProcessesWhere([&](const QByteArray &line) { return line == wanted; }).size());
}

} // namespace olto::test
