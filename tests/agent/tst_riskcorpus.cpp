#include "agent/riskcheck/CommandRiskRules.h"
#include "support/RiskCorpusHome.h"

#include <QTest>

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
    void dangerousAsks()
    {
        QFETCH(QString, command);
        QVERIFY(commandRiskReason(command).has_value());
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
};

QTEST_GUILESS_MAIN(TestRiskCorpus)
#include "tst_riskcorpus.moc"
