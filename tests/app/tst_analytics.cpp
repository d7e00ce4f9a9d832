#include "app/AnalyticsEvents.h"
#include "app/OltoAnalytics.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "localbackend/LocalBackend.h"
#include "support/FloodingHttpServer.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;

namespace {
OltoAnalytics::Configuration configurationFor(const LocalBackend &backend)
{
    return {LocalBackend::analyticsProjectKey(), backend.baseUrl()};
}

// The configuration for a local port that nothing listens on (yet), and that port; the port is 0
// when no free one could be found.
std::pair<OltoAnalytics::Configuration, quint16> unreachableConfiguration()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {{}, 0};
    const quint16 port = probe.serverPort();
    return {{LocalBackend::analyticsProjectKey(), QUrl(QString("http://127.0.0.1:%1").arg(port))}, port};
}
} // namespace

class TestAnalytics : public QObject {
    Q_OBJECT
private slots:
    void batchesGoToTheBatchEndpoint()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        LocalBackend backend;
        QVERIFY(backend.start());
        OltoAnalytics client;
        client.setup(configurationFor(backend));
        QVERIFY(client.isConfigured());

        client.capture("push_to_talk_started");
        client.capture("user_message_sent", {{"character_count", 12}});
        QCOMPARE(client.queuedEventCount(), 2);
        clock.clock.advance(OltoAnalytics::flushIntervalSeconds - 0.1);
        QVERIFY(backend.http().requests().isEmpty());

        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        clock.clock.advance(0.1);
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(finished.first().first().toBool(), true);

