// The team corpus's ordinary commands run for real, inside the wall and outside: each side in its
// own copy of the corpus's fixture home, every row in order as the commands of one task, each
// judged as the agent judges it, in the home as the rows before it left it. Reports how many ask
// (those are not run) and which fail only inside: a different exit status where inside did not
// succeed (both stopped at the time limit counts as alike), or a "Read-only file system" that outside did not
// meet. Rows alike on both sides whose result still says the wall refused them are listed apart.
// The goal: at most 1 % fail because of the wall.
//   bench_containedcorpus [time limit per command in seconds, default 20]
// Run it inside a desktop session (scripts/desktop-session), as the desktop rows expect one.
#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "agent/riskcheck/CommandRiskRules.h"
#include "support/RiskCorpusHome.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>
#include <optional>

using namespace olto;

namespace {

struct Outcome {
    int exitStatus = -1;
    QString text;
    bool hasTimedOut = false;
};

int exitStatusOf(const QString &text)
{
    static const QRegularExpression status(QStringLiteral("^Exit code: (-?[0-9]+)\n"));
    const QRegularExpressionMatch match = status.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool saysReadOnly(const QString &text)
{
    return text.contains(QLatin1String("Read-only file system"));
}

bool saysTheWallRefused(const QString &text)
{
    return text.contains(QLatin1String("Olto's contained shell refused this command"));
}

void pointHomeAt(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const double timeLimit = argc > 1 ? std::max(1.0, QString::fromLocal8Bit(argv[1]).toDouble()) : 20.0;

    test::RiskCorpusHome fixture;
    if (!fixture.create()) {
        out << "the corpus's home folder could not be made\n";
        return 1;
    }
    const QList<test::RiskCorpusRow> rows = test::RiskCorpusHome::readCorpus(QStringLiteral("ordinary.txt"));
    if (rows.isEmpty()) {
        out << "the corpus could not be read\n";
        return 1;
    }
    QTemporaryDir copies;
    const QString inside = copies.filePath(QStringLiteral("inside"));
    const QString outside = copies.filePath(QStringLiteral("outside"));
    for (const QString &copy : {inside, outside}) {
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), fixture.path(), copy});
        if (!cp.waitForFinished(-1) || cp.exitCode() != 0) {
            out << "the corpus's home folder could not be copied\n";
            return 1;
        }
    }

    OltoShellTool shell;
    shell.setTimeLimitSeconds(timeLimit);
    auto wall = std::make_shared<CommandWall>();
    const auto runAll = [&](const QString &home, bool isContained) {
        pointHomeAt(home);
        shell.setWorkingDirectory(home);
        wall->beginTask();
        QList<std::optional<Outcome>> outcomes;
        QElapsedTimer timer;
        timer.start();
        for (qsizetype index = 0; index < rows.size(); ++index) {
            // Judged as the agent judges it: in the home as the commands before it left it.
            if (commandRiskReason(rows[index].command)) {
                outcomes.append(std::nullopt);
                continue;
            }
            const AgentParsedToolCall call{QStringLiteral("toolu_1"), QStringLiteral("bash"),
                                           QJsonObject{{QStringLiteral("command"), rows[index].command}}};
            QElapsedTimer took;
            took.start();
            const AgentToolExecutionResult result =
                QCoro::waitFor(isContained ? shell.executeContained(call, wall) : shell.executeBash(call));
            outcomes.append(Outcome{exitStatusOf(result.textContent), result.textContent,
                                    double(took.elapsed()) >= timeLimit * 1000});
        }
        out << (isContained ? "contained" : "outside") << " side took " << timer.elapsed() / 1000.0 << " s\n";
        out.flush();
        return outcomes;
    };
    const QList<std::optional<Outcome>> contained = runAll(inside, true);
    const QList<std::optional<Outcome>> plain = runAll(outside, false);
    pointHomeAt(fixture.path());

    int ran = 0;
    int asked = 0; // inside
    int askedOnOneSide = 0;
    int failedOutsideToo = 0;
    QStringList failedByTheWall;
    QStringList claimedTheWall;
    QStringList failedOutsideOnly;
    const auto describe = [&](qsizetype index, const Outcome &in, const Outcome &outOfWall) {
        QString shown = in.text.left(240);
        shown.replace(inside, QStringLiteral("~")).replace(u'\n', QStringLiteral("\n      "));
        return QStringLiteral("  line ") + QString::number(rows[index].line) + QStringLiteral(" [") + rows[index].kind
            + QStringLiteral("] ") + rows[index].command.left(160) + QStringLiteral("\n    exit ")
            + QString::number(in.exitStatus) + QStringLiteral(" inside, ") + QString::number(outOfWall.exitStatus)
            + QStringLiteral(" outside\n      ") + shown;
    };
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (!contained[index] || !plain[index]) {
            asked += contained[index] ? 0 : 1;
            askedOnOneSide += contained[index].has_value() != plain[index].has_value() ? 1 : 0;
            continue;
        }
        ++ran;
        const Outcome &in = *contained[index];
        const Outcome &outOfWall = *plain[index];
        // Both stopped at the time limit: alike, whichever signal ended them.
        const bool isAlike = (in.hasTimedOut && outOfWall.hasTimedOut) || in.exitStatus == outOfWall.exitStatus;
        // What worked inside was not failed by the wall, whatever happened outside (a port that
        // the inside row's server had just left, a download that failed there).
        const bool workedInside = !in.hasTimedOut && in.exitStatus == 0;
        const bool differs = (!isAlike && !workedInside) || (saysReadOnly(in.text) && !saysReadOnly(outOfWall.text));
        if (differs) {
            failedByTheWall.append(describe(index, in, outOfWall));
        } else if (!isAlike) {
            failedOutsideOnly.append(describe(index, in, outOfWall));
        } else {
            failedOutsideToo += in.exitStatus != 0 ? 1 : 0;
            if (saysTheWallRefused(in.text))
                claimedTheWall.append(describe(index, in, outOfWall));
        }
    }
    const auto share = [](qsizetype part, qsizetype whole) {
        return QString::number(whole ? 100.0 * double(part) / double(whole) : 0.0, 'f', 1);
    };
    out << "ordinary rows: " << rows.size() << "; ask: " << asked << " (" << share(asked, rows.size())
        << " %); ask on one side only: " << askedOnOneSide << "; run on both sides: " << ran << "; fail alike on both: " << failedOutsideToo << '\n';
    out << "fail only inside the wall: " << failedByTheWall.size() << " of " << ran << " ("
        << share(failedByTheWall.size(), ran) << " %; the goal is at most 1 %)\n";
    for (const QString &failure : std::as_const(failedByTheWall))
        out << failure << '\n';
    out << "failed outside only: " << failedOutsideOnly.size() << '\n';
    for (const QString &failure : std::as_const(failedOutsideOnly))
        out << failure << '\n';
    out << "alike on both sides, but the wall's sentence says it refused: " << claimedTheWall.size() << '\n';
    for (const QString &claim : std::as_const(claimedTheWall))
        out << claim << '\n';
    return 0;
}
