#include "platform/linux/QtMicrophoneCapture.h"

#include "core/OltoError.h"
#include "platform/linux/PulseSourceStandby.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSemaphore>

namespace olto {

namespace {
const QString kErrorDomain = QStringLiteral("MicrophoneCapture");
}

std::unique_ptr<MicrophoneCapture> MicrophoneCapture::makeDefault()
{
    return std::make_unique<QtMicrophoneCapture>();
}

// ---- GUI-thread side

QtMicrophoneCapture::QtMicrophoneCapture()
{
    m_thread.setObjectName(QStringLiteral("olto.audio"));
    m_worker = new QtMicrophoneCaptureWorker();
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &QtMicrophoneCaptureWorker::prepare, Qt::QueuedConnection);
}

QtMicrophoneCapture::~QtMicrophoneCapture()
{
    stop();
    m_thread.quit();
    m_thread.wait();
}

void QtMicrophoneCapture::setStandingBy(bool isStandingBy)
{
    if (!isStandingBy) {
        m_standby.reset();
    } else if (!m_standby) {
        const QString application = QCoreApplication::applicationName();
        m_standby = std::make_unique<PulseSourceStandby>(application.isEmpty() ? QByteArrayLiteral("olto") : application.toUtf8());
    }
}

bool QtMicrophoneCapture::runOnAudioThread(std::function<void()> work)
{
    if (QThread::currentThread() == &m_thread) {
        work();
        return true;
    }
    // A blocking call would freeze the GUI thread for as long as the audio stack hangs; this
    // waits a bounded time and leaves the job to finish (or not) on its own.
    auto done = std::make_shared<QSemaphore>(0);
    QMetaObject::invokeMethod(
        m_worker,
        [work = std::move(work), done] {
            work();
            done->release();
        },
        Qt::QueuedConnection);
    return done->tryAcquire(1, int(maxHandOffSeconds * 1000));
}

QAudioFormat QtMicrophoneCapture::captureFormat(const QAudioDevice &device)
{
    QAudioFormat format = device.preferredFormat();
    QAudioFormat asFloat = format;
    asFloat.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(asFloat))
        return asFloat;
    return format;
}

MediaAuthorizationStatus QtMicrophoneCapture::authorizationStatus()
{
    // An input that is present may be used; whether it really opens is found by `start`, which
    // says so. The input is not opened here to find out: a virtual input's sink goes back to
    // rendering far ahead once a capture closes (unless the standby holds it), and the real
    // capture right after would lose its first words.
    return QMediaDevices::defaultAudioInput().isNull() ? MediaAuthorizationStatus::denied
                                                       : MediaAuthorizationStatus::authorized;
}

QCoro::Task<bool> QtMicrophoneCapture::requestAccess()
{
    // There is no prompt to show: access is whatever the input allows right now.
    co_return authorizationStatus() == MediaAuthorizationStatus::authorized;
}

void QtMicrophoneCapture::start(int framesPerBuffer, BufferHandler handler)
{
    stop();
    // A sound server that went away is found again for the next recording.
    if (m_standby)
        m_standby->refresh();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw OltoError(kErrorDomain, 1, QStringLiteral("no microphone was found."));
    auto gate = std::make_shared<HandlerGate>();
    gate->handler = std::move(handler);
    auto failure = std::make_shared<QString>();
    QtMicrophoneCaptureWorker *worker = m_worker;
    const bool answered = runOnAudioThread([worker, device, framesPerBuffer, gate, failure] {
        *failure = worker->start(device, framesPerBuffer, gate);
    });
    if (!answered) {
        // The input may still open later: it is closed again right after, and nothing it
        // captures reaches the handler.
        gate->close();
        runOnAudioThread([worker] { worker->stop(); });
        throw OltoError(kErrorDomain, 3, QStringLiteral("the microphone did not answer in time."));
    }
    if (!failure->isEmpty())
        throw OltoError(kErrorDomain, 2, *failure);
    m_gate = gate;
    m_isRunning = true;
}

void QtMicrophoneCapture::stop()
{
    if (!m_isRunning)
        return;
    QtMicrophoneCaptureWorker *worker = m_worker;
    // The worker hands over the last partial buffer as it closes the input; if it does not get
    // to that in time, the gate still ends the capture for the caller now.
    runOnAudioThread([worker] { worker->stop(); });
    if (m_gate)
        m_gate->close();
    m_gate.reset();
    m_isRunning = false;
}

// ---- audio-thread side

// Qt connects to the sound server (a thread of its own, a shared memory pool, the handshake and a
// look at the devices) when the process opens its first stream, and keeps that connection. Left
// to the first recording, that happens between the press and the first audio: 15 ms on an idle
// machine, 50 ms and more on a busy one, all of it lost from the start of the hold. An output
// stream opened and closed at once makes the same connection without opening the microphone,
// and plays nothing.
void QtMicrophoneCaptureWorker::prepare()
{
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return;
    QAudioSink sink(output, output.preferredFormat());
    sink.start();
    sink.stop();
}

QString QtMicrophoneCaptureWorker::start(const QAudioDevice &device, int framesPerBuffer,
                                         std::shared_ptr<QtMicrophoneCapture::HandlerGate> gate)
{
    stop();
    m_format = QtMicrophoneCapture::captureFormat(device);
    if (!m_format.isValid() || framesPerBuffer <= 0)
        return QStringLiteral("couldn't open the microphone.");
    m_source = new QAudioSource(device, m_format, this);
    m_bytesPerBuffer = qsizetype(m_format.bytesForFrames(framesPerBuffer));
    // The buffer size is the fragment the sound server delivers at a time; left to the server
    // (PulseAudio picks about two seconds) the first words would wait that long. One tap buffer
    // brings the first audio within a few tens of milliseconds; data the thread is slow to read
    // waits in the server's own queue.
    m_source->setBufferSize(m_bytesPerBuffer);
    m_gate = std::move(gate);
    m_pending.clear();
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError || m_source->state() == QAudio::StoppedState) {
        m_gate.reset();
        delete m_source;
        m_source = nullptr;
        m_input = nullptr;
        return QStringLiteral("couldn't open the microphone.");
    }
    connect(m_input, &QIODevice::readyRead, this, [this] { drain(false); });
    return {};
}

void QtMicrophoneCaptureWorker::drain(bool isFinal)
{
    if (!m_input)
        return;
    m_pending.append(m_input->readAll());
    qsizetype offset = 0;
    while (m_pending.size() - offset >= m_bytesPerBuffer) {
        const QAudioBuffer buffer(m_pending.mid(offset, m_bytesPerBuffer), m_format);
        offset += m_bytesPerBuffer;
        if (m_gate)
            m_gate->deliver(buffer);
    }
    m_pending.remove(0, offset);
    if (isFinal && !m_pending.isEmpty()) {
        const qsizetype frameBytes = m_format.bytesPerFrame();
        const qsizetype whole = frameBytes > 0 ? m_pending.size() - m_pending.size() % frameBytes : 0;
        if (whole > 0 && m_gate)
            m_gate->deliver(QAudioBuffer(m_pending.left(whole), m_format));
        m_pending.clear();
    }
}

void QtMicrophoneCaptureWorker::stop()
{
    if (m_source) {
        drain(true);
        if (m_input)
            m_input->disconnect(this);
        m_source->stop();
        delete m_source;
    }
    m_source = nullptr;
    m_input = nullptr;
    m_pending.clear();
    m_gate.reset();
}

} // namespace olto
