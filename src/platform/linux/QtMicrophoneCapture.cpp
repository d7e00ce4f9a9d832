#include "platform/linux/QtMicrophoneCapture.h"

#include "core/OltoError.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QMetaObject>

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
}

QtMicrophoneCapture::~QtMicrophoneCapture()
{
    stop();
    m_thread.quit();
    m_thread.wait();
}

void QtMicrophoneCapture::runOnAudioThread(const std::function<void()> &work)
{
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(m_worker, work, Qt::BlockingQueuedConnection);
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
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return MediaAuthorizationStatus::denied;
    if (m_openableDeviceIds.contains(device.id()) || m_isRunning)
        return MediaAuthorizationStatus::authorized;
    bool isOpenable = false;
    runOnAudioThread([&] { isOpenable = m_worker->probe(device); });
    if (!isOpenable)
        return MediaAuthorizationStatus::denied;
    m_openableDeviceIds.insert(device.id());
    return MediaAuthorizationStatus::authorized;
}

QCoro::Task<bool> QtMicrophoneCapture::requestAccess()
{
    // There is no prompt to show: access is whatever the input allows right now.
    co_return authorizationStatus() == MediaAuthorizationStatus::authorized;
}

void QtMicrophoneCapture::start(int framesPerBuffer, BufferHandler handler)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw OltoError(kErrorDomain, 1, QStringLiteral("no microphone was found."));
    QString failure;
    runOnAudioThread([&] { failure = m_worker->start(device, framesPerBuffer, std::move(handler)); });
    if (!failure.isEmpty())
        throw OltoError(kErrorDomain, 2, failure);
    m_openableDeviceIds.insert(device.id());
    m_isRunning = true;
}

void QtMicrophoneCapture::stop()
{
    if (!m_isRunning)
        return;
    runOnAudioThread([&] { m_worker->stop(); });
    m_isRunning = false;
}

// ---- audio-thread side

QString QtMicrophoneCaptureWorker::start(const QAudioDevice &device, int framesPerBuffer,
                                         MicrophoneCapture::BufferHandler handler)
{
    stop();
    m_format = QtMicrophoneCapture::captureFormat(device);
    if (!m_format.isValid() || framesPerBuffer <= 0)
        return QStringLiteral("couldn't open the microphone.");
    m_source = new QAudioSource(device, m_format, this);
    m_bytesPerBuffer = qsizetype(m_format.bytesForFrames(framesPerBuffer));
    // Room for a few buffers so a short stall on this thread loses nothing.
    m_source->setBufferSize(m_bytesPerBuffer * 4);
    m_handler = std::move(handler);
    m_pending.clear();
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError || m_source->state() == QAudio::StoppedState) {
        m_handler = nullptr;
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
        if (m_handler)
            m_handler(buffer);
    }
    m_pending.remove(0, offset);
    if (isFinal && !m_pending.isEmpty()) {
        const qsizetype frameBytes = m_format.bytesPerFrame();
        const qsizetype whole = frameBytes > 0 ? m_pending.size() - m_pending.size() % frameBytes : 0;
        if (whole > 0 && m_handler)
            m_handler(QAudioBuffer(m_pending.left(whole), m_format));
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
    m_handler = nullptr;
}

bool QtMicrophoneCaptureWorker::probe(const QAudioDevice &device)
{
    QAudioSource source(device, QtMicrophoneCapture::captureFormat(device));
    QIODevice *input = source.start();
    const bool isOpen = input && source.error() == QAudio::NoError && source.state() != QAudio::StoppedState;
    source.stop();
    return isOpen;
}

} // namespace olto
