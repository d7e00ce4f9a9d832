#include "app/UserAPIKeys.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"

#include <QTest>

using namespace olto;
using test::runSync;

namespace {
const QString kService = "io.kelzo.olto.userapikeys";
}

class TestUserAPIKeys : public QObject {
    Q_OBJECT
private slots:
    void saveTrimsAndLoads_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "sk-ant-123" << "sk-ant-123";
        QTest::newRow("leading spaces, trailing line break") << "   sk-ant-123\n" << "sk-ant-123";
        QTest::newRow("tabs and CRLF") << "\tsk-ant-123\r\n" << "sk-ant-123";
        QTest::newRow("unicode white space") << QString::fromUtf8("\u00a0sk-ant-123\u2028") << "sk-ant-123";
        QTest::newRow("inner space kept") << " a b " << "a b";
        QTest::newRow("non-ASCII") << QString::fromUtf8("ключ-ü") << QString::fromUtf8("ключ-ü");
    }

    void saveTrimsAndLoads()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("anthropic", typed);
        QCOMPARE(store.stored(kService, "anthropic"), std::optional(stored.toUtf8()));
        QCOMPARE(loadUserAPIKey("anthropic"), std::optional(stored));
    }

    void blankOrNoKeyRemoves_data()
    {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>("");
        QTest::newRow("only spaces") << std::optional<QString>("   \n\t");
    }

    void blankOrNoKeyRemoves()
    {
        QFETCH(std::optional<QString>, key);
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("elevenlabs", QString("el-key"));
        saveUserAPIKey("elevenlabs", key);
        QCOMPARE(loadUserAPIKey("elevenlabs"), std::nullopt);
        QCOMPARE(store.itemCount(), 0);
        // Removing an absent key is silent.
        saveUserAPIKey("elevenlabs", key);
        QCOMPARE(loadUserAPIKey("elevenlabs"), std::nullopt);
    }

    void newKeyReplacesOnlyItsAccount()
    {
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("anthropic", QString("old"));
        saveUserAPIKey("elevenlabs", QString("voice"));
        saveUserAPIKey("anthropic", QString("new"));
        QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("new"));
        QCOMPARE(loadUserAPIKey("elevenlabs"), std::optional<QString>("voice"));
        QCOMPARE(store.itemCount(), 2);
    }

    void failedSaveKeepsTheExistingKey()
    {
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("anthropic", QString("working-key"));
        store.setRefusesWrites(true);
        saveUserAPIKey("anthropic", QString("replacement"));
        store.setRefusesWrites(false);
        QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("working-key"));
    }

    void unreadableStoreLoadsNoneUntilItAnswers()
    {
        // An unavailable store is not "no key": nothing is remembered, and the next use reads
        // again, so the key is there once the keyring answers.
        test::FakeSecretStore store;
        store.install();
        store.write(kService, "anthropic", "k");
        store.setRefusesReads(true);
        QCOMPARE(loadUserAPIKey("anthropic"), std::nullopt);
        QCOMPARE(runSync(loadUserAPIKeyAsync("anthropic")), std::nullopt);
        store.setRefusesReads(false);
        QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("k"));
    }

    void readOnceThenFromMemory()
    {
        test::FakeSecretStore store;
        store.install();
        store.write(kService, "anthropic", "k");
        QCOMPARE(runSync(loadUserAPIKeyAsync("anthropic")), std::optional<QString>("k"));
        QCOMPARE(runSync(loadUserAPIKeyAsync("elevenlabs")), std::nullopt);
        const int reads = store.readCount();
        QCOMPARE(reads, 2);
        // Requests built from now on never go to the store, also for "no key".
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("k"));
            QCOMPARE(loadUserAPIKey("elevenlabs"), std::nullopt);
        }
        QCOMPARE(store.readCount(), reads);
        // Saving and removing update what is in memory.
        saveUserAPIKey("elevenlabs", QString(" voice "));
        QCOMPARE(loadUserAPIKey("elevenlabs"), std::optional<QString>("voice"));
        saveUserAPIKey("anthropic", std::nullopt);
        QCOMPARE(loadUserAPIKey("anthropic"), std::nullopt);
        QCOMPARE(store.readCount(), reads);
    }

    void concurrentReadsShareOne()
    {
        test::FakeSecretStore store;
        store.install();
        store.write(kService, "anthropic", "k");
        test::Started<std::optional<QString>> first(loadUserAPIKeyAsync("anthropic"));
        test::Started<std::optional<QString>> second(loadUserAPIKeyAsync("anthropic"));
        QVERIFY(first.waitDone());
        QVERIFY(second.waitDone());
        QCOMPARE(first.value(), std::optional<QString>("k"));
        QCOMPARE(second.value(), std::optional<QString>("k"));
        QCOMPARE(store.readCount(), 1);
    }

    void anotherStoreIsReadAfresh()
    {
        {
            test::FakeSecretStore first;
            first.install();
            first.write(kService, "anthropic", "old");
            QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("old"));
        }
        test::FakeSecretStore second;
        second.install();
        QCOMPARE(loadUserAPIKey("anthropic"), std::nullopt);
    }

    void storedBytesLoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("loaded");
        QTest::newRow("utf-8 as stored, untrimmed") << QByteArray(" key \n") << std::optional<QString>(" key \n");
        QTest::newRow("invalid utf-8") << QByteArray("\xff\xfe key") << std::optional<QString>();
        QTest::newRow("truncated sequence") << QByteArray("key\xc3") << std::optional<QString>();
        QTest::newRow("empty") << QByteArray("") << std::optional<QString>("");
    }

    void storedBytesLoad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, loaded);
        test::FakeSecretStore store;
        store.install();
        store.write(kService, "anthropic", bytes);
        QCOMPARE(loadUserAPIKey("anthropic"), loaded);
    }

    void anyAccountName()
    {
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("other", QString("x"));
        QCOMPARE(store.stored(kService, "other"), std::optional<QByteArray>("x"));
        QCOMPARE(loadUserAPIKey("missing"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestUserAPIKeys)
#include "tst_userapikeys.moc"
