#include "platform/pulsecaller/PulseCaller.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <dlfcn.h>

// A sound-server context torn down from outside its loop's thread without the loop's lock, as
// Qt's audio does when its engines go at the process's end: the loop's thread must not run while
// the context is being taken apart. The calls come from a shared library that calls the client
// library's versioned symbols, as Qt's does.
class TestPulseContextLock : public QObject {
    Q_OBJECT

    struct Teardown {
        pa_threaded_mainloop *loop = nullptr;
        std::atomic<bool> loopRan = false;
        bool loopRanDuringTeardown = true;
        bool terminated = false;
    };

private slots:
    // A library's versioned calls are bound to the program's definitions.
    void aLibrarysCallsReachTheProgramsDefinitions()
    {
        const OltoTestPulseBindings bound = olto_test_pulse_bindings();
        QCOMPARE(bound.contextDisconnect, reinterpret_cast<void *>(&pa_context_disconnect));
        QCOMPARE(bound.contextUnref, reinterpret_cast<void *>(&pa_context_unref));
        QCOMPARE(bound.contextNew, reinterpret_cast<void *>(&pa_context_new));
        QCOMPARE(bound.threadedMainloopNew, reinterpret_cast<void *>(&pa_threaded_mainloop_new));
        QCOMPARE(bound.threadedMainloopFree, reinterpret_cast<void *>(&pa_threaded_mainloop_free));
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
        teardown.loop = olto_test_pulse_loop_new();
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
        pa_context *context = olto_test_pulse_context_new(api, "olto-test");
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

        olto_test_pulse_context_disconnect(context);
        QVERIFY(teardown.terminated);
        QVERIFY(!teardown.loopRanDuringTeardown);
        // Once the teardown is over, the loop runs again.
        QTRY_VERIFY(teardown.loopRan);

        olto_test_pulse_context_unref(context);
        pa_threaded_mainloop_stop(teardown.loop);
        olto_test_pulse_loop_free(teardown.loop);
    }

    // A program whose client library came only with a privately loaded library (a plugin's
    // scope) has no next definition to pass a call on to: the wrapper finds the loaded library
    // itself. With no library loaded at all, it stops with a line naming the call instead of
    // calling through null.
    void withoutTheLibraryInTheGlobalScope_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("loaded privately") << QStringList{QStringLiteral(OLTO_PULSE_CALLER_LIBRARY)} << false
                                          << QByteArray("round trip 0\n");
        QTest::newRow("not loaded") << QStringList() << true
                                    << QByteArray("olto: the sound server's client library has no pa_context_unref to "
                                                  "pass this call to; stopping\n");
    }

    void withoutTheLibraryInTheGlobalScope()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, stops);
        QFETCH(QByteArray, output);
        QProcess program;
        program.start(QStringLiteral(OLTO_PULSE_LOCAL_SCOPE_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(olto::test::realTimeBound(30000)));
        const QByteArray standardOutput = program.readAllStandardOutput();
        const QByteArray standardError = program.readAllStandardError();
        if (stops) {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            QCOMPARE(standardError, output);
            QVERIFY(standardOutput.isEmpty());
        } else {
            QCOMPARE(standardOutput, output);
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestPulseContextLock)
#include "tst_pulsecontextlock.moc"
