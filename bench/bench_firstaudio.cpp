// Press → first captured buffer: the dictation manager with the desktop's real microphone and
// the streaming speech provider against the local backend, so the time includes opening the
// session (token and socket) beside the microphone's own start. Also reported: press → session
// open, and press → first audio frame on the local streaming service. Medians over N presses.
// Run it inside scripts/desktop-session, where a virtual microphone is fed continuously:
//   scripts/desktop-session -- build/bench/bench_firstaudio [presses]
// Goal: the median press → first captured buffer under 150 ms.
#include "BenchSupport.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "support/AudioFeeder.h"
#include "support/TestEnvironment.h"
#include "voice/WispDictationManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <vector>

using namespace olto;
using namespace olto::bench;

namespace {

// The real microphone, noting when the first buffer of each capture arrives.
class TimedMicrophone : public MicrophoneCapture {
public:
    explicit TimedMicrophone(std::unique_ptr<MicrophoneCapture> inner) : m_inner(std::move(inner)) {}

    MediaAuthorizationStatus authorizationStatus() override { return m_inner->authorizationStatus(); }
    QCoro::Task<bool> requestAccess() override { return m_inner->requestAccess(); }
    void start(int framesPerBuffer, BufferHandler handler) override
    {
        firstBufferAt = -1;
        m_inner->start(framesPerBuffer, [this, handler = std::move(handler)](const QAudioBuffer &buffer) {
            qint64 expected = -1;
            firstBufferAt.compare_exchange_strong(expected, clock->nsecsElapsed());
            handler(buffer);
        });
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }

    QElapsedTimer *clock = nullptr;
    std::atomic<qint64> firstBufferAt = -1;

private:
    std::unique_ptr<MicrophoneCapture> m_inner;
};

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTextStream out(stdout);
    if (QMediaDevices::defaultAudioInput().isNull()) {
        out << "no audio input: run inside scripts/desktop-session\n";
        return 1;
    }

    olto::test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        out << "the local backend did not start\n";
        return 1;
    }
    home.setInfo(backend.infoIni());
    QTemporaryDir dir;
    const QString silence = dir.filePath(QStringLiteral("silence.wav"));
    olto::test::AudioFeeder::writeTone(silence, 30.0, 0, 0);
    olto::test::AudioFeeder feeder(silence);
    if (!feeder.start() || !feeder.waitUntilSettled()) {
        out << "the virtual microphone's feed did not start\n";
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    auto microphone = std::make_unique<TimedMicrophone>(MicrophoneCapture::makeDefault());
    TimedMicrophone *mic = microphone.get();
    mic->clock = &clock;
    WispDictationEnvironment environment;
    environment.capture = std::move(microphone);
    WispDictationManager manager(std::move(environment));

    std::vector<double> firstBuffer, sessionOpen, firstFrame;
    {
        ConsoleCapture quiet; // the manager's and the session's lines would drown the report
        for (int press = 0; press < presses; ++press) {
            const int connectionsBefore = int(backend.transcription().streaming().connections().size());
            const qint64 pressedAt = clock.nsecsElapsed();
            auto start = manager.startDictationFromKeyboardShortcut(QString(), [](const QString &) {}, [](const QString &) {});
            qint64 openAt = -1, frameAt = -1;
            waitFor(
                [&] {
                    if (openAt < 0 && !manager.isPreparingToRecord() && manager.isRecordingFromKeyboardShortcut())
                        openAt = clock.nsecsElapsed();
                    const auto connections = backend.transcription().streaming().connections();
                    if (frameAt < 0 && connections.size() > connectionsBefore && !connections.last().audioFrames.isEmpty())
                        frameAt = clock.nsecsElapsed();
                    return (openAt >= 0 && frameAt >= 0 && mic->firstBufferAt >= 0) || !manager.isBusy();
                },
                5000);
            if (mic->firstBufferAt >= 0)
                firstBuffer.push_back(double(mic->firstBufferAt - pressedAt) / 1e6);
            if (openAt >= 0)
                sessionOpen.push_back(double(openAt - pressedAt) / 1e6);
            if (frameAt >= 0)
                firstFrame.push_back(double(frameAt - pressedAt) / 1e6);
            waitFor([] { return false; }, 200);
            manager.stopDictation(true);
            waitFor([&] { return !manager.isBusy(); }, 5000);
            waitFor([] { return false; }, 100);
        }
    }

    const double firstBufferMedian = median(firstBuffer);
    out << "press → first captured buffer, " << firstBuffer.size() << " of " << presses << " presses\n";
    out << "  first captured buffer:              median " << ms(firstBufferMedian) << ", best "
        << ms(firstBuffer.empty() ? 0 : *std::min_element(firstBuffer.begin(), firstBuffer.end())) << ", worst "
        << ms(firstBuffer.empty() ? 0 : *std::max_element(firstBuffer.begin(), firstBuffer.end())) << "\n";
    out << "  session open (token and socket):    median " << ms(median(sessionOpen)) << "\n";
    out << "  first audio frame at the service:   median " << ms(median(firstFrame)) << "\n";
    if (median(sessionOpen) > 0)
        out << "  ratio first buffer / session open:  " << QString::number(firstBufferMedian / median(sessionOpen), 'f', 2)
            << "\n";
    out << "  goal: median under 150 ms — "
        << (!firstBuffer.empty() && firstBufferMedian < 150.0 ? "met" : "NOT met") << "\n";
    return firstBuffer.size() == std::size_t(presses) ? 0 : 1;
}
