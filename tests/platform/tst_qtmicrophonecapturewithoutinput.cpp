#include "platform/linux/QtMicrophoneCapture.h"

#include "core/OltoError.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>

using namespace olto;

// Without a sound server (the offscreen test run) there is no input: recording is refused as a
// denied permission, and a start fails with a sentence the user can read.
class TestQtMicrophoneCaptureWithoutInput : public QObject {
    Q_OBJECT

private slots:
    void deniedAndStartFails()
    {
        if (!QMediaDevices::defaultAudioInput().isNull())
            QSKIP("an audio input exists here");
        QtMicrophoneCapture capture;
        QCOMPARE(capture.authorizationStatus(), MediaAuthorizationStatus::denied);
        QVERIFY(!QCoro::waitFor(capture.requestAccess()));
        try {
            capture.start(1024, [](const QAudioBuffer &) {});
            QFAIL("start should have failed");
        } catch (const OltoError &error) {
            QCOMPARE(error.message(), QStringLiteral("no microphone was found."));
        }
        QVERIFY(!capture.isRunning());
        capture.stop();
    }
};

QTEST_MAIN(TestQtMicrophoneCaptureWithoutInput)
#include "tst_qtmicrophonecapturewithoutinput.moc"
