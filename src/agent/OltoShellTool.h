#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "clients/AgentParsedToolCall.h"
#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <sys/types.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class ContainedNamespace;

class CommandWall;

// What a stream of a child process wrote, kept up to a bound. Beyond the bound bytes are only
// counted; the kept part never ends inside a UTF-8 character.
class BoundedProcessOutput {
public:
    explicit BoundedProcessOutput(qsizetype maxKeptBytes) : m_maxKeptBytes(maxKeptBytes) {}

    void append(QByteArrayView bytes);
    const QByteArray &kept() const { return m_kept; }
    qint64 droppedByteCount() const { return m_droppedByteCount; }

private:
    QByteArray m_kept;
    qint64 m_droppedByteCount = 0;
    qsizetype m_maxKeptBytes;
    bool m_isFull = false;
};

// The `bash` tool: runs one command in a login shell in the home folder and tells the model its
// exit code and output.
//
// The command runs as an asynchronous child process, so the GUI thread never waits for it, in a
// session of its own with standard input from /dev/null. Everything the command starts stays in
// that session, in as many process groups as it likes (`timeout`, `set -m`), unless it calls
// `setsid`. At the time limit every group of the session gets SIGTERM and, two seconds later,
// SIGKILL. The result comes as soon as the shell has exited and what it wrote so far has been
// read: a background child that keeps the pipes open cannot hold the answer back. Output memory is
// bounded per stream.
//
// A command is remembered until its session is empty, also after its shell has exited: what it
// left running in the background (a server started with `&`, `nohup`) is still its own, and
// stopping reaches it. Each process left is watched through a pidfd, so the session is let go the
// moment its last process exits, before its number could name anything else. A look at /proc can
// miss a child whose parent forks and exits while the look is under way (a double fork such as
// `( server & ) &`), so a session counts as empty, and a signal as sent to all of it, only on a
// look that nothing of the session could have slipped past.
//
// Stopping: when the call's token is cancelled (the user spoke again, closed the task, the
// watchdog fired) the session gets SIGTERM at once, SIGKILL after the same grace, and the call
// ends with Cancelled without waiting for the command; a cancel after the result still ends what
// the command left running. Destroying the tool (quit) ends every session it remembers the same
// way, ended ones still in their grace included, with a much shorter grace, before it returns:
// no kill is left to a timer that dies with the tool. A process the command moved into a session
// of its own (`setsid`, a daemon's double fork) is not reached.
class OltoShellTool : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultTimeLimitSeconds = 60;
    static constexpr double killGraceSeconds = 2;
    // How long quit waits for the commands to leave after SIGTERM before it sends SIGKILL; with
    // the SIGKILL and the reaping after it, quitting stays well within half a second.
    static constexpr double quitGraceSeconds = 0.25;
    static constexpr qsizetype maxKeptStandardOutputBytes = 1024 * 1024;
    static constexpr qsizetype maxKeptStandardErrorBytes = 256 * 1024;
    static constexpr int maxStandardOutputCharacters = 8000;
    static constexpr int maxStandardErrorCharacters = 2000;

    explicit OltoShellTool(QObject *parent = nullptr);
    ~OltoShellTool() override;

    // The `bash` handler. Never throws, except Cancelled once `token` is cancelled (the command
    // is then being ended).
    QCoro::Task<AgentToolExecutionResult> executeBash(AgentParsedToolCall toolCall,
                                                      CancelToken token = CancelToken::none());

    // The same, in the contained shell `wall` prepares for it (a command that runs without the
    // user's Allow). Stopping or quitting ends everything inside at once, with SIGKILL to the
    // namespace, not after a grace. A command that meets the wall gets one sentence more in its
    // result, saying what was refused.
    QCoro::Task<AgentToolExecutionResult> executeContained(AgentParsedToolCall toolCall, std::shared_ptr<CommandWall> wall,
                                                           CancelToken token = CancelToken::none());

    // The model's text for a finished command (decoding, truncation notes, the stderr join).
    static QString resultText(int exitStatus, const BoundedProcessOutput &standardOutput,
                              const BoundedProcessOutput &standardError);

    // Test hooks: the shell program, the folder commands run in (default: the home folder), the
    // time limit.
    void setShellPath(const QString &path) { m_shellPath = path; }
    void setWorkingDirectory(const QString &path) { m_workingDirectory = path; }
    void setTimeLimitSeconds(double seconds) { m_timeLimitSeconds = seconds; }

    // How many commands are remembered: running, or with processes they left still running.
    qsizetype rememberedCommandCount() const { return m_runs.size(); }

private:
    struct Run;
    struct Finished {
        AgentToolExecutionResult result;
        int exitStatus = 0;
        QString output;
        // What the wall tells of a contained run's namespace; null: none.
        std::shared_ptr<ContainedNamespace> inside;
    };
    // Starts `program` and waits for its end; `isContained`: it is the wall around the shell.
    // `inside`, `childSetup` and `afterStart`: the launch's (see ContainedLaunch).
    QCoro::Task<Finished> runProcess(QString toolUseID, QString program, QStringList arguments,
                                     std::optional<QProcessEnvironment> environment, bool isContained,
                                     std::shared_ptr<ContainedNamespace> inside, std::function<void()> childSetup,
                                     std::function<void()> afterStart, CancelToken token);
    // The sessions a run's processes are in: its own, and the contained namespace's once known.
    static QList<pid_t> sessionsOf(Run &run);
    // SIGTERM to every group of the command's session now, SIGKILL after the grace.
    void endCommand(Run &run);
    // After the shell has exited: lets the command go when its session is empty, else watches
    // what is left and looks again when any of it exits.
    void keepWhileAnyLeft(const std::shared_ptr<Run> &run);
    void forget(const Run *run);
    // Quit: SIGTERM to every session, a short bounded wait, SIGKILL to what is left.
    void endAllCommandsNow();

    // The commands remembered, in start order.
    QList<std::shared_ptr<Run>> m_runs;
    QString m_shellPath = QStringLiteral("/bin/bash");
    QString m_workingDirectory;
    double m_timeLimitSeconds = defaultTimeLimitSeconds;
};

} // namespace olto
