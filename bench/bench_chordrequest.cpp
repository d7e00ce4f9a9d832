// The chord as a user meets it, timed end to end: a signed-in companion on the desktop session
// with its tray panel, notch handles and overlays shown, another application's window full of
// text and pictures under them (a focused text field in it, read over the accessibility bus),
// Ctrl+Alt pressed and released with XTest through the real key monitor while the fed microphone
// plays, the local streaming speech service answering the end-of-speech request at once, and a
// real capture of the pointer's display. Two figures, min / median / max over N runs:
// - press → microphone running (goal under 100 ms: no word of the hold is lost);
// - release → the "/chat" request's head at the local backend (goal: median under 60 ms).
// Beside the second, each stage from the release: the final transcript handed over, the capture
// starting and done, the whole request received.
// Run it inside scripts/desktop-session (add --compositor for a desktop with a compositor):
//   scripts/desktop-session --compositor -- build/bench/bench_chordrequest [runs]
// With --program the same chord goes to the real olto instead (signed in through its keyring and
// onboarded against the local backend, its overlays shown), timed from outside the process:
// release → "/chat" head and whole request at the backend, and release → the transcript line the
// program prints (read through its standard output, so a little late):
//   scripts/desktop-session --wm --compositor -- build/bench/bench_chordrequest --program [runs]
// (OLTO_BENCH_CORES pins olto alone to the cores it names; OLTO_BENCH_PROGRAM measures another
// build of olto.)
#include "BenchSupport.h"
#include "RealProgram.h"
#include "app/AuthManager.h"
#include "app/HostedAuthClient.h"
#include "app/OltoDebugLog.h"
#include "companion/CompanionManager.h"
#include "panel/AccountPresence.h"
#include "platform/MicrophoneCapture.h"
#include "platform/linux/X11ScreenCaptureSource.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/QtPanelDesktop.h"
#include "core/ConsoleLine.h"
#include "localbackend/AuthRoutes.h"
#include "localbackend/LocalBackend.h"
#include "platform/ScreenCapture.h"
#include "support/AudioFeeder.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "voice/TranscriptionProviderSelection.h"
#include "voice/WispDictationManager.h"

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <unistd.h>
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

// The desktop's microphone, noting when it starts.
class TimedMicrophone : public MicrophoneCapture {
public:
    TimedMicrophone(std::unique_ptr<MicrophoneCapture> inner, double *startedAt)
        : m_inner(std::move(inner)), m_startedAt(startedAt)
    {
    }
    MediaAuthorizationStatus authorizationStatus() override { return m_inner->authorizationStatus(); }
    QCoro::Task<bool> requestAccess() override { return m_inner->requestAccess(); }
    void start(int framesPerBuffer, BufferHandler handler) override
    {
        m_inner->start(framesPerBuffer, std::move(handler));
        *m_startedAt = nowMs();
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }

private:
    std::unique_ptr<MicrophoneCapture> m_inner;
    double *m_startedAt;
};

// The desktop's capture source, timing how long our windows take to leave the screen and to
// come back.
class TimedCaptureSource : public X11ScreenCaptureSource {
public:
    QCoro::Task<std::function<void()>> hideOwnWindows() override
    {
        const double started = nowMs();
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        QCoro::Task<std::function<void()>> hiding = X11ScreenCaptureSource::hideOwnWindows();
        std::function<void()> restore = co_await std::move(hiding);
        hideMs.push_back(nowMs() - started);
        co_return [this, restore] {
            const double restoring = nowMs();
            restore();
            restoreMs.push_back(nowMs() - restoring);
        };
    }
    std::vector<double> hideMs, restoreMs;
};

