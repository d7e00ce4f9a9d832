#include "agent/OltoShellTool.h"

#include "agent/AgentToolInput.h"
#include "app/TextGraphemes.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace olto {

namespace {

// The length of the UTF-8 sequence a lead byte opens (1 for anything that opens none).
int sequenceLength(uchar lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void BoundedProcessOutput::append(QByteArrayView bytes)
{
    if (m_isFull) {
        m_droppedByteCount += bytes.size();
        return;
    }
    const qsizetype room = m_maxKeptBytes - m_kept.size();
    if (bytes.size() <= room) {
        m_kept.append(bytes.data(), bytes.size());
        return;
    }
    m_isFull = true;
    m_kept.append(bytes.data(), room);
    m_droppedByteCount += bytes.size() - room;
    // A character cut in two at the bound is not kept; its bytes count as dropped.
    const qsizetype size = m_kept.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const uchar byte = uchar(m_kept[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (sequenceLength(byte) > back) {
            m_kept.chop(back);
            m_droppedByteCount += back;
        }
        break;
    }
}

OltoShellTool::OltoShellTool(QObject *parent) : QObject(parent) {}

QString OltoShellTool::resultText(int exitStatus, const BoundedProcessOutput &standardOutput,
                                  const BoundedProcessOutput &standardError)
{
    QString output;
    {
        const QByteArray &bytes = standardOutput.kept();
        output = strictUtf8(bytes).value_or(QString::fromLatin1(bytes));
        const qint64 total = TextGraphemes::count(output) + standardOutput.droppedByteCount();
        if (total > maxStandardOutputCharacters) {
            output = TextGraphemes::prefix(output, maxStandardOutputCharacters)
                + QStringLiteral("\n\n[output truncated — ") + QString::number(total)
                + QStringLiteral(" chars total]");
        }
    }
    QString errors = strictUtf8(standardError.kept()).value_or(QString());
    {
        const qint64 total = TextGraphemes::count(errors) + standardError.droppedByteCount();
        if (total > maxStandardErrorCharacters)
            errors = TextGraphemes::prefix(errors, maxStandardErrorCharacters) + QStringLiteral("\n[truncated]");
    }
    QString joined = output;
    if (!errors.isEmpty()) {
        if (!joined.isEmpty())
            joined += QStringLiteral("\nstderr: ");
        joined += errors;
    }
    if (joined.trimmed().isEmpty())
        joined = QStringLiteral("(no output)");
    return QStringLiteral("Exit code: ") + QString::number(exitStatus) + u'\n' + joined;
}

struct OltoShellTool::Run {
    BoundedProcessOutput standardOutput{maxKeptStandardOutputBytes};
    BoundedProcessOutput standardError{maxKeptStandardErrorBytes};
    OneShot<AgentToolExecutionResult> done;
    ScheduledWork limit;
    ScheduledWork kill;
    QPointer<QProcess> process;
    // Lives as long as the command is remembered: the cancel hook, the SIGKILL after the grace and
    // the watches on what the command left running go with it.
    QPointer<QObject> context;
    // The shell's pid, which names its session; 0 until the shell has started, since only from
    // then on is it sure to lead a session of its own.
    pid_t session = 0;
    // Asked to end before the shell had started: it is ended as soon as it has.
    bool shouldEnd = false;
    bool isEnding = false;
};

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t group = 0;
    pid_t session = 0;
};

// The processes that still run (zombies only wait to be reaped), read from /proc.
QList<ProcessEntry> runningProcesses()
{
    QList<ProcessEntry> processes;
    DIR *folder = ::opendir("/proc");
    if (!folder)
        return processes;
    char line[512];
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t length = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (length <= 0)
            continue;
        line[length] = '\0';
        // "pid (name) state ppid pgrp session …"; the name may hold spaces and parentheses.
        const char *nameEnd = std::strrchr(line, ')');
        char state = 0;
        int parent = 0;
        int group = 0;
        int session = 0;
        if (!nameEnd || std::sscanf(nameEnd + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
            continue;
        if (state == 'Z' || state == 'X')
            continue;
        processes.append(ProcessEntry{pid_t(std::atoi(entry->d_name)), pid_t(group), pid_t(session)});
    }
    ::closedir(folder);
    return processes;
}

bool isInSession(const QList<ProcessEntry> &processes, pid_t session)
{
    return std::any_of(processes.begin(), processes.end(),
                       [session](const ProcessEntry &process) { return process.session == session; });
}

// Every process group of the given sessions gets `signal`; what the sessions still hold.
bool signalSessions(const QList<pid_t> &sessions, int signal)
{
    const QList<ProcessEntry> processes = runningProcesses();
    QList<pid_t> groups;
    for (const ProcessEntry &process : processes) {
        if (sessions.contains(process.session) && !groups.contains(process.group))
            groups.append(process.group);
    }
    for (const pid_t group : std::as_const(groups))
        ::kill(-group, signal);
    return !groups.isEmpty();
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

OltoShellTool::~OltoShellTool()
{
    endAllCommandsNow();
}

QCoro::Task<AgentToolExecutionResult> OltoShellTool::executeBash(AgentParsedToolCall toolCall, CancelToken token)
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> command = AgentToolInput::nonEmptyText(toolCall.inputJSON, u"command");
    if (!command)
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Missing required 'command' parameter."),
                                           std::nullopt, true};
    token.throwIfCancelled();

    auto run = std::make_shared<Run>();
    m_runs.append(run);
    run->context = new QObject(this);
    auto *process = new QProcess(this);
    run->process = process;
    process->setProgram(m_shellPath);
    process->setArguments({QStringLiteral("--login"), QStringLiteral("-c"), *command});
    process->setWorkingDirectory(m_workingDirectory.isEmpty() ? QDir::homePath() : m_workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its own session, so ending the command can signal every process it starts.
    process->setChildProcessModifier([] { ::setsid(); });

    connect(process, &QProcess::readyReadStandardOutput, process,
            [process, run] { run->standardOutput.append(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, process,
            [process, run] { run->standardError.append(process->readAllStandardError()); });
    connect(process, &QProcess::errorOccurred, process, [this, process, run, toolUseID](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a signal still ends in `finished`
        run->limit.cancel();
        forget(run.get());
        run->done.resume(AgentToolExecutionResult{
            toolUseID, QStringLiteral("Failed to start command: ") + process->errorString(), std::nullopt, true});
        process->deleteLater();
    });
    const double timeLimit = m_timeLimitSeconds;
    connect(process, &QProcess::started, process, [this, process, run, timeLimit] {
        run->session = pid_t(process->processId());
        if (run->shouldEnd) {
            endCommand(*run);
            return;
        }
        const std::weak_ptr<Run> weakRun = run; // the run holds the limit
        run->limit = Scheduler::shared().after(timeLimit, process, [this, weakRun] {
            if (const std::shared_ptr<Run> timedOut = weakRun.lock())
                endCommand(*timedOut);
        });
    });
    connect(process, &QProcess::finished, process, [this, process, run, toolUseID](int exitCode, QProcess::ExitStatus) {
        run->limit.cancel();
        run->standardOutput.append(process->readAllStandardOutput());
        run->standardError.append(process->readAllStandardError());
        // For a process ended by a signal the exit code is the signal's number.
        run->done.resume(AgentToolExecutionResult{
            toolUseID, resultText(exitCode, run->standardOutput, run->standardError), std::nullopt, exitCode != 0});
        process->deleteLater();
        keepWhileAnyLeft(run);
    });
    token.onCancel(run->context, [this, run] {
        if (run->session)
            endCommand(*run);
        else
            run->shouldEnd = true;
        // The caller is told at once; the session's end is left to the signals.
        if (!run->done.isResumed())
            run->done.fail(std::make_exception_ptr(Cancelled()));
    });
    process->start();
    co_return co_await run->done.wait();
}

void OltoShellTool::endCommand(Run &run)
{
    if (run.isEnding || run.session <= 0)
        return;
    run.isEnding = true;
    run.limit.cancel();
    const pid_t session = run.session;
    signalSessions({session}, SIGTERM);
    // Tied to the command, not the tool: quitting during the grace ends it in the destructor.
    run.kill = Scheduler::shared().after(killGraceSeconds, run.context, [session] { signalSessions({session}, SIGKILL); });
}

void OltoShellTool::keepWhileAnyLeft(const std::shared_ptr<Run> &run)
{
    if (!run->context || run->session <= 0) {
        forget(run.get());
        return;
    }
    // The watches of an earlier look are replaced by this one's.
    for (QSocketNotifier *watch : run->context->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly)) {
        watch->setEnabled(false);
        watch->deleteLater();
    }
    const QList<ProcessEntry> processes = runningProcesses();
    bool isAnyLeft = false;
    bool isAnyUnwatched = false;
    const std::weak_ptr<Run> weakRun = run;
    const auto lookAgain = [this, weakRun] {
        if (const std::shared_ptr<Run> watched = weakRun.lock())
            keepWhileAnyLeft(watched);
    };
    for (const ProcessEntry &process : processes) {
        if (process.session != run->session)
            continue;
        isAnyLeft = true;
        // Taken after the process was seen: it may name one that exited meanwhile, which only
        // makes the watch fire at once.
        const int pidFd = openPidFd(process.pid);
        if (pidFd < 0) {
            isAnyUnwatched = true;
            continue;
        }
        auto *watch = new QSocketNotifier(qintptr(pidFd), QSocketNotifier::Read, run->context);
        connect(watch, &QObject::destroyed, [pidFd] { ::close(pidFd); });
        connect(watch, &QSocketNotifier::activated, run->context, [watch, lookAgain] {
            watch->setEnabled(false);
            lookAgain();
        });
    }
    if (!isAnyLeft) {
        forget(run.get());
        return;
    }
    // Without a pidfd (a kernel before 5.3, or a process gone before it could be taken) nothing
    // tells when it exits: look again in a while.
    if (isAnyUnwatched)
        Scheduler::shared().after(1, run->context, lookAgain);
}

void OltoShellTool::forget(const Run *run)
{
    const qsizetype at = std::find_if(m_runs.begin(), m_runs.end(),
                                      [run](const std::shared_ptr<Run> &each) { return each.get() == run; })
        - m_runs.begin();
    if (at >= m_runs.size())
        return;
    const std::shared_ptr<Run> forgotten = m_runs.takeAt(at);
    // Later: this may run inside one of the context's own watches.
    if (forgotten->context)
        forgotten->context->deleteLater();
}

void OltoShellTool::endAllCommandsNow()
{
    const QList<std::shared_ptr<Run>> runs = std::exchange(m_runs, {});
    if (runs.isEmpty())
        return;
    // No event loop runs any more: the grace is a short blocking wait, so a command gets the
    // chance to clean up after SIGTERM but cannot hold quitting up for long.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point graceEnd = Clock::now() + std::chrono::milliseconds(qint64(quitGraceSeconds * 1000));
    const auto millisecondsLeft = [](Clock::time_point end) {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    };

    QList<pid_t> sessions;
    QList<QProcess *> shells;
    for (const std::shared_ptr<Run> &run : runs) {
        run->limit.cancel();
        run->kill.cancel();
        if (QProcess *process = run->process) {
            // Nothing the process does from here on reaches the tool that is going away.
            QObject::disconnect(process, nullptr, nullptr, nullptr);
            if (!run->session && process->state() == QProcess::Starting
                && process->waitForStarted(millisecondsLeft(graceEnd)))
                run->session = pid_t(process->processId());
            if (process->state() != QProcess::NotRunning)
                shells.append(process);
        }
        if (run->session > 0)
            sessions.append(run->session);
        if (!run->done.isResumed())
            run->done.fail(std::make_exception_ptr(Cancelled()));
    }
    const auto reapShells = [&shells](int milliseconds) {
        // A shell that has exited but is not reaped still counts in its session.
        for (QProcess *shell : std::as_const(shells)) {
            if (shell->state() != QProcess::NotRunning)
                shell->waitForFinished(milliseconds);
        }
    };
    const auto isAnyLeft = [&sessions] {
        const QList<ProcessEntry> processes = runningProcesses();
        return std::any_of(sessions.begin(), sessions.end(),
                           [&processes](pid_t session) { return isInSession(processes, session); });
    };
    signalSessions(sessions, SIGTERM);
    while (millisecondsLeft(graceEnd) > 0) {
        reapShells(0);
        if (!isAnyLeft())
            break;
        ::usleep(10 * 1000);
    }
    // Until nothing is left: a process may still fork while the kills go out, and a killed one
    // counts until it has exited.
    const Clock::time_point killEnd = Clock::now() + std::chrono::milliseconds(150);
    while (signalSessions(sessions, SIGKILL) && millisecondsLeft(killEnd) > 0)
        ::usleep(2 * 1000);
    reapShells(100);
}

} // namespace olto
