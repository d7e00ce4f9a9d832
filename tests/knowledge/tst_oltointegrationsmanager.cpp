#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeUrlOpener.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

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
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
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

LocalBackend::ScriptedReply jsonReply(int status, const QByteArray &body)
{
    LocalBackend::ScriptedReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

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

    // The sign-in wait on the manual clock: each 2.5 s one status request, until the provider is
    // listed or twelve attempts have gone by.
    void connectWaitsForTheProvider_data()
    {
        QTest::addColumn<int>("signedInAfter"); // status requests before the sign-in completes; -1 never
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QStringList>("providers");
        QTest::newRow("third attempt") << 2 << 3 << QStringList{"google"};
        QTest::newRow("first attempt") << 0 << 1 << QStringList{"google"};
        QTest::newRow("never") << -1 << 12 << QStringList{};
    }

    void connectWaitsForTheProvider()
    {
        QFETCH(int, signedInAfter);
        QFETCH(int, refreshes);
        QFETCH(QStringList, providers);
        Rig rig;
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        ScopedManualScheduler time;
        const auto statusRequests = [&rig] { return int(rig.env.backend.http().requestsTo("/integrations/status").size()); };
        if (signedInAfter == 0)
            opener.onOpen = [&rig](const QUrl &) { rig.env.backend.completeSignIn("google"); };

        test::Started<void> connect(rig.integrations->connect("google", "/oauth/google/start"));
        QVERIFY(QTest::qWaitFor([&] { return !opener.openedUrls.isEmpty(); }, test::realTimeBound(5000)));
        QCOMPARE(opener.openedUrls, QList<QUrl>{QUrl(LocalBackend::oauthSignInUrl("google"))});
        QCOMPARE(rig.integrations->connectingProvider(), std::optional<QString>("google"));
        const auto start = rig.env.backend.http().requestsTo("/oauth/google/start");
        QCOMPARE(start.size(), 1);
        QVERIFY(start.first().body.isEmpty());
        QVERIFY(start.first().header("Authorization").startsWith("Bearer "));

        for (int attempt = 1; attempt <= 12 && !connect.isDone(); ++attempt) {
            QCOMPARE(statusRequests(), attempt - 1); // nothing before the pause is over
            time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
            QVERIFY(QTest::qWaitFor([&] { return statusRequests() == attempt && !rig.integrations->isRefreshing(); }, test::realTimeBound(5000)));
            QVERIFY(QTest::qWaitFor([&] { return connect.isDone() || time.clock.pendingCount() > 0; }, test::realTimeBound(5000)));
            if (attempt == signedInAfter)
                rig.env.backend.completeSignIn("google");
        }
        QVERIFY(connect.isDone());
        time.clock.advance(60);
        QCOMPARE(statusRequests(), refreshes);
        QCOMPARE(rig.integrations->connectedProviders(), set(providers));
        QVERIFY(!rig.integrations->connectingProvider());
        // A wait that runs out says so; a finished sign-in says nothing.
        QCOMPARE(rig.integrations->errorMessage(),
                 providers.isEmpty() ? std::optional<QString>(OltoIntegrationsManager::signInNotFinishedMessage())
                                     : std::nullopt);
    }

    // A desktop that cannot open the link: the panel says so at once and the spinner ends, with
    // no wait.
    void aLinkThatCannotBeOpenedEndsTheConnect()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        opener.canOpen = false;
        ScopedManualScheduler time;
        QSignalSpy connecting(rig.integrations.get(), &OltoIntegrationsManager::connectingProviderChanged);
        runSync(rig.integrations->connect("google", "/oauth/google/start"));
        QCOMPARE(opener.openedUrls.size(), 1);
        QCOMPARE(rig.integrations->errorMessage(),
                 std::optional<QString>(OltoIntegrationsManager::browserFailedMessage()));
        QCOMPARE(connecting.size(), 2);
        QVERIFY(!rig.integrations->connectingProvider());
        QCOMPARE(time.clock.pendingCount(), 0);
        QVERIFY(rig.env.backend.http().requestsTo("/integrations/status").isEmpty());
    }

    // Every way a start can fail: the message, no link opened, no wait, `connectingProvider` none.
    void aFailedStartSkipsTheWait_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString invalid = OltoIntegrationsManager::invalidLinkMessage();
        QTest::newRow("file link") << 200 << QByteArray("{\"authUrl\":\"file:///etc/passwd\"}") << invalid;
        QTest::newRow("javascript link") << 200 << QByteArray(R"({"authUrl":"javascript:x"})") << invalid;
        QTest::newRow("plain http link") << 200 << QByteArray("{\"authUrl\":\"http://accounts.example.com/o\"}") << invalid;
        QTest::newRow("desktop entry scheme") << 200 << QByteArray(R"({"authUrl":"olto-run:firefox.desktop"})") << invalid;
        QTest::newRow("not a URL") << 200 << QByteArray(R"({"authUrl":"sign in at the usual place"})") << invalid;
        QTest::newRow("https without host") << 200 << QByteArray("{\"authUrl\":\"https:///path\"}") << invalid;
        QTest::newRow("500") << 500 << QByteArray("{\"authUrl\":\"https://accounts.example.com/o\"}")
                             << OltoIntegrationsManager::startRejectedMessage();
        QTest::newRow("201") << 201 << QByteArray("{\"authUrl\":\"https://accounts.example.com/o\"}")
                             << OltoIntegrationsManager::startRejectedMessage();
        QTest::newRow("no authUrl") << 200 << QByteArray("{\"url\":\"https://accounts.example.com/o\"}")
                                    << OltoIntegrationsManager::startFailedPrefix() + "The answer has no \"authUrl\" text.";
        QTest::newRow("authUrl a number") << 200 << QByteArray(R"({"authUrl":5})")
                                          << OltoIntegrationsManager::startFailedPrefix() + "The answer has no \"authUrl\" text.";
    }

    void aFailedStartSkipsTheWait()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        ScopedManualScheduler time;
        rig.env.backend.setOAuthStartReply(jsonReply(status, body));
        QSignalSpy connecting(rig.integrations.get(), &OltoIntegrationsManager::connectingProviderChanged);
        runSync(rig.integrations->connect("github", "/oauth/github/start"));
        QCOMPARE(rig.integrations->errorMessage(), std::optional<QString>(message));
        QVERIFY(opener.openedUrls.isEmpty());
        QCOMPARE(connecting.size(), 2); // set while the start was out, then cleared
        QVERIFY(!rig.integrations->connectingProvider());
        QCOMPARE(time.clock.pendingCount(), 0);
        QVERIFY(rig.env.backend.http().requestsTo("/integrations/status").isEmpty());
    }

    void aTransportFailureOfTheStartIsShown()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        Rig rig(true, closed);
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        runSync(rig.integrations->connect("google", "/oauth/google/start"));
        const QString message = rig.integrations->errorMessageText();
        QVERIFY2(message.startsWith(OltoIntegrationsManager::startFailedPrefix())
                     && message.size() > OltoIntegrationsManager::startFailedPrefix().size(),
                 qPrintable(message));
        QVERIFY(!rig.integrations->connectingProvider());
        QVERIFY(opener.openedUrls.isEmpty());
    }

    void signedOutConnectOnlySaysSo()
    {
        Rig rig(false);
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        QSignalSpy connecting(rig.integrations.get(), &OltoIntegrationsManager::connectingProviderChanged);
        runSync(rig.integrations->connect("google", "/oauth/google/start"));
        QCOMPARE(rig.integrations->errorMessage(), std::optional<QString>("Please sign in first."));
        QCOMPARE(connecting.size(), 0);
        QVERIFY(rig.env.backend.http().requestsTo("/oauth/google/start").isEmpty());
        QVERIFY(opener.openedUrls.isEmpty());
    }

    // The banner stays through refreshes and disconnects; the next connect with a token clears
    // it before it sends anything.
    void theErrorStaysUntilTheNextConnect()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        test::FakeUrlOpener opener;
        ScopedManualScheduler time;
        rig.env.backend.setOAuthStartReply(jsonReply(500, "{}"));
        runSync(rig.integrations->connect("google", "/oauth/google/start"));
        QVERIFY(rig.integrations->hasErrorMessage());
        runSync(rig.integrations->refreshStatus());
        runSync(rig.integrations->disconnect("google"));
        QCOMPARE(rig.integrations->errorMessage(), std::optional<QString>(OltoIntegrationsManager::startRejectedMessage()));

        rig.env.backend.setOAuthStartReply(std::nullopt);
        std::optional<QString> messageWhenSent = QStringLiteral("unset");
        QObject::connect(&rig.env.backend.http(), &localbackend::HttpServer::requestReceived, rig.integrations.get(),
                         [&](const localbackend::HttpRequest &request) {
                             if (request.path == "/oauth/google/start")
                                 messageWhenSent = rig.integrations->errorMessage();
                         });
        rig.env.backend.completeSignIn("google");
        test::Started<void> connect(rig.integrations->connect("google", "/oauth/google/start"));
        QVERIFY(QTest::qWaitFor([&] { return !opener.openedUrls.isEmpty(); }, test::realTimeBound(5000)));
        QCOMPARE(messageWhenSent, std::nullopt);
        time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
        QVERIFY(connect.waitDone());
        QVERIFY(!rig.integrations->hasErrorMessage());
        QVERIFY(rig.integrations->connectedProviders().contains("google"));
    }

    void disconnectRemovesOnlyOn200_data()
    {
        QTest::addColumn<int>("status"); // 0: the backend's own answer
        QTest::addColumn<QStringList>("providers");
        QTest::newRow("200") << 0 << QStringList{"github"};
        QTest::newRow("500") << 500 << QStringList{"github", "google"};
        QTest::newRow("204") << 204 << QStringList{"github", "google"};
    }

    void disconnectRemovesOnlyOn200()
    {
        QFETCH(int, status);
        QFETCH(QStringList, providers);
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.env.backend.setConnectedIntegrations(QJsonArray{QJsonObject{{"provider", "google"}}, QJsonObject{{"provider", "github"}}});
        runSync(rig.integrations->refreshStatus());
        if (status)
            rig.env.backend.setIntegrationsDisconnectReply(jsonReply(status, "{}"));
        QSignalSpy refreshing(rig.integrations.get(), &OltoIntegrationsManager::isRefreshingChanged);
        runSync(rig.integrations->disconnect("google"));
        QCOMPARE(rig.integrations->connectedProviders(), set(providers));
        QCOMPARE(refreshing.size(), 0);
        QCOMPARE(rig.env.backend.http().requestsTo("/integrations/status").size(), 1); // no refresh afterwards
        const auto requests = rig.env.backend.http().requestsTo("/integrations/disconnect");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().body, QByteArray(R"({"provider":"google"})"));
        QCOMPARE(requests.first().header("Content-Type"), QByteArray("application/json"));
        QVERIFY(rig.errorLines().isEmpty());
    }

    void disconnectTransportFailureIsLogged()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        Rig rig(true, closed);
        QVERIFY(rig.env.isReady);
        runSync(rig.integrations->disconnect("github"));
        const QStringList errors = rig.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("disconnect github failed: ") && errors.first().size() > 26, qPrintable(errors.first()));
    }

    void signedOutDisconnectSendsNothing()
    {
        Rig rig(false);
        QVERIFY(rig.env.isReady);
        runSync(rig.integrations->disconnect("google"));
        QVERIFY(rig.env.backend.http().requestsTo("/integrations/disconnect").isEmpty());
        QVERIFY(rig.errorLines().isEmpty());
    }
};

QTEST_MAIN(TestOltoIntegrationsManager)
#include "tst_oltointegrationsmanager.moc"
