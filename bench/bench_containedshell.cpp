// What the contained shell adds to a command: the same commands run by the shell tool outside
// and inside the wall, alternately, in a throwaway home with a project and a few thousand files;
// reports each side's median and the difference (the goal: at most 15 ms at the median), and
// the same for a command that fetches, which runs with a network stack of its own.
//   bench_containedshell [runs]
#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include <QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace olto;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    writeFile(home.filePath(u".profile"_qs), "export PATH=\"$HOME/.local/bin:$PATH\"\n");
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 50; ++file)
            writeFile(home.filePath(u"Documents/f%1/n%2.txt"_qs.arg(folder).arg(file)), "some notes\n");
    }
    for (int file = 0; file < 200; ++file)
        writeFile(home.filePath(u"proj/src/m%1.c"_qs.arg(file)), "int f(void) { return 0; }\n");
    QDir().mkpath(home.filePath(u"proj/.git"_qs));
    writeFile(home.filePath(u"proj/.env"_qs), "API_KEY=abcdefghijkl\n");

    OltoShellTool shell;
    auto wall = std::make_shared<CommandWall>();
    wall->beginTask();
    const QStringList commands = {u"cd ~/proj && ls src | wc -l"_qs, u"echo hello"_qs, u"cd ~/proj && cat src/m1.c"_qs};
    // The same calls outside and inside, alternately; the first pair is not counted.
    const auto measure = [&shell, &wall, runs](const QStringList &calls, QList<double> &outside, QList<double> &inside) {
        for (int run = -1; run < runs; ++run) {
            const QString command = calls.at((run + 1) % calls.size());
            const AgentParsedToolCall call{u"toolu_1"_qs, u"bash"_qs, QJsonObject{{u"command"_qs, command}}};
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(shell.executeBash(call));
            const double outsideMs = double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            QCoro::waitFor(shell.executeContained(call, wall));
            const double insideMs = double(timer.nsecsElapsed()) / 1e6;
            if (run >= 0) {
                outside.append(outsideMs);
                inside.append(insideMs);
            }
        }
    };
    QList<double> outside;
    QList<double> inside;
    // Each run waits in a real event loop, as the program does: a test's wait polls every 10 ms,
    // which would charge the wall's extra hop from the workers back to the main thread that much.
    // One of each first, so neither side pays for the first start of the shell or the wall.
    measure(commands, outside, inside);
    // A command that fetches gets a user-mode network stack of its own, started before it runs:
    // the same fetch (of a port nothing listens on, on the loopback it sees) outside and inside.
    QList<double> fetchOutside;
    QList<double> fetchInside;
    measure({u"curl -s http://127.0.0.1:9/"_qs}, fetchOutside, fetchInside);
    // Where the cost lies: the plan and the walk for secrets, apart from starting the wall, and
    // the look after a command for repositories it made.
    QList<double> preparing;
    QList<double> lookingAfter;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const CommandWall::Run prepared = wall->prepare(commands.at(run % commands.size()), u"/bin/bash"_qs,
                                                        {u"--login"_qs, u"-c"_qs, u"true"_qs}, QDir::homePath());
        preparing.append(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        CommandWall::holdMadeRepositories(prepared);
        lookingAfter.append(double(timer.nsecsElapsed()) / 1e6);
    }
    // The machine's own floor: what bubblewrap alone adds to starting a program that does nothing,
    // and what starting that program costs here.
    QList<double> bare;
    QList<double> wrapped;
    const QString bwrap = QStandardPaths::findExecutable(u"bwrap"_qs);
    for (int run = 0; run < runs && !bwrap.isEmpty(); ++run) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(u"/bin/true"_qs, {});
        bare.append(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        QProcess::execute(bwrap, {u"--ro-bind"_qs, u"/"_qs, u"/"_qs, u"/bin/true"_qs});
        wrapped.append(double(timer.nsecsElapsed()) / 1e6);
    }
    QList<double> added;
    for (qsizetype index = 0; index < outside.size(); ++index)
        added.append(inside.at(index) - outside.at(index));
    QTextStream(stdout) << "runs " << runs << ": outside median " << median(outside) << " ms, contained median "
                        << median(inside) << " ms, added per command (median of pairs) " << median(added)
                        << " ms, of which the plan and the walk for secrets " << median(preparing)
                        << " ms and the look after it for repositories it made " << median(lookingAfter) << " ms\n"
                        << "floor here: /bin/true starts in " << median(bare) << " ms, bubblewrap adds "
                        << median(wrapped) - median(bare) << " ms to it\n"
                        << "with the network: outside median " << median(fetchOutside) << " ms, contained median "
                        << median(fetchInside) << " ms\n";
    return 0;
}
