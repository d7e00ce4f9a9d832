#include "platform/linux/FolderStage.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace olto;

// A staged folder after its command: what lands, what is kept back, and that nothing the user
// has meanwhile is overwritten. The command's work is played straight into the stage, as the
// contained shell would leave it.
class TestFolderStage : public QObject {
    Q_OBJECT

private slots:
    void landing_data()
    {
        QTest::addColumn<QString>("made");      // what the command does in the stage (a shell text)
        QTest::addColumn<QString>("meanwhile"); // what happens in the real folder at the same time
        QTest::addColumn<QString>("settings");  // the real settings file afterwards
        QTest::addColumn<QStringList>("landed");
        QTest::addColumn<QStringList>("keptBack");
        QTest::newRow("new entries land; refused ones are kept back")
            << u"mkdir new && echo a > new/f && echo b > .refused"_qs << QString() << u"old\n"_qs
            << QStringList{u"new/f"_qs} << QStringList{u".refused"_qs};
        QTest::newRow("a guarded name lands holding only planned files")
            << u"mkdir -p .guarded/sub && echo a > .guarded/planned"_qs << QString() << u"old\n"_qs
            << QStringList{u".guarded/planned"_qs, u".guarded/sub"_qs} << QStringList();
        QTest::newRow("a guarded name holding another file is kept back")
            << u"mkdir .guarded && echo a > .guarded/planned && echo b > .guarded/run.sh"_qs << QString() << u"old\n"_qs
            << QStringList() << QStringList{u".guarded"_qs};
        QTest::newRow("a new file handed back never lands")
            << u"echo made > made-settings"_qs << QString() << u"old\n"_qs << QStringList() << QStringList();
        QTest::newRow("a name that appeared meanwhile is not replaced")
            << u"mkdir new && echo mine > new/f"_qs << u"mkdir new && echo users > new/f"_qs << u"old\n"_qs
            << QStringList{u"new/f"_qs} << QStringList{u"new"_qs};
        QTest::newRow("a rewritten copy is applied to its file")
            << u"echo new > settings.tmp && mv settings.tmp settings"_qs << QString() << u"new\n"_qs << QStringList()
            << QStringList();
        QTest::newRow("a rewritten copy of a file changed meanwhile is kept back")
            << u"echo new > settings"_qs << u"echo users > settings"_qs << u"users\n"_qs << QStringList()
            << QStringList{u"settings"_qs};
        QTest::newRow("a copy turned into a folder is kept back")
            << u"rm settings && mkdir settings"_qs << QString() << u"old\n"_qs << QStringList()
            << QStringList{u"settings"_qs};
        QTest::newRow("a removed copy is kept back") << u"rm settings"_qs << QString() << u"old\n"_qs << QStringList()
                                                     << QStringList{u"settings"_qs};
        QTest::newRow("an untouched copy changes nothing") << u"true"_qs << QString() << u"old\n"_qs << QStringList()
                                                           << QStringList();
    }

    void landing()
    {
        QFETCH(QString, made);
        QFETCH(QString, meanwhile);
        QFETCH(QString, settings);
        QFETCH(QStringList, landed);
        QFETCH(QStringList, keptBack);
        QTemporaryDir root;
        const QString folder = root.filePath(u"home"_qs);
        const QString stages = root.filePath(u"stages"_qs);
        QVERIFY(QDir().mkpath(stages));
        QVERIFY(test::writeFixtureFile(folder + u"/settings"_qs, "old\n"));
        QVERIFY(test::writeFixtureFile(folder + u"/held.txt"_qs, "held\n"));
        QVERIFY(QFile::link(u"held.txt"_qs, folder + u"/link"_qs));
        std::optional<FolderStage> stage = FolderStage::make(folder, stages, {u"settings"_qs});
        QVERIFY(stage);
        const QString staged = stage->stagePath();
        // Held in place: the file and, made again as itself, the link; the settings file is a copy.
        QCOMPARE(stage->heldEntries(), QStringList{folder + u"/held.txt"_qs});
        QCOMPARE(QFileInfo(staged + u"/link"_qs).symLinkTarget(), staged + u"/held.txt"_qs);
        QCOMPARE(test::readFixtureFile(staged + u"/settings"_qs), QByteArray("old\n"));
        const auto shell = [](const QString &where, const QString &text) {
            return text.isEmpty() || QProcess::execute(u"sh"_qs, {u"-c"_qs, u"cd \"$1\" && "_qs + text, u"sh"_qs, where}) == 0;
        };
        QVERIFY(shell(staged, made));
        QVERIFY(shell(folder, meanwhile));
        const ContainmentRequest::Landing rule{{folder + u"/new"_qs},
                                               {folder + u"/.guarded"_qs},
                                               {folder + u"/.guarded/planned"_qs},
                                               {folder + u"/made-settings"_qs}};
        const ContainedNamespace::Landed result = stage->land(rule);
        // The agent's side applies a changed copy's planned setting; here the copy's text stands
        // for it.
        for (const auto &[path, written] : result.handedBack) {
            if (path == folder + u"/settings"_qs)
                QVERIFY(test::writeFixtureFile(path, written));
        }
        QStringList expectedKept;
        for (const QString &name : keptBack)
            expectedKept.append(folder + u'/' + name);
        QCOMPARE(result.keptBack, expectedKept);
        const bool isMadeHandedBack = result.handedBack.contains({folder + u"/made-settings"_qs, "made\n"});
        QCOMPARE(isMadeHandedBack, QTest::currentDataTag() == QByteArray("a new file handed back never lands"));
        QVERIFY(!QFileInfo::exists(folder + u"/made-settings"_qs));
        for (const QString &path : landed)
            QVERIFY2(QFileInfo::exists(folder + u'/' + path), qPrintable(path));
        QCOMPARE(test::readFixtureFile(folder + u"/settings"_qs), settings.toUtf8());
        QVERIFY(!QFileInfo::exists(folder + u"/.refused"_qs));
        QCOMPARE(test::readFixtureFile(folder + u"/held.txt"_qs), QByteArray("held\n"));
        if (QTest::currentDataTag() == QByteArray("a name that appeared meanwhile is not replaced"))
            QCOMPARE(test::readFixtureFile(folder + u"/new/f"_qs), QByteArray("users\n"));
        // The stage goes with its landing.
        QVERIFY(!QFileInfo::exists(staged));
    }

