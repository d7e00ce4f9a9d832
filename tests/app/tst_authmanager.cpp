#include "app/AuthManager.h"
#include "app/OltoAuthLocalStorage.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace olto;
using test::runSync;

namespace {
const QString kService = "com.kelzo.olto.auth";

// The auth environment with one known account.
struct AuthEnvironment : test::HostedAuthTestEnvironment {
    AuthEnvironment() { backend.auth().addUser("ada@example.com", "secret1"); }
};

// A manager whose restore has finished.
std::unique_ptr<AuthManager> settledManager(HostedAuthClient &client)
{
    auto manager = std::make_unique<AuthManager>(client);
    [[maybe_unused]] const bool isRestored = QTest::qWaitFor([&] { return manager->hasRestoredSession(); }, test::realTimeBound(5000));
    return manager;
}

AuthSession sessionFor(const QString &email)
{
    AuthSession session;
    session.accessToken = "token";
    session.refreshToken = "refresh";
    session.user.id = "id-" + email;
    session.user.email = email;
    return session;
}
} // namespace

class TestAuthManager : public QObject {
    Q_OBJECT
private slots:
    void friendlyErrorMessage_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid login credentials") << "Invalid login credentials" << "Invalid email or password.";
        QTest::newRow("credentials, any case and wording") << "AuthApiError: INVALID LOGIN CREDENTIALS (400)" << "Invalid email or password.";
        QTest::newRow("invalid email or password") << "invalid email or password" << "Invalid email or password.";
        QTest::newRow("email not confirmed") << "Email not confirmed" << "Check your inbox and confirm your email first.";
        QTest::newRow("already registered") << "User already registered" << "An account with this email already exists.";
        QTest::newRow("password and characters") << "Password should be at least 6 characters." << "Password must be at least 6 characters.";
        QTest::newRow("password and characters, other wording") << "CHARACTERS missing from your PASSWORD" << "Password must be at least 6 characters.";
        QTest::newRow("password without characters") << "Password is known to be weak" << "Password is known to be weak";
        QTest::newRow("credentials wins over password rule") << "invalid login credentials: password characters" << "Invalid email or password.";
        QTest::newRow("anything else, own case") << "Connection Refused" << "Connection Refused";
        QTest::newRow("empty") << "" << "";
    }

    void friendlyErrorMessage()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(AuthManager::friendlyErrorMessage(description), expected);
        QCOMPARE(AuthManager::friendlyErrorMessage(std::make_exception_ptr(OltoError("X", 1, description))), expected);
    }

    void authEvents_data()
    {
        QTest::addColumn<AuthChangeEvent>("event");
        QTest::addColumn<bool>("hasSession");
        QTest::addColumn<bool>("isSignedInAfter"); // starting signed in as ada
        QTest::addColumn<QString>("emailAfter");
        QTest::addColumn<int>("notifications");
        QTest::newRow("signed in") << AuthChangeEvent::signedIn << true << true << "bo@example.com" << 1;
        QTest::newRow("signed in, no session") << AuthChangeEvent::signedIn << false << false << "" << 1;
        QTest::newRow("token refreshed") << AuthChangeEvent::tokenRefreshed << true << true << "bo@example.com" << 1;
        QTest::newRow("token refreshed, no session") << AuthChangeEvent::tokenRefreshed << false << false << "" << 1;
        QTest::newRow("user updated") << AuthChangeEvent::userUpdated << true << true << "bo@example.com" << 1;
        QTest::newRow("user updated, no session") << AuthChangeEvent::userUpdated << false << false << "" << 1;
        QTest::newRow("signed out") << AuthChangeEvent::signedOut << true << false << "" << 1;
        QTest::newRow("initial session ignored") << AuthChangeEvent::initialSession << true << true << "ada@example.com" << 0;
        QTest::newRow("password recovery ignored") << AuthChangeEvent::passwordRecovery << false << true << "ada@example.com" << 0;
        QTest::newRow("user deleted ignored") << AuthChangeEvent::userDeleted << false << true << "ada@example.com" << 0;
        QTest::newRow("MFA verified ignored") << AuthChangeEvent::mfaChallengeVerified << true << true << "ada@example.com" << 0;
    }

    void authEvents()
    {
        QFETCH(AuthChangeEvent, event);
        QFETCH(bool, hasSession);
        QFETCH(bool, isSignedInAfter);
        QFETCH(QString, emailAfter);
        QFETCH(int, notifications);
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        auto manager = settledManager(*client);
        QCOMPARE(manager->currentUserEmail(), QString("ada@example.com"));
        QTest::qWait(20); // the initial-session event has been delivered
        QSignalSpy changed(manager.get(), &AuthManager::currentUserChanged);
        emit client->authStateChanged(
            AuthStateChange{event, hasSession ? std::optional(sessionFor("bo@example.com")) : std::nullopt});
        QCOMPARE(changed.size(), notifications);
        QCOMPARE(manager->isSignedIn(), isSignedInAfter);
        QCOMPARE(manager->currentUserEmail(), emailAfter);
    }

    // A refreshed token assigns the same user again, and observers hear of it.
    void tokenRefreshReassignsSameUser()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().setAccessTokenLifetime(30);
        auto client = env.makeClient();
        runSync(client->signInWithPassword("ada@example.com", "secret1"));
        auto manager = settledManager(*client);
        QSignalSpy changed(manager.get(), &AuthManager::currentUserChanged);
        const auto token = runSync(manager->currentAccessToken()); // near expiry: refreshed first
        QVERIFY(token);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(manager->currentUserEmail(), QString("ada@example.com"));
    }

    void restoreRefreshesExpiredSession()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        std::optional<QString> oldAccessToken;
        {
            auto client = env.makeClient();
            oldAccessToken = runSync(client->signInWithPassword("ada@example.com", "secret1")).accessToken;
        }
        // Two hours later: the stored access token has really expired at the service.
        env.backend.auth().advanceClock(7200);
        auto client = env.makeClient();
        client->setClock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0 + 7200; });
        ConsoleCapture console;
        auto manager = settledManager(*client);
        QVERIFY(manager->isSignedIn());
        QCOMPARE(manager->currentUserEmail(), QString("ada@example.com"));
        QVERIFY(!manager->hasErrorMessage());
        QCOMPARE(env.backend.http().requestsTo("/auth/v1/token").last().query.queryItemValue("grant_type"),
                 QString("refresh_token"));
        const auto token = runSync(manager->currentAccessToken());
        QVERIFY(token && *token != *oldAccessToken);
        QCOMPARE(runSync(client->user()).email, std::optional<QString>("ada@example.com"));
        for (const QString &line : console.lines())
            QVERIFY(!line.contains(*token) && !line.contains(*oldAccessToken));
    }

    void restoreWithoutUsableSession_data()
    {
        QTest::addColumn<bool>("hasStoredSession");
        QTest::newRow("nothing stored") << false;
        QTest::newRow("refresh refused") << true;
    }

    void restoreWithoutUsableSession()
    {
        QFETCH(bool, hasStoredSession);
        AuthEnvironment env;
        QVERIFY(env.isReady);
        if (hasStoredSession) {
            AuthSession stale = sessionFor("ada@example.com");
            stale.expiresAt = 1;
            env.secrets.write(kService, HostedAuthClient::defaultStorageKey(), QJsonDocument(stale.toJson()).toJson());
        }
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        QVERIFY(!manager->isSignedIn());
        QVERIFY(!manager->hasErrorMessage());
        QCOMPARE(runSync(manager->currentAccessToken()), std::nullopt);
    }

    void signInAndOut()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        manager->setErrorMessage(QString("earlier"));
        test::Started<void> signIn(manager->signIn("ada@example.com", "secret1"));
        // Cleared and loading before the reply arrives.
        QVERIFY(manager->isLoading());
        QVERIFY(!manager->hasErrorMessage());
        QVERIFY(signIn.waitDone());
        QVERIFY(!manager->isLoading());
        QCOMPARE(manager->currentUserEmail(), QString("ada@example.com"));

        runSync(manager->signOut());
        QVERIFY(!manager->isSignedIn());
        QCOMPARE(env.backend.auth().activeSessionCount("ada@example.com"), 0);
    }

    void signInFailure()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        runSync(manager->signIn("ada@example.com", "not-it!"));
        QCOMPARE(manager->errorMessage(), std::optional<QString>("Invalid email or password."));
        QVERIFY(!manager->isLoading());
        QVERIFY(!manager->isSignedIn());
    }

    void signOutFailureKeepsUser()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        runSync(manager->signIn("ada@example.com", "secret1"));
        env.backend.auth().setLogoutStatus(500);
        runSync(manager->signOut());
        QVERIFY(manager->isSignedIn());
        QVERIFY(manager->errorMessage()->startsWith("Unexpected failure"));
    }

    void signUp_data()
    {
        QTest::addColumn<bool>("isAutoConfirm");
        QTest::addColumn<bool>("isSignedIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("account usable at once") << true << true << "";
        // Nobody is signed in before the address is confirmed; the form says so.
        QTest::newRow("awaiting confirmation") << false << false << "Check your inbox and confirm your email first.";
    }

    void signUp()
    {
        QFETCH(bool, isAutoConfirm);
        QFETCH(bool, isSignedIn);
        QFETCH(QString, message);
        AuthEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().setAutoConfirm(isAutoConfirm);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        runSync(manager->signUp("new@example.com", "secret1"));
        QCOMPARE(manager->isSignedIn(), isSignedIn);
        QCOMPARE(manager->errorMessageText(), message);
        QVERIFY(!manager->isLoading());
        QCOMPARE(runSync(manager->currentAccessToken()).has_value(), isSignedIn);
    }

    void signUpErrors()
    {
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        runSync(manager->signUp("ada@example.com", "secret1"));
        QCOMPARE(manager->errorMessageText(), QString("An account with this email already exists."));
        runSync(manager->signUp("new@example.com", "12345"));
        QCOMPARE(manager->errorMessageText(), QString("Password must be at least 6 characters."));
    }

    void deleteAccount_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("isSignedInAfter");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("deleteRequests");
        QTest::newRow("no token") << "signedOut" << false << false << "You're not signed in." << 0;
        QTest::newRow("401") << "status401" << false << true << "Couldn't delete your account. Please try again." << 1;
        QTest::newRow("500") << "status500" << false << true << "Couldn't delete your account. Please try again." << 1;
        QTest::newRow("transport error") << "unreachable" << false << true << "Connection refused" << 0;
        QTest::newRow("deleted") << "ok" << true << false << "" << 1;
        QTest::newRow("deleted, sign-out fails") << "okLogoutFails" << true << false << "" << 1;
        // A blank key means the built-in address, as for every other proxy call; only an address
        // that cannot be formed stops here.
        QTest::newRow("proxy address that cannot be formed") << "noAddress" << false << true << "Couldn't reach the server." << 0;
    }

    void deleteAccount()
    {
        QFETCH(QString, situation);
        QFETCH(bool, result);
        QFETCH(bool, isSignedInAfter);
        QFETCH(QString, message);
        QFETCH(int, deleteRequests);
        AuthEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        auto manager = settledManager(*client);
        if (situation != "signedOut")
            runSync(manager->signIn("ada@example.com", "secret1"));
        QString token = runSync(manager->currentAccessToken()).value_or(QString());
        if (situation == "status401")
            env.backend.auth().setDeleteAccountStatus(401);
        if (situation == "status500")
            env.backend.auth().setDeleteAccountStatus(500);
        if (situation == "okLogoutFails")
            env.backend.auth().setLogoutStatus(500);
        QTcpServer closed;
        if (situation == "unreachable") {
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            env.home.setInfo(env.backend.infoIni() + QString("OltoProxyBaseURL = http://127.0.0.1:%1\n").arg(port));
        }
        if (situation == "noAddress")
            env.home.setInfo(env.backend.infoIni() + "OltoProxyBaseURL = not an address\n");
        env.backend.http().clearRequests();
        manager->setErrorMessage(QString("earlier"));

        QCOMPARE(runSync(manager->deleteAccount()), result);
        QCOMPARE(manager->isSignedIn(), isSignedInAfter);
        QCOMPARE(manager->errorMessageText(), message);
        const auto sent = env.backend.http().requestsTo("/delete-account");
        QCOMPARE(sent.size(), deleteRequests);
        if (!sent.isEmpty()) {
            QCOMPARE(sent.first().method, QByteArray("POST"));
            QCOMPARE(sent.first().header("Authorization"), "Bearer " + token.toUtf8());
            QVERIFY(sent.first().body.isEmpty());
        }
        QCOMPARE(env.backend.auth().hasUser("ada@example.com"), !result);
        if (result)
            QCOMPARE(env.secrets.stored(kService, HostedAuthClient::defaultStorageKey()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
