#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;

namespace {
// A signed-in (or signed-out) user against the local backend, with a debug log of its own.
struct Rig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoIntegrationsManager> integrations;

    explicit Rig(bool isSignedIn = true, const QString &baseURL = QString())
    {
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, 5000);
        if (isSignedIn)
            runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        integrations = std::make_unique<OltoIntegrationsManager>(
            baseURL.isEmpty() ? env.backend.baseUrl().toString() : baseURL, auth.get(), debugLog.get());
    }

    // The messages of the "error" lines written so far.
    QStringList errorLines() const
    {
        debugLog->waitForIdle();
        QFile file(debugLog->filePath());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        const QString marker = QStringLiteral("  [error] ");
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
            if (const auto at = line.indexOf(marker); at >= 0)
                messages.append(line.mid(at + marker.size()));
        }
        return messages;
    }

    void answer(int status, const QByteArray &body)
    {
        LocalBackend::ScriptedReply reply;
        reply.status = status;
        reply.contentType = "application/json";
        reply.body = body;
        env.backend.setIntegrationsStatusReply(reply);
    }
};

QSet<QString> set(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}
} // namespace

class TestOltoIntegrationsManager : public QObject {
    Q_OBJECT
private slots:
    void refreshStatusReplacesTheSetOnlyOn200_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<bool>("isLogged");
        const QStringList before{"github"};
        QTest::newRow("200 replaces") << 200
                                      << QByteArray(R"({"connected":[{"provider":"google","scopes":"calendar","updated_at":"2026-05-01T10:00:00Z"},{"provider":"linear"}]})")
                                      << QStringList{"google", "linear"} << false;
        QTest::newRow("200 with none empties") << 200 << QByteArray(R"({"connected":[]})") << QStringList{} << false;
        QTest::newRow("null scopes read") << 200 << QByteArray(R"({"connected":[{"provider":"google","scopes":null}],"plan":"free"})")
                                          << QStringList{"google"} << false;
        QTest::newRow("scopes an array") << 200 << QByteArray(R"({"connected":[{"provider":"google","scopes":["a"]}]})")
                                         << before << true;
        QTest::newRow("provider missing") << 200 << QByteArray(R"({"connected":[{"scopes":"a"}]})") << before << true;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << before << true;
        QTest::newRow("500 keeps it") << 500 << QByteArray(R"({"connected":[]})") << before << false;
        QTest::newRow("201 keeps it") << 201 << QByteArray(R"({"connected":[]})") << before << false;
    }

    void refreshStatusReplacesTheSetOnlyOn200()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, providers);
        QFETCH(bool, isLogged);
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.env.backend.setConnectedIntegrations(QJsonArray{QJsonObject{{"provider", "github"}}});
        runSync(rig.integrations->refreshStatus());
        QCOMPARE(rig.integrations->connectedProviders(), set({"github"}));

        rig.answer(status, body);
        QSignalSpy refreshing(rig.integrations.get(), &OltoIntegrationsManager::isRefreshingChanged);
        test::Started<void> refresh(rig.integrations->refreshStatus());
        QVERIFY(refresh.waitDone());
        QCOMPARE(refreshing.size(), 2); // on while the request was out, then off
        QVERIFY(!rig.integrations->isRefreshing());
        QCOMPARE(rig.integrations->connectedProviders(), set(providers));
        const QStringList errors = rig.errorLines();
        QCOMPARE(errors.size(), isLogged ? 1 : 0);
        if (isLogged)
            QVERIFY(errors.first().startsWith(QStringLiteral("integrations status failed: ")));

        // The request as the proxy expects it.
        const auto requests = rig.env.backend.http().requestsTo("/integrations/status");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.last().method, QByteArray("POST"));
        QVERIFY(requests.last().body.isEmpty());
        QCOMPARE(requests.last().header("Authorization"), "Bearer " + runSync(rig.auth->currentAccessToken())->toUtf8());
    }

    void signedOutSendsNothing()
    {
        Rig rig(false);
        QVERIFY(rig.env.isReady);
        QSignalSpy refreshing(rig.integrations.get(), &OltoIntegrationsManager::isRefreshingChanged);
        runSync(rig.integrations->refreshStatus());
        QVERIFY(rig.env.backend.http().requestsTo("/integrations/status").isEmpty());
        QCOMPARE(refreshing.size(), 0);
        QVERIFY(rig.errorLines().isEmpty());
    }

    void aTransportFailureIsLoggedAndKeepsTheSet()
    {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        Rig rig(true, closed);
        QVERIFY(rig.env.isReady);
        runSync(rig.integrations->refreshStatus());
        QVERIFY(!rig.integrations->isRefreshing());
        QVERIFY(rig.integrations->connectedProviders().isEmpty());
        const QStringList errors = rig.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("integrations status failed: ")) && errors.first().size() > 28,
                 qPrintable(errors.first()));
    }
};

QTEST_MAIN(TestOltoIntegrationsManager)
#include "tst_oltointegrationsmanager.moc"
