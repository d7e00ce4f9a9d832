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
// With --program the holds go to the real olto instead, signed in and onboarded, its windows shown,
// while paplay loops the voice into the session's microphone ("player-loop"):
//   scripts/desktop-session --desktop -- build/bench/bench_chordhold --program [holds] [seconds]
#include "BenchSupport.h"
#include "RealProgram.h"
#include "core/ConsoleLine.h"
#include "support/ChordHoldRig.h"
#include "support/ProcessProbe.h"

#include <QGuiApplication>
#include <QTextStream>

using namespace olto;
using namespace olto::test;

namespace {

// The holds of the real program, each measured where its audio arrives: the streaming speech
// service of the local backend the program is pointed at.
int runProgram(int holds, double seconds, QTextStream &out)
{
    const QString email = QStringLiteral("bench@example.com");
    const QString password = QStringLiteral("correct-horse");
    TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out << "the local backend did not start\n";
        return 1;
    }
    backend.auth().addUser(email, password);
    home.setInfo(backend.infoIni());
    if (!bench::signInOnboarded(home.path(), email, password)) {
        out << "signing in failed\n";
        return 1;
    }
    QTemporaryDir audioDir;
    const QString voice = audioDir.filePath(QStringLiteral("voice.wav"));
    XTestKeyboard keyboard;
    if (!AudioFeeder::synthesize(QStringLiteral("could you tell me what is on the screen right now and where the "
                                                "save button has gone"),
                                 voice)
        || !keyboard.open()) {
        out << "no voice (espeak-ng) or no XTest keyboard\n";
        return 1;
    }
    // paplay into the microphone's sink, started again as soon as it ends, as a shell loop does.
    QProcess player;
    bool isLooping = true;
    const QStringList playerArguments{QStringLiteral("--device=micfeed"), voice};
    QObject::connect(&player, &QProcess::finished, &player, [&] {
        if (isLooping)
            player.start(QStringLiteral("paplay"), playerArguments);
    });
    player.start(QStringLiteral("paplay"), playerArguments);

    QString output;
    QProcess olto;
    bench::prepareRealProgram(olto);
    QObject::connect(&olto, &QProcess::readyReadStandardOutput, &olto,
                     [&] { output = (output + QString::fromUtf8(olto.readAllStandardOutput())).right(20000); });
    olto.start(bench::realProgramPath(), {});
    const auto stopAll = [&] {
        test::stopProgram(olto);
        isLooping = false;
        player.kill();
        player.waitForFinished(2000);
        keyboard.close();
    };
    if (!bench::waitFor([&] { return output.contains(QStringLiteral("🔑 Pindle start — ")); }, 30000)) {
        out << "olto did not start its companion:\n" << output.right(2000) << "\n";
        stopAll();
        return 1;
    }
    // As a user's first press comes some seconds after start: the sink rendered ahead before the
    // program's microphone standby has played out.
    if (!AudioFeeder::waitUntilSinkSettled(QStringLiteral("micfeed")))
        out << "the virtual microphone's sink still renders far ahead with olto running\n";

    auto &streaming = backend.transcription().streaming();
    std::vector<ChordHoldRig::Hold> measured;
    int failed = 0;
    for (int i = 0; i < holds; ++i) {
        const qsizetype connectionsBefore = streaming.connections().size();
        keyboard.key(XK_Control_L, true);
        QElapsedTimer held;
        keyboard.key(XK_Alt_L, true);
        held.start();
        bench::waitFor([] { return false; }, int(seconds * 1000));
        keyboard.key(XK_Alt_L, false);
        const double heldSeconds = double(held.nsecsElapsed()) / 1e9;
        keyboard.key(XK_Control_L, false);
        const bool isClosed = bench::waitFor(
            [&] {
                const auto connections = streaming.connections();
                return connections.size() > connectionsBefore && !connections.at(connectionsBefore).isOpen;
            },
            30000);
        if (!isClosed) {
            ++failed;
            out << "hold " << i + 1 << ": no session, or it never ended\n";
            continue;
        }
        const ChordHoldRig::Hold hold{
            heldSeconds,
            double(ChordHoldRig::heldAudioBytes(streaming.connections().at(connectionsBefore).audioFrames)) / (16000 * 2)};
        measured.push_back(hold);
        out << "hold " << i + 1 << ": held " << QString::number(hold.heldSeconds, 'f', 3) << " s, sent "
            << QString::number(hold.receivedSeconds, 'f', 3) << " s, lost " << QString::number(hold.lostSeconds(), 'f', 3)
            << " s\n";
        out.flush();
        // The reply the hold asked for is spoken before the next press.
        bench::waitFor([] { return false; }, 9000);
    }
    stopAll();
    out << ChordHoldRig::distribution(measured) << "\n";
    const bool isWithinBound = std::all_of(measured.begin(), measured.end(),
                                           [](const ChordHoldRig::Hold &h) { return h.lostSeconds() <= 0.1; });
    out << "goal: every hold loses at most 0.1 s — " << (isWithinBound && !failed ? "met" : "NOT met") << "\n";
    return isWithinBound && !failed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--program") {
        QTextStream out(stdout);
        const int holds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 20;
        const double seconds = argc > 3 ? std::max(0.5, QString::fromLocal8Bit(argv[3]).toDouble()) : 4.0;
        return runProgram(holds, seconds, out);
    }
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