// Another application's window over the whole screen: a focused text field, paragraphs of text
// and a picture, so the capture reads a busy screen and the press finds a field to look at.
int runContentWindow(int argc, char **argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Write a message"));
    layout->addWidget(field);
    QImage picture(900, 300, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 900, 300);
        gradient.setColorAt(0, QColor(30, 90, 200));
        gradient.setColorAt(1, QColor(240, 170, 40));
        painter.fillRect(picture.rect(), gradient);
        for (int i = 0; i < 40; ++i)
            painter.drawEllipse(QPoint((i * 97) % 900, (i * 53) % 300), 10 + i % 30, 10 + i % 20);
    }
    auto *image = new QLabel;
    image->setPixmap(QPixmap::fromImage(picture));
    layout->addWidget(image);
    auto *text = new QTextEdit;
    QString paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs += QStringLiteral("<p>Paragraph %1: the quick brown fox jumps over the lazy dog, "
                                     "<b>twice</b>, and the <i>report</i> is due on Friday.</p>").arg(i + 1);
    text->setHtml(paragraphs);
    layout->addWidget(text);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    window.activateWindow();
    field->setFocus();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Any line takes the keyboard focus back to the field; the end of the input ends the window.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
            return;
        }
        window.activateWindow();
        field->setFocus();
    });
    QTimer::singleShot(500, &app, [] {
        QTextStream(stdout) << "ready" << Qt::endl;
    });
    return app.exec();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), olto::bench::median(values), values.back()};
}

void printRow(QTextStream &out, const char *name, const std::vector<double> &values)
{
    const Spread spread = spreadOf(values);
    out << "  " << name << QString::asprintf("%8.1f / %6.1f / %6.1f", spread.min, spread.median, spread.max) << "\n";
}

// The streaming speech service's answer to every utterance.
void answerWithTranscript(localbackend::LocalBackend &backend)
{
    auto &script = backend.transcription().streaming().script;
    script.turnTranscript = QStringLiteral("What is on my screen?");
    script.formattedTurnTranscript = script.turnTranscript;
}

// A tone played into the fed microphone for as long as the feeder lives; null when it could not
// be written.
std::unique_ptr<test::AudioFeeder> startMicrophoneSound(const QTemporaryDir &folder)
{
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    if (!test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3))
        return nullptr;
    auto feeder = std::make_unique<test::AudioFeeder>(wav);
    feeder->start();
    return feeder;
}

// Starts the window of another application under test: see runContentWindow.
bool startContentWindow(QProcess &content)
{
    content.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    content.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--content")});
    return content.waitForStarted() && content.waitForReadyRead(20000);
}

void stopContentWindow(QProcess &content)
{
    content.closeWriteChannel();
    if (!content.waitForFinished(3000))
        content.kill();
}

