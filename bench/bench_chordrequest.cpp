// Chord release → "/chat" request received by the local backend: a signed-in companion on the
// desktop session, Ctrl+Alt held with XTest while the fed microphone plays, the local streaming
// speech service answering the end-of-speech request at once, and a real capture of the pointer's
// display (1920 × 1080 under Xvfb). Beside it, each stage from the release: the final transcript
// handed over, the access token in hand (the capture starting right after it), the capture done,
// the request's head at the backend (the request sent) and the whole request received. Medians
// and 90th percentiles over N runs.
// Run it inside scripts/desktop-session, where the virtual microphone is fed:
//   scripts/desktop-session -- build/bench/bench_chordrequest [runs]
// Goal: the median release → request under 60 ms.
#include "BenchSupport.h"
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "platform/ScreenCapture.h"
#include "support/AudioFeeder.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "voice/TranscriptionProviderSelection.h"
#include "voice/WispDictationManager.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include <X11/keysym.h>

using namespace olto;
using namespace olto::bench;

namespace {

QElapsedTimer g_clock;

double nowMs()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

// The desktop's own speech provider, noting when each session hands over its final transcript.
class TimedProvider : public WispTranscriptionProvider {
public:
    TimedProvider(std::shared_ptr<WispTranscriptionProvider> inner, double *finalAt)
        : m_inner(std::move(inner)), m_finalAt(finalAt)
    {
    }
    QString displayName() const override { return m_inner->displayName(); }
    bool requiresSpeechRecognitionPermission() const override { return m_inner->requiresSpeechRecognitionPermission(); }
    bool isConfigured() const override { return m_inner->isConfigured(); }
    std::optional<QString> unavailableExplanation() const override { return m_inner->unavailableExplanation(); }
    QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
    startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks, CancelToken token) override
    {
        std::function<void(const QString &)> forward = std::move(callbacks.onFinalTranscriptReady);
        double *finalAt = m_finalAt;
        callbacks.onFinalTranscriptReady = [forward, finalAt](const QString &text) {
            *finalAt = nowMs();
            if (forward)
                forward(text);
        };
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>> session =
            m_inner->startStreamingSession(std::move(keyterms), std::move(callbacks), token);
        co_return co_await std::move(session);
    }

private:
    std::shared_ptr<WispTranscriptionProvider> m_inner;
    double *m_finalAt;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    QTextStream out(stdout);
    g_clock.start();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull()) {
        out << "run it inside scripts/desktop-session (an X11 display and a fed microphone)\n";
        return 1;
    }

    test::HostedAuthTestEnvironment env;
    if (!env.isReady) {
        out << "the local backend did not start\n";
        return 1;
    }
    env.backend.auth().addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
    const std::unique_ptr<HostedAuthClient> client = env.makeClient();
    AuthManager auth(*client);
    waitFor([&] { return auth.hasRestoredSession(); }, 5000);
    test::runSync(auth.signIn(QStringLiteral("ada@example.com"), QStringLiteral("secret1")));
    if (!test::runSync(auth.currentAccessToken())) {
        out << "could not sign in at the local backend\n";
        return 1;
    }
    auto &script = env.backend.transcription().streaming().script;
    script.turnTranscript = QStringLiteral("What is on my screen?");
    script.formattedTurnTranscript = script.turnTranscript;

    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath(QStringLiteral("speech.wav"));
    if (!test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3)) {
        out << "could not write the microphone's sound\n";
        return 1;
    }
    test::AudioFeeder feeder(wav);
    feeder.start();
    test::XTestKeyboard keyboard;
    if (!keyboard.open()) {
        out << "no XTest keyboard\n";
        return 1;
    }

    double finalAt = 0;
    double captureStartAt = 0;
    double captureEndAt = 0;
    double headAt = 0;
    double requestAt = 0;
    QObject::connect(&env.backend.http(), &localbackend::HttpServer::requestHeadReceived, &app,
                     [&](const QByteArray &, const QString &path) {
                         if (path == QLatin1String("/chat"))
                             headAt = nowMs();
                     });
    QObject::connect(&env.backend.http(), &localbackend::HttpServer::requestReceived, &app,
                     [&](const localbackend::HttpRequest &request) {
                         if (request.path == QLatin1String("/chat"))
                             requestAt = nowMs();
                     });

    std::vector<double> total, transcript, token, capture, sent, received;
    {
        ConsoleCapture quiet; // the companion's lines would drown the report
        OltoDebugLog::shared();
        CompanionEnvironment environment;
        environment.dictation.provider = std::make_shared<TimedProvider>(makeTranscriptionProvider(), &finalAt);
        environment.captureAllScreens = [&]() -> QCoro::Task<QList<CompanionScreenCapture>> {
            captureStartAt = nowMs();
            QCoro::Task<QList<CompanionScreenCapture>> grab =
                ScreenCapture::captureAllScreens(false, CompanionManager::screenshotMaxDimension);
            QList<CompanionScreenCapture> captures = co_await std::move(grab);
            captureEndAt = nowMs();
            co_return captures;
        };
        CompanionManager companion(&auth, std::move(environment));
        companion.start();
        if (!waitFor([&] { return companion.pushToTalkMonitor()->isRunning(); }, 10000)) {
            out << "the chord monitor did not start\n";
            return 1;
        }

        for (int run = 0; run < runs; ++run) {
            finalAt = captureStartAt = captureEndAt = headAt = requestAt = 0;
            keyboard.key(XK_Control_L, true);
            keyboard.key(XK_Alt_L, true);
            const bool isRecording =
                waitFor([&] { return companion.dictationManager()->isRecordingFromKeyboardShortcut(); }, 10000);
            waitFor([] { return false; }, 400); // some speech
            const double releasedAt = nowMs();
            keyboard.key(XK_Alt_L, false);
            keyboard.key(XK_Control_L, false);
            if (!isRecording || !waitFor([&] { return requestAt > 0; }, 10000)) {
                out << "run " << run << ": no request\n";
                continue;
            }
            total.push_back(requestAt - releasedAt);
            transcript.push_back(finalAt - releasedAt);
            token.push_back(captureStartAt - releasedAt);
            capture.push_back(captureEndAt - releasedAt);
            sent.push_back(headAt - releasedAt);
            received.push_back(requestAt - releasedAt);
            // The answer is spoken before the next press.
            waitFor([&] { return companion.voiceState() == CompanionVoiceState::Idle; }, 30000);
            waitFor([] { return false; }, 200);
        }
        companion.stop();
    }
    feeder.stop();
    keyboard.close();

    const QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    out << "chord release → \"/chat\" received, " << total.size() << " of " << runs << " runs, display "
        << screen.width() << "×" << screen.height() << " (ms from the release, p50 / p90):\n";
    const auto row = [&out](const char *name, const std::vector<double> &values) {
        out << "  " << name << QString::asprintf("%8.1f / %6.1f", percentile(values, 0.5), percentile(values, 0.9))
            << "\n";
    };
    row("final transcript handed over ", transcript);
    row("access token in hand         ", token);
    row("screen captured              ", capture);
    row("\"/chat\" request sent (head in)", sent);
    row("\"/chat\" request received     ", received);
    out << "goal: p50 under 60 ms → " << (percentile(total, 0.5) < 60 ? "met" : "missed") << "\n";
    return total.empty() ? 1 : 0;
}
