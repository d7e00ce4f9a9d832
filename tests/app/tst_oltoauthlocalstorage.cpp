#include "app/OltoAuthLocalStorage.h"
#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "support/FakeSecretStore.h"
#include "support/FolderSyncRecorder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>

using namespace olto;

namespace {
const QString kService = "com.kelzo.olto.auth";
const QString kKey = "olto.auth.session";

void writeLegacyFile(const QString &key, const QByteArray &bytes)
{
    const QString path = OltoAuthLocalStorage::fallbackPath(key);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool legacyFileExists(const QString &key)
{
    return QFile::exists(OltoAuthLocalStorage::fallbackPath(key));
}

bool anyFileUnderAuth()
{
    return !QDir(AppPaths::dataDir() + "/Auth").entryList(QDir::Files | QDir::Hidden).isEmpty();
}
} // namespace

class TestOltoAuthLocalStorage : public QObject {
    Q_OBJECT
private slots:
    void storeWhileSecretStoreAccepts()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        writeLegacyFile(kKey, "stale");
        OltoAuthLocalStorage storage;
        QCOMPARE(storage.service(), kService);
        storage.store(kKey, "session-1");
        QCOMPARE(secrets.stored(kService, kKey), std::optional<QByteArray>("session-1"));
        QVERIFY(!anyFileUnderAuth());
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>("session-1"));
    }

    void storeOverwritesEarlierValue()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        OltoAuthLocalStorage storage;
        storage.store(kKey, "first");
        storage.store(kKey, "second");
        QCOMPARE(secrets.itemCount(), 1);
        QCOMPARE(OltoAuthLocalStorage().retrieve(kKey).valueOrNone(), std::optional<QByteArray>("second"));
    }

    // Never in the clear: a refused value lives in memory for this run only, with a warning.
    void storeWhileSecretStoreRefuses()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        secrets.setRefusesWrites(true);
        ConsoleCapture console;
        OltoAuthLocalStorage storage;
        storage.store(kKey, "session-1");
        QCOMPARE(secrets.itemCount(), 0);
        QVERIFY(!anyFileUnderAuth());
        QVERIFY(!QDir(AppPaths::dataDir() + "/Auth").exists());
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>("session-1"));
        QVERIFY(console.contains("⚠️ OltoAuthLocalStorage: the secret store refused the session; keeping it in memory until Olto quits"));
        for (const QString &line : console.lines())
            QVERIFY(!line.contains("session-1"));
        // The next launch has nothing.
        QCOMPARE(OltoAuthLocalStorage().retrieve(kKey).valueOrNone(), std::nullopt);
    }

    // A refused write keeps the earlier session rather than losing both.
    void refusedWriteKeepsEarlierItem()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        OltoAuthLocalStorage storage;
        storage.store(kKey, "old");
        secrets.setRefusesWrites(true);
        storage.store(kKey, "new");
        QCOMPARE(secrets.stored(kService, kKey), std::optional<QByteArray>("old"));
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>("new"));
        secrets.setRefusesWrites(false);
        storage.store(kKey, "newer");
        QCOMPARE(secrets.stored(kService, kKey), std::optional<QByteArray>("newer"));
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>("newer"));
    }

    void legacyFileMovesIntoSecretStore()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        const QByteArray bytes("{\"access_token\":\"x\"}\n\x01\xff", 23);
        writeLegacyFile(kKey, bytes);
        OltoAuthLocalStorage storage;
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>(bytes));
        QCOMPARE(secrets.stored(kService, kKey), std::optional<QByteArray>(bytes));
        QVERIFY(!legacyFileExists(kKey));
        QCOMPARE(OltoAuthLocalStorage().retrieve(kKey).valueOrNone(), std::optional<QByteArray>(bytes));
    }

    void legacyFileStaysWhileSecretStoreRefuses()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        secrets.setRefusesWrites(true);
        writeLegacyFile(kKey, "legacy");
        OltoAuthLocalStorage storage;
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::optional<QByteArray>("legacy"));
        QVERIFY(legacyFileExists(kKey));
        QCOMPARE(secrets.itemCount(), 0);
    }

    void secretStoreWinsOverStaleFile()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        OltoAuthLocalStorage storage;
        storage.store(kKey, "fresh");
        writeLegacyFile(kKey, "stale");
        QCOMPARE(OltoAuthLocalStorage().retrieve(kKey).valueOrNone(), std::optional<QByteArray>("fresh"));
        QVERIFY(!legacyFileExists(kKey));
    }

    void nothingStored()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        OltoAuthLocalStorage storage;
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::nullopt);
        storage.remove(kKey); // silent
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::nullopt);
    }

    void removeClearsEveryPlace()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        OltoAuthLocalStorage storage;
        storage.store(kKey, "in-store");
        secrets.setRefusesWrites(true);
        storage.store(kKey, "in-memory");
        secrets.setRefusesWrites(false);
        writeLegacyFile(kKey, "legacy");
        storage.remove(kKey);
        QCOMPARE(secrets.itemCount(), 0);
        QVERIFY(!legacyFileExists(kKey));
        QCOMPARE(storage.retrieve(kKey).valueOrNone(), std::nullopt);
    }

    // Every way the file in the clear goes is made durable: its folder is synced after the
    // removal, so a power cut cannot bring the session back. A sync that fails says so.
    void removingTheFileSyncsItsFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("syncError");
        for (const char *how : {"remove", "store", "moved into the secret store", "stale beside the secret store"}) {
            for (const auto &[outcome, error] : {std::pair{"synced", 0}, std::pair{"a disk error", EIO}})
                QTest::addRow("%s, %s", how, outcome) << QString::fromLatin1(how) << error;
        }
    }
    void removingTheFileSyncsItsFolder()
    {
        QFETCH(QString, how);
        QFETCH(int, syncError);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        ConsoleCapture console;
        OltoAuthLocalStorage storage;
        if (how == u"stale beside the secret store")
            storage.store(kKey, "fresh");
        writeLegacyFile(kKey, "legacy");
        const QString folder = QFileInfo(QFileInfo(OltoAuthLocalStorage::fallbackPath(kKey)).path()).canonicalFilePath();
        {
            test::FolderSyncRecorder recorder(syncError, &test::FolderSyncRecorder::entries);
            if (how == u"remove")
                storage.remove(kKey);
            else if (how == u"store")
                storage.store(kKey, "session-2");
            else
                QVERIFY(storage.retrieve(kKey).hasValue());
            // Synced once, with the file already gone from the folder.
            QCOMPARE(recorder.syncs(), QStringList{folder + ": "});
        }
        QVERIFY(!legacyFileExists(kKey));
        const QString warning = "⚠️ OltoAuthLocalStorage: session file removed, but it may not survive a power cut: "
                                "its folder could not be synced to the disk (Input/output error)";
        QCOMPARE(console.contains(warning), syncError != 0);
    }

    void fileNameEncoding_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("dot and hyphen") << "a.b-c" << "a%2Eb%2Dc";
        QTest::newRow("letters and digits") << "abcXYZ019" << "abcXYZ019";
        QTest::newRow("space and slash") << "a b/c" << "a%20b%2Fc";
        QTest::newRow("non-ASCII letters kept") << QString::fromUtf8("ключé") << QString::fromUtf8("ключé");
        QTest::newRow("symbol as UTF-8 bytes") << QString::fromUtf8("x€") << "x%E2%82%AC";
        QTest::newRow("emoji outside the BMP") << QString::fromUtf8("a😀") << "a%F0%9F%98%80";
    }

    void fileNameEncoding()
    {
        QFETCH(QString, key);
        QFETCH(QString, fileName);
        QCOMPARE(OltoAuthLocalStorage::encodedFileName(key), fileName);
        QVERIFY(OltoAuthLocalStorage::fallbackPath(key).endsWith("/Olto/Auth/" + fileName));
    }
};

QTEST_GUILESS_MAIN(TestOltoAuthLocalStorage)
#include "tst_oltoauthlocalstorage.moc"
