// olto-test: desktop
#include "app/AuthManager.h"
#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "core/Scheduler.h"
#include "platform/SecretStore.h"
#include "support/LockableCollection.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace olto;

// The account against the session's real Secret Service: a user whose stored session sits in
// a keyring that is locked when Olto starts (an autostart before the keyring is unlocked) is
// not signed out, and is signed in on the next refresh tick once it is unlocked.
class TestAuthKeyring : public QObject {
    Q_OBJECT
    QString m_service = QStringLiteral("olto.test.auth.%1").arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private desktop session (scripts/desktop-session)");
    }

    void lockedAtLaunchSignedInOnceUnlocked()
    {
        test::TemporaryHome home;
        ScopedManualScheduler time;
        QVERIFY(dynamic_cast<SecretServiceStore *>(&SecretStore::shared()));
        const QJsonObject session{
            {"access_token", "access"},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
            {"refresh_token", "refresh"},
            {"user", QJsonObject{{"id", "u1"}, {"email", "ada@example.com"}}},
        };
        test::LockableCollection collection;
        QVERIFY2(collection.create(), qPrintable(collection.error()));
        QVERIFY2(collection.storeItem(m_service, HostedAuthClient::defaultStorageKey(),
                                      QJsonDocument(session).toJson(QJsonDocument::Compact)),
                 qPrintable(collection.error()));
        QVERIFY2(collection.lock(), qPrintable(collection.error()));

        HostedAuthClient client(HostedAuthClient::optionsFromBundle(), std::make_unique<OltoAuthLocalStorage>(m_service));
        AuthManager manager(client);
        QTRY_VERIFY(manager.hasRestoredSession());
        QVERIFY(!manager.isSignedIn());
        QVERIFY(!client.isLoaded());
        time.clock.advance(30); // a tick while still locked: still not known, still not signed out
        QTest::qWait(200);
        QVERIFY(!manager.isSignedIn());
        QVERIFY(!client.isLoaded());

        QVERIFY2(collection.unlock(), qPrintable(collection.error()));
        time.clock.advance(30);
        QTRY_VERIFY(manager.isSignedIn());
        QCOMPARE(manager.currentUserEmail(), QStringLiteral("ada@example.com"));
        QCOMPARE(manager.currentUser()->id, QStringLiteral("u1"));
    }
};

QTEST_GUILESS_MAIN(TestAuthKeyring)
#include "tst_authkeyring.moc"
