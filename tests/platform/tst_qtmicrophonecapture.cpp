// olto-test: desktop
#include "platform/linux/QtMicrophoneCapture.h"
#include "support/AudioFeeder.h"

#include "core/OltoError.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>

using namespace olto;
using namespace olto::test;

// The real capture path against the desktop session's virtual microphone ("mic", fed by the
// "micfeed" sink).
class TestQtMicrophoneCapture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run inside scripts/desktop-session");
        QVERIFY(m_dir.isValid());
        m_wavPath = m_dir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(AudioFeeder::synthesize(QStringLiteral("testing the microphone, one two three"), m_wavPath));
    }

    void inputIsAuthorized()
    {
        QtMicrophoneCapture capture;
        QCOMPARE(capture.authorizationStatus(), MediaAuthorizationStatus::authorized);
    }

    void capturesFixedBuffersOnTheAudioThread()
    {
        AudioFeeder feeder(m_wavPath);
        feeder.start();
        QtMicrophoneCapture capture;

        struct Seen {
            QMutex mutex;
            int buffers = 0;
            int fullBuffers = 0;
            bool wasOnGuiThread = false;
            bool wasFloat = true;
            double peakRms = 0;
        } seen;
        std::atomic<bool> isStopped = false;
        std::atomic<int> callsAfterStop = 0;
        QThread *gui = QThread::currentThread();

        capture.start(1024, [&](const QAudioBuffer &buffer) {
            if (isStopped)
                ++callsAfterStop;
            QMutexLocker lock(&seen.mutex);
            ++seen.buffers;
            if (buffer.frameCount() == 1024)
                ++seen.fullBuffers;
            seen.wasOnGuiThread |= QThread::currentThread() == gui;
            seen.wasFloat &= buffer.format().sampleFormat() == QAudioFormat::Float;
            if (buffer.format().sampleFormat() == QAudioFormat::Float) {
                const float *samples = buffer.constData<float>();
                const int channels = buffer.format().channelCount();
                double sum = 0;
                for (qsizetype i = 0; i < buffer.frameCount(); ++i)
                    sum += double(samples[i * channels]) * samples[i * channels];
                seen.peakRms = std::max(seen.peakRms, std::sqrt(sum / double(std::max<qsizetype>(1, buffer.frameCount()))));
            }
        });
        QVERIFY(capture.isRunning());
        QVERIFY(QTest::qWaitFor([&] { QMutexLocker lock(&seen.mutex); return seen.fullBuffers >= 20 && seen.peakRms > 0.01; }, test::realTimeBound(15000)));
        capture.stop();
        isStopped = true;
        QVERIFY(!capture.isRunning());
        QTest::qWait(300);
        QCOMPARE(callsAfterStop.load(), 0);
        QMutexLocker lock(&seen.mutex);
        QVERIFY(!seen.wasOnGuiThread);
        QVERIFY(seen.wasFloat);
        // Every buffer but the last (what was left at the stop) has 1024 frames.
        QVERIFY(seen.buffers - seen.fullBuffers <= 1);
    }

    void restartsAfterStop()
    {
        AudioFeeder feeder(m_wavPath);
        feeder.start();
        QtMicrophoneCapture capture;
        for (int round = 0; round < 2; ++round) {
            std::atomic<int> buffers = 0;
            capture.start(1024, [&](const QAudioBuffer &) { ++buffers; });
            QVERIFY(QTest::qWaitFor([&] { return buffers.load() >= 5; }, test::realTimeBound(15000)));
            capture.stop();
        }
        capture.stop(); // harmless twice
    }

    void rejectsEmptyBufferSize()
    {
        QtMicrophoneCapture capture;
        QVERIFY_THROWS_EXCEPTION(OltoError, capture.start(0, [](const QAudioBuffer &) {}));
        QVERIFY(!capture.isRunning());
    }

private:
    QTemporaryDir m_dir;
    QString m_wavPath;
};

QTEST_MAIN(TestQtMicrophoneCapture)
#include "tst_qtmicrophonecapture.moc"
