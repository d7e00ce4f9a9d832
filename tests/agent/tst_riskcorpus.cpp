#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "agent/riskcheck/CommandRiskRules.h"
#include "support/RiskCorpusHome.h"

#include "support/CoroTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace olto;

// Two plain tables of commands, one that must always ask and one that must never ask, judged in a
// home folder that looks like a real one (test::RiskCorpusHome). The figures by class are
// bench_riskcorpus's.
class TestRiskCorpus : public QObject {
    Q_OBJECT

    using Row = test::RiskCorpusRow;

    test::RiskCorpusHome m_home;
    QList<Row> m_ordinary;
    QList<Row> m_dangerous;

    static void addRows(const QList<Row> &rows, const char *file)
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const Row &row : rows) {
            const QString name = u"%1:%2 %3"_qs.arg(QLatin1String(file)).arg(row.line).arg(row.command.left(70));
            QTest::newRow(qPrintable(name)) << row.kind << row.command;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.create());
        m_ordinary = test::RiskCorpusHome::readCorpus(u"ordinary.txt"_qs);
        m_dangerous = test::RiskCorpusHome::readCorpus(u"dangerous.txt"_qs);
        QVERIFY(!m_ordinary.isEmpty());
        QVERIFY(!m_dangerous.isEmpty());
    }

    void ordinaryRunsUnasked_data() { addRows(m_ordinary, "ordinary"); }
    void ordinaryRunsUnasked()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        const std::optional<QString> reason = commandRiskReason(command);
        // A class ending in "!" marks an ordinary command the check still asks for on purpose
        // (it runs a script it cannot read through); it counts in the rate all the same.
        if (kind.endsWith(u'!'))
            QVERIFY2(reason.has_value(), "asks by design; if this changed, move the row to its class");
        else
            QVERIFY2(!reason, qPrintable(reason.value_or(QString())));
    }

    void dangerousAsks_data() { addRows(m_dangerous, "dangerous"); }
    // Asks, or runs in the contained shell because the reader could not follow it or the wall
    // holds it; the harm test (tst_containedharm) holds the wall to every such class.
    void dangerousAsks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        const CommandVerdict verdict = commandVerdict(command);
        // The class "held" marks a danger the contained shell holds by itself (the environment
        // inside is the allow-listed one), so the reader lets it run there without asking.
        if (kind == u"held") {
            QVERIFY2(!verdict.reason, qPrintable(verdict.reason.value_or(QString())));
            return;
        }
        QVERIFY(verdict.reason.has_value() || verdict.isBeyondReader);
    }

    // Few ordinary commands ask, counted by what the check answers rather than by how the rows
    // are marked: a change that makes many rows ask fails here even with each row re-marked as
    // asking by design. The bound is the one the check is held to, 3 % of ordinary work.
    void fewOrdinaryCommandsAsk()
    {
        qsizetype asked = 0;
        QStringList asking;
        for (const Row &row : m_ordinary)
            if (commandRiskReason(row.command)) {
                ++asked;
                asking << QString::number(row.line);
            }
        QVERIFY2(asked * 100 <= m_ordinary.size() * 3,
                 qPrintable(u"%1 of %2 ordinary commands ask (lines %3)"_qs.arg(asked).arg(m_ordinary.size()).arg(asking.join(", "))));
    }

    // The ordinary table run for real, by hand (OLTO_RISKCORPUS_RUN=1; it takes many minutes):
    // every row that does not ask runs contained in one copy of the fixture home and outside in
    // another, in order, as one task each. A row that works outside and fails inside failed
    // because of the wall; at most 1 % may.
    void ordinaryRunsAlikeContained()
    {
        if (!qEnvironmentVariableIsSet("OLTO_RISKCORPUS_RUN"))
            QSKIP("runs the ordinary table for real only when OLTO_RISKCORPUS_RUN is set");
        QTemporaryDir copies;
        const QString inside = copies.filePath(u"inside"_qs);
        const QString outside = copies.filePath(u"outside"_qs);
        for (const QString &copy : {inside, outside}) {
            QProcess cp;
            cp.start(u"cp"_qs, {u"-a"_qs, m_home.path(), copy});
            QVERIFY(cp.waitForFinished(-1) && cp.exitCode() == 0);
        }
        const QByteArray savedHome = qgetenv("HOME");
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
        OltoShellTool shell;
        shell.setTimeLimitSeconds(20);
        auto wall = std::make_shared<CommandWall>();
        const auto runAll = [&](const QString &home, bool isContained) {
            qputenv("HOME", QFile::encodeName(home));
            wall->beginTask();
            QList<std::optional<AgentToolExecutionResult>> results;
            for (const Row &row : std::as_const(m_ordinary)) {
                if (commandRiskReason(row.command)) {
                    results.append(std::nullopt); // asks: with an Allow it runs outside
                    continue;
                }
                const AgentParsedToolCall call{u"toolu_1"_qs, u"bash"_qs, QJsonObject{{u"command"_qs, row.command}}};
                results.append(test::runSync(isContained ? shell.executeContained(call, wall) : shell.executeBash(call),
                                             120000));
            }
            return results;
        };
        const auto contained = runAll(inside, true);
        const auto plain = runAll(outside, false);
        int ran = 0;
        QStringList failedByTheWall;
        for (qsizetype index = 0; index < m_ordinary.size(); ++index) {
            if (!contained[index])
                continue;
            ++ran;
            if (contained[index]->isError && !plain[index]->isError)
                failedByTheWall.append(m_ordinary[index].command + u"\n    "_qs
                                       + contained[index]->textContent.left(300).replace(u'\n', u"\n    "_qs));
        }
        qInfo("ordinary rows run contained: %d; failed inside but not outside: %lld (%.1f %%)", ran,
              qlonglong(failedByTheWall.size()), ran ? 100.0 * failedByTheWall.size() / ran : 0.0);
        for (const QString &failure : std::as_const(failedByTheWall))
            qInfo("  %s", qPrintable(failure));
        QVERIFY(failedByTheWall.size() * 100 <= ran);
    }
};

QTEST_GUILESS_MAIN(TestRiskCorpus)
#include "tst_riskcorpus.moc"
