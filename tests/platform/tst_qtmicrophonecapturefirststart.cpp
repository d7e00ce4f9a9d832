// olto-test: desktop
#include "platform/linux/QtMicrophoneCapture.h"
#include "support/AudioFeeder.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTest>

using namespace olto;
using namespace olto::test;

// A process's first recording against the desktop session's sound server. Qt makes its own
// connection to the server with the first stream a process opens; made at the press, it costs the
// first hold tens of milliseconds of its start on a busy machine. Its own executable, because that
// connection is made once per process.
class TestQtMicrophoneCaptureFirstStart : public QObject {
    Q_OBJECT

    // The sound server's clients that this process holds.
    static int ownClients()
    {
        const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
        return int(AudioFeeder::pactl({QStringLiteral("list"), QStringLiteral("clients")}).count(pid));
    }

private slots:
    void theFirstRecordingFindsTheServerConnected()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run inside scripts/desktop-session");
        const int before = ownClients();
        QtMicrophoneCapture capture;
        QVERIFY2(QTest::qWaitFor([&] { return ownClients() > before; }, test::realTimeBound(10000)),
                 "the capture did not connect to the sound server before its first recording");
        const int prepared = ownClients();
        capture.start(1024, [](const QAudioBuffer &) {});
        QCOMPARE(ownClients(), prepared);
        capture.stop();
    }
};

QTEST_MAIN(TestQtMicrophoneCaptureFirstStart)
#include "tst_qtmicrophonecapturefirststart.moc"
