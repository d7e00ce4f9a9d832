#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::runSync;

namespace {
const QString kService = "com.kelzo.olto.auth";

using AuthEnvironment = test::HostedAuthTestEnvironment;

template <typename T>
HostedAuthError authErrorOf(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (const HostedAuthError &error) {
        return error;
    }
    return HostedAuthError(-1, "no error", "no error");
}
} // namespace

class TestHostedAuthClient : public QObject {
    Q_OBJECT
private slots:
    void errorReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("versionHeader");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("versioned") << 400 << QByteArray("2024-01-01")
                                   << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
                                   << "invalid_credentials" << "Invalid login credentials";
        QTest::newRow("legacy") << 400 << QByteArray()
                                << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
                                << "invalid_credentials" << "Invalid login credentials";
        QTest::newRow("weak password, versioned")
            << 422 << QByteArray("2024-01-01")
            << QByteArray(R"({"code":"weak_password","message":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}})")
            << "weak_password" << "Password should be at least 6 characters.";
        QTest::newRow("oauth style") << 400 << QByteArray()
                                     << QByteArray(R"({"error":"invalid_request","error_description":"Bad grant"})")
                                     << "invalid_request" << "Bad grant";
        QTest::newRow("gateway without key") << 401 << QByteArray()
                                             << QByteArray(R"({"message":"No API key found in request"})") << ""
                                             << "No API key found in request";
        QTest::newRow("non-JSON 502") << 502 << QByteArray() << QByteArray("<html>Bad gateway</html>") << ""
                                      << "The account service answered with status 502.";
    }

    void errorReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, versionHeader);
        QFETCH(QByteArray, body);
        QFETCH(QString, errorCode);
        QFETCH(QString, message);
        HttpExchange::Response response;
        response.status = status;
        response.body = body;
        if (!versionHeader.isEmpty())
            response.headers.append({"x-supabase-api-version", versionHeader});
        const HostedAuthError error = HostedAuthClient::errorFromResponse(response);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(error.message(), message);
    }

    void signUpSignInAndStoredSession()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        QList<AuthChangeEvent> events;
        connect(client.get(), &HostedAuthClient::authStateChanged, this,
                [&](const AuthStateChange &change) { events.append(change.event); });

        const SignUpResult created = runSync(client->signUp("ada@example.com", "secret1"));
        QVERIFY(created.session);
        QCOMPARE(created.user.email, std::optional<QString>("ada@example.com"));
        QCOMPARE(env.storedSession()->accessToken, created.session->accessToken);

        const AuthSession session = runSync(client->signInWithPassword("ada@example.com", "secret1"));
        QCOMPARE(session.user.id, created.user.id);
        QVERIFY(session.expiresAt > QDateTime::currentSecsSinceEpoch() + 3000);
        QCOMPARE(env.storedSession()->refreshToken, session.refreshToken);
        QCOMPARE(events, (QList<AuthChangeEvent>{AuthChangeEvent::signedIn, AuthChangeEvent::signedIn}));

        // Every call carries the public key.
        const auto requests = env.backend.http().requestsTo("/auth/v1/token");
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().header("apikey"), QByteArray("local-anon-key"));

        // A user endpoint with the session's token.
        QCOMPARE(runSync(client->user()).email, std::optional<QString>("ada@example.com"));
    }

    void serviceErrors_data()
    {
        QTest::addColumn<bool>("isAutoConfirm");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("isSignUp");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << true << "wrong-one" << false << "invalid_credentials" << "Invalid login credentials";
        QTest::newRow("already registered") << true << "secret1" << true << "user_already_exists" << "User already registered";
        QTest::newRow("weak password") << true << "12345" << true << "weak_password" << "Password should be at least 6 characters.";
    }

    void serviceErrors()
    {
        QFETCH(bool, isAutoConfirm);
        QFETCH(QString, password);
        QFETCH(bool, isSignUp);
        QFETCH(QString, errorCode);
        QFETCH(QString, message);
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.auth().setAutoConfirm(isAutoConfirm);
        auto client = env.makeClient();
        const HostedAuthError error = isSignUp ? authErrorOf(client->signUp("ada@example.com", password))
                                               : authErrorOf(client->signInWithPassword("ada@example.com", password));
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(error.message(), message);
        QCOMPARE(env.storedSession(), std::nullopt);
    }

    void signUpAwaitingConfirmation()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().setAutoConfirm(false);
        auto client = env.makeClient();
        const SignUpResult result = runSync(client->signUp("bo@example.com", "secret1"));
        QVERIFY(!result.session);
        QCOMPARE(result.user.email, std::optional<QString>("bo@example.com"));
        QVERIFY(result.user.json.contains("confirmation_sent_at"));
        QCOMPARE(env.storedSession(), std::nullopt);
        QCOMPARE(authErrorOf(client->signInWithPassword("bo@example.com", "secret1")).message(), QString("Email not confirmed"));
        env.backend.auth().confirmEmail("bo@example.com");
        QVERIFY(!runSync(client->signInWithPassword("bo@example.com", "secret1")).accessToken.isEmpty());
    }

    // A session close to its expiry is refreshed before it is handed out; the used refresh token
    // is then worthless.
    void sessionRefreshesNearExpiry()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.auth().setAccessTokenLifetime(60); // inside the 90 s margin
        auto client = env.makeClient();
        const AuthSession first = runSync(client->signInWithPassword("ada@example.com", "secret1"));
        QList<AuthChangeEvent> events;
        connect(client.get(), &HostedAuthClient::authStateChanged, this,
                [&](const AuthStateChange &change) { events.append(change.event); });
        env.backend.auth().setAccessTokenLifetime(3600);
        const AuthSession refreshed = runSync(client->session());
        QVERIFY(refreshed.accessToken != first.accessToken);
        QVERIFY(refreshed.refreshToken != first.refreshToken);
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::tokenRefreshed});
        QCOMPARE(env.storedSession()->refreshToken, refreshed.refreshToken);
        // A fresh session is handed out as it is.
        QCOMPARE(runSync(client->session()).accessToken, refreshed.accessToken);

        // Presenting the spent refresh token ends that stored session.
        AuthSession stale = refreshed;
        stale.refreshToken = first.refreshToken;
        stale.expiresAt = 0;
        env.secrets.write(kService, HostedAuthClient::defaultStorageKey(), QJsonDocument(stale.toJson()).toJson());
        auto restarted = env.makeClient();
        QList<AuthChangeEvent> restartedEvents;
        connect(restarted.get(), &HostedAuthClient::authStateChanged, this,
                [&](const AuthStateChange &change) { restartedEvents.append(change.event); });
        QCOMPARE(authErrorOf(restarted->session()).errorCode(), QString("refresh_token_already_used"));
        QCOMPARE(restartedEvents, QList<AuthChangeEvent>{AuthChangeEvent::signedOut});
        QCOMPARE(env.storedSession(), std::nullopt);
    }

    // Callers asking while a refresh runs share it (refresh tokens are single-use).
    void concurrentCallersShareOneRefresh()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.auth().setAccessTokenLifetime(10);
        auto client = env.makeClient();
        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        env.backend.http().clearRequests();
        test::Started<AuthSession> a(client->session());
        test::Started<AuthSession> b(client->session());
        QVERIFY(a.waitDone());
        QVERIFY(b.waitDone());
        QCOMPARE(a.value().accessToken, b.value().accessToken);
        QCOMPARE(env.backend.http().requestsTo("/auth/v1/token").size(), 1);
    }

    void automaticRefreshOnTheSchedulerClock()
    {
        // The service and the client read the same hand-driven clock: the token's expiry and the
        // client's remaining-life check agree to the second, however long signing in took.
        AuthEnvironment env;
        QVERIFY(env.isReady);
        ScopedManualScheduler time;
        env.shareClock(time.clock);
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.auth().setAccessTokenLifetime(150);
        auto client = env.makeClient();
        client->setClock([&] { return time.clock.secondsSinceEpoch(); });
        const AuthSession first = runSync(client->signInWithPassword("ada@example.com", "secret1"));
        QSignalSpy changes(client.get(), &HostedAuthClient::authStateChanged);
        time.clock.advance(30); // 120 s left: nothing to do yet
        QTest::qWait(50);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(env.backend.http().requestsTo("/auth/v1/token").size(), 1); // the sign-in only
        time.clock.advance(30); // 90 s left: inside the margin
        QVERIFY(changes.wait(test::realTimeBound(10000)));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<AuthStateChange>().event, AuthChangeEvent::tokenRefreshed);
        QVERIFY(env.storedSession()->refreshToken != first.refreshToken);
    }

    void refreshesOncePerTokenLifetime_data()
    {
        QTest::addColumn<bool>("sendsExpiresAt");
        QTest::newRow("expires_at sent") << true;
        QTest::newRow("only expires_in") << false;
    }
    void refreshesOncePerTokenLifetime()
    {
        QFETCH(bool, sendsExpiresAt);
        // An hour on the manual clock (the backend's clock moved along) with 600 s tokens, asked
        // for the session on every tick as a busy app would: a refresh is due 90 s before each
        // expiry and ticks come every 30 s, so one refresh per token lifetime (six or seven in
        // the hour, by where the ticks fall), never one per tick or per call.
        AuthEnvironment env;
        QVERIFY(env.isReady);
        ScopedManualScheduler time;
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.auth().setAccessTokenLifetime(600);
        env.backend.auth().setSendsExpiresAt(sendsExpiresAt);
        env.shareClock(time.clock);
        auto client = env.makeClient();
        client->setClock([&] { return time.clock.secondsSinceEpoch(); });
        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        QCOMPARE(client->storedSession()->expiresAt, time.clock.secondsSinceEpoch() + 600);
        env.backend.http().clearRequests();
        for (int tick = 0; tick < 120; ++tick) {
            time.clock.advance(30);
            // A refresh the tick started is joined, not repeated.
            runSync(client->session());
            QVERIFY(client->storedSession()->expiresAt - client->now() > 90);
        }
        const auto refreshes = env.backend.http().requestsTo("/auth/v1/token").size();
        QVERIFY2(refreshes >= 6 && refreshes <= 7, qPrintable(QString::number(refreshes)));
    }

    void unavailableKeyringIsNotSignedOut()
    {
        // At launch the keyring cannot answer: the stored session is neither used nor dropped.
        // It is read again on each tick and call, and once the store answers the user is signed
        // in without restarting.
        AuthEnvironment env;
        QVERIFY(env.isReady);
        ScopedManualScheduler time;
        env.backend.auth().addUser("ada@example.com", "secret1");
        runSync(env.makeClient()->signInWithPassword("ada@example.com", "secret1"));
        env.secrets.setRefusesReads(true);
        auto client = env.makeClient();
        QList<AuthStateChange> events;
        connect(client.get(), &HostedAuthClient::authStateChanged, this,
                [&](const AuthStateChange &change) { events.append(change); });
        QCOMPARE(authErrorOf(client->session()).errorCode(), QString("session_unavailable"));
        QVERIFY(!client->isLoaded());
        const int readsAtLaunch = env.secrets.readCount();
        time.clock.advance(30);
        QTRY_VERIFY(env.secrets.readCount() > readsAtLaunch);
        QVERIFY(events.isEmpty());
        QVERIFY(env.storedSession()); // still stored: nothing was removed
        env.secrets.setRefusesReads(false);
        time.clock.advance(30);
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first().event, AuthChangeEvent::signedIn);
        QCOMPARE(events.first().session->user.email, std::optional<QString>("ada@example.com"));
        QCOMPARE(runSync(client->session()).user.email, std::optional<QString>("ada@example.com"));
        // A missing item is still signed out, at once and for good.
        env.secrets.clear();
        auto empty = env.makeClient();
        QCOMPARE(authErrorOf(empty->session()).errorCode(), QString("session_missing"));
        QVERIFY(empty->isLoaded());
    }

    void signOutEndsEverySession()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        auto client = env.makeClient();
        auto other = env.makeClient(); // another device
        const AuthSession mine = runSync(client->signInWithPassword("ada@example.com", "secret1"));
        runSync(other->signInWithPassword("ada@example.com", "secret1"));
        QCOMPARE(env.backend.auth().activeSessionCount("ada@example.com"), 2);
        QList<AuthChangeEvent> events;
        connect(client.get(), &HostedAuthClient::authStateChanged, this,
                [&](const AuthStateChange &change) { events.append(change.event); });
        runSync(client->signOut(SignOutScope::global));
        QCOMPARE(env.backend.auth().activeSessionCount("ada@example.com"), 0);
        QCOMPARE(env.storedSession(), std::nullopt);
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::signedOut});
        const auto logout = env.backend.http().requestsTo("/auth/v1/logout");
        QCOMPARE(logout.size(), 1);
        QCOMPARE(logout.first().query.queryItemValue("scope"), QString("global"));
        QCOMPARE(logout.first().header("Authorization"), "Bearer " + mine.accessToken.toUtf8());
        // The old token is refused by the service now.
        QNetworkRequest request(QUrl(env.backend.baseUrl().toString() + "/auth/v1/user"));
        request.setRawHeader("apikey", "local-anon-key");
        request.setRawHeader("Authorization", "Bearer " + mine.accessToken.toUtf8());
        const auto reply = runSync(HttpExchange::send(request, "GET", {}, 10));
        QCOMPARE(reply.status, 403);
        QCOMPARE(HostedAuthClient::errorFromResponse(reply).errorCode(), QString("session_not_found"));
    }

    void signOutFailureKeepsSession()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        auto client = env.makeClient();
        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        env.backend.auth().setLogoutStatus(500);
        QCOMPARE(authErrorOf(client->signOut()).status(), 500);
        QVERIFY(env.storedSession());
    }

    void initialSessionIsDeliveredToEachSubscriber()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        auto client = env.makeClient();
        QList<AuthStateChange> before;
        QObject context;
        client->onAuthStateChange(&context, [&](const AuthStateChange &change) { before.append(change); });
        QTRY_COMPARE(before.size(), 1);
        QCOMPARE(before.first().event, AuthChangeEvent::initialSession);
        QVERIFY(!before.first().session);

        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        QList<AuthStateChange> after;
        client->onAuthStateChange(&context, [&](const AuthStateChange &change) { after.append(change); });
        QTRY_COMPARE(after.size(), 1);
        QCOMPARE(after.first().event, AuthChangeEvent::initialSession);
        QCOMPARE(after.first().session->user.email, std::optional<QString>("ada@example.com"));
    }

    void missingAddressFailsWithoutSending()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        HostedAuthClient::Options options;
        HostedAuthClient client(options, std::make_unique<OltoAuthLocalStorage>());
        try {
            runSync(client.signInWithPassword("ada@example.com", "secret1"));
            QFAIL("no error");
        } catch (const OltoError &error) {
            QCOMPARE(error.message(), QString("The account service's address is not set."));
        }
    }
};

QTEST_GUILESS_MAIN(TestHostedAuthClient)
#include "tst_hostedauthclient.moc"
