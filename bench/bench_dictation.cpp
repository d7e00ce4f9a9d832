// Chord release → final transcript in the caller's hands: the dictation manager with the
// streaming speech provider against the local backend, whose socket answers the end-of-speech
// request at once (so the time measured is all local overhead: the manager, the session, the
// socket on the loopback and the local server's own handling). Beside it, in the same run, the
// manager alone with a session that answers inside the request (the baseline). Medians over N runs.
// Goal: the streaming median under 30 ms.
//   bench_dictation [runs]
#include "BenchSupport.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/TestEnvironment.h"
#include "voice/WispDictationManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <vector>

using namespace olto;
using namespace olto::bench;
using olto::test::FakeMicrophoneCapture;

namespace {

// A session that hands its final text back the moment it is asked for it.
class InstantSession : public WispStreamingTranscriptionSession {
public:
    explicit InstantSession(WispTranscriptionCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}
    double finalTranscriptFallbackDelaySeconds() const override { return 2.8; }
    void appendAudioBuffer(const QAudioBuffer &) override {}
    void requestFinalTranscript() override { m_callbacks.onFinalTranscriptReady(QStringLiteral("hello there")); }
    void cancel() override {}

private:
    WispTranscriptionCallbacks m_callbacks;
};

class InstantProvider : public WispTranscriptionProvider {
public:
    QString displayName() const override { return QStringLiteral("Instant"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }
    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList, WispTranscriptionCallbacks callbacks, CancelToken) override
    {
        co_return std::make_shared<InstantSession>(std::move(callbacks));
    }
};

// Runs `runs` dictations and returns the release → submit times in milliseconds.
std::vector<double> measure(std::shared_ptr<WispTranscriptionProvider> provider, int runs, QTextStream &out,
                            QString *firstTranscript)
{
    auto capture = std::make_unique<FakeMicrophoneCapture>();
    FakeMicrophoneCapture *mic = capture.get();
    WispDictationEnvironment environment;
    environment.provider = std::move(provider);
    environment.capture = std::move(capture);
    WispDictationManager manager(std::move(environment));

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        bool isSubmitted = false;
        QElapsedTimer clock;
        qint64 releasedAt = 0;
        qint64 submittedAt = 0;
        auto start = manager.startDictationFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&](const QString &text) {
                submittedAt = clock.nsecsElapsed();
                isSubmitted = true;
                if (firstTranscript && firstTranscript->isEmpty())
                    *firstTranscript = text;
            });
        if (!waitFor([&] { return manager.isRecordingFromKeyboardShortcut() && !manager.isPreparingToRecord(); }, 5000)) {
            out << "run " << run << ": the dictation did not start (" << manager.lastErrorMessageText() << ")\n";
            break;
        }
        // Some speech-length audio, sent before the release as it would be while talking.
        for (int i = 0; i < 10; ++i)
            mic->deliver(FakeMicrophoneCapture::constantBuffer(0.05f));
        waitFor([] { return false; }, 30);

        clock.start();
        releasedAt = clock.nsecsElapsed();
        manager.stopDictation(true);
        if (!waitFor([&] { return isSubmitted; }, 5000)) {
            out << "run " << run << ": no transcript\n";
            manager.cancelDictation(false);
            continue;
        }
        times.push_back(double(submittedAt - releasedAt) / 1e6);
        waitFor([&] { return !manager.isBusy(); }, 1000);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
    QTextStream out(stdout);

    olto::test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out << "the local backend did not start\n";
        return 1;
    }
    home.setInfo(backend.infoIni());

    std::vector<double> streaming;
    std::vector<double> baseline;
    QString streamingTranscript;
    {
        ConsoleCapture quiet; // the manager's and the session's lines would drown the report
        streaming = measure(nullptr, runs, out, &streamingTranscript); // the selection's default provider
        baseline = measure(std::make_shared<InstantProvider>(), runs, out, nullptr);
    }

    const double streamingMedian = median(streaming);
    const double baselineMedian = median(baseline);
    out << "release → final transcript, " << streaming.size() << " runs\n";
    out << "  streaming provider, local backend: median " << QString::number(streamingMedian, 'f', 2) << " ms, p90 "
        << QString::number(percentile(streaming, 0.9), 'f', 2) << " ms, best "
        << QString::number(streaming.empty() ? 0 : *std::min_element(streaming.begin(), streaming.end()), 'f', 2)
        << " ms\n";
    const auto connections = backend.transcription().streaming().connections();
    out << "  transcript handed over: \"" << streamingTranscript << "\"; sockets opened: " << connections.size()
        << ", audio frames on the first: " << (connections.isEmpty() ? 0 : connections.first().audioFrames.size()) << "\n";
    out << "  manager alone (instant session):   median " << QString::number(baselineMedian, 'f', 3) << " ms\n";
    if (baselineMedian > 0)
        out << "  ratio streaming / manager alone: " << QString::number(streamingMedian / baselineMedian, 'f', 1) << "\n";
    out << "  goal: median under 30 ms — " << (streamingMedian < 30.0 && !streaming.empty() ? "met" : "NOT met") << "\n";
    return streaming.size() == std::size_t(runs) ? 0 : 1;
}
