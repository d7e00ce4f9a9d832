#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/HttpServer.h"
#include "shell/OltoUpdater.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using localbackend::HttpRequest;
using localbackend::HttpResponder;
using test::runSync;
using test::Started;

// The updater asks a feed served on this machine: every answer is read within its bounds.
class TestOltoUpdater : public QObject {
    Q_OBJECT
    localbackend::HttpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_isSilent = false;
    std::shared_ptr<HttpResponder> m_held;

    void startWithFeed(test::TemporaryHome &home, OltoUpdater &updater)
    {
        home.setInfo(QStringLiteral("OltoUpdateFeedURL = %1/update.json\n").arg(m_server.baseUrl().toString()));
        updater.startUpdater();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        m_server.route("GET", "/update.json", [this](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
            if (m_isSilent) {
                m_held = r; // accepted, never answered
                return;
            }
            r->send(m_status, m_body, "application/json");
        });
    }

    void feedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("console");
        QTest::newRow("newer version")
            << 200 << QByteArray("{\"version\":\"999.0\",\"url\":\"https://example.test/olto\"}") << true << "999.0"
            << "🎯 Pindle: Update available: 999.0";
        QTest::newRow("older version") << 200 << QByteArray("{\"version\":\"0.0.1\"}") << true << "" << "";
        QTest::newRow("400") << 400 << QByteArray("{\"error\":\"bad\"}") << false << "" << "";
        QTest::newRow("oversized feed")
            << 200 << QByteArray("{\"version\":\"999.0\",\"pad\":\"" + QByteArray(200 * 1024, 'x') + "\"}") << false << ""
            << "⚠️ OltoUpdater: the update feed could not be read: The server's reply was larger than 64 KB; it was not read.";
    }
    void feedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, answered);
        QFETCH(QString, available);
        QFETCH(QString, console);
        m_status = status;
        m_body = body;
        m_isSilent = false;
        test::TemporaryHome home;
        OltoUpdater updater;
        ConsoleCapture lines;
        startWithFeed(home, updater);
        QCOMPARE(runSync(updater.checkForUpdates()), answered);
        QCOMPARE(updater.availableVersion(), available);
        if (!console.isEmpty())
            QVERIFY2(lines.contains(console), qPrintable(lines.lines().join('\n')));
    }

    // No feed is a build configured without updates: one line of information, nothing checked,
    // nothing for the start-up to report as a failure. A feed that cannot be used is a failure.
    void startWithoutAUsableFeed_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QStringList>("console");
        QTest::newRow("no key") << QString() << false << QStringList{OltoUpdater::noFeedLine};
        QTest::newRow("empty") << QStringLiteral("OltoUpdateFeedURL =\n") << false << QStringList{OltoUpdater::noFeedLine};
        QTest::newRow("plain http to another host")
            << QStringLiteral("OltoUpdateFeedURL = http://example.test/update.json\n") << true << QStringList();
        QTest::newRow("not an address") << QStringLiteral("OltoUpdateFeedURL = update.json\n") << true << QStringList();
    }
    void startWithoutAUsableFeed()
    {
        QFETCH(QString, info);
        QFETCH(bool, throws);
        QFETCH(QStringList, console);
        test::TemporaryHome home;
        home.setInfo(info);
        OltoUpdater updater;
        ConsoleCapture lines;
        bool didThrow = false;
        try {
            updater.startUpdater();
        } catch (const OltoError &) {
            didThrow = true;
        }
        QCOMPARE(didThrow, throws);
        QVERIFY(!updater.isStarted());
        QCOMPARE(lines.lines(), console);
    }

    void silentFeedTimesOutOnTheSchedulerClock()
    {
        m_isSilent = true;
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        OltoUpdater updater;
        startWithFeed(home, updater);
        Started<bool> check(updater.checkForUpdates());
        QTRY_VERIFY(m_held);
        clock.clock.advance(OltoUpdater::requestTimeoutSeconds - 1);
        QVERIFY(!check.isDone());
        clock.clock.advance(2);
        QVERIFY(check.waitDone());
        QCOMPARE(check.value(), false);
        m_held->abort();
        m_held.reset();
    }
};

QTEST_GUILESS_MAIN(TestOltoUpdater)
#include "tst_oltoupdater.moc"
