#include "app/UserAPIKeys.h"
#include "support/FakeSecretStore.h"

#include <QTest>

using namespace olto;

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

    void unreadableStoreLoadsNone()
    {
        test::FakeSecretStore store;
        store.install();
        saveUserAPIKey("anthropic", QString("k"));
        store.setRefusesReads(true);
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