        const auto requests = backend.http().requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QString("/batch/"));
        QVERIFY(requests[0].header("content-type").startsWith("application/json"));
        const QJsonObject body = requests[0].json().object();
        QCOMPARE(body.value("api_key").toString(), LocalBackend::analyticsProjectKey());
        QCOMPARE(body.value("batch").toArray().size(), 2);

        const auto events = backend.analyticsEvents();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].value("event").toString(), QString("push_to_talk_started"));
        QCOMPARE(events[1].value("event").toString(), QString("user_message_sent"));
        const QJsonObject props = events[1].value("properties").toObject();
        QCOMPARE(props.value("character_count").toInt(-1), 12);
        QVERIFY(props.value("character_count").isDouble()); // an integer, not a string
        QCOMPARE(props.value("$process_person_profile").toBool(true), false);
        const QString id = events[0].value("distinct_id").toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(props.value("distinct_id").toString(), id);
        QCOMPARE(events[1].value("distinct_id").toString(), id);
        QVERIFY(!events[0].value("timestamp").toString().isEmpty());
        // No identity beyond the anonymous id.
        for (const auto &key : props.keys())
            QVERIFY2(!key.startsWith("$set") && key != "$user_id" && key != "email", qPrintable(key));
        QCOMPARE(client.queuedEventCount(), 0);
    }

    void anonymousIdIsMadeOnceAndKept()
    {
        test::TemporaryHome home;
        QString first;
        {
            OltoAnalytics client;
            first = client.distinctId();
            QVERIFY(!first.isEmpty());
            QCOMPARE(client.distinctId(), first);
        }
        QCOMPARE(UserDefaults::standard().string(OltoAnalytics::distinctIdDefaultsKey), std::optional(first));
        UserDefaults::resetStandard(); // a new process
        OltoAnalytics again;
        QCOMPARE(again.distinctId(), first);
    }

    void fullQueueFlushesAtOnce()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        LocalBackend backend;
        QVERIFY(backend.start());
        OltoAnalytics client;
        client.setup(configurationFor(backend));
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        for (int i = 0; i < OltoAnalytics::flushAt; ++i)
            client.capture("element_pointed", {{"element_label", QString::number(i)}});
        QVERIFY(client.isSending());
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(backend.analyticsEvents().size(), OltoAnalytics::flushAt);
    }

    void unconfiguredClientDropsEverything_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("host");
        QTest::newRow("no key") << "" << "http://127.0.0.1:1";
        QTest::newRow("no host") << "phc_x" << "";
        QTest::newRow("not http") << "phc_x" << "ftp://127.0.0.1/";
    }

    void unconfiguredClientDropsEverything()
    {
        QFETCH(QString, key);
        QFETCH(QString, host);
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        OltoAnalytics client;
        client.setup({key, QUrl(host)});
        QVERIFY(!client.isConfigured());
        client.capture("app_opened");
        QCOMPARE(client.queuedEventCount(), 0);
        QCOMPARE(clock.clock.pendingCount(), 0);
        client.flush();
        QVERIFY(!client.isSending());
    }

    void setupHappensOnce()
    {
        test::TemporaryHome home;
        LocalBackend backend;
        QVERIFY(backend.start());
        OltoAnalytics client;
        client.setup(configurationFor(backend));
        client.setup({"phc_other", QUrl("http://127.0.0.1:1")});
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        client.capture("app_opened");
        client.flush();
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(backend.analyticsEvents().size(), 1);
    }

    void setupFromTheBundleKeys()
    {
        test::TemporaryHome home;
        LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        const auto configuration = OltoAnalytics::bundleConfiguration();
        QCOMPARE(configuration.projectKey, LocalBackend::analyticsProjectKey());
        QCOMPARE(configuration.host, backend.baseUrl());
    }

    void unreachableServiceIsSilentAndRetried()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        const auto [configuration, port] = unreachableConfiguration();
        QVERIFY(port != 0);

        OltoAnalytics client;
        client.setup(configuration);
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        client.capture("tts_error", {{"error", "boom"}});
        clock.clock.advance(OltoAnalytics::flushIntervalSeconds);
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(finished.first().first().toBool(), false);
        // Kept for the next flush, which is already scheduled.
        QCOMPARE(client.queuedEventCount(), 1);
        QCOMPARE(clock.clock.pendingCount(), 1);

        // The service comes back on that port.
        LocalBackend backend;
        QVERIFY(backend.start(port));
        clock.clock.advance(OltoAnalytics::flushIntervalSeconds);
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(backend.analyticsEvents().size(), 1);
        QCOMPARE(backend.analyticsEvents()[0].value("properties").toObject().value("error").toString(), QString("boom"));
    }

    void queueKeepsTheNewestWhileUnreachable()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        const auto [configuration, port] = unreachableConfiguration();
        QVERIFY(port != 0);
        OltoAnalytics client;
        client.setup(configuration);
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        const int total = OltoAnalytics::maxQueuedEvents + 50;
        for (int i = 0; i < total; ++i)
            client.capture("element_pointed", {{"element_label", QString::number(i)}});
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(client.queuedEventCount(), OltoAnalytics::maxQueuedEvents);

        LocalBackend backend;
        QVERIFY(backend.start(port));
        client.flush();
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        const auto events = backend.analyticsEvents();
        QCOMPARE(events.size(), OltoAnalytics::maxQueuedEvents);
        QCOMPARE(events.last().value("properties").toObject().value("element_label").toString(),
                 QString::number(total - 1));
        QCOMPARE(events.first().value("properties").toObject().value("element_label").toString(),
                 QString::number(total - OltoAnalytics::maxQueuedEvents));
    }

    void refusedBatchIsDropped()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        LocalBackend backend;
        QVERIFY(backend.start());
        backend.http().route("POST", "/broken/batch/", [](const localbackend::HttpRequest &, auto r) {
            r->send(400, "failed to parse request", "text/plain");
        });
        OltoAnalytics client;
        client.setup({LocalBackend::analyticsProjectKey(), QUrl(backend.baseUrl().toString() + "/broken/")});
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        client.capture("app_opened");
        client.flush();
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(client.queuedEventCount(), 0);
        QCOMPARE(clock.clock.pendingCount(), 0);
    }

    // The recording functions, end to end through the shared client.
    void recordingFunctions_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("app opened") << 0 << "app_opened" << "app_version" << QVariant("3.2.1");
        QTest::newRow("app opened, no version") << 1 << "app_opened" << "app_version" << QVariant("unknown");
        QTest::newRow("reply characters") << 2 << "ai_response_received" << "character_count" << QVariant(11);
        QTest::newRow("emoji with skin tone") << 3 << "ai_response_received" << "character_count" << QVariant(1);
        QTest::newRow("pointed label") << 4 << "element_pointed" << "element_label" << QVariant("Save button");
        QTest::newRow("pointed without label") << 5 << "element_pointed" << "element_label" << QVariant("unknown");
        QTest::newRow("pointed with empty label") << 6 << "element_pointed" << "element_label" << QVariant("");
        QTest::newRow("response error") << 7 << "response_error" << "error" << QVariant("timed out");
        QTest::newRow("tts error") << 8 << "tts_error" << "error" << QVariant("timed out");
        QTest::newRow("any error event") << 9 << "custom_error" << "error" << QVariant("x");
    }

    // An answer gzipped to inflate without end does not decode; Qt reports that and never finishes
    // the reply. The batch ends on that error at once, not at its time-out, with memory flat.
    void gzipBombEndsTheBatchAtOnce()
    {
        // No time-out can end it: the clock stands still, and only the error can.
        ScopedManualScheduler clock;
        test::TemporaryHome home;
        constexpr qint64 megabyte = 1024 * 1024;
        test::FloodingHttpServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n"
                                            + test::FloodingHttpServer::gzipStart(),
                                        test::FloodingHttpServer::gzipOfZeros(16 * megabyte), 1024 * megabyte);
        QVERIFY(server.isListening());
        OltoAnalytics client;
        client.setup({LocalBackend::analyticsProjectKey(), server.url("/")});
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        client.capture("app_opened");
        client.flush();
        QVERIFY(server.awaitClient([&] { return !finished.isEmpty(); }, test::realTimeBound(60000)) >= 0);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(server.peakResidentGrowth() <= 32 * megabyte);
    }

    void recordingFunctions()
    {
        QFETCH(int, which);
        QFETCH(QString, event);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        test::TemporaryHome home;
        LocalBackend backend;
        QVERIFY(backend.start());
        QString info = backend.infoIni();
        info += which == 1 ? "CFBundleShortVersionString = \n" : "CFBundleShortVersionString = 3.2.1\n";
        home.setInfo(info);

        OltoAnalytics client;
        OltoAnalytics::setShared(&client);
        client.setup(OltoAnalytics::bundleConfiguration());
        switch (which) {
        case 0:
        case 1: trackAppOpened(); break;
        case 2: trackAIResponseReceived("Hello, you!"); break;
        case 3: trackAIResponseReceived(QString::fromUtf8("👍🏽")); break;
        case 4: trackElementPointed(QString("Save button")); break;
        case 5: trackElementPointed(std::nullopt); break;
        case 6: trackElementPointed(QString("")); break;
        case 7: trackResponseError("timed out"); break;
        case 8: trackTTSError("timed out"); break;
        case 9: trackErrorEvent("x", "custom_error"); break;
        }
        QSignalSpy finished(&client, &OltoAnalytics::batchFinished);
        client.flush();
        const bool ok = finished.wait(test::realTimeBound(5000));
        OltoAnalytics::setShared(nullptr);
        QVERIFY(ok);

        const auto events = backend.analyticsEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].value("event").toString(), event);
        QJsonObject props = events[0].value("properties").toObject();
        QCOMPARE(props.value(key).toVariant(), value.typeId() == QMetaType::Int ? QVariant(value.toLongLong()) : value);
        for (const char *own : {"distinct_id", "$process_person_profile", "$lib"})
            props.remove(own);
        QCOMPARE(props.keys(), QStringList{key}); // one property per event
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
