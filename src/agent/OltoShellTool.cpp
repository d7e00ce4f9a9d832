#include "agent/OltoShellTool.h"

#include "agent/AgentCheckPool.h"
#include "agent/AgentToolInput.h"
#include "agent/CommandWall.h"
#include "app/TextGraphemes.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QCoroFuture>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>
#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <memory>
#include <optional>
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

AgentToolExecutionResult missingCommand(const QString &toolUseID)
{
    return AgentToolExecutionResult{toolUseID, QStringLiteral("Missing required 'command' parameter."), std::nullopt,
                                    true};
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
    OneShot<Finished> done;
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
    // Runs in the contained shell: ending it ends its namespace at once.
    bool isContained = false;
    // The contained namespace's first process, which leads the session of everything inside; 0
    // until the wall has told it.
    pid_t innerSession = 0;
    // What the wall tells of the namespace; null: a launch without one.
    std::shared_ptr<ContainedNamespace> inside;
    // Takes what the wall has told so far, without waiting.
    void readStatus()
    {
        if (inside && innerSession <= 0)
            innerSession = inside->leader();
    }
};

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t group = 0;
    pid_t session = 0;
    // A zombie: it has exited and only waits to be reaped.
    bool hasExited = false;
};

// The pids /proc lists now.
QList<pid_t> listedPids()
{
    QList<pid_t> pids;
    DIR *folder = ::opendir("/proc");
    if (!folder)
        return pids;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.append(pid_t(std::atoi(entry->d_name)));
    }
    ::closedir(folder);
    return pids;
}

// A process's entry from /proc; nothing once it has gone (reaped).
std::optional<ProcessEntry> readProcess(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char line[512];
    const ssize_t length = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (length <= 0)
        return std::nullopt;
    line[length] = '\0';
    // "pid (name) state ppid pgrp session …"; the name may hold spaces and parentheses.
    const char *nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
        return std::nullopt;
    return ProcessEntry{pid, pid_t(group), pid_t(session), state == 'Z' || state == 'X'};
}

// Looks at the processes of some sessions in /proc, one look after another, and answers from looks
// that can be trusted.
//
// A look lists /proc first and reads each process after. A parent that forks and exits in between
// reads as exited (or has gone), and the child it forked after the listing is in no list: that
// look misses the child. The child was forked before its parent exited, so a look listed after
// that exit has it. A look is therefore trusted only when none of the sessions' processes in it
// had exited since the look before, and nothing that had gone before it could be read may have
// been one of theirs.
//
// A process the look before found in another session stays out of them (a session is left, never
// joined), so it is not read again: only the first look reads every process.
class SessionLooker {
public:
    struct Look {
        // The sessions' processes, exited ones included.
        QList<ProcessEntry> processes;
        bool isTrusted = true;
    };

    explicit SessionLooker(QList<pid_t> sessions) : m_sessions(std::move(sessions)) {}

    Look next()
    {
        Look look;
        QHash<pid_t, pid_t> sessionOf;
        QSet<pid_t> exited;
        for (const pid_t pid : listedPids()) {
            const auto known = m_sessionOf.constFind(pid);
            const bool isKnownOutside = known != m_sessionOf.cend() && !m_sessions.contains(*known);
            if (isKnownOutside) {
                sessionOf.insert(pid, *known);
                continue;
            }
            const std::optional<ProcessEntry> process = readProcess(pid);
            if (!process) {
                look.isTrusted = false;
                continue;
            }
            sessionOf.insert(pid, process->session);
            if (!m_sessions.contains(process->session))
                continue;
            look.processes.append(*process);
            if (process->hasExited) {
                exited.insert(pid);
                if (!m_exited.contains(pid))
                    look.isTrusted = false;
            }
        }
        m_sessionOf = std::move(sessionOf);
        m_exited = std::move(exited);
        return look;
    }

    // What of the sessions still runs. Nothing is the answer only from a trusted look; `isSure` is
    // false when the looks ran out before one was (what they found is then no proof).
    QList<ProcessEntry> running(bool *isSure)
    {
        for (int count = 0; count < maxLooks; ++count) {
            const Look look = next();
            QList<ProcessEntry> running;
            std::copy_if(look.processes.begin(), look.processes.end(), std::back_inserter(running),
                         [](const ProcessEntry &process) { return !process.hasExited; });
            if (!running.isEmpty() || look.isTrusted) {
                *isSure = true;
                return running;
            }
        }
        *isSure = false;
        return {};
    }

