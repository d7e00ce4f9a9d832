#include "core/ConsoleLine.h"
#include "core/JsonFileStore.h"
#include "support/FolderSyncRecorder.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace olto;

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList asideCopies(const QString &dir)
{
    return QDir(dir).entryList({"store.json.corrupt-*"}, QDir::Files, QDir::Name);
}
} // namespace

class TestJsonFileStore : public QObject {
    Q_OBJECT
private slots:
    void missingFileIsEmptyAndNothingIsCreated()
    {
        test::TemporaryHome home;
        ConsoleCapture console;
        JsonFileStore store(home.path() + "/data/store.json");
        QVERIFY(store.load().isNull());
        QVERIFY(!QFileInfo::exists(store.filePath()));
        QVERIFY(console.lines().isEmpty());
    }

    void saveIsPrivateAndRoundTrips()
    {
        test::TemporaryHome home;
        const QString dir = home.path() + "/fresh/Olto";
        JsonFileStore store(dir + "/store.json");
        const QJsonDocument document(QJsonObject{{"name", "Olto ✨"}, {"count", 3}});
        QVERIFY(store.save(document));
        QCOMPARE(store.load(), document);
        QCOMPARE(QFileInfo(store.filePath()).permissions() & 0x0177, QFileDevice::Permissions()); // 0600
        QCOMPARE(QFileInfo(dir).permissions() & 0x0077, QFileDevice::Permissions());              // 0700
        // No temporary file, hidden or not, is left next to it.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"store.json"});

        const QJsonDocument replaced(QJsonObject{{"name", "other"}});
        QVERIFY(store.save(replaced));
        QCOMPARE(store.load(), replaced);
        QCOMPARE(QFileInfo(store.filePath()).permissions() & 0x0177, QFileDevice::Permissions());
    }

