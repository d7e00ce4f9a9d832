#include "companion/SystemVoice.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace olto;

class TestSystemVoice : public QObject {
    Q_OBJECT
private slots:
    // Starting a speech engine can take seconds (the speech daemon starts): it happens on the
    // voice's own thread while the interface goes on. An engine that cannot be made leaves the
    // voice quiet, not waiting for good.
    void theEngineIsMadeOffTheInterfaceThread()
    {
        QSemaphore engineMayReturn;
        std::atomic<QThread *> madeOn = nullptr;
        SystemVoice voice(nullptr, [&](QObject *) -> QTextToSpeech * {
            madeOn = QThread::currentThread();
            engineMayReturn.tryAcquire(1, 10000);
            return nullptr;
        });
        voice.speak(QStringLiteral("Sorry, something went wrong."));
        voice.speak(QStringLiteral("Second."));
        QVERIFY(voice.isSpeaking());
        QCOMPARE(voice.queuedCount(), 1);
        QTRY_VERIFY(madeOn != nullptr);
        QVERIFY(madeOn != QThread::currentThread());
        engineMayReturn.release();

        QTRY_VERIFY(!voice.isSpeaking());
        QCOMPARE(voice.queuedCount(), 0);
        QCOMPARE(voice.enginesMade(), 1);
        // Not tried again for every utterance.
        voice.speak(QStringLiteral("Third."));
        QTRY_VERIFY(!voice.isSpeaking());
        QCOMPARE(voice.enginesMade(), 1);
    }
};

QTEST_MAIN(TestSystemVoice)
#include "tst_systemvoice.moc"