    // Whether anything of the sessions may still run.
    bool isAnyLeft()
    {
        bool isSure = false;
        return !running(&isSure).isEmpty() || !isSure;
    }

    // Every process group of the sessions gets `signal`, also one a process forks into while the
    // signals go out: the looks go on until a trusted one finds no group not yet signalled. An
    // exited process's group is signalled too, for the children it may have left there.
    void signal(int signal)
    {
        QList<pid_t> signalled;
        for (int count = 0; count < maxLooks; ++count) {
            const Look look = next();
            bool isAnyNew = false;
            for (const ProcessEntry &process : look.processes) {
                if (signalled.contains(process.group))
                    continue;
                ::kill(-process.group, signal);
                signalled.append(process.group);
                isAnyNew = true;
            }
            if (look.isTrusted && !isAnyNew)
                return;
        }
    }

private:
    // How many looks one question may take: only a session whose processes keep forking and
    // exiting keeps its looks untrusted.
    static constexpr int maxLooks = 12;

    QList<pid_t> m_sessions;
    // From the look before: the session of every process, and the sessions' exited processes.
    QHash<pid_t, pid_t> m_sessionOf;
    QSet<pid_t> m_exited;
};

void signalSessions(const QList<pid_t> &sessions, int signal)
{
    SessionLooker(sessions).signal(signal);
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
        co_return missingCommand(toolUseID);
    token.throwIfCancelled();
    const QStringList arguments{QStringLiteral("--login"), QStringLiteral("-c"), *command};
    const Finished finished =
        co_await runProcess(toolUseID, m_shellPath, arguments, std::nullopt, false, nullptr, {}, {}, token);
    co_return finished.result;
}

QCoro::Task<AgentToolExecutionResult> OltoShellTool::executeContained(AgentParsedToolCall toolCall, std::shared_ptr<CommandWall> wall,
                                                                      CancelToken token)
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> command = AgentToolInput::nonEmptyText(toolCall.inputJSON, u"command");
    if (!command)
        co_return missingCommand(toolUseID);
    token.throwIfCancelled();
    // The plan and the walk for secrets read the disk: on the agent's workers, like the check.
    const QString workingDirectory = m_workingDirectory.isEmpty() ? QDir::homePath() : m_workingDirectory;
    QPointer<OltoShellTool> self(this);
    auto *context = new QObject(this);
    const auto dropContext = qScopeGuard([context = QPointer<QObject>(context)] { delete context.data(); });
    OneShot<CommandWall::Run> prepared;
    auto *watcher = new QFutureWatcher<CommandWall::Run>(context);
    connect(watcher, &QFutureWatcherBase::finished, context,
            [prepared, watcher]() mutable { prepared.resume(watcher->result()); });
    const QStringList shellArguments{QStringLiteral("--login"), QStringLiteral("-c"), *command};
    watcher->setFuture(QtConcurrent::run(&AgentCheckPool::pool(), [wall, command = *command, shell = m_shellPath,
                                                                   shellArguments, workingDirectory] {
        return wall->prepare(command, shell, shellArguments, workingDirectory);
    }));
    token.onCancel(context, [prepared]() mutable { prepared.fail(std::make_exception_ptr(Cancelled())); });
    const CommandWall::Run run = co_await prepared.wait();
    if (!self)
        throw Cancelled();
    if (run.cannotRun) {
        const QString refused = wall->finish(run, 1, QString()).value_or(QString());
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Exit code: 1\n") + refused, std::nullopt, true};
    }
    Finished finished = co_await runProcess(toolUseID, run.launch.program, run.launch.arguments, run.environment,
                                            true, run.launch.inside, run.launch.childSetup,
                                            run.launch.afterStart, token);
    // What a run made in the folders opened or staged for it is landed and recorded once its
    // namespace has ended: nothing it left running may change it meanwhile. On the agent's
    // workers, with the look for repositories it made in one trip: it walks and moves on the disk.
    std::optional<QStringList> keptBack;
    QStringList heldRepositories;
    if (run.endsWithNamespace() || !run.projects.isEmpty()) {
        // A named future, not a temporary of the co_await: GCC 12 can destroy such a temporary's
        // captures twice.
        QFuture<std::pair<std::optional<QStringList>, QStringList>> landing =
            QtConcurrent::run(&AgentCheckPool::pool(), [run] {
                std::optional<QStringList> kept;
                if (run.endsWithNamespace())
                    kept = CommandWall::land(run);
                return std::pair{kept, run.projects.isEmpty() ? QStringList() : CommandWall::holdMadeRepositories(run)};
            });
        std::tie(keptBack, heldRepositories) = co_await landing;
    }
    if (const QString hidden = CommandWall::hiddenSecretsReport(run); !hidden.isEmpty())
        finished.result.textContent += u'\n' + hidden;
    if (const std::optional<QString> refused =
            wall->finish(run, finished.exitStatus, finished.output, keptBack, heldRepositories))
        finished.result.textContent += u'\n' + *refused;
    co_return finished.result;
}

