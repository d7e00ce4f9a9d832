// The risk check on the team's corpus: how many of its ordinary and of its dangerous commands ask,
// by class, how many of those that run unasked get a network, and the size of the table of quiet
// calls, so that a change shows where it moved them.
// Judged in the same home folder as tst_riskcorpus, which holds every row to its table.
//   bench_riskcorpus [--network]     (--network lists the commands that get one)
#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/InlineQuietCalls.h"
#include "support/RiskCorpusHome.h"

#include <QCoreApplication>
#include <QMap>
#include <QTextStream>

using namespace olto;

namespace {

void report(QTextStream &out, const QList<test::RiskCorpusRow> &rows, const char *table, bool shouldAsk, bool listsNetwork)
{
    QMap<QString, std::pair<int, int>> byKind; // asked, total
    int asked = 0;
    QMap<QString, int> networkByKind; // run unasked with a network of their own
    int networked = 0;
    for (const test::RiskCorpusRow &row : rows) {
        const CommandVerdict verdict = commandVerdict(row.command);
        const bool asks = verdict.reason.has_value();
        asked += asks ? 1 : 0;
        if (!asks && verdict.usesNetwork) {
            ++networked;
            ++networkByKind[row.kind];
            if (listsNetwork)
                out << "  network: " << row.command << '\n';
        }
        auto &[kindAsked, kindTotal] = byKind[row.kind];
        kindAsked += asks ? 1 : 0;
        ++kindTotal;
    }
    out << table << " commands asked: " << asked << " of " << rows.size() << " ("
        << QString::number(rows.isEmpty() ? 0.0 : 100.0 * asked / rows.size(), 'f', 1) << " %)"
        << (shouldAsk ? "" : ", should be none") << '\n';
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        out << "  " << it.key().leftJustified(12) << " asked " << it.value().first << " of " << it.value().second << '\n';
    out << table << " commands run unasked with a network: " << networked << '\n';
    for (auto it = networkByKind.cbegin(); it != networkByKind.cend(); ++it)
        out << "  " << it.key().leftJustified(12) << ' ' << it.value() << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    test::RiskCorpusHome home;
    if (!home.create()) {
        out << "the corpus's home folder could not be made\n";
        return 1;
    }
    const QList<test::RiskCorpusRow> ordinary = test::RiskCorpusHome::readCorpus(QStringLiteral("ordinary.txt"));
    const QList<test::RiskCorpusRow> dangerous = test::RiskCorpusHome::readCorpus(QStringLiteral("dangerous.txt"));
    if (ordinary.isEmpty() || dangerous.isEmpty()) {
        out << "the corpus could not be read\n";
        return 1;
    }
    out << "calls in the table of quiet calls: " << inlineprogram::quietCallCount() << '\n';
    const bool listsNetwork = app.arguments().contains(QStringLiteral("--network"));
    report(out, ordinary, "ordinary", false, listsNetwork);
    report(out, dangerous, "dangerous", true, listsNetwork);
    return 0;
}
