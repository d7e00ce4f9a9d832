#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "clients/AgentParsedToolCall.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace olto {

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
// session of its own with standard input from /dev/null. At the time limit its whole process group
// gets SIGTERM and, two seconds later, SIGKILL. The result comes as soon as the shell has exited
// and what it wrote so far has been read: a background child that keeps the pipes open cannot hold
// the answer back. Output memory is bounded per stream.
class OltoShellTool : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultTimeLimitSeconds = 60;
    static constexpr double killGraceSeconds = 2;
    static constexpr qsizetype maxKeptStandardOutputBytes = 1024 * 1024;
    static constexpr qsizetype maxKeptStandardErrorBytes = 256 * 1024;
    static constexpr int maxStandardOutputCharacters = 8000;
    static constexpr int maxStandardErrorCharacters = 2000;

    explicit OltoShellTool(QObject *parent = nullptr);

    // The `bash` handler. Never throws.
    QCoro::Task<AgentToolExecutionResult> executeBash(AgentParsedToolCall toolCall);

    // The model's text for a finished command (decoding, truncation notes, the stderr join).
    static QString resultText(int exitStatus, const BoundedProcessOutput &standardOutput,
                              const BoundedProcessOutput &standardError);

    // Test hooks: the shell program, the folder commands run in (default: the home folder), the
    // time limit.
    void setShellPath(const QString &path) { m_shellPath = path; }
    void setWorkingDirectory(const QString &path) { m_workingDirectory = path; }
    void setTimeLimitSeconds(double seconds) { m_timeLimitSeconds = seconds; }

private:
    QString m_shellPath = QStringLiteral("/bin/bash");
    QString m_workingDirectory;
    double m_timeLimitSeconds = defaultTimeLimitSeconds;
};

} // namespace olto