QCoro::Task<OltoShellTool::Finished> OltoShellTool::runProcess(QString toolUseID, QString program,
                                                               QStringList arguments,
                                                               std::optional<QProcessEnvironment> environment,
                                                               bool isContained,
                                                               std::shared_ptr<ContainedNamespace> inside,
                                                               std::function<void()> childSetup,
                                                               std::function<void()> afterStart, CancelToken token)
{
    auto run = std::make_shared<Run>();
    run->isContained = isContained;
    run->inside = std::move(inside);
    m_runs.append(run);
    run->context = new QObject(this);
    auto *process = new QProcess(this);
    run->process = process;
    process->setProgram(program);
    process->setArguments(arguments);
    if (environment)
        process->setProcessEnvironment(*environment);
    process->setWorkingDirectory(m_workingDirectory.isEmpty() ? QDir::homePath() : m_workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its own session, so ending the command can signal every process it starts.
    process->setChildProcessModifier([childSetup] {
        ::setsid();
        if (childSetup)
            childSetup();
    });

    connect(process, &QProcess::readyReadStandardOutput, process,
            [process, run] { run->standardOutput.append(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, process,
            [process, run] { run->standardError.append(process->readAllStandardError()); });
    connect(process, &QProcess::errorOccurred, process, [this, process, run, toolUseID](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a signal still ends in `finished`
        run->limit.cancel();
        forget(run.get());
        const QString text = QStringLiteral("Failed to start command: ") + process->errorString();
        run->done.resume(Finished{AgentToolExecutionResult{toolUseID, text, std::nullopt, true}, -1, text});
        process->deleteLater();
    });
    const double timeLimit = m_timeLimitSeconds;
    connect(process, &QProcess::started, process, [this, process, run, timeLimit] {
        run->session = pid_t(process->processId());
        run->readStatus();
        if (run->shouldEnd) {
            endCommand(*run);
            return;
        }
        // The wall names the namespace's first process before the command's go. A setup that
        // ended without naming it stopped half-way: the command never starts, and waits in this
        // session for nothing. It is ended now, not at the time limit.
        if (const std::shared_ptr<ContainedNamespace> inside = run->inside) {
            if (inside->hasEndedUnnamed()) {
                endCommand(*run);
                return;
            }
            if (!inside->isSettled()) {
                // The watch holds the report, and so its descriptor, for as long as it watches.
                auto *watch = new QSocketNotifier(qintptr(inside->watched()), QSocketNotifier::Read, process);
                const std::weak_ptr<Run> weakRun = run;
                connect(watch, &QSocketNotifier::activated, process, [this, weakRun, watch, inside] {
                    if (!inside->isSettled())
                        return;
                    watch->setEnabled(false);
                    watch->deleteLater();
                    const std::shared_ptr<Run> watched = weakRun.lock();
                    if (!watched)
                        return;
                    watched->readStatus();
                    if (inside->hasEndedUnnamed())
                        endCommand(*watched);
                });
            }
        }
        const std::weak_ptr<Run> weakRun = run; // the run holds the limit
        run->limit = Scheduler::shared().after(timeLimit, process, [this, weakRun] {
            if (const std::shared_ptr<Run> timedOut = weakRun.lock())
                endCommand(*timedOut);
        });
    });
    connect(process, &QProcess::finished, process, [this, process, run, toolUseID](int exitCode, QProcess::ExitStatus) {
        run->limit.cancel();
        run->readStatus();
        run->standardOutput.append(process->readAllStandardOutput());
        run->standardError.append(process->readAllStandardError());
        // For a process ended by a signal the exit code is the signal's number.
        const QString text = resultText(exitCode, run->standardOutput, run->standardError);
        run->done.resume(Finished{AgentToolExecutionResult{toolUseID, text, std::nullopt, exitCode != 0}, exitCode,
                                  QString::fromUtf8(run->standardOutput.kept() + '\n' + run->standardError.kept()),
                                  run->inside});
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
    if (afterStart)
        afterStart();
    co_return co_await run->done.wait();
}

void OltoShellTool::endCommand(Run &run)
{
    if (run.isEnding || run.session <= 0)
        return;
    run.isEnding = true;
    run.limit.cancel();
    const pid_t session = run.session;
    if (run.isContained) {
        // The namespace's first process ignores SIGTERM from outside; SIGKILL to it takes
        // everything in the namespace along, double forks included, so nothing needs a grace.
        signalSessions(sessionsOf(run), SIGKILL);
        return;
    }
    signalSessions({session}, SIGTERM);
    // Tied to the command, not the tool: quitting during the grace ends it in the destructor.
    run.kill = Scheduler::shared().after(killGraceSeconds, run.context, [session] { signalSessions({session}, SIGKILL); });
}

QList<pid_t> OltoShellTool::sessionsOf(Run &run)
{
    run.readStatus();
    QList<pid_t> sessions;
    if (run.session > 0)
        sessions.append(run.session);
    if (run.innerSession > 0)
        sessions.append(run.innerSession);
    return sessions;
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
    const QList<pid_t> sessions = sessionsOf(*run);
    // A contained run stopped before its namespace was reported: the namespace reported since
    // is ended too.
    if (run->isEnding && run->isContained)
        signalSessions(sessions, SIGKILL);
    bool isSure = false;
    const QList<ProcessEntry> processes = SessionLooker(sessions).running(&isSure);
    if (processes.isEmpty() && isSure) {
        // Whatever reports the namespace has gone with the session: what it wrote last is read
        // now, so a namespace reported just before is not left behind.
        const pid_t known = run->innerSession;
        run->readStatus();
        if (run->innerSession != known)
            keepWhileAnyLeft(run);
        else
            forget(run.get());
        return;
    }
    bool isAnyUnwatched = !isSure;
    const std::weak_ptr<Run> weakRun = run;
    const auto lookAgain = [this, weakRun] {
        if (const std::shared_ptr<Run> watched = weakRun.lock())
            keepWhileAnyLeft(watched);
    };
    for (const ProcessEntry &process : processes) {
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
    // Without a pidfd (a kernel before 5.3, or a process gone before it could be taken) nothing
    // tells when it exits, and looks that never settled may have missed a process: look again in
    // a while.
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
        sessions += sessionsOf(*run);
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
    if (sessions.isEmpty()) {
        reapShells(100);
        return;
    }
    // One looker throughout: after its first look it reads only what is new or the sessions' own.
    SessionLooker looker(sessions);
    looker.signal(SIGTERM);
    bool isAnyLeft = true;
    while (isAnyLeft && millisecondsLeft(graceEnd) > 0) {
        reapShells(0);
        isAnyLeft = looker.isAnyLeft();
        if (isAnyLeft)
            ::usleep(10 * 1000);
    }
    // Until nothing is left: a process may still fork while the kills go out, and a killed one
    // counts until it has exited.
    Clock::time_point killEnd = Clock::now() + std::chrono::milliseconds(150);
    for (;;) {
        while (isAnyLeft) {
            looker.signal(SIGKILL);
            reapShells(0);
            isAnyLeft = looker.isAnyLeft();
            if (!isAnyLeft || millisecondsLeft(killEnd) <= 0)
                break;
            ::usleep(2 * 1000);
        }
        // A contained run's namespace reported just before its reporter was killed is ended too.
        QList<pid_t> reported;
        for (const std::shared_ptr<Run> &run : runs) {
            if (run->isContained && run->innerSession <= 0) {
                run->readStatus();
                if (run->innerSession > 0)
                    reported.append(run->innerSession);
            }
        }
        if (reported.isEmpty())
            break;
        looker = SessionLooker(reported);
        isAnyLeft = true;
        killEnd = Clock::now() + std::chrono::milliseconds(150);
    }
    reapShells(100);
}

} // namespace olto
