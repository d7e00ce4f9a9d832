#include "core/ConsoleLine.h"
#include "core/FolderSync.h"
#include "support/FolderSyncRecorder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace olto;


class TestFolderSync : public QObject {
    Q_OBJECT
private slots:
    // The real system call, on the kinds of descriptor the writers hold.
    void syncsARealFolder()
    {
        test::TemporaryHome home;
        QCOMPARE(FolderSync::syncPath(home.path()), 0);
        const int pathOnly = ::open(QFile::encodeName(home.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(pathOnly >= 0);
        QCOMPARE(FolderSync::sync(pathOnly), 0);
        ::close(pathOnly);
        QCOMPARE(FolderSync::syncPath(home.path() + "/missing"), ENOENT);
    }

    // A first start makes a chain of folders: each new one's entry is synced in the folder that
    // holds it, from the first folder that existed down, and a sync that fails leaves the folders
    // made and says so.
    void makePathSyncsEachNewFolderIntoTheOneAbove_data() { test::FolderSyncRecorder::addSyncOutcomeRows(); }

    void makePathSyncsEachNewFolderIntoTheOneAbove()
    {
        QFETCH(int, syncError);
        test::TemporaryHome home;
        const QString base = test::FolderSyncRecorder::madeFolder(home.path() + "/root");
        test::FolderSyncRecorder recorder(syncError, &test::FolderSyncRecorder::entries);
        ConsoleCapture console;
        QVERIFY(FolderSync::makePath(base + "/a/b/c"));
        QVERIFY(QFileInfo(base + "/a/b/c").isDir());
        QCOMPARE(recorder.syncs(), (QStringList{base + ": a/", base + "/a: b/", base + "/a/b: c/"}));
        if (syncError) {
            QCOMPARE(console.lines().size(), 3);
            QCOMPARE(console.lines().last(), "⚠️ FolderSync: " + base + "/a/b/c made, but it may not survive a power "
                                                                        "cut: its folder could not be synced to the "
                                                                        "disk (Input/output error)");
        } else {
            QVERIFY(console.lines().isEmpty());
        }

        // Nothing new: nothing to sync.
        recorder.clear();
        QVERIFY(FolderSync::makePath(base + "/a/b/c"));
        QVERIFY(FolderSync::makePath(base + "/a/b/d/"));
        QCOMPARE(recorder.syncs(), QStringList{base + "/a/b: c/,d/"});
    }

    void makePathFailsUnderAFile()
    {
        test::TemporaryHome home;
        QFile file(home.path() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!FolderSync::makePath(home.path() + "/plain/a"));
        QVERIFY(QFileInfo(home.path() + "/plain").isFile());
    }
};

QTEST_GUILESS_MAIN(TestFolderSync)
#include "tst_foldersync.moc"
