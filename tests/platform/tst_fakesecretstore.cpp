#include "support/FakeSecretStore.h"

#include <QTest>

using namespace olto;

class TestFakeSecretStore : public QObject {
    Q_OBJECT
private slots:
    void behavesLikeAStore()
    {
        test::FakeSecretStore store;
        QCOMPARE(store.read("svc", "a"), SecretReadResult::missing());
        QVERIFY(store.write("svc", "a", QByteArray("\x00\xff", 2)));
        QVERIFY(store.write("svc", "a", "replaced"));
        QVERIFY(store.write("other", "a", "x"));
        QCOMPARE(store.read("svc", "a"), SecretReadResult::found("replaced"));
        QCOMPARE(store.itemCount(), 2);
        QVERIFY(store.remove("svc", "a"));
        QVERIFY(store.remove("svc", "a"));
        QCOMPARE(store.read("svc", "a"), SecretReadResult::missing());
        QCOMPARE(store.writeCount(), 3);
    }

    void switchesRefuseWithoutLosingData()
    {
        test::FakeSecretStore store;
        store.write("svc", "a", "kept");
        store.setRefusesWrites(true);
        QVERIFY(!store.write("svc", "a", "new"));
        QVERIFY(!store.remove("svc", "a"));
        QCOMPARE(store.stored("svc", "a"), std::optional<QByteArray>("kept"));
        store.setRefusesReads(true);
        QCOMPARE(store.read("svc", "a"), SecretReadResult::unavailable());
        QCOMPARE(store.stored("svc", "a"), std::optional<QByteArray>("kept"));
    }

    void installsAsTheSharedStoreForItsLife()
    {
        {
            test::FakeSecretStore store;
            store.install();
            QCOMPARE(&SecretStore::shared(), static_cast<SecretStore *>(&store));
        }
        QVERIFY(dynamic_cast<test::FakeSecretStore *>(&SecretStore::shared()) == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestFakeSecretStore)
#include "tst_fakesecretstore.moc"
