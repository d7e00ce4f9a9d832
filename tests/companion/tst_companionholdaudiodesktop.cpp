// olto-test: desktop timeout=480
#include "support/ChordHoldRig.h"

#include <QTest>

using namespace olto;
using namespace olto::test;

// Holds of the push-to-talk chord with the real monitor, sounds, dictation and microphone while a
// voice plays into the virtual microphone: every hold sends what it held, its first words
// included. The voice is paplay's, started again after each round as a shell loop does; paplay
// asks for a two-second buffer, so its sink renders far ahead unless something asks for less.
// Twenty holds in a row, one to four seconds long (later presses find the start and release
// sounds already used). bench/bench_chordhold runs other microphones and lengths.
class TestCompanionHoldAudioDesktop : public QObject {
    Q_OBJECT

    // The audio a hold may lose: the sound server hands the first audio over a few tens of
    // milliseconds after the capture opens. Losing the start of the hold shows as most of a second.
    // What is lost is the time from the press to the open capture less the time from the release
    // to its close: a wait on the program, so it scales as the suite's bounds do (a sanitized
    // build runs the same path several times slower, and lost 0.1 s of a hold that way).
    static double maxLostSeconds() { return test::realTimeBound(100) / 1000.0; }

    std::unique_ptr<ChordHoldRig> m_rig;

private slots:
    void initTestCase()
    {
        m_rig = std::make_unique<ChordHoldRig>(ChordHoldRig::Microphone::PlayerLoop);
        if (const QString missing = m_rig->start(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(m_rig->waitUntilMicrophoneSettled(), "the virtual microphone's sink still renders far ahead with the companion running");
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }

    void everyHoldSendsItsWholeLength()
    {
        std::vector<ChordHoldRig::Hold> holds;
        QStringList tooShort;
        for (int i = 0; i < 20; ++i) {
            const std::optional<ChordHoldRig::Hold> hold = m_rig->hold(1.0 + i % 4);
            QVERIFY2(hold, qPrintable(QStringLiteral("hold %1 opened no session, or the companion did not come back to rest").arg(i + 1)));
            holds.push_back(*hold);
            const QString report = QStringLiteral("hold %1: held %2 s, sent %3 s")
                                       .arg(i + 1)
                                       .arg(hold->heldSeconds, 0, 'f', 3)
                                       .arg(hold->receivedSeconds, 0, 'f', 3);
            qInfo().noquote() << report;
            if (hold->lostSeconds() > maxLostSeconds())
                tooShort << report;
        }
        qInfo().noquote() << ChordHoldRig::distribution(holds);
        QVERIFY2(tooShort.isEmpty(), qPrintable(tooShort.join(QLatin1String("; "))));
    }
};

QTEST_MAIN(TestCompanionHoldAudioDesktop)
#include "tst_companionholdaudiodesktop.moc"
