#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <dlfcn.h>

// A sound-server context torn down from outside its loop's thread without the loop's lock, as
// Qt's audio does when its engines go at the process's end: the loop's thread must not run while
// the context is being taken apart.
class TestPulseContextLock : public QObject {
    Q_OBJECT

    struct Teardown {
        pa_threaded_mainloop *loop = nullptr;
        std::atomic<bool> loopRan = false;
        bool loopRanDuringTeardown = true;
        bool terminated = false;
    };

private slots:
    // Qt's library finds the calls through the process's global scope.
    void theProgramsCallsAreTheOnesEveryLibraryFinds()
    {
        QCOMPARE(dlsym(RTLD_DEFAULT, "pa_context_disconnect"), reinterpret_cast<void *>(&pa_context_disconnect));
        QCOMPARE(dlsym(RTLD_DEFAULT, "pa_context_unref"), reinterpret_cast<void *>(&pa_context_unref));
        QCOMPARE(dlsym(RTLD_DEFAULT, "pa_context_new"), reinterpret_cast<void *>(&pa_context_new));
        QCOMPARE(dlsym(RTLD_DEFAULT, "pa_threaded_mainloop_new"), reinterpret_cast<void *>(&pa_threaded_mainloop_new));
    }

    void disconnectWithoutTheLockHoldsTheLoopStill()
    {
        // A server that takes the connection and never answers keeps the context connecting.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLocalServer server;
        const QString socket = dir.filePath(QStringLiteral("native"));
        QVERIFY(server.listen(socket));

        Teardown teardown;
        teardown.loop = pa_threaded_mainloop_new();
        QVERIFY(teardown.loop);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(teardown.loop);
        QVERIFY(pa_threaded_mainloop_start(teardown.loop) == 0);

        const auto stateOf = [&teardown](pa_context *context) {
            pa_threaded_mainloop_lock(teardown.loop);
            const pa_context_state_t state = pa_context_get_state(context);
            pa_threaded_mainloop_unlock(teardown.loop);
            return state;
        };
        pa_threaded_mainloop_lock(teardown.loop);
        pa_context *context = pa_context_new(api, "olto-test");
        pa_context_set_state_callback(
            context,
            [](pa_context *context, void *data) {
                auto *teardown = static_cast<Teardown *>(data);
                if (pa_context_get_state(context) != PA_CONTEXT_TERMINATED)
                    return;
                teardown->terminated = true;
                // Work for the loop's thread, then time for it to run, in the middle of the teardown.
                pa_mainloop_api *api = pa_threaded_mainloop_get_api(teardown->loop);
                api->defer_new(
                    api,
                    [](pa_mainloop_api *api, pa_defer_event *event, void *data) {
                        static_cast<Teardown *>(data)->loopRan = true;
                        api->defer_free(event);
                    },
                    teardown);
                QThread::msleep(300);
                teardown->loopRanDuringTeardown = teardown->loopRan;
            },
            &teardown);
        const QByteArray address = "unix:" + QFile::encodeName(socket);
        const int connected = pa_context_connect(context, address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_unlock(teardown.loop);
        QCOMPARE(connected, 0);
        QTRY_VERIFY(stateOf(context) == PA_CONTEXT_AUTHORIZING);

        pa_context_disconnect(context);
        QVERIFY(teardown.terminated);
        QVERIFY(!teardown.loopRanDuringTeardown);
        // Once the teardown is over, the loop runs again.
        QTRY_VERIFY(teardown.loopRan);

        pa_context_unref(context);
        pa_threaded_mainloop_stop(teardown.loop);
        pa_threaded_mainloop_free(teardown.loop);
    }
};

QTEST_GUILESS_MAIN(TestPulseContextLock)
#include "tst_pulsecontextlock.moc"