    void undecodableFileIsSetAsideAndLogged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray("{\"name\": \"Ol");
        QTest::newRow("not json") << QByteArray("hello");
        QTest::newRow("empty") << QByteArray();
    }

    void undecodableFileIsSetAsideAndLogged()
    {
        QFETCH(QByteArray, bytes);
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), bytes);
        ConsoleCapture console;
        QVERIFY(store.load().isNull());

        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^store\\.json\\.corrupt-\\d{8}-\\d{6}-\\d{3}$").match(aside[0]).hasMatch(),
                 qPrintable(aside[0]));
        QCOMPARE(readFile(dir + "/" + aside[0]), bytes);
        QVERIFY(!QFileInfo::exists(store.filePath()));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines()[0].startsWith("⚠️ JsonFileStore: " + store.filePath() + " does not decode"));
        QVERIFY(console.lines()[0].endsWith("moved aside to " + dir + "/" + aside[0]));

        // The next save starts a new file and leaves the copy alone.
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"fresh", true}})));
        QCOMPARE(readFile(dir + "/" + aside[0]), bytes);
        QCOMPARE(store.load()["fresh"].toBool(), true);
    }

    void saveNeverReplacesAnUndecodableFile()
    {
        // Saved without loading first: the undecodable file is still set aside, not overwritten.
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), "garbage");
        ConsoleCapture console;
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"a", 1}})));
        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir + "/" + aside[0]), QByteArray("garbage"));
        QCOMPARE(console.lines().size(), 1);
    }

    void repeatedCorruptionKeepsEveryCopy()
    {
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        ConsoleCapture console;
        for (int i = 0; i < 3; ++i) {
            writeFile(store.filePath(), "bad " + QByteArray::number(i));
            QVERIFY(store.load().isNull());
        }
        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 3);
        QStringList contents;
        for (const auto &name : aside)
            contents << QString::fromUtf8(readFile(dir + "/" + name));
        contents.sort();
        QCOMPARE(contents, (QStringList{"bad 0", "bad 1", "bad 2"}));
    }

    void fileUnreadableAtLoadIsNeverReplaced()
    {
        // Out of file descriptors at load: the store starts empty, but the good file it could not
        // read is kept beside the next save instead of being replaced by it.
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), "{\"kept\": true}");
        ConsoleCapture console;

        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit low = saved;
        low.rlim_cur = 64;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        QList<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
            held << fd;
        const QJsonDocument loaded = store.load();
        for (int fd : held)
            ::close(fd);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(loaded.isNull());

        QVERIFY(store.save(QJsonDocument(QJsonObject{{"new", 1}})));
        const QStringList unread = QDir(dir).entryList({"store.json.unread-*"}, QDir::Files);
        QCOMPARE(unread.size(), 1);
        QCOMPARE(readFile(dir + "/" + unread[0]), QByteArray("{\"kept\": true}"));
        QCOMPARE(store.load()["new"].toInt(), 1);
        QVERIFY(console.lines().join('\n').contains("moved aside to " + dir + "/store.json.unread-"));

        // Once a load has read it, saves replace the file as usual.
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"new", 2}})));
        QCOMPARE(QDir(dir).entryList({"store.json.unread-*"}, QDir::Files).size(), 1);
    }

    void staleSaveTemporariesAreRemovedAtLoad_data()
    {
        // A save writes a hidden ".<name>.olto-save-XXXXXX" and renames it over the file: a kill in
        // between leaves one of these. Nothing else beside the file is ever removed.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("temporary") << ".store.json.olto-save-aB3xYz" << true;
        QTest::newRow("temporary, digits") << ".store.json.olto-save-123456" << true;
        QTest::newRow("a user's backup") << "store.json.backup" << false;
        QTest::newRow("six letters after the name") << "store.json.aB3xYz" << false;
        QTest::newRow("too short") << ".store.json.olto-save-aB3xY" << false;
        QTest::newRow("too long") << ".store.json.olto-save-aB3xYz9" << false;
        QTest::newRow("not hidden") << "store.json.olto-save-aB3xYz" << false;
        QTest::newRow("corrupt copy") << "store.json.corrupt-20260101-000000-000" << false;
        QTest::newRow("another store's temporary") << ".other.json.olto-save-aB3xYz" << false;
        QTest::newRow("not alphanumeric") << ".store.json.olto-save-aB-xYz" << false;
    }

    void staleSaveTemporariesAreRemovedAtLoad()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"a", 1}})));
        writeFile(dir + "/" + name, "{\"a\": 0}");
        QCOMPARE(store.load()["a"].toInt(), 1);
        QCOMPARE(!QFileInfo::exists(dir + "/" + name), removed);
    }

    void aSaveThatCannotBeDoneSaysWhy()
    {
        // A plain file where the store's folder should be: no user, root included, can write there.
        test::TemporaryHome home;
        writeFile(home.path() + "/blocked", "not a folder");
        JsonFileStore store(home.path() + "/blocked/store.json");
        QString reason;
        QVERIFY(!store.save(QJsonDocument(QJsonObject{{"k", 1}}), &reason));
        QCOMPARE(reason, QStringLiteral("its folder cannot be created"));
        QCOMPARE(readFile(home.path() + "/blocked"), QByteArray("not a folder"));
    }

    // The folder sync runs on the folder that holds the file's new name (a link's target folder),
    // once the new file has taken that name. The save is done whatever the sync answers: a file
    // system that does not sync folders counts as synced, any other failure as a save that may
    // not survive a power cut, and says so.
    void theFolderIsSyncedOnceTheNewFileIsInPlace_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<int>("syncError");
        QTest::addColumn<QString>("warning");
        QTest::newRow("the store's folder") << false << 0 << QString();
        QTest::newRow("a link's target folder") << true << 0 << QString();
        QTest::newRow("folder syncs unsupported (EINVAL)") << false << EINVAL << QString();
        QTest::newRow("folder syncs unsupported (ENOTSUP)") << false << ENOTSUP << QString();
        QTest::newRow("a disk error") << false << EIO
                                      << "saved, but it may not survive a power cut: its folder could not be synced "
                                         "to the disk (Input/output error)";
    }

    void theFolderIsSyncedOnceTheNewFileIsInPlace()
    {
        QFETCH(bool, throughLink);
        QFETCH(int, syncError);
        QFETCH(QString, warning);
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        const QString elsewhere = home.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(elsewhere));
        if (throughLink) {
            writeFile(elsewhere + "/real.json", "{}");
            QVERIFY(QFile::link(elsewhere + "/real.json", dir + "/store.json"));
        }
        // What the folder held at the sync, and what the store's name read then.
        test::FolderSyncRecorder recorder(syncError, [&dir](const QString &folder) {
            return test::FolderSyncRecorder::entries(folder) + " " + QString::fromUtf8(readFile(dir + "/store.json"));
        });
        JsonFileStore store(dir + "/store.json");
        const QString realFolder = QFileInfo(throughLink ? elsewhere : dir).canonicalFilePath();
        for (int version = 1; version <= 2; ++version) {
            recorder.clear();
            const QJsonDocument document(QJsonObject{{"v", version}});
            QString reason;
            QString durabilityWarning = "stale";
            QVERIFY(store.save(document, &reason, &durabilityWarning));
            QCOMPARE(durabilityWarning, warning);
            QCOMPARE(recorder.syncs(), QStringList{realFolder + ": " + (throughLink ? "real.json " : "store.json ")
                                                   + QString::fromUtf8(document.toJson(QJsonDocument::Compact))});
            QCOMPARE(store.load(), document);
        }
    }

    // A file set aside has a new name in its folder: the folder is synced once it has it, and a
    // sync that fails says so in the line that reports the move.
    void aFileSetAsideIsSyncedIntoItsFolder_data() { test::FolderSyncRecorder::addSyncOutcomeRows(); }

    void aFileSetAsideIsSyncedIntoItsFolder()
    {
        QFETCH(int, syncError);
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), "garbage");
        test::FolderSyncRecorder recorder(syncError, &test::FolderSyncRecorder::entries);
        ConsoleCapture console;
        QVERIFY(store.load().isNull());
        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(recorder.syncs(), QStringList{QFileInfo(dir).canonicalFilePath() + ": " + aside[0]});
        QCOMPARE(console.lines().size(), 1);
        const QString moved = "moved aside to " + dir + "/" + aside[0];
        QCOMPARE(console.lines()[0].section("; ", 1),
                 syncError ? moved + ", but it may not survive a power cut: its folder could not be synced to the disk "
                                     "(Input/output error)"
                           : moved);
    }

    // A folder that takes new files but cannot be opened to sync them (another user's, write and
    // search only): the save says so before writing anything, so what was acknowledged last is
    // still the file, and no temporary is left behind.
    void aFolderThatCannotBeSyncedFailsTheSaveBeforeWriting()
    {
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"v", 1}})));
        QString reason;
        bool saved = true;
        {
            test::ReadOnlyFolder dropBox(dir, 0333);
            if (!dropBox.isEffective())
                QSKIP("handing the folder to another user needs root");
            saved = store.save(QJsonDocument(QJsonObject{{"v", 2}}), &reason);
        }
        QVERIFY(!saved);
        QCOMPARE(reason, QStringLiteral("its folder cannot be opened to sync the save to the disk (Permission denied)"));
        QCOMPARE(store.load()["v"].toInt(), 1);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"store.json"});
    }

    void arrayDocumentsWork()
    {
        test::TemporaryHome home;
        JsonFileStore store(home.path() + "/list.json");
        const QJsonDocument list(QJsonArray{1, "two"});
        QVERIFY(store.save(list));
        QCOMPARE(store.load(), list);
    }
};

QTEST_GUILESS_MAIN(TestJsonFileStore)
#include "tst_jsonfilestore.moc"
