#include "agent/OltoShellTool.h"

#include "agent/AgentToolInput.h"
#include "app/TextGraphemes.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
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

QCoro::Task<AgentToolExecutionResult> OltoShellTool::executeBash(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> command = AgentToolInput::nonEmptyText(toolCall.inputJSON, u"command");
    if (!command)
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Missing required 'command' parameter."),
                                           std::nullopt, true};

    struct Run {
        BoundedProcessOutput standardOutput{maxKeptStandardOutputBytes};
        BoundedProcessOutput standardError{maxKeptStandardErrorBytes};
        OneShot<AgentToolExecutionResult> done;
        ScheduledWork limit;
    };
    auto run = std::make_shared<Run>();
    auto *process = new QProcess(this);
    process->setProgram(m_shellPath);
    process->setArguments({QStringLiteral("--login"), QStringLiteral("-c"), *command});
    process->setWorkingDirectory(m_workingDirectory.isEmpty() ? QDir::homePath() : m_workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its own session, so the limit can signal every process the command starts.
    process->setChildProcessModifier([] { ::setsid(); });

    connect(process, &QProcess::readyReadStandardOutput, process,
            [process, run] { run->standardOutput.append(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, process,
            [process, run] { run->standardError.append(process->readAllStandardError()); });
    connect(process, &QProcess::errorOccurred, process, [process, run, toolUseID](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a signal still ends in `finished`
        run->limit.cancel();
        run->done.resume(AgentToolExecutionResult{
            toolUseID, QStringLiteral("Failed to start command: ") + process->errorString(), std::nullopt, true});
        process->deleteLater();
    });
    const double timeLimit = m_timeLimitSeconds;
    connect(process, &QProcess::started, process, [this, process, run, timeLimit] {
        const pid_t group = pid_t(process->processId());
        QPointer<OltoShellTool> tool(this);
        run->limit = Scheduler::shared().after(timeLimit, process, [group, tool] {
            ::kill(-group, SIGTERM);
            if (tool)
                Scheduler::shared().after(killGraceSeconds, tool, [group] { ::kill(-group, SIGKILL); });
        });
    });
    connect(process, &QProcess::finished, process, [process, run, toolUseID](int exitCode, QProcess::ExitStatus) {
        run->limit.cancel();
        run->standardOutput.append(process->readAllStandardOutput());
        run->standardError.append(process->readAllStandardError());
        // For a process ended by a signal the exit code is the signal's number.
        run->done.resume(AgentToolExecutionResult{
            toolUseID, resultText(exitCode, run->standardOutput, run->standardError), std::nullopt, exitCode != 0});
        process->deleteLater();
    });
    process->start();
    co_return co_await run->done.wait();
}

} // namespace olto
