#include "agent/OltoShellTool.h"

#include "agent/AgentToolInput.h"
#include "app/TextGraphemes.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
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
    QPointer<QProcess> process;
    // The shell's pid, which names its process group; 0 until the shell has started, since only
    // from then on is it sure to lead a session of its own.
    pid_t group = 0;
    // Asked to end before the shell had started: it is ended as soon as it has.
    bool shouldEnd = false;
    bool isEnding = false;
};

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
        run->group = pid_t(process->processId());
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
        forget(run.get());
        run->standardOutput.append(process->readAllStandardOutput());
        run->standardError.append(process->readAllStandardError());
        // For a process ended by a signal the exit code is the signal's number.
        run->done.resume(AgentToolExecutionResult{
            toolUseID, resultText(exitCode, run->standardOutput, run->standardError), std::nullopt, exitCode != 0});
        process->deleteLater();
    });
    token.onCancel(process, [this, run] {
        if (run->done.isResumed())
            return; // its result has been given
        if (run->group)
            endCommand(*run);
        else
            run->shouldEnd = true;
        // The caller is told at once; the group's end is left to the signals.
        run->done.fail(std::make_exception_ptr(Cancelled()));
    });
    process->start();
    co_return co_await run->done.wait();
}

void OltoShellTool::endCommand(Run &run)
{
    if (run.isEnding || run.group <= 0)
        return;
    run.isEnding = true;
    run.limit.cancel();
    const pid_t group = run.group;
    // The whole group: the shell and everything it started. The known limit: a process that the
    // command moved into a session of its own (`setsid`, a daemon's double fork) has left the
    // group, and no signal sent here reaches it.
    ::kill(-group, SIGTERM);
    Scheduler::shared().after(killGraceSeconds, this, [group] { ::kill(-group, SIGKILL); });
}

void OltoShellTool::forget(const Run *run)
{
    m_runs.removeIf([run](const std::shared_ptr<Run> &each) { return each.get() == run; });
}

void OltoShellTool::endAllCommandsNow()
{
    const QList<std::shared_ptr<Run>> runs = std::exchange(m_runs, {});
    if (runs.isEmpty())
        return;
    // No event loop runs any more: the grace is a short blocking wait, so a command gets the
    // chance to clean up after SIGTERM but cannot hold quitting up for long.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(qint64(quitGraceSeconds * 1000));
    const auto millisecondsLeft = [deadline] {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };

    QList<pid_t> groups;
    for (const std::shared_ptr<Run> &run : runs) {
        QProcess *process = run->process;
        if (!process)
            continue;
        // Nothing the process does from here on reaches the tool that is going away.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        run->limit.cancel();
        if (!run->group && process->state() == QProcess::Starting && process->waitForStarted(millisecondsLeft()))
            run->group = pid_t(process->processId());
        if (run->group > 0)
            groups.append(run->group);
        run->done.fail(std::make_exception_ptr(Cancelled()));
    }
    // By group, as `endCommand` does, with the same limit: what moved to a session of its own
    // stays.
    for (const pid_t group : std::as_const(groups))
        ::kill(-group, SIGTERM);
    // Reaping the shells first: a shell that has exited but is not reaped still counts in its group.
    for (const std::shared_ptr<Run> &run : runs) {
        if (run->process && run->process->state() != QProcess::NotRunning)
            run->process->waitForFinished(millisecondsLeft());
    }
    const auto anyGroupLeft = [&groups] {
        return std::any_of(groups.begin(), groups.end(), [](pid_t group) { return ::kill(-group, 0) == 0; });
    };
    while (anyGroupLeft() && millisecondsLeft() > 0)
        ::usleep(10 * 1000);
    for (const pid_t group : std::as_const(groups))
        ::kill(-group, SIGKILL);
    for (const std::shared_ptr<Run> &run : runs) {
        if (run->process && run->process->state() != QProcess::NotRunning)
            run->process->waitForFinished(1000);
    }
}

} // namespace olto
