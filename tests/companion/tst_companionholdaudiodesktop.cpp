// olto-test: desktop timeout=240
#include "support/ChordHoldRig.h"

#include <QTest>

using namespace olto;
using namespace olto::test;

// Holds of the push-to-talk chord with the real monitor, sounds, dictation and microphone while a
// voice plays into the virtual microphone: every hold sends what it held, its first words
// included. A short hold and a long one, each twice in a row (a second press finds the start and
// release sounds already used once). The full run of twenty holds is bench/bench_chordhold.
class TestCompanionHoldAudioDesktop : public QObject {
    Q_OBJECT

    // The audio a hold may lose: the sound server hands the first audio over a few tens of
    // milliseconds after the capture opens. Losing the start of the hold shows as most of a second.
    static constexpr double maxLostSeconds = 0.1;

    std::unique_ptr<ChordHoldRig> m_rig;

private slots:
    void initTestCase()
    {
        m_rig = std::make_unique<ChordHoldRig>();
        if (const QString missing = m_rig->start(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }

    void everyHoldSendsItsWholeLength_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("short") << 1.0;
        QTest::newRow("short again") << 1.0;
        QTest::newRow("long") << 3.0;
        QTest::newRow("long again") << 3.0;
    }

    void everyHoldSendsItsWholeLength()
    {
        QFETCH(double, seconds);
        const std::optional<ChordHoldRig::Hold> hold = m_rig->hold(seconds);
        QVERIFY2(hold, "the hold opened no session, or the companion did not come back to rest");
        const QString report = QStringLiteral("held %1 s, sent %2 s").arg(hold->heldSeconds, 0, 'f', 3).arg(hold->receivedSeconds, 0, 'f', 3);
        qInfo().noquote() << report;
        QVERIFY2(hold->lostSeconds() <= maxLostSeconds, qPrintable(report));
    }
};

QTEST_MAIN(TestCompanionHoldAudioDesktop)
#include "tst_companionholdaudiodesktop.moc"