    // A folder swapped for a link after it was staged lands nothing there, and the landing and
    // the stage's removal follow no link the command left in the stage.
    void landingFollowsNoLink()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"home"_qs);
        const QString victim = root.filePath(u"victim"_qs);
        QVERIFY(QDir().mkpath(root.filePath(u"stages"_qs)));
        QVERIFY(test::writeFixtureFile(folder + u"/held.txt"_qs, "held\n"));
        QVERIFY(test::writeFixtureFile(victim + u"/photo.jpg"_qs, "photo\n"));
        std::optional<FolderStage> stage = FolderStage::make(folder, root.filePath(u"stages"_qs), {});
        QVERIFY(stage);
        const QString staged = stage->stagePath();
        QVERIFY(QFile::link(victim, staged + u"/new"_qs));
        QVERIFY(QDir().mkpath(staged + u"/made/inner"_qs));
        QVERIFY(QFile::link(victim, staged + u"/made/inner/link"_qs));
        QCOMPARE(stage->land({}).keptBack.size(), 2);
        QCOMPARE(test::readFixtureFile(victim + u"/photo.jpg"_qs), QByteArray("photo\n"));
        QVERIFY(!QFileInfo::exists(staged));

        std::optional<FolderStage> second = FolderStage::make(folder, root.filePath(u"stages"_qs), {});
        QVERIFY(second);
        QVERIFY(QDir().mkpath(second->stagePath() + u"/fresh"_qs));
        QVERIFY(QDir(root.path()).rename(u"home"_qs, u"home-moved"_qs));
        QVERIFY(QFile::link(victim, folder));
        QCOMPARE(second->land({{folder + u"/fresh"_qs}, {}, {}, {}}).keptBack, QStringList{folder + u"/fresh"_qs});
        QVERIFY(!QFileInfo::exists(victim + u"/fresh"_qs));
    }

    // A folder on another file system than the stages, one with too many entries, one with a name
    // that is not text, or one reached through a link, is not staged.
    void notStaged()
    {
        QTemporaryDir root;
        const QString odd = root.filePath(u"odd"_qs);
        QVERIFY(QDir().mkpath(odd));
        const int fd = ::open((QFile::encodeName(odd) + "/caf\xe9-notes.txt").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto removeOdd = qScopeGuard([&odd] { ::unlink((QFile::encodeName(odd) + "/caf\xe9-notes.txt").constData()); });
        QVERIFY(QDir().mkpath(root.filePath(u"plain/inner"_qs)));
        QVERIFY(QFile::link(root.filePath(u"plain"_qs), root.filePath(u"linked"_qs)));
        const QString crowded = root.filePath(u"crowded"_qs);
        for (qsizetype index = 0; index <= FolderStage::maxEntries; ++index)
            QVERIFY(test::writeFixtureFile(crowded + u"/f"_qs + QString::number(index), ""));
        QVERIFY(QDir().mkpath(root.filePath(u"stages"_qs)));
        QVERIFY(!FolderStage::make(crowded, root.filePath(u"stages"_qs), {}));
        QVERIFY(!FolderStage::make(u"/proc"_qs, root.filePath(u"stages"_qs), {}));
        QVERIFY(!FolderStage::make(odd, root.filePath(u"stages"_qs), {}));
        QVERIFY(!FolderStage::make(root.filePath(u"linked/inner"_qs), root.filePath(u"stages"_qs), {}));
        const std::optional<FolderStage> plain = FolderStage::make(root.filePath(u"plain/inner"_qs), root.filePath(u"stages"_qs), {});
        QVERIFY(plain);
        plain->discard();
    }
};

QTEST_GUILESS_MAIN(TestFolderStage)
#include "tst_folderstage.moc"
