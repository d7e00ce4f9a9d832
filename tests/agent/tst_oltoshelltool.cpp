// olto-test: timeout=300 (the double-fork runs under load take a while on two processors)
#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeCommandContainment.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace olto;

namespace {

struct PendingResult {
    bool isDone = false;
    AgentToolExecutionResult result;
};

QCoro::Task<void> driveInto(QCoro::Task<AgentToolExecutionResult> task, std::shared_ptr<PendingResult> pending)
{
    pending->result = co_await std::move(task);
    pending->isDone = true;
}

// Runs the task in a real event loop: QTest::qWaitFor naps between polls, which would stall a
// command that writes faster than those naps let its pipe drain.
AgentToolExecutionResult runInEventLoop(QCoro::Task<AgentToolExecutionResult> task)
{
    auto pending = std::make_shared<PendingResult>();
    QEventLoop loop;
    auto quitWhenDone = [](QCoro::Task<AgentToolExecutionResult> task, std::shared_ptr<PendingResult> pending,
                           QEventLoop *loop) -> QCoro::Task<void> {
        pending->result = co_await std::move(task);
        pending->isDone = true;
        loop->quit();
    };
    quitWhenDone(std::move(task), pending, &loop);
    if (!pending->isDone)
        loop.exec();
    return pending->result;
}

AgentParsedToolCall bashCall(const QJsonObject &input)
{
    return AgentParsedToolCall{QStringLiteral("toolu_1"), QStringLiteral("bash"), input};
}

AgentParsedToolCall bashCall(const QString &command)
{
    return bashCall(QJsonObject{{QStringLiteral("command"), command}});
}

bool isGroupGone(pid_t group)
{
    return ::kill(-group, 0) == -1 && errno == ESRCH;
}

struct Sleeper {
    pid_t pid = 0;
    QString argument;
};

// The running `sleep` processes whose one argument starts with `prefix`.
QList<Sleeper> sleepersRunning(const QString &prefix)
{
    const QByteArray wanted = QByteArray("sleep\0", 6) + prefix.toLocal8Bit();
    QList<Sleeper> sleepers;
    const auto running = test::runningProcessesWhere([&](const QByteArray &line) { return line.startsWith(wanted); });
    for (const auto &[pid, line] : running)
        sleepers.append(Sleeper{pid, QString::fromLocal8Bit(line.mid(6).chopped(1))});
    return sleepers;
}

// Processes that keep the processors busy beside the test while they live, so the commands'
// processes fork and exit at the moments a slowed tool looks at them.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int index = 0; index < count; ++index) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            loop->waitForStarted();
            m_loops.push_back(std::move(loop));
        }
    }
    ~BusyLoops()
    {
        for (const auto &loop : m_loops)
            test::stopProgram(*loop);
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace

class TestOltoShellTool : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_sleeperSerial = 0;

    QList<pid_t> readPids(const QString &name) { return test::readPidFile(m_home.filePath(name)); }

    // Commands that stop at once or ignore SIGTERM; `%1` is the file they write their pids to.
    static void stoppingCommands()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("pidCount");
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("sleep, then a marker") << "echo $$ > ~/%1; sleep 30; touch ~/marker" << 1 << false;
        QTest::newRow("background and foreground") << "echo $$ > ~/%1; sleep 300 & echo $! >> ~/%1; sleep 300"
                                                   << 2 << false;
        // With a sentinel that does end on SIGTERM: once it has gone, SIGTERM has reached the
        // session, and whatever the signal was going to do to the others has been done.
        QTest::newRow("SIGTERM ignored")
            << "trap '' TERM; " + termSentinel(u"%1.sentinel"_qs) + "; echo $$ > ~/%1; sleep 300 & echo $! >> ~/%1; sleep 300; touch ~/marker"
            << 2 << true;
    }

    pid_t readPid(const QString &name) { return readPids(name).value(0); }

    // A sleeper's argument no other run shares: `seconds`, then this program's pid and a serial.
    QString nextSleeper(int seconds)
    {
        ++m_sleeperSerial;
        return QStringLiteral("%1.%2%3")
            .arg(seconds)
            .arg(QCoreApplication::applicationPid(), 7, 10, QLatin1Char('0'))
            .arg(m_sleeperSerial, 5, 10, QLatin1Char('0'));
    }

    // A process of the command's session that keeps SIGTERM's default though the shell ignores
    // it; its pid goes to `file`, written before anything else of the command's. The process
    // writes it itself once SIGTERM is its default again, and the shell goes on only then: a
    // SIGTERM sent before that moment (a busy machine can delay the child's first step) would
    // find it still ignoring the signal, as its parent does.
    static QString termSentinel(const QString &file)
    {
        return u"rm -f ~/%1; (trap - TERM; echo $BASHPID > ~/%1; exec sleep 299) & until [ -s ~/%1 ]; do sleep 0.01; done"_qs.arg(file);
    }

    // Waits until the sentinel in `file` has ended: the session has had its SIGTERM.
    bool waitForTermSentinel(const QString &file)
    {
        const pid_t sentinel = readPid(file);
        return sentinel > 0
            && QTest::qWaitFor([&] { return !test::isProcessRunning(sentinel); }, test::realTimeBound(10000));
    }

    // Starts a command under the manual clock and waits (for the process, not a timer) until it
    // has written its pid file and the limit is scheduled.
    std::shared_ptr<PendingResult> startTimed(OltoShellTool &tool, ManualScheduler &clock, const QString &command,
                                              pid_t *group)
    {
        QFile::remove(m_home.filePath(u"pid"_qs));
        auto pending = std::make_shared<PendingResult>();
        driveInto(tool.executeBash(bashCall(command)), pending);
        [&] { QVERIFY(QTest::qWaitFor([&] { return readPid(u"pid"_qs) > 0 && clock.pendingCount() > 0; }, test::realTimeBound(10000))); }();
        *group = readPid(u"pid"_qs);
        return pending;
    }

    // Quitting (the tool destroyed) does not wait for the commands, which would run for minutes:
    // its own waits are short steady-clock deadlines. The bound is far from both figures, so a
    // busy machine cannot miss it while a quit that waited for a command still fails it.
    static void quitWithoutWaitingForTheCommands(std::unique_ptr<OltoShellTool> &tool)
    {
        QElapsedTimer quitting;
        quitting.start();
        tool.reset();
        QVERIFY2(quitting.elapsed() < test::realTimeBound(30000), qPrintable(QString::number(quitting.elapsed())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // A login shell reads the profile of $HOME: an empty temporary one.
        qputenv("HOME", m_home.path().toLocal8Bit());
    }

    void results_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");

        QTest::newRow("echo") << "echo hi" << "Exit code: 0\nhi\n" << false;
        QTest::newRow("exit 3") << "exit 3" << "Exit code: 3\n(no output)" << true;
        QTest::newRow("stderr only") << "echo oops >&2" << "Exit code: 0\noops\n" << false;
        QTest::newRow("both streams") << "echo out; echo err >&2; exit 1" << "Exit code: 1\nout\n\nstderr: err\n"
                                      << true;
        QTest::newRow("whitespace only") << "printf '  \\n\\t \\n'" << "Exit code: 0\n(no output)" << false;
        QTest::newRow("10000 characters")
            << "head -c 10000 /dev/zero | tr '\\0' x"
            << "Exit code: 0\n" + QString(8000, u'x') + "\n\n[output truncated — 10000 chars total]" << false;
        QTest::newRow("exactly 8000") << "head -c 8000 /dev/zero | tr '\\0' x" << "Exit code: 0\n" + QString(8000, u'x')
                                      << false;
        QTest::newRow("characters, not bytes")
            << "for i in $(seq 9000); do printf 'é'; done"
            << "Exit code: 0\n" + QString(8000, QChar(0xE9)) + "\n\n[output truncated — 9000 chars total]" << false;
        QTest::newRow("long stderr") << "head -c 3000 /dev/zero | tr '\\0' e >&2"
                                     << "Exit code: 0\n" + QString(2000, u'e') + "\n[truncated]" << false;
        QTest::newRow("stdout not UTF-8") << "printf '\\xe9t\\xe9'" << "Exit code: 0\nété" << false;
        QTest::newRow("stderr not UTF-8") << "printf ok; printf '\\xff' >&2" << "Exit code: 0\nok" << false;
        QTest::newRow("ended by a signal") << "kill -TERM $$" << "Exit code: 15\n(no output)" << true;
        QTest::newRow("stdin is empty") << "cat; echo end" << "Exit code: 0\nend\n" << false;
        QTest::newRow("runs in home") << "pwd" << "Exit code: 0\n" + QDir(qEnvironmentVariable("HOME")).path() + "\n"
                                      << false;
        QTest::newRow("not trimmed") << "  echo   spaced  " << "Exit code: 0\nspaced\n" << false;
    }

    void results()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        if (QTest::currentDataTag() == QLatin1String("runs in home"))
            text = "Exit code: 0\n" + m_home.path() + "\n";
        OltoShellTool tool;
        const AgentToolExecutionResult result = test::runSync(tool.executeBash(bashCall(command)));
        QCOMPARE(result.toolUseID, u"toolu_1"_qs);
        QCOMPARE(result.textContent, text);
        QCOMPARE(result.isError, isError);
        QVERIFY(!result.screenshotImageData);
    }

    void missingCommand_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::newRow("absent") << QJsonObject();
        QTest::newRow("empty") << QJsonObject{{"command", ""}};
        QTest::newRow("number") << QJsonObject{{"command", 5}};
        QTest::newRow("list") << QJsonObject{{"command", QJsonArray{"ls"}}};
    }

    void missingCommand()
    {
        QFETCH(QJsonObject, input);
        OltoShellTool tool;
        const AgentToolExecutionResult result = test::runSync(tool.executeBash(bashCall(input)));
        QCOMPARE(result.textContent, u"Missing required 'command' parameter."_qs);
        QVERIFY(result.isError);
        QCOMPARE(result.toolUseID, u"toolu_1"_qs);
    }

    void launchFailure()
    {
        OltoShellTool tool;
        tool.setShellPath(m_home.filePath(u"no-such-shell"_qs));
        const AgentToolExecutionResult result = test::runSync(tool.executeBash(bashCall(u"echo hi"_qs)));
        QVERIFY2(result.textContent.startsWith(u"Failed to start command: "_qs), qPrintable(result.textContent));
        QVERIFY(result.textContent.size() > int(qstrlen("Failed to start command: ")));
        QVERIFY(result.isError);
    }

    // At the limit the whole group gets SIGTERM; the result says 15 and nothing is left running.
    void limitTerminates()
    {
        ScopedManualScheduler manual;
        OltoShellTool tool;
        tool.setTimeLimitSeconds(1);
        pid_t group = 0;
        auto pending = startTimed(tool, manual.clock, u"echo before; echo $$ > ~/pid; sleep 30; echo after"_qs, &group);
        QVERIFY(group > 0);
        QVERIFY(!pending->isDone);
        manual.clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return pending->isDone; }, test::realTimeBound(10000)));
        QCOMPARE(pending->result.textContent, u"Exit code: 15\nbefore\n"_qs);
        QVERIFY(pending->result.isError);
        QVERIFY(QTest::qWaitFor([&] { return isGroupGone(group); }, test::realTimeBound(10000)));
        manual.clock.advance(OltoShellTool::killGraceSeconds); // the later SIGKILL finds nobody
    }

    // A command that ignores SIGTERM is killed after the grace.
    void limitKillsAfterGrace()
    {
        ScopedManualScheduler manual;
        OltoShellTool tool;
        tool.setTimeLimitSeconds(1);
        pid_t group = 0;
        auto pending = startTimed(tool, manual.clock,
                                  u"trap '' TERM; "_qs + termSentinel(u"sentinel"_qs) + u"; echo $$ > ~/pid; sleep 30; echo after"_qs,
                                  &group);
        manual.clock.advance(1);
        QVERIFY(waitForTermSentinel(u"sentinel"_qs));
        QVERIFY(!pending->isDone);
        QVERIFY(test::isProcessRunning(group));
        manual.clock.advance(OltoShellTool::killGraceSeconds);
        QVERIFY(QTest::qWaitFor([&] { return pending->isDone; }, test::realTimeBound(10000)));
        QCOMPARE(pending->result.textContent, u"Exit code: 9\n(no output)"_qs);
        QVERIFY(QTest::qWaitFor([&] { return isGroupGone(group); }, test::realTimeBound(10000)));
    }

    void cancelEndsTheWholeGroup_data() { stoppingCommands(); }

    // The user spoke again or closed the task: every process of the command goes at once, the
    // call ends as cancelled without waiting for them, and nothing after the cancel runs.
    void cancelEndsTheWholeGroup()
    {
        QFETCH(QString, command);
        QFETCH(int, pidCount);
        QFETCH(bool, ignoresTerm);
        ScopedManualScheduler manual;
        OltoShellTool tool;
        QFile::remove(m_home.filePath(u"pids"_qs));
        QFile::remove(m_home.filePath(u"marker"_qs));
        CancelToken token;
        test::Started<AgentToolExecutionResult> call(tool.executeBash(bashCall(command.arg(u"pids"_qs)), token));
        QTRY_COMPARE_WITH_TIMEOUT(readPids(u"pids"_qs).size(), pidCount, test::realTimeBound(10000));
        const QList<pid_t> pids = readPids(u"pids"_qs);

        // The clock stands still: the cancel, not the time limit, ends the call.
        token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        if (ignoresTerm) {
            QVERIFY(waitForTermSentinel(u"pids.sentinel"_qs));
            QVERIFY(std::all_of(pids.begin(), pids.end(), test::isProcessRunning));
            manual.clock.advance(OltoShellTool::killGraceSeconds);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!test::isAnyProcessRunning(pids), test::realTimeBound(10000));
        QVERIFY(!QFile::exists(m_home.filePath(u"marker"_qs)));
    }

    // Cancelled before the shell has even started: it is ended as soon as it has.
    void cancelBeforeTheShellStarts()
    {
        OltoShellTool tool;
        CancelToken token;
        test::Started<AgentToolExecutionResult> call(tool.executeBash(bashCall(u"sleep 307 & sleep 307"_qs), token));
        token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QTRY_VERIFY_WITH_TIMEOUT(tool.findChildren<QProcess *>().isEmpty(), test::realTimeBound(10000));
        QTRY_COMPARE_WITH_TIMEOUT(test::countProcesses({u"sleep"_qs, u"307"_qs}), 0, test::realTimeBound(10000));

        // Already cancelled: nothing starts.
        test::Started<AgentToolExecutionResult> late(tool.executeBash(bashCall(u"sleep 307"_qs), token));
        QVERIFY(late.waitDone());
        QVERIFY(late.failedWith<Cancelled>());
        QVERIFY(tool.findChildren<QProcess *>().isEmpty());
    }

    void quitEndsEveryCommand_data() { stoppingCommands(); }

    // Quitting (the tool destroyed) ends every command still running, each with all it started,
    // before the tool is gone; nothing waits for an event loop that no longer runs.
    void quitEndsEveryCommand()
    {
        QFETCH(QString, command);
        QFETCH(int, pidCount);
        auto tool = std::make_unique<OltoShellTool>();
        QFile::remove(m_home.filePath(u"marker"_qs));
        std::vector<test::Started<AgentToolExecutionResult>> calls;
        for (const QString &file : {u"pids-a"_qs, u"pids-b"_qs}) {
            QFile::remove(m_home.filePath(file));
            calls.emplace_back(tool->executeBash(bashCall(command.arg(file))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(readPids(u"pids-a"_qs).size() + readPids(u"pids-b"_qs).size(), 2 * pidCount, test::realTimeBound(10000));
        const QList<pid_t> pids = readPids(u"pids-a"_qs) + readPids(u"pids-b"_qs);

        tool.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!test::isAnyProcessRunning(pids), test::realTimeBound(10000));
        for (const auto &call : calls) {
            QVERIFY(call.waitDone());
            QVERIFY(call.failedWith<Cancelled>());
        }
        QVERIFY(!QFile::exists(m_home.filePath(u"marker"_qs)));
    }

    // What a finished command left running is still its own: a cancel or quitting ends it, also
    // when it moved to a process group of its own inside the command's session.
    void finishedCommandsChildrenAreEnded_data()
    {
        QTest::addColumn<QString>("command"); // `%1`: the pid file
        QTest::addColumn<QString>("sleeper"); // its argument, unique to the row and this test process
        QTest::addColumn<bool>("byQuit");
        const QString unique = u'.' + QString::number(QCoreApplication::applicationPid());
        const QList<std::pair<const char *, QString>> commands = {
            {"background", u"sleep 311%2 & echo $! > ~/%1"_qs},
            {"nohup", u"nohup sleep 312%2 >/dev/null 2>&1 & echo $! > ~/%1"_qs},
            {"own group, timeout", u"timeout 300 sleep 313%2 & echo $! > ~/%1"_qs},
            {"own group, job control", u"set -m; sleep 314%2 & echo $! > ~/%1"_qs},
        };
        for (auto [name, command] : commands) {
            command = command.arg(u"%1"_qs, unique);
            const QString sleeper = command.section(u"sleep "_qs, 1).section(u' ', 0, 0);
            QTest::newRow((QByteArray(name) + ", cancel").constData()) << command << sleeper << false;
            QTest::newRow((QByteArray(name) + ", quit").constData()) << command << sleeper << true;
        }
    }

    void finishedCommandsChildrenAreEnded()
    {
        QFETCH(QString, command);
        QFETCH(QString, sleeper);
        QFETCH(bool, byQuit);
        ScopedManualScheduler manual;
        auto tool = std::make_unique<OltoShellTool>();
        QFile::remove(m_home.filePath(u"pids"_qs));
        CancelToken token;
        const AgentToolExecutionResult result = test::runSync(tool->executeBash(bashCall(command.arg(u"pids"_qs)), token));
        QCOMPARE(result.textContent, u"Exit code: 0\n(no output)"_qs);
        const QList<pid_t> pids = readPids(u"pids"_qs);
        QCOMPARE(pids.size(), 1);
        QVERIFY(test::isProcessRunning(pids[0]));
        // The sleeper may still be on its way (nohup and timeout start it themselves).
        QTRY_COMPARE_WITH_TIMEOUT(test::countProcesses({u"sleep"_qs, sleeper}), 1, test::realTimeBound(10000));
        QCOMPARE(tool->rememberedCommandCount(), 1);

        if (byQuit) {
            quitWithoutWaitingForTheCommands(tool);
        } else {
            token.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!test::isAnyProcessRunning(pids) && test::countProcesses({u"sleep"_qs, sleeper}) == 0,
                                 test::realTimeBound(10000));
        if (tool)
            QTRY_COMPARE_WITH_TIMEOUT(tool->rememberedCommandCount(), 0, test::realTimeBound(10000));
    }

    // A command is let go when the last process it left has exited, and at once when it left none.
    void forgottenWhenItsLastProcessExits()
    {
        OltoShellTool tool;
        test::runSync(tool.executeBash(bashCall(u"echo done"_qs)));
        QCOMPARE(tool.rememberedCommandCount(), 0);

        const QString gate = m_home.filePath(u"gate"_qs);
        QFile::remove(gate);
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        QFile::remove(m_home.filePath(u"pids"_qs));
        // The child waits until the test opens the gate.
        test::runSync(tool.executeBash(bashCall(u"cat ~/gate > /dev/null & echo $! > ~/pids"_qs)));
        const QList<pid_t> pids = readPids(u"pids"_qs);
        QCOMPARE(pids.size(), 1);
        QCOMPARE(tool.rememberedCommandCount(), 1);
        QFile opening(gate);
        QVERIFY(opening.open(QIODevice::WriteOnly));
        opening.close();
        QTRY_VERIFY_WITH_TIMEOUT(!test::isProcessRunning(pids[0]), test::realTimeBound(10000));
        QTRY_COMPARE_WITH_TIMEOUT(tool.rememberedCommandCount(), 0, test::realTimeBound(10000));
    }

    // Quitting while an ended command's SIGKILL still waits for its grace: the kill does not die
    // with the tool, quitting sends it before it returns.
    void quitDuringTheGrace_data()
    {
        QTest::addColumn<QString>("command"); // `%1`: the pid file; everything ignores SIGTERM
        QTest::addColumn<bool>("finishes");
        QTest::newRow("running command") << "trap '' TERM; echo $$ > ~/%1; sleep 315 & echo $! >> ~/%1; sleep 315"
                                         << false;
        QTest::newRow("finished command's child") << "trap '' TERM; sleep 316 & echo $! > ~/%1" << true;
    }

    void quitDuringTheGrace()
    {
        QFETCH(QString, command);
        QFETCH(bool, finishes);
        ScopedManualScheduler manual;
        auto tool = std::make_unique<OltoShellTool>();
        QFile::remove(m_home.filePath(u"pids"_qs));
        CancelToken token;
        test::Started<AgentToolExecutionResult> call(tool->executeBash(bashCall(command.arg(u"pids"_qs)), token));
        if (finishes)
            QVERIFY(call.waitDone());
        QTRY_COMPARE_WITH_TIMEOUT(readPids(u"pids"_qs).size(), finishes ? 1 : 2, test::realTimeBound(10000));
        const QList<pid_t> pids = readPids(u"pids"_qs);

        token.cancel(); // SIGTERM, ignored; SIGKILL waits for a grace the clock never reaches
        QVERIFY(call.waitDone());
        QVERIFY(std::all_of(pids.begin(), pids.end(), test::isProcessRunning));
        quitWithoutWaitingForTheCommands(tool);
        QTRY_VERIFY_WITH_TIMEOUT(!test::isAnyProcessRunning(pids), test::realTimeBound(10000));
    }

    // A double fork: the command's subshell forks the sleeper and exits while the tool looks at
    // the session after the shell's exit. Under load, whatever the moment, the tool still knows
    // the sleeper, so a cancel or quitting right after the result ends it.
    void doubleForkedChildrenAreStopped_data()
    {
        QTest::addColumn<QString>("command"); // `%1`: the sleeper's argument
        QTest::addColumn<bool>("byQuit");
        QTest::addColumn<int>("runs");
        const QStringList commands = {
            u"( sleep %1 & ) &"_qs,
            u"( ( sleep %1 & ) & ) &"_qs,
            u"( ( ( sleep %1 & ) & ) & ) &"_qs,
            u"sh -c 'sleep %1 &' &"_qs,
        };
        // 200 runs in all, half of them stopped by a cancel, half by quitting.
        constexpr int runsPerWay = 100;
        for (const bool byQuit : {false, true}) {
            for (int index = 0; index < commands.size(); ++index) {
                const int runs = runsPerWay / commands.size() + (index < runsPerWay % commands.size() ? 1 : 0);
                QTest::addRow("%s, %s", qPrintable(commands[index]), byQuit ? "quit" : "cancel")
                    << commands[index] << byQuit << runs;
            }
        }
    }

    void doubleForkedChildrenAreStopped()
    {
        QFETCH(QString, command);
        QFETCH(bool, byQuit);
        QFETCH(int, runs);
        // The sleepers' arguments: a number of seconds unique to this test process and the run.
        const QString prefix = u"300."_qs + QStringLiteral("%1").arg(QCoreApplication::applicationPid(), 7, 10, QLatin1Char('0'));
        ScopedManualScheduler manual;
        BusyLoops load(QThread::idealThreadCount());
        auto kept = std::make_unique<OltoShellTool>();
        for (int run = 0; run < runs; ++run) {
            ++m_sleeperSerial;
            const QString sleeper = prefix + QStringLiteral("%1").arg(m_sleeperSerial, 5, 10, QLatin1Char('0'));
            auto own = byQuit ? std::make_unique<OltoShellTool>() : nullptr;
            OltoShellTool &tool = byQuit ? *own : *kept;
            CancelToken token;
            // A real event loop: the tool looks at the session the moment the shell has exited.
            const AgentToolExecutionResult result = runInEventLoop(tool.executeBash(bashCall(command.arg(sleeper)), token));
            QCOMPARE(result.textContent, u"Exit code: 0\n(no output)"_qs);
            if (byQuit)
                own.reset();
            else
                token.cancel();
        }
        // What only ignored the SIGTERM would go with the SIGKILL after the grace.
        manual.clock.advance(OltoShellTool::killGraceSeconds);
        QList<Sleeper> left = sleepersRunning(prefix);
        QDeadlineTimer settling(test::realTimeBound(5000));
        while (!left.isEmpty() && !settling.hasExpired()) {
            QTest::qWait(20);
            left = sleepersRunning(prefix);
        }
        QStringList named;
        for (const Sleeper &sleeper : std::as_const(left)) {
            named.append(sleeper.argument);
            ::kill(sleeper.pid, SIGKILL);
        }
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 of %2 left running: %3")
                                                .arg(left.size())
                                                .arg(runs)
                                                .arg(named.join(u", "_qs))));
        QTRY_COMPARE_WITH_TIMEOUT(kept->rememberedCommandCount(), 0, test::realTimeBound(10000));
    }

    // The contained shell under load: a background program outlives the command's shell as it
    // does outside, and a cancel or quitting then ends it at once, however it was forked.
    void containedChildrenAreStopped_data()
    {
        QTest::addColumn<QString>("command"); // `%1`: the sleeper's argument
        QTest::addColumn<bool>("byQuit");
        for (const bool byQuit : {false, true}) {
            for (const QString &command : {u"( sleep %1 & ) &"_qs, u"( ( sleep %1 & ) & ) &"_qs, u"sh -c 'sleep %1 &' &"_qs,
                                           u"sleep %1 & sleep %1"_qs}) {
                QTest::addRow("%s, %s", qPrintable(command), byQuit ? "quit" : "cancel") << command << byQuit;
            }
        }
    }

    void containedChildrenAreStopped()
    {
        QFETCH(QString, command);
        QFETCH(bool, byQuit);
        BusyLoops load(QThread::idealThreadCount());
        auto wall = std::make_shared<CommandWall>();
        wall->beginTask();
        for (int run = 0; run < 5; ++run) {
            const QString sleeper = nextSleeper(400);
            auto tool = std::make_unique<OltoShellTool>();
            CancelToken token;
            const bool waitsForSleeper = command.endsWith(u"sleep %1"_qs);
            test::Started<AgentToolExecutionResult> call(tool->executeContained(bashCall(command.arg(sleeper)), wall, token));
            // Running inside: the sleepers are there, and a background one outlives its shell.
            QTRY_VERIFY_WITH_TIMEOUT(!sleepersRunning(sleeper).isEmpty(), test::realTimeBound(30000));
            if (!waitsForSleeper) {
                QVERIFY(call.waitDone(30000));
                QCOMPARE(call.value().textContent, u"Exit code: 0\n(no output)"_qs);
                QVERIFY(!sleepersRunning(sleeper).isEmpty());
            }
            if (byQuit) {
                quitWithoutWaitingForTheCommands(tool);
            } else {
                token.cancel();
            }
            QTRY_VERIFY_WITH_TIMEOUT(sleepersRunning(sleeper).isEmpty(), test::realTimeBound(5000));
            if (tool)
                QTRY_COMPARE_WITH_TIMEOUT(tool->rememberedCommandCount(), 0, test::realTimeBound(10000));
        }
    }

    // A stop at any moment of a contained command's start, before the wall could say which process
    // leads its namespace, ends everything of it: nothing of the command runs on afterwards in a
    // namespace nobody knows of. Every process launched for it names the sleeper (bubblewrap and
    // the shells inside carry the command), so none of them is left either.
    void containedStopAtTheStartLeavesNothing_data()
    {
        QTest::addColumn<bool>("isStarted"); // stopped once bubblewrap has been started; else while the wall prepares
        QTest::addColumn<bool>("byQuit");
        QTest::newRow("cancel while the wall prepares") << false << false;
        QTest::newRow("cancel as bubblewrap starts") << true << false;
        QTest::newRow("quit as bubblewrap starts") << true << true;
    }

    void containedStopAtTheStartLeavesNothing()
    {
        QFETCH(bool, isStarted);
        QFETCH(bool, byQuit);
        const auto processesNaming = [](const QString &sleeper) {
            const QByteArray marker = sleeper.toLocal8Bit();
            return test::runningProcessesWhere([&marker](const QByteArray &line) { return line.contains(marker); });
        };
        BusyLoops load(QThread::idealThreadCount());
        auto wall = std::make_shared<CommandWall>();
        wall->beginTask();
        for (int run = 0; run < 8; ++run) {
            const QString sleeper = nextSleeper(401);
            auto tool = std::make_unique<OltoShellTool>();
            CancelToken token;
            test::Started<AgentToolExecutionResult> call(
                tool->executeContained(bashCall(u"sleep %1 & sleep %1"_qs.arg(sleeper)), wall, token));
            // The run is remembered from the moment its process has been forked on: no wait for
            // what bubblewrap reports.
            if (isStarted)
                QVERIFY(QTest::qWaitFor([&tool] { return tool->rememberedCommandCount() == 1; }, test::realTimeBound(30000)));
            if (byQuit) {
                quitWithoutWaitingForTheCommands(tool);
            } else {
                token.cancel();
                QVERIFY(call.waitDone(30000));
                QVERIFY(call.failedWith<Cancelled>());
                QTRY_COMPARE_WITH_TIMEOUT(tool->rememberedCommandCount(), 0, test::realTimeBound(10000));
            }
            const auto killLeft = qScopeGuard([&] {
                for (const auto &[pid, line] : processesNaming(sleeper))
                    ::kill(pid, SIGKILL);
            });
            QTRY_VERIFY_WITH_TIMEOUT(processesNaming(sleeper).isEmpty(), test::realTimeBound(10000));
        }
    }

    // A wall whose setup stopped half-way (its reporter gone without naming the namespace): the
    // command never got its go and waits for nothing; it is ended at once, not at the time limit,
    // which never comes here.
    void containedSetupEndedUnreportedEndsTheRun()
    {
        ScopedManualScheduler manual;
        const QString sleeper = nextSleeper(402);
        test::FakeCommandContainment containment;
        containment.launcher = [sleeper](const ContainmentRequest &) {
            // Whoever reports lets the report go without naming the namespace once the launch
            // has started; the launch itself waits on.
            int reportFd = -1;
            std::shared_ptr<NamespaceReport> report = NamespaceReport::make(&reportFd);
            return ContainedLaunch{u"/bin/sh"_qs, {u"-c"_qs, u"exec sleep %1"_qs.arg(sleeper)}, {},
                                   [reportFd] { ::close(reportFd); }, report};
        };
        CommandContainment::setShared(&containment);
        const auto restore = qScopeGuard([] { CommandContainment::setShared(nullptr); });
        const auto killLeft = qScopeGuard([sleeper] {
            for (const Sleeper &left : sleepersRunning(sleeper))
                ::kill(left.pid, SIGKILL);
        });
        auto wall = std::make_shared<CommandWall>();
        wall->beginTask();
        OltoShellTool tool;
        test::Started<AgentToolExecutionResult> call(tool.executeContained(bashCall(u"echo hello"_qs), wall));
        QVERIFY(call.waitDone(30000));
        QVERIFY2(call.value().textContent.startsWith(u"Exit code: 9"_qs), qPrintable(call.value().textContent));
        QTRY_VERIFY_WITH_TIMEOUT(sleepersRunning(sleeper).isEmpty(), test::realTimeBound(10000));
    }

    // A background child holding the pipes does not hold the result back.
    void backgroundChildDoesNotDelay()
    {
        ScopedManualScheduler manual;
        OltoShellTool tool;
        tool.setTimeLimitSeconds(1);
        const AgentToolExecutionResult result =
            test::runSync(tool.executeBash(bashCall(u"sleep 30 & echo started $!"_qs)));
        QVERIFY2(result.textContent.startsWith(u"Exit code: 0\nstarted "_qs), qPrintable(result.textContent));
        QCOMPARE(manual.clock.pendingCount(), 0); // the limit was cancelled with the result
        const pid_t child = pid_t(result.textContent.section(u' ', -1).trimmed().toInt());
        QVERIFY(child > 0);
        ::kill(child, SIGKILL);
    }

    // Output memory is bounded; the total still counts every byte.
    void largeOutputIsBounded()
    {
        OltoShellTool tool;
        const AgentToolExecutionResult result = runInEventLoop(tool.executeBash(bashCall(u"yes | head -c 50M"_qs)));
        QVERIFY(result.textContent.endsWith(u"\n\n[output truncated — 52428800 chars total]"_qs));
        QVERIFY(result.textContent.startsWith(u"Exit code: 0\ny\ny\n"_qs));
        QVERIFY(!result.isError);
    }

    void boundedOutput()
    {
        BoundedProcessOutput output(5);
        output.append("abc");
        QCOMPARE(output.kept(), QByteArray("abc"));
        output.append("d\xC3\xA9" "f"); // é would be cut in two at the bound
        QCOMPARE(output.kept(), QByteArray("abcd"));
        QCOMPARE(output.droppedByteCount(), 3);
        output.append("more");
        QCOMPARE(output.kept(), QByteArray("abcd"));
        QCOMPARE(output.droppedByteCount(), 7);

        BoundedProcessOutput exact(2);
        exact.append("\xC3\xA9");
        exact.append("x");
        QCOMPARE(exact.kept(), QByteArray("\xC3\xA9"));
        QCOMPARE(exact.droppedByteCount(), 1);

        BoundedProcessOutput large(1024 * 1024);
        large.append(QByteArray(1024 * 1024 - 1, 'y'));
        large.append("\xE2\x82\xAC"); // a three-byte character at the bound
        QCOMPARE(large.kept().size(), 1024 * 1024 - 1);
        QCOMPARE(large.droppedByteCount(), 3);
        QCOMPARE(OltoShellTool::resultText(0, large, BoundedProcessOutput(1)).right(36),
                 u"[output truncated — 1048578 chars total]"_qs.right(36));
    }
};

QTEST_GUILESS_MAIN(TestOltoShellTool)
#include "tst_oltoshelltool.moc"
