#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace olto::test {

// Another application's window for a test to type into and read back: a process of its own that
// says "ready" once its window is on the screen and then answers each command line on its input
// with one line. It quits when its input closes; one still running goes with `stop` or with this
// object, and it may then be started again.
class TargetWindowProcess {
public:
    TargetWindowProcess() = default;
    ~TargetWindowProcess();
    TargetWindowProcess(const TargetWindowProcess &) = delete;
    TargetWindowProcess &operator=(const TargetWindowProcess &) = delete;

    // Starts `program`, allowing it `startMs` to start and `readyMs` more to say "ready". Empty
    // when it is ready, otherwise what went wrong.
    QString start(const QString &program, const QStringList &arguments, int startMs, int readyMs);
    // The GTK window with one line edit (tests/companion/search_field_window.py), given `options`
    // such as "--password". GTK publishes its accessibility without being asked to.
    QString startGtkSearchField(const QStringList &options = {});
    // The GTK window of tests/companion/copy_source_window.py, started without its accessibility
    // bridge: its selection can only be copied out of it.
    QString startGtkCopySource();

    // The answer to `command`; "timeout" when none came in 5 s.
    QString ask(const QString &command);
    qint64 processId() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Closes its input; whether it then quit within 5 s.
    bool finish();
    // Closes its input and ends it if it has not quit in 3 s.
    void stop();

private:
    QProcess m_process;
};

} // namespace olto::test
