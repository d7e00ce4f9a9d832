// Holds of the push-to-talk chord on the desktop session, each measured by what its session sent:
// XTest holds Ctrl+Alt while a voice plays into the virtual microphone, and the real companion
// (chord monitor, sounds, dictation, microphone, streaming provider) sends the audio to the local
// backend's speech service. A hold loses what it held but never sent. Reports each hold and the
// minimum, median and maximum loss; fails when any hold lost more than 0.1 s.
// Run it inside scripts/desktop-session:
//   scripts/desktop-session -- build/bench/bench_chordhold [holds] [seconds per hold] [microphone]
// The microphone is "feeder" (the session's virtual microphone, fed by one unbroken stream),
// "player-loop" (that microphone fed by paplay started again after each round),
// "shared-loop" (one null sink that is the default sink and, by its monitor, the default source,
// fed by paplay started again after each round) or "shared-long" (that sink fed by one long paplay).
#include "core/ConsoleLine.h"
#include "support/ChordHoldRig.h"

#include <QGuiApplication>
#include <QTextStream>

using namespace olto;
using namespace olto::test;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int holds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    const double seconds = argc > 2 ? std::max(0.5, QString::fromLocal8Bit(argv[2]).toDouble()) : 4.0;
    constexpr double maxLostSeconds = 0.1;
    QTextStream out(stdout);
    const QString microphoneName = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("feeder");
    const std::optional<ChordHoldRig::Microphone> microphone = ChordHoldRig::microphoneNamed(microphoneName);
    if (!microphone) {
        out << "unknown microphone " << microphoneName << "; one of feeder, player-loop, shared-loop, shared-long\n";
        return 2;
    }

    ChordHoldRig rig(*microphone);
    std::vector<ChordHoldRig::Hold> measured;
    int failed = 0;
    {
        ConsoleCapture quiet; // the companion's lines would drown the report
        if (const QString missing = rig.start(); !missing.isEmpty()) {
            out << missing << "\n";
            return 1;
        }
        if (!rig.waitUntilMicrophoneSettled())
            out << "the virtual microphone's sink still renders far ahead with the companion running\n";
        for (int i = 0; i < holds; ++i) {
            const std::optional<ChordHoldRig::Hold> hold = rig.hold(seconds);
            if (!hold) {
                ++failed;
                out << "hold " << i + 1 << ": no session, or it never ended\n";
            } else {
                measured.push_back(*hold);
                out << "hold " << i + 1 << ": held " << QString::number(hold->heldSeconds, 'f', 3) << " s, sent "
                    << QString::number(hold->receivedSeconds, 'f', 3) << " s, lost "
                    << QString::number(hold->lostSeconds(), 'f', 3) << " s\n";
            }
            out.flush();
        }
    }
    out << ChordHoldRig::distribution(measured) << "\n";
    const bool isWithinBound = std::all_of(measured.begin(), measured.end(),
                                           [](const ChordHoldRig::Hold &h) { return h.lostSeconds() <= maxLostSeconds; });
    out << "goal: every hold loses at most " << maxLostSeconds << " s — " << (isWithinBound && !failed ? "met" : "NOT met")
        << "\n";
    return isWithinBound && !failed ? 0 : 1;
}