// The chord against the real program, as a user meets it.
int runProgram(int runs, QTextStream &out)
{
    const QString email = QStringLiteral("bench@example.com");
    const QString password = QStringLiteral("correct-horse");
    test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out << "the local backend did not start\n";
        return 1;
    }
    backend.auth().addUser(email, password);
    home.setInfo(backend.infoIni());
    answerWithTranscript(backend);
    if (!signInOnboarded(home.path(), email, password)) {
        out << "signing in failed\n";
        return 1;
    }

    QTemporaryDir audioDir;
    const std::unique_ptr<test::AudioFeeder> feeder = startMicrophoneSound(audioDir);
    if (!feeder) {
        out << "could not write the microphone's sound\n";
        return 1;
    }
    test::XTestKeyboard keyboard;
    QProcess content;
    if (!keyboard.open() || !startContentWindow(content)) {
        out << "no XTest keyboard or no content window\n";
        return 1;
    }

    double recordingAt = 0, transcriptAt = 0, headAt = 0, requestAt = 0;
    int speechRequests = 0;
    QString output;
    const QString logMark = QStringLiteral("📒 Olto debug log → ");
    QString logPath;
    QProcess olto;
    prepareRealProgram(olto);
    QObject::connect(&olto, &QProcess::readyReadStandardOutput, &olto, [&] {
        const QString text = QString::fromUtf8(olto.readAllStandardOutput());
        if (text.contains(QStringLiteral("recognition session started")))
            recordingAt = nowMs();
        if (text.contains(QStringLiteral("🗣️ Companion received transcript: ")))
            transcriptAt = nowMs();
        if (logPath.isEmpty() && text.contains(logMark))
            logPath = text.mid(text.indexOf(logMark) + logMark.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        output = (output + text).right(20000);
    });
    QObject::connect(&backend.http(), &localbackend::HttpServer::requestHeadReceived, &olto,
                     [&](const QByteArray &, const QString &path) {
                         if (path == QLatin1String("/chat"))
                             headAt = nowMs();
                     });
    QObject::connect(&backend.http(), &localbackend::HttpServer::requestReceived, &olto,
                     [&](const localbackend::HttpRequest &request) {
                         if (request.path == QLatin1String("/chat"))
                             requestAt = nowMs();
                         else if (request.path == QLatin1String("/tts"))
                             ++speechRequests;
                     });
    // OLTO_BENCH_CORES=6,7 keeps olto on those cores while the display server, the compositor
    // and this bench run elsewhere, as on a desktop where nothing else is busy.
    const QString program = realProgramPath();
    const QString cores = qEnvironmentVariable("OLTO_BENCH_CORES");
    if (cores.isEmpty())
        olto.start(program, {});
    else
        olto.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores, program});
    if (!waitFor([&] { return output.contains(QStringLiteral("🔑 Pindle start — ")); }, 30000)) {
        out << "olto did not start its companion:\n" << output.right(2000) << "\n";
        return 1;
    }
    waitFor([] { return false; }, 4000); // start-up, the permission poll, the overlays' first frames

    std::vector<double> transcript, sent, received;
    for (int run = 0; run < runs; ++run) {
        recordingAt = transcriptAt = headAt = requestAt = 0;
        content.write("activate\n");
        waitFor([] { return false; }, 300);
        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_Alt_L, true);
        const bool isRecording = waitFor([&] { return recordingAt > 0; }, 10000);
        waitFor([] { return false; }, 400); // some speech
        const double releasedAt = nowMs();
        keyboard.key(XK_Alt_L, false);
        keyboard.key(XK_Control_L, false);
        const int speechBefore = speechRequests;
        if (!isRecording || !waitFor([&] { return requestAt > 0; }, 10000)) {
            out << "run " << run << ": no request\n" << output.right(1500) << "\n";
            continue;
        }
        if (transcriptAt > 0)
            transcript.push_back(transcriptAt - releasedAt);
        sent.push_back(headAt - releasedAt);
        received.push_back(requestAt - releasedAt);
        // The answer is spoken before the next press.
        waitFor([&] { return speechRequests > speechBefore; }, 20000);
        waitFor([] { return false; }, 2500);
    }
    olto.terminate();
    if (!olto.waitForFinished(10000))
        olto.kill();
    // With OLTO_BENCH_DEBUGLOG set, the program's own timed log of the last turn: where it went.
    if (qEnvironmentVariableIsSet("OLTO_BENCH_DEBUGLOG")) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(log.readAll()).right(6000) << "\n";
    }
    feeder->stop();
    keyboard.close();
    stopContentWindow(content);

    const QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    out << "the real olto: chord press and release, " << sent.size() << " of " << runs << " runs, display "
        << screen.width() << "×" << screen.height() << " (ms, min / median / max):\n";
    printRow(out, "release → transcript line printed      ", transcript);
    printRow(out, "release → \"/chat\" head at the backend  ", sent);
    printRow(out, "release → \"/chat\" request received     ", received);
    const double sentMedian = spreadOf(sent).median;
    out << "goal: release → \"/chat\" head median under 60 ms (" << QString::number(sentMedian, 'f', 1) << ") → "
        << (sentMedian < 60 ? "met" : "missed") << "\n";
    return sent.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--content")
        return runContentWindow(argc, argv);
    QApplication app(argc, argv);
    const bool isProgram = argc > 1 && QByteArray(argv[1]) == "--program";
    const int runArgument = isProgram ? 2 : 1;
    const int runs = argc > runArgument ? std::max(1, QString::fromLocal8Bit(argv[runArgument]).toInt()) : 30;
    QTextStream out(stdout);
    g_clock.start();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull()) {
        out << "run it inside scripts/desktop-session (an X11 display and a fed microphone)\n";
        return 1;
    }
    if (isProgram)
        return runProgram(runs, out);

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
    answerWithTranscript(env.backend);

    QTemporaryDir audioDir;
    const std::unique_ptr<test::AudioFeeder> feeder = startMicrophoneSound(audioDir);
    if (!feeder) {
        out << "could not write the microphone's sound\n";
        return 1;
    }
    test::XTestKeyboard keyboard;
    if (!keyboard.open()) {
        out << "no XTest keyboard\n";
        return 1;
    }
    QProcess content;
    if (!startContentWindow(content)) {
        out << "the content window did not show\n";
        return 1;
    }

    double pressedAt = 0;
    double microphoneAt = 0;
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

    std::vector<double> started, total, transcript, token, capture, sent, received;
    TimedCaptureSource captureSource;
    ScreenCaptureSource::setShared(&captureSource);
    {
        ConsoleCapture quiet; // the companion's lines would drown the report
        OltoDebugLog::shared();
        CompanionEnvironment environment;
        environment.dictation.provider = std::make_shared<TimedProvider>(makeTranscriptionProvider(), &finalAt);
        environment.dictation.capture = std::make_unique<TimedMicrophone>(MicrophoneCapture::makeDefault(), &microphoneAt);
        environment.captureAllScreens = [&]() -> QCoro::Task<QList<CompanionScreenCapture>> {
            captureStartAt = nowMs();
            QCoro::Task<QList<CompanionScreenCapture>> grab =
                ScreenCapture::captureAllScreens(false, CompanionManager::screenshotMaxDimension);
            QList<CompanionScreenCapture> captures = co_await std::move(grab);
            captureEndAt = nowMs();
            co_return captures;
        };
        CompanionManager companion(&auth, std::move(environment));
        AccountPresence account;
        account.assign(true, QStringLiteral("ada@example.com"));
        auto qtDesktop = std::make_unique<QtPanelDesktop>(&companion, &account, &auth);
        QtPanelDesktop *desktop = qtDesktop.get();
        MenuBarPanelManager panel(&companion, &account, std::move(qtDesktop));
        companion.start();
        panel.rebuildNotchHandles();
        if (!waitFor([&] { return companion.pushToTalkMonitor()->isRunning(); }, 10000)) {
            out << "the chord monitor did not start\n";
            return 1;
        }

        for (int run = 0; run < runs; ++run) {
            pressedAt = microphoneAt = finalAt = captureStartAt = captureEndAt = headAt = requestAt = 0;
            // The panel is open when the user presses (the press closes it), as on a real desktop.
            panel.showPanel();
            waitFor([&] { return desktop->isPanelVisible(); }, 5000);
            // The user works in the other application's field, so the press has a field to read.
            content.write("activate\n");
            waitFor([] { return false; }, 300);
            pressedAt = nowMs();
            keyboard.key(XK_Control_L, true);
            keyboard.key(XK_Alt_L, true);
            const bool isRecording = waitFor([&] { return microphoneAt > 0; }, 10000);
            if (isRecording)
                started.push_back(microphoneAt - pressedAt);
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
    feeder->stop();
    keyboard.close();

    ScreenCaptureSource::setShared(nullptr);
    stopContentWindow(content);

    const QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    out << "chord press and release, " << total.size() << " of " << runs << " runs, display " << screen.width() << "×"
        << screen.height() << ", panel, notch and overlays shown (ms, min / median / max):\n";
    const auto row = [&out](const char *name, const std::vector<double> &values) { printRow(out, name, values); };
    row("press → microphone running          ", started);
    row("release → final transcript handed over", transcript);
    row("release → capture starts             ", token);
    row("release → screen captured            ", capture);
    row("  our windows off the screen         ", captureSource.hideMs);
    row("  our windows back (GUI thread)      ", captureSource.restoreMs);
    row("release → \"/chat\" head at the backend", sent);
    row("release → \"/chat\" request received   ", received);
    const double startedMedian = spreadOf(started).median;
    const double sentMedian = spreadOf(sent).median;
    out << "goal: press → microphone under 100 ms (median " << QString::number(startedMedian, 'f', 1) << ") → "
        << (startedMedian < 100 ? "met" : "missed") << "\n";
    out << "goal: release → \"/chat\" head median under 60 ms (" << QString::number(sentMedian, 'f', 1) << ") → "
        << (sentMedian < 60 ? "met" : "missed") << "\n";
    return total.empty() ? 1 : 0;
}
