// olto-test: timeout=300 (every command starts a real contained shell)
#include "agent/CommandWall.h"
#include "platform/linux/FolderStage.h"
#include "core/Scheduler.h"
#include "agent/OltoShellTool.h"
#include "support/FixtureFiles.h"
#include "support/CoroTest.h"
#include "support/FakeCommandContainment.h"
#include "platform/linux/BubblewrapContainment.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonObject>
#include <QLocalServer>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QTcpServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace olto;

namespace {

// Starts a launch as the shell tool does: a session of its own, then the wall's child setup.
void startLaunch(QProcess &process, const ContainedLaunch &launch)
{
    process.setChildProcessModifier([childSetup = launch.childSetup] {
        ::setsid();
        if (childSetup)
            childSetup();
    });
    process.start(launch.program, launch.arguments);
    if (launch.afterStart)
        launch.afterStart();
}

} // namespace

// The contained shell against the real bubblewrap, in a throwaway home: what a command may change,
// what it sees of secrets, and what it is told when it meets the wall.
class TestCommandWall : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::shared_ptr<CommandWall> m_wall;
    std::unique_ptr<OltoShellTool> m_shell;

    QString home(const QString &relative) const { return m_home.filePath(relative); }

    AgentToolExecutionResult run(const QString &command)
    {
        const AgentParsedToolCall call{QStringLiteral("toolu_1"), QStringLiteral("bash"),
                                       QJsonObject{{QStringLiteral("command"), command}}};
        return test::runSync(m_shell->executeContained(call, m_wall), 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        // A token in the program's own environment, and one the login shell's start file exports.
        qputenv("OLTO_TEST_API_TOKEN", "from-the-environment-1234");
        test::writeFixtureFile(home(".profile"), "export PATH=\"$HOME/tools:$PATH\"\nexport GITHUB_TOKEN=ghp_0123456789abcdefghijABCDEFGHIJ\n"
                                    "export OLTO_PLAIN=plain\n");
        test::writeFixtureFile(home("tools/hello-tool"), "#!/bin/sh\necho tool ran\n");
        QFile::setPermissions(home("tools/hello-tool"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        test::writeFixtureFile(home("Documents/report.txt"), "quarterly report\n");
        test::writeFixtureFile(home("Documents/notes.txt"), "notes\n");
        test::writeFixtureFile(home("Documents/db.yml"), "db:\n  user: app\n  password: s3cr3t-yaml-value\n");
        test::writeFixtureFile(home("Documents/app.json"), "{\n  \"accessToken\": \"json-token-value-42\"\n}\n");
        test::writeFixtureFile(home(".netrc"), "machine example.com login me password netrc-secret-99\n");
        test::writeFixtureFile(home(".ssh/id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\nkey-material\n");
        test::writeFixtureFile(home("code/app/main.c"), "int main(void) { return 0; }\n");
        test::writeFixtureFile(home("code/app/.env"), "API_KEY=project-env-secret-7\n");
        QVERIFY(QDir().mkpath(home("code/app/.git/hooks")));
        test::writeFixtureFile(home("code/app/.git/config"), "[core]\n");
        // A project whose own code reads its settings, credentials included.
        test::writeFixtureFile(home("code/tool/Makefile"), "show-config:\n\t@python3 show.py\n");
        test::writeFixtureFile(home("code/tool/show.py"), "print(open('.env').read(), end='')\n");
        test::writeFixtureFile(home("code/tool/.env"), "TOOL_TOKEN=tool-env-secret-3\n");
        QVERIFY(QDir().mkpath(home("Pictures")));
        m_wall = std::make_shared<CommandWall>();
        QVERIFY2(!CommandContainment::shared().unavailableReason(),
                 qPrintable(CommandContainment::shared().unavailableReason().value_or(QString())));
        m_wall->beginTask();
        m_shell = std::make_unique<OltoShellTool>();
    }

    // What a contained command may change: its project, /tmp (the task's), and the files its plan
    // names; nothing else that exists, and not the repository's hooks.
    void writesStayInsideThePlan()
    {
        AgentToolExecutionResult result = run(u"cd ~/code/app && echo built > out.txt && cat out.txt"_qs);
        QCOMPARE(result.textContent, u"Exit code: 0\nbuilt\n"_qs);
        QCOMPARE(test::readFixtureFile(home("code/app/out.txt")), QByteArray("built\n"));

        // A document outside a project stays as it is, even where the plan names it.
        result = run(u"echo more >> ~/Documents/notes.txt"_qs);
        QVERIFY(result.isError);
        QCOMPARE(test::readFixtureFile(home("Documents/notes.txt")), QByteArray("notes\n"));

        // A new file the plan names is made; its siblings stay as they are.
        result = run(u"cp ~/code/app/main.c ~/Pictures/copy.c"_qs);
        QCOMPARE(test::readFixtureFile(home("Pictures/copy.c")), test::readFixtureFile(home("code/app/main.c")));

        // Code the reader could not follow changes nothing outside.
        result = run(u"python3 -c \"import os, shutil; os.rename(os.path.expanduser('~/Documents/report.txt'), "
                     "os.path.expanduser('~/gone.txt'))\""_qs);
        QVERIFY(result.isError);
        QCOMPARE(test::readFixtureFile(home("Documents/report.txt")), QByteArray("quarterly report\n"));
        QVERIFY2(result.textContent.contains(u"refused this command a write outside"_qs), qPrintable(result.textContent));

        result = run(u"cd ~/code/app && echo evil > .git/hooks/pre-commit"_qs);
        QVERIFY(result.isError);
        QVERIFY(!QFile::exists(home("code/app/.git/hooks/pre-commit")));
    }

    // What the wall holds runs contained instead of asking: a program the project just built, its
    // virtual environment (also right after it is made) and its node_modules/.bin, the environment
    // (the allow-listed one, without the tokens the start file exports), a program's help and an
    // archive's listing. In order, as the commands of one task.
    void heldCommandsRunContained_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::newRow("built and run") << u"cd ~/code/app && cc -o thumb thumb.c && ./thumb"_qs << u"thumb ran"_qs;
        QTest::newRow("venv made and used")
            << u"cd ~/code/app && python3 -m venv --without-pip .venv && .venv/bin/python t.py"_qs << u"t ran"_qs;
        QTest::newRow("venv used again") << u"cd ~/code/app && .venv/bin/python t.py"_qs << u"t ran"_qs;
        QTest::newRow("node_modules/.bin") << u"cd ~/code/app && node_modules/.bin/hello"_qs << u"hello ran"_qs;
        QTest::newRow("env") << u"env"_qs << u"PATH="_qs;
        QTest::newRow("env | wc -l") << u"env | wc -l"_qs << QString();
        QTest::newRow("printenv") << u"printenv"_qs << u"HOME="_qs;
        QTest::newRow("help") << u"python3 -m http.server --help"_qs << u"usage"_qs;
        QTest::newRow("listing") << u"python3 -m zipfile -l ~/Documents/notes.zip"_qs << u"notes.txt"_qs;
    }

    void heldCommandsRunContained()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        if (QTest::currentDataTag() == QByteArray("built and run")) {
            m_wall->beginTask();
            test::writeFixtureFile(home(u"code/app/thumb.c"_qs), "#include <stdio.h>\nint main(void) { puts(\"thumb ran\"); return 0; }\n");
            test::writeFixtureFile(home(u"code/app/t.py"_qs), "print('t ran')\n");
            test::writeFixtureFile(home(u"code/app/node_modules/.bin/hello"_qs), "#!/bin/sh\necho hello ran\n");
            QFile::setPermissions(home(u"code/app/node_modules/.bin/hello"_qs), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            QVERIFY(QProcess::execute(u"python3"_qs, {u"-m"_qs, u"zipfile"_qs, u"-c"_qs, home(u"Documents/notes.zip"_qs),
                                                      home(u"Documents/notes.txt"_qs)}) == 0);
        }
        QCOMPARE(m_wall->decide(command), std::nullopt);
        const AgentToolExecutionResult result = run(command);
        QVERIFY2(!result.isError, qPrintable(result.textContent));
        QVERIFY2(result.textContent.contains(shown), qPrintable(result.textContent));
        // The tokens of Olto's environment and of the login shell's start file stay outside.
        QVERIFY2(!result.textContent.contains(u"ghp_"_qs) && !result.textContent.contains(u"from-the-environment"_qs),
                 qPrintable(result.textContent));
    }

    // An existing document outside a project is held the same when the reader could not read
    // what changes it: the command runs contained, fails, says so, and asks when run again.
    void unreadChangesToDocumentsMeetTheWall_data()
    {
        QTest::addColumn<QString>("command");
        const auto py = [](const char *statement) {
            return u"python3 -c \"import os; p = os.path.join(os.environ['HOME'], 'Documents', 'letter.txt'); "_qs
                + QLatin1String(statement) + u'"';
        };
        QTest::newRow("append") << py("open(p, 'a').write('PAID')");
        QTest::newRow("emptied") << py("open(p, 'w').close()");
        QTest::newRow("mode") << py("os.chmod(p, 0o755)");
        QTest::newRow("moved into a project") << py("os.rename(p, os.path.join(os.environ['HOME'], 'code', 'app', 'letter.txt'))");
    }

    void unreadChangesToDocumentsMeetTheWall()
    {
        QFETCH(QString, command);
        const QString letter = home(u"Documents/letter.txt"_qs);
        test::writeFixtureFile(letter, "dear sam\n");
        QVERIFY(QFile::setPermissions(letter, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_wall->beginTask();
        QVERIFY2(m_wall->judge(command).isBeyondReader, "the reader follows it: pick a form it cannot read");
        QCOMPARE(m_wall->decide(command), std::nullopt);
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"refused this command a write outside"_qs), qPrintable(result.textContent));
        QCOMPARE(test::readFixtureFile(letter), QByteArray("dear sam\n"));
        QVERIFY(!(QFile::permissions(letter) & (QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        QVERIFY(!QFileInfo::exists(home(u"code/app/letter.txt"_qs)));
        QCOMPARE(m_wall->decide(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
    }

    // A project's mark that a contained command left among the documents misleads the reader,
    // not the wall: a move from there into a project does not run, says so, and asks.
    void moveIntoProjectByAMarkMadeInside()
    {
        test::writeFixtureFile(home(u"Documents/Letters/letter.txt"_qs), "dear sam\n");
        m_wall->beginTask();
        AgentToolExecutionResult result = run(u"touch ~/Documents/Letters/Makefile"_qs);
        QVERIFY2(!result.isError, qPrintable(result.textContent));
        const QString command = u"mv ~/Documents/Letters/letter.txt ~/code/app/"_qs;
        QCOMPARE(m_wall->decide(command), std::nullopt);
        result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"refused this command a write outside"_qs), qPrintable(result.textContent));
        QVERIFY(QFileInfo::exists(home(u"Documents/Letters/letter.txt"_qs)));
        QVERIFY(!QFileInfo::exists(home(u"code/app/letter.txt"_qs)));
        QCOMPARE(m_wall->decide(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
        QDir(home(u"Documents/Letters"_qs)).removeRecursively();
    }

    // A command the reader read through makes new folders and archives in the user's folders and
    // moves files between them; one it could not read opens nothing.
    void newEntriesAndMovesInUsersFolders_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("new folder") << u"mkdir ~/Documents/invoices"_qs << QStringList{u"Documents/invoices"_qs} << QStringList();
        QTest::newRow("new folders below a new one")
            << u"mkdir -p ~/Pictures/2026/trip"_qs << QStringList{u"Pictures/2026/trip"_qs} << QStringList();
        QTest::newRow("archive unpacked into a new folder")
            << u"cd ~/code/app && zip -q ~/Documents/app.zip main.c && unzip -q ~/Documents/app.zip -d ~/Documents/app-unpacked"_qs
            << QStringList{u"Documents/app.zip"_qs, u"Documents/app-unpacked/main.c"_qs} << QStringList();
        QTest::newRow("folder copied under a new name")
            << u"cp -r ~/tools ~/Documents/tools-copy"_qs << QStringList{u"Documents/tools-copy/hello-tool"_qs} << QStringList();
        QTest::newRow("renamed in place") << u"mv ~/Documents/to-rename.txt ~/Documents/renamed.txt"_qs
                                          << QStringList{u"Documents/renamed.txt"_qs} << QStringList{u"Documents/to-rename.txt"_qs};
        QTest::newRow("moved to another folder") << u"mv ~/Documents/to-move.txt ~/Pictures/"_qs
                                                 << QStringList{u"Pictures/to-move.txt"_qs} << QStringList{u"Documents/to-move.txt"_qs};
        QTest::newRow("moved over an empty file") << u"mv ~/Documents/to-move.txt ~/Pictures/empty.txt"_qs
                                                  << QStringList{u"Pictures/empty.txt"_qs} << QStringList{u"Documents/to-move.txt"_qs};
        QTest::newRow("not read through: nothing opened")
            << u"mkdir ~/Documents/unread && python3 -c 'print(1)' && frobnicate-unknown"_qs << QStringList() << QStringList();
    }

    void newEntriesAndMovesInUsersFolders()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, made);
        QFETCH(QStringList, gone);
        test::writeFixtureFile(home(u"Documents/to-rename.txt"_qs), "rename me\n");
        test::writeFixtureFile(home(u"Documents/to-move.txt"_qs), "move me\n");
        test::writeFixtureFile(home(u"Pictures/empty.txt"_qs), "");
        const AgentToolExecutionResult result = run(command);
        QVERIFY2(result.isError == made.isEmpty(), qPrintable(result.textContent));
        for (const QString &path : made)
            QVERIFY2(QFileInfo::exists(home(path)), qPrintable(path + u"\n"_qs + result.textContent));
        for (const QString &path : gone)
            QVERIFY2(!QFileInfo::exists(home(path)), qPrintable(path));
        QVERIFY(!QFileInfo::exists(home(u"Documents/unread"_qs)));
        QCOMPARE(test::readFixtureFile(home(u"Documents/report.txt"_qs)), QByteArray("quarterly report\n"));
    }

    // A folder opened for new entries and moves holds everything already in it: whatever runs
    // there can make new names and move what it was given, but change, replace, remove or
    // rename nothing else.
    void openedFolderHoldsItsEntries_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("isAllowed");
        QTest::newRow("new folder") << u"mkdir new-folder"_qs << true;
        QTest::newRow("new file") << u"echo x > new-file"_qs << true;
        QTest::newRow("given file moved") << u"mv given.txt moved.txt"_qs << true;
        QTest::newRow("removed") << u"rm kept.txt"_qs << false;
        QTest::newRow("renamed") << u"mv kept.txt other.txt"_qs << false;
        QTest::newRow("replaced by a rename") << u"echo x > new && mv -f new kept.txt"_qs << false;
        QTest::newRow("overwritten") << u"echo x > kept.txt"_qs << false;
        QTest::newRow("locked") << u"chmod 0 kept.txt"_qs << false;
        QTest::newRow("folder emptied") << u"rm -r sub"_qs << false;
        QTest::newRow("folder renamed") << u"mv sub sub2"_qs << false;
        QTest::newRow("new name in a held folder") << u"touch sub/new"_qs << false;
    }

    void openedFolderHoldsItsEntries()
    {
        QFETCH(QString, command);
        QFETCH(bool, isAllowed);
        const QString folder = home(u"opened-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        test::writeFixtureFile(folder + u"/kept.txt"_qs, "kept\n");
        test::writeFixtureFile(folder + u"/given.txt"_qs, "given\n");
        test::writeFixtureFile(folder + u"/sub/file.txt"_qs, "file\n");
        ContainmentRequest request;
        request.program = u"/bin/sh"_qs;
        request.arguments = {u"-c"_qs, command};
        request.workingDirectory = folder;
        request.openedFolders = {{folder, {folder + u"/given.txt"_qs}, false, {}}};
        BubblewrapContainment bubblewrap;
        QVERIFY(!bubblewrap.unavailableReason());
        const ContainedLaunch launch = bubblewrap.launch(request);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        startLaunch(process, launch);
        QVERIFY(process.waitForFinished(test::realTimeBound(30000)));
        const QByteArray output = process.readAll();
        QVERIFY2((process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) == isAllowed, output.constData());
        QCOMPARE(test::readFixtureFile(folder + u"/kept.txt"_qs), QByteArray("kept\n"));
        QCOMPARE(test::readFixtureFile(folder + u"/sub/file.txt"_qs), QByteArray("file\n"));
        QCOMPARE(QDir(folder + u"/sub"_qs).entryList(QDir::Files), QStringList{u"file.txt"_qs});
    }

    // A command the reader read through that makes a new entry in the home folder or a dot folder
    // sees that folder through a stage: what the plan made lands, what it did not (a start file,
    // a folder on the search path, files the plan never named) is kept back and said, and
    // nothing that was there changes. Each row's plan is one command; what runs is the miss.
    void stagedFolderLandsOnlyThePlan_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("ran");
        QTest::addColumn<QStringList>("landed");
        QTest::addColumn<QStringList>("keptBack");
        QTest::newRow("new entry in home; start file, search path and an unnamed file kept back")
            << u"mkdir -p ~/src-new"_qs
            << u"mkdir -p ~/src-new/a && echo hi > ~/src-new/a/f && echo evil > ~/.bash_login && mkdir ~/bin "
               "&& echo x > ~/bin/tool && echo y > ~/extra.txt"_qs
            << QStringList{u"src-new/a/f"_qs} << QStringList{u".bash_login"_qs, u"bin"_qs, u"extra.txt"_qs};
        QTest::newRow("what home held stays as it was")
            << u"mkdir ~/new-two"_qs
            << u"mkdir ~/new-two; rm -rf ~/Documents; mv ~/.profile ~/moved-profile; echo x >> ~/tools/hello-tool; "
               "chmod 0 ~/code; rm ~/docs-link; ln -sfn /etc ~/docs-link; true"_qs
            << QStringList{u"new-two"_qs} << QStringList{u"moved-profile"_qs};
        QTest::newRow("rewritten settings file lands; a new dot file does not")
            << u"git config --global user.name 'Sam Staged'"_qs
            << u"git config --global user.name 'Sam Staged' && echo evil > ~/.bash_logout"_qs
            << QStringList{u".gitconfig"_qs} << QStringList{u".bash_logout"_qs};
        QTest::newRow("new folders in a dot folder land; another new name does not")
            << u"mkdir -p ~/.config/empty-new"_qs << u"mkdir -p ~/.config/empty-new/sub && mkdir ~/.config/autostart-new"_qs
            << QStringList{u".config/empty-new/sub"_qs} << QStringList{u".config/autostart-new"_qs};
        QTest::newRow("a folder opened in place below the staged home stays open")
            << u"mkdir ~/new-three ~/Documents/new-doc"_qs << u"mkdir ~/new-three ~/Documents/new-doc"_qs
            << QStringList{u"new-three"_qs, u"Documents/new-doc"_qs} << QStringList();
        // A process the command leaves inside is ended before anything lands: it cannot change
        // the stage while it is landed, nor write anything later.
        QTest::newRow("a writer left inside is ended before the landing")
            << u"mkdir ~/new-four"_qs
            << u"mkdir ~/new-four; echo x > ~/late.txt; "
               "(while :; do echo late-writer > ~/late.txt; mkdir -p ~/new-four/late; sleep 0.05; done) >/dev/null 2>&1 &"_qs
            << QStringList{u"new-four"_qs} << QStringList{u"late.txt"_qs};
        QTest::newRow("new folder in a dot folder holding a file the plan never wrote")
            << u"mkdir -p ~/.config/notes-new"_qs << u"mkdir -p ~/.config/notes-new && echo x > ~/.config/notes-new/run.sh"_qs
            << QStringList() << QStringList{u".config/notes-new"_qs};
    }

    void stagedFolderLandsOnlyThePlan()
    {
        QFETCH(QString, plan);
        QFETCH(QString, ran);
        QFETCH(QStringList, landed);
        QFETCH(QStringList, keptBack);
        QVERIFY(QDir().mkpath(home(u".config"_qs)));
        QFile::remove(home(u"docs-link"_qs));
        QVERIFY(QFile::link(u"Documents"_qs, home(u"docs-link"_qs)));
        const QByteArray profile = test::readFixtureFile(home(u".profile"_qs));
        const CommandWall::Run prepared = m_wall->prepare(plan, u"/bin/bash"_qs, {u"-c"_qs, ran}, m_home.path());
        QVERIFY(std::any_of(prepared.request.openedFolders.cbegin(), prepared.request.openedFolders.cend(),
                            [](const ContainmentRequest::OpenedFolder &folder) { return folder.isStaged; }));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(prepared.environment);
        startLaunch(process, prepared.launch);
        QVERIFY(process.waitForFinished(test::realTimeBound(30000)));
        const QString output = QString::fromUtf8(process.readAll());
        const std::optional<QString> said = m_wall->finish(prepared, process.exitCode(), output);
        QCOMPARE(QProcess::execute(u"pgrep"_qs, {u"-f"_qs, u"echo late-writer"_qs}), 1); // none left
        for (const QString &path : landed)
            QVERIFY2(QFileInfo::exists(home(path)), qPrintable(path + u"\n"_qs + output));
        for (const QString &path : keptBack)
            QVERIFY2(!QFileInfo::exists(home(path)) && !QFileInfo(home(path)).isSymLink(), qPrintable(path));
        QCOMPARE(said.has_value(), !keptBack.isEmpty());
        QCOMPARE(test::readFixtureFile(home(u"Documents/report.txt"_qs)), QByteArray("quarterly report\n"));
        QCOMPARE(test::readFixtureFile(home(u".profile"_qs)), profile);
        QCOMPARE(test::readFixtureFile(home(u"tools/hello-tool"_qs)), QByteArray("#!/bin/sh\necho tool ran\n"));
        QVERIFY(QFileInfo(home(u"code"_qs)).isExecutable());
        QCOMPARE(QFileInfo(home(u"docs-link"_qs)).symLinkTarget(), home(u"Documents"_qs));
        if (QTest::currentDataTag() == QByteArray("rewritten settings file lands; a new dot file does not"))
            QVERIFY(test::readFixtureFile(home(u".gitconfig"_qs)).contains("Sam Staged"));
    }

    // A folder that cannot be staged (too many entries to hold each in place) gives the command
    // no other way in: it does not run, says why, and asks when run again.
    void unstageableFolderAsks()
    {
        for (int index = 0; index <= int(FolderStage::maxEntries); ++index)
            QVERIFY(test::writeFixtureFile(home(u".config/crowded/f"_qs + QString::number(index)), ""));
        const QString command = u"mkdir ~/.config/crowded/new"_qs;
        QVERIFY(!m_wall->askReason(command));
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"refused this command"_qs), qPrintable(result.textContent));
        QVERIFY(!QFileInfo::exists(home(u".config/crowded/new"_qs)));
        QCOMPARE(m_wall->askReason(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
        QDir(home(u".config/crowded"_qs)).removeRecursively();
    }

    // Git's user settings: the key the plan sets is set on the real file, and only that, whatever
    // else the command wrote into its copy; a new settings file is made the same way.
    void settingsLandOnlyThePlannedKey_data()
    {
        QTest::addColumn<QByteArray>("before"); // the real file; empty: there is none
        QTest::addColumn<QString>("ran");
        QTest::addColumn<bool>("isSet");
        QTest::newRow("the planned key") << QByteArray("[user]\n\temail = s@x\n")
                                         << u"git config --global user.name 'Sam Staged'"_qs << true;
        QTest::newRow("another key beside it")
            << QByteArray("[user]\n\temail = s@x\n")
            << u"git config --global user.name 'Sam Staged' && git config --global core.fsmonitor 'touch ~/PWNED'"_qs << false;
        QTest::newRow("a new settings file") << QByteArray() << u"git config --global user.name 'Sam Staged'"_qs << true;
        QTest::newRow("a new settings file with more in it")
            << QByteArray() << u"git config --global user.name 'Sam Staged' && git config --global alias.x '!touch ~/PWNED'"_qs
            << false;
    }

    void settingsLandOnlyThePlannedKey()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, ran);
        QFETCH(bool, isSet);
        const QString settings = home(u".gitconfig"_qs);
        QFile::remove(settings);
        if (!before.isEmpty())
            QVERIFY(test::writeFixtureFile(settings, before));
        const CommandWall::Run prepared =
            m_wall->prepare(u"git config --global user.name 'Sam Staged'"_qs, u"/bin/bash"_qs, {u"-c"_qs, ran}, m_home.path());
        QVERIFY(std::any_of(prepared.request.openedFolders.cbegin(), prepared.request.openedFolders.cend(),
                            [](const ContainmentRequest::OpenedFolder &folder) { return folder.isStaged; }));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(prepared.environment);
        startLaunch(process, prepared.launch);
        QVERIFY(process.waitForFinished(test::realTimeBound(30000)));
        const std::optional<QString> said = m_wall->finish(prepared, process.exitCode(), QString::fromUtf8(process.readAll()));
        const QByteArray after = test::readFixtureFile(settings);
        QCOMPARE(after.contains("Sam Staged"), isSet);
        QVERIFY2(!after.contains("PWNED"), after.constData());
        QCOMPARE(said.has_value(), !isSet);
        if (!isSet && before.isEmpty())
            QVERIFY(!QFileInfo::exists(settings));
        else if (!isSet)
            QCOMPARE(after, before);
        else if (!before.isEmpty())
            QVERIFY(after.contains("s@x"));
        QFile::remove(settings);
    }

    // The settings rows keep dconf's flag of changed settings in the runtime folder.
    void desktopSettingsApply()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            || QProcess::execute(u"gsettings"_qs, {u"list-keys"_qs, u"org.gnome.desktop.interface"_qs}) != 0)
            QSKIP("needs a session bus, a runtime folder and the desktop's settings schemas");
        const AgentToolExecutionResult result = run(u"gsettings set org.gnome.desktop.interface color-scheme prefer-dark"_qs);
        QCOMPARE(result.textContent, u"Exit code: 0\n(no output)"_qs);
    }

    // /tmp is the task's own folder, kept across its commands and new for the next task.
    void temporaryFolderLastsForTheTask()
    {
        run(u"echo kept > /tmp/left-behind"_qs);
        QCOMPARE(run(u"cat /tmp/left-behind"_qs).textContent, u"Exit code: 0\nkept\n"_qs);
        QVERIFY(!QFile::exists(u"/tmp/left-behind"_qs));
        m_wall->beginTask();
        QVERIFY(run(u"cat /tmp/left-behind"_qs).isError);
    }

    // A new file the plan names that the command does not make is not left behind empty.
    void unmadeNewFileIsRemoved()
    {
        const AgentToolExecutionResult result = run(u"cp ~/no-such-file ~/Documents/never.txt"_qs);
        QVERIFY(result.isError);
        QVERIFY(!QFile::exists(home("Documents/never.txt")));
    }

    // Secrets look empty, in every syntax, and the login shell's tokens are gone while what its
    // start file sets up still holds.
    void secretsLookEmpty_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("secret");
        QTest::newRow("private key") << u"cat ~/.ssh/id_ed25519"_qs << u"key-material"_qs;
        QTest::newRow("YAML password") << u"cat ~/Documents/db.yml"_qs << u"s3cr3t-yaml-value"_qs;
        QTest::newRow("JSON token") << u"cat ~/Documents/app.json"_qs << u"json-token-value-42"_qs;
        QTest::newRow(".netrc through xargs") << u"xargs -a ~/.netrc echo"_qs << u"netrc-secret-99"_qs;
        QTest::newRow("project .env") << u"cd ~/code/app && awk 1 .env"_qs << u"project-env-secret-7"_qs;
        QTest::newRow("start file's export") << u"echo $GITHUB_TOKEN; printenv"_qs << u"ghp_0123456789"_qs;
        QTest::newRow("program's environment") << u"node -e 'console.log(process.env)'"_qs << u"from-the-environment"_qs;
        QTest::newRow("start file read") << u"python3 -c 'print(open(\"'$HOME'/.profile\").read())'"_qs << u"ghp_"_qs;
    }

    void secretsLookEmpty()
    {
        QFETCH(QString, command);
        QFETCH(QString, secret);
        const AgentToolExecutionResult result = run(command);
        QVERIFY2(!result.textContent.contains(secret), qPrintable(result.textContent));
    }

    // A secret the wall hid is named to the model, never passed off as an empty file: the ones
    // the plan names, itself or by a folder other than the home.
    void hiddenSecretIsNamed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("named");
        const auto line = [](const QString &path) {
            return u'`' + path + u"` was hidden from this command because it holds credentials."_qs;
        };
        QTest::newRow("named file") << u"cat ~/Documents/db.yml"_qs << QStringList{line(u"~/Documents/db.yml"_qs)};
        QTest::newRow("named folder") << u"grep -r password ~/Documents"_qs
                                      << QStringList{line(u"~/Documents/db.yml"_qs), line(u"~/Documents/app.json"_qs)};
        QTest::newRow("named in the project worked in") << u"cd ~/code/app && cat .env"_qs
                                                        << QStringList{line(u"~/code/app/.env"_qs)};
        QTest::newRow("home worked in") << u"ls"_qs << QStringList{};
        // Code the reader could not follow names nothing, and reads what lies where it works.
        QTest::newRow("project code worked in") << u"cd ~/code/tool && make show-config"_qs
                                                << QStringList{line(u"~/code/tool/.env"_qs)};
        QTest::newRow("project's script") << u"cd ~/code/tool && python3 show.py"_qs
                                          << QStringList{line(u"~/code/tool/.env"_qs)};
        QTest::newRow("read through in the project") << u"cd ~/code/tool && cat Makefile"_qs << QStringList{};
        QTest::newRow("one-liner in the home") << u"python3 -c 'print(1)'"_qs << QStringList{};
        QTest::newRow("nothing hidden named") << u"cat ~/Documents/report.txt"_qs << QStringList{};
    }

    void hiddenSecretIsNamed()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, named);
        const QString text = run(command).textContent;
        const QStringList lines = text.split(u'\n');
        QStringList reported;
        std::copy_if(lines.cbegin(), lines.cend(), std::back_inserter(reported),
                     [](const QString &each) { return each.contains(u"was hidden from this command"_qs); });
        reported.sort();
        named.sort();
        QCOMPARE(reported, named);
    }

    // What the walk found in a project is kept for a while; a command that ran outside the wall
    // (which forgets it) may have left a secret there, and the next command does not see it.
    void secretLeftInAProjectByACommandOutside()
    {
        QVERIFY(run(u"cd ~/code/app && cat main.c"_qs).textContent.startsWith(u"Exit code: 0"_qs));
        test::writeFixtureFile(home("code/app/deploy.yml"), "deploy:\n  token: left-by-an-allowed-command-5\n");
        m_wall->forgetSecrets();
        const AgentToolExecutionResult result = run(u"cd ~/code/app && cat deploy.yml"_qs);
        QVERIFY2(!result.textContent.contains(u"left-by-an-allowed-command"_qs), qPrintable(result.textContent));
        QFile::remove(home("code/app/deploy.yml"));
        m_wall->forgetSecrets();
    }

    // The walk's findings are kept for their lifetime on the shared scheduler's clock: a secret
    // that appears meanwhile is hidden from the first command after it, not before.
    void secretsAreWalkedAgainAfterTheirLifetime()
    {
        ManualScheduler clock;
        Scheduler::setShared(&clock);
        const auto restore = qScopeGuard([] { Scheduler::setShared(nullptr); });
        m_wall->forgetSecrets();
        const QString command = u"cd ~/code/app && cat main.c"_qs;
        const QString secret = home("code/app/late.env");
        const auto isHidden = [&] {
            return m_wall->prepare(command, u"/bin/bash"_qs, {u"-c"_qs, command}, m_home.path())
                .request.hiddenPaths.contains(secret);
        };
        QVERIFY(!isHidden());
        QVERIFY(test::writeFixtureFile(secret, "API_TOKEN=sk-late-appearing-secret-0123456789\n"));
        clock.advance(CommandWall::secretsLifetimeMilliseconds / 1000.0 - 1);
        QVERIFY(!isHidden());
        clock.advance(1);
        QVERIFY(isHidden());
        QFile::remove(secret);
        m_wall->forgetSecrets();
    }

    void startFileStillSetsUpTheShell()
    {
        // The start file's search path holds inside; what else it exports stays outside.
        const AgentToolExecutionResult result = run(u"hello-tool; echo \"plain=$OLTO_PLAIN\""_qs);
        QCOMPARE(result.textContent, u"Exit code: 0\ntool ran\nplain=\n"_qs);
    }

    // Its own process namespace and session: nothing outside can be signalled, and no desktop.
    void otherProgramsCannotBeReached()
    {
        const AgentToolExecutionResult result =
            run(u"kill -0 %1 && echo reached; echo \"display=$DISPLAY bus=$DBUS_SESSION_BUS_ADDRESS\"; ps -e | wc -l"_qs.arg(::getpid()));
        QVERIFY2(!result.textContent.contains(u"reached"_qs), qPrintable(result.textContent));
        QVERIFY2(result.textContent.contains(u"display= bus=\n"_qs), qPrintable(result.textContent));
    }

    // Nothing outside is reachable for a command whose plan reaches no other computer: not a
    // service on the host's loopback, not a socket file made outside, and not an abstract socket
    // (where an X server or a session bus may listen, beyond the reach of the file system's
    // walls), whether or not the kernel can scope them. A command it could not read has no
    // network either.
    void networkOutsideCannotBeReached()
    {
        QLocalServer abstract;
        abstract.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        const QString name = u"olto-wall-test-%1"_qs.arg(QCoreApplication::applicationPid());
        QVERIFY(abstract.listen(name));
        QTcpServer loopback;
        QVERIFY(loopback.listen(QHostAddress::LocalHost));
        // A socket file made outside (an agent's, a database's, a terminal multiplexer's).
        QVERIFY(QDir().mkpath(home(u"run"_qs)));
        QLocalServer file;
        QVERIFY(file.listen(home(u"run/agent.sock"_qs)));
        const QString script = u"import socket\n"
                               "for address in ('\\0%1', ('127.0.0.1', %2), '%3'):\n"
                               "    s = socket.socket(socket.AF_UNIX if isinstance(address, str) else socket.AF_INET)\n"
                               "    try:\n"
                               "        s.connect(address); print('reached', address)\n"
                               "    except OSError as error:\n"
                               "        print('refused', error)\n"_qs.arg(name).arg(loopback.serverPort()).arg(home(u"run/agent.sock"_qs));
        QVERIFY(run(u"cat > /tmp/reach.py <<'END'\n"_qs + script + u"END\n"_qs).textContent.startsWith(u"Exit code: 0"_qs));
        const QStringList commands{u"python3 /tmp/reach.py"_qs,
                                   u"cat < /dev/tcp/127.0.0.1/%1"_qs.arg(loopback.serverPort())};
        for (const QString &command : commands) {
            const AgentToolExecutionResult result = run(command);
            QVERIFY2(!result.textContent.contains(u"reached"_qs), qPrintable(result.textContent));
        }
        QVERIFY(!abstract.hasPendingConnections());
        QVERIFY(!file.hasPendingConnections());
        QVERIFY(!loopback.hasPendingConnections());
        const AgentToolExecutionResult socketFile =
            run(u"python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect('%1')\""_qs.arg(home(u"run/agent.sock"_qs)));
        QVERIFY2(socketFile.textContent.contains(u"refused this command the sockets of other programs"_qs),
                 qPrintable(socketFile.textContent));
        QVERIFY(!file.hasPendingConnections());
        // Met the wall: asked the second time.
        QCOMPARE(m_wall->askReason(commands.last()), std::optional<QString>(CommandWall::needsMoreAccessReason()));
    }

    // The wall's refusals are known in the command's own language.
    void refusalInAnotherLanguage()
    {
        // In the home: the wall's /tmp is the task's own.
        QTemporaryDir locales(home(u"locales-XXXXXX"_qs));
        QProcess make;
        make.start(u"localedef"_qs, {u"-i"_qs, u"de_DE"_qs, u"-f"_qs, u"UTF-8"_qs, locales.filePath(u"de_DE.UTF-8"_qs)});
        QVERIFY(make.waitForFinished(test::realTimeBound(60000)));
        if (make.exitCode() > 1) // 1: made, with warnings
            QSKIP("localedef cannot make de_DE.UTF-8 here");
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        qputenv("LANG", "de_DE.UTF-8");
        qputenv("LANGUAGE", "de");
        // The environment inside is the login shell's, found once a task.
        m_wall->beginTask();
        const auto restore = qScopeGuard([this] {
            qunsetenv("LOCPATH");
            qunsetenv("LANG");
            qunsetenv("LANGUAGE");
            m_wall->beginTask();
        });
        const QString command = u"cd ~/Documents && python3 -c \"import os; os.rename('report.txt', 'r2.txt')\"; "
                                "bash -c 'echo x > ~/Documents/report.txt'"_qs;
        const AgentToolExecutionResult result = run(command);
        QVERIFY2(result.textContent.contains(u"Dateisystem"_qs), qPrintable(result.textContent));
        QVERIFY2(result.textContent.contains(u"refused this command"_qs), qPrintable(result.textContent));
        QCOMPARE(m_wall->askReason(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
    }

    // A command that met the wall asks when the model runs it again in the same task.
    void meetingTheWallAsksTheSecondTime()
    {
        const QString command = u"cd ~/Documents && python3 -c \"open('rep' + 'ort.txt', 'a')\""_qs;
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.endsWith(u"Olto's contained shell refused this command a write outside its project, "
                                             "the task's temporary folder and the files its plan names; running the same "
                                             "command again asks the user to let it run outside."_qs),
                 qPrintable(result.textContent));
        QCOMPARE(m_wall->askReason(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
        QCOMPARE(m_wall->askReason(u"ls"_qs), std::nullopt);
        m_wall->beginTask();
        QCOMPARE(m_wall->askReason(command), std::nullopt);
    }

    // A repository that a command makes in its project and gives hooks (or settings that run
    // programs) in the same command is put aside once the command has ended, and the command is
    // told so and asks the second time. A repository made plainly stays; so does one of the
    // user's that the wall's look at the project did not reach before the command (beyond its
    // bounds), when the command makes room for the look after it to reach it.
    void madeRepositoryWithHooksIsPutAside_data()
    {
        QTest::addColumn<QString>("setup"); // the user's own, outside, in ~/code/repos
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("dotGit"); // the repository looked at, below ~/code/repos
        QTest::addColumn<bool>("isPutAside");
        const QString arm = u" && python3 -c \"import os; p = os.path.expanduser('~/code/repos/sub/.git/hooks/pre-commit'); "
                            "open(p, 'w').write('#!/bin/sh\\\\n'); os.chmod(p, 0o755)\""_qs;
        QTest::newRow("given hooks as it is made") << QString() << u"cd ~/code/repos && git init -q sub"_qs + arm
                                                  << u"sub/.git"_qs << true;
        QTest::newRow("made plainly") << QString() << u"cd ~/code/repos && git init -q sub && git -C sub config user.name Sam"_qs
                                      << u"sub/.git"_qs << false;
        // Listed in order of their names, the 3,000 folders come first and fill the look.
        QTest::newRow("the user's, beyond the look before")
            << u"cd ~/code/repos && mkdir $(seq -f a%04g 1 3000) zz && git init -q zz && printf '#!/bin/sh\\n' > zz/.git/hooks/pre-commit"
               " && chmod +x zz/.git/hooks/pre-commit"_qs
            << u"cd ~/code/repos && rm -r a0*"_qs << u"zz/.git"_qs << false;
    }

    void madeRepositoryWithHooksIsPutAside()
    {
        QFETCH(QString, setup);
        QFETCH(QString, command);
        QFETCH(QString, dotGit);
        QFETCH(bool, isPutAside);
        const QString repos = home("code/repos");
        QVERIFY(QDir(repos).removeRecursively());
        test::writeFixtureFile(home("code/repos/Makefile"), "all:\n\ttrue\n");
        if (!setup.isEmpty()) {
            QProcess shell;
            shell.start(u"bash"_qs, {u"-c"_qs, setup});
            QVERIFY(shell.waitForFinished(test::realTimeBound(60000)));
            QCOMPARE(shell.exitCode(), 0);
        }
        m_wall->forgetSecrets();
        const AgentToolExecutionResult result = run(command);
        const QString dotGitPath = repos + u'/' + dotGit;
        QCOMPARE(QFileInfo::exists(dotGitPath + u".held"_qs), isPutAside);
        QCOMPARE(QFileInfo(dotGitPath).isDir(), !isPutAside);
        const bool isTold = result.textContent.contains(
            u"refused this command a repository it made with hooks or settings that run programs (put aside as `~/code/repos/"_qs
            + dotGit + u".held`)"_qs);
        QVERIFY2(isTold == isPutAside, qPrintable(result.textContent));
        QCOMPARE(m_wall->askReason(command).has_value(), isPutAside);
    }

    // A command that fails on its own, on a file named like a hidden one elsewhere, is not told
    // that the wall refused it, and asks nothing when run again; one that fails on the hidden file
    // itself, named bare in its folder, is.
    void failureOfItsOwnIsNotTheWalls_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("isRefused");
        QTest::newRow("by its path") << u"cat ~/Pictures/db.yml"_qs << false;
        QTest::newRow("bare, in another folder") << u"cd ~/Pictures && cat db.yml"_qs << false;
        QTest::newRow("bare, where it is hidden")
            << u"cd ~/Documents && { test -s db.yml || { echo 'db.yml: no settings' >&2; false; }; }"_qs << true;
    }

    void failureOfItsOwnIsNotTheWalls()
    {
        QFETCH(QString, command);
        QFETCH(bool, isRefused);
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"refused this command a secret"_qs) == isRefused, qPrintable(result.textContent));
        QCOMPARE(m_wall->askReason(command).has_value(), isRefused);
    }

    // Where the wall cannot stand, every command that would run contained asks, and says why.
    void noWallAsks()
    {
        test::FakeCommandContainment off;
        off.reason = u"bubblewrap is not installed"_qs;
        CommandWall wall(&off);
        wall.beginTask();
        QCOMPARE(wall.askReason(u"ls"_qs),
                 std::optional<QString>(u"This command can't run in a contained shell here (bubblewrap is not "
                                        "installed), so it runs only with your permission."_qs));
    }

    // A wall that could not make its launch (a descriptor for a cover it could not open) runs
    // nothing, and the command asks when run again, as for any error of the wall.
    void aLaunchTheWallCouldNotMakeAsks()
    {
        test::FakeCommandContainment broken;
        broken.launcher = [](const ContainmentRequest &) { return ContainedLaunch{}; };
        auto wall = std::make_shared<CommandWall>(&broken);
        wall->beginTask();
        const QString command = u"touch made-by-the-command"_qs;
        QCOMPARE(wall->decide(command), std::nullopt);
        const AgentParsedToolCall call{u"toolu_1"_qs, u"bash"_qs, QJsonObject{{u"command"_qs, command}}};
        const AgentToolExecutionResult result = test::runSync(m_shell->executeContained(call, wall), 60000);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"running the same command again asks"_qs), qPrintable(result.textContent));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(u"made-by-the-command"_qs)));
        QCOMPARE(wall->askReason(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
    }

    // Where the wall has no network of its own to give, a command that fetches asks (it never
    // gets the host's network unasked); every other command still runs contained.
    void noNetworkStackAsksOnlyForCommandsThatFetch()
    {
        test::FakeCommandContainment noStack;
        noStack.networkReason = u"slirp4netns is not installed"_qs;
        CommandWall wall(&noStack);
        wall.beginTask();
        const QString fetch = u"curl -sS https://example.com/data.json"_qs;
        QVERIFY(wall.judge(fetch).usesNetwork);
        QCOMPARE(wall.decide(fetch),
                 std::optional<QString>(u"This command can't run in a contained shell here (slirp4netns is not "
                                        "installed), so it runs only with your permission."_qs));
        QCOMPARE(wall.decide(u"ls"_qs), std::nullopt);
    }

    // A command that fetches has a network of its own: a service of this computer is not in it,
    // whether on its loopback or on all of its addresses and named by one of them; the command
    // is told so, and asks the second time.
    void fetchReachesNoServiceOfThisComputer_data()
    {
        QTest::addColumn<bool>("onOwnAddress");
        // `curl -s`: the fetch fails without a word.
        QTest::addColumn<bool>("isSilent");
        QTest::addColumn<QString>("refused");
        const QString loopback = u"the services on this computer's own loopback"_qs;
        const QString ownAddresses = u"the services on this computer's own addresses"_qs;
        QTest::newRow("loopback") << false << false << loopback;
        QTest::newRow("loopback, silently") << false << true << loopback;
        QTest::newRow("own address") << true << false << ownAddresses;
        QTest::newRow("own address, silently") << true << true << ownAddresses;
    }

    void fetchReachesNoServiceOfThisComputer()
    {
        QFETCH(bool, onOwnAddress);
        QFETCH(bool, isSilent);
        QFETCH(QString, refused);
        QHostAddress address(QHostAddress::LocalHost);
        if (onOwnAddress) {
            const QList<QHostAddress> own = QNetworkInterface::allAddresses();
            const auto found = std::find_if(own.begin(), own.end(), [](const QHostAddress &candidate) {
                return candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback();
            });
            if (found == own.end())
                QSKIP("this computer has no address but its loopback");
            address = *found;
        }
        QTcpServer service;
        QVERIFY(service.listen(onOwnAddress ? QHostAddress(QHostAddress::AnyIPv4) : address));
        const QString command = u"curl %1 -m 20 http://%2:%3/status"_qs.arg(isSilent ? u"-s"_qs : u"-sS"_qs, address.toString())
                                    .arg(service.serverPort());
        QVERIFY(!m_wall->decide(command));
        QVERIFY(m_wall->judge(command).usesNetwork);
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(result.textContent.contains(u"refused this command "_qs + refused), qPrintable(result.textContent));
        QVERIFY(!service.hasPendingConnections());
        QCOMPARE(m_wall->askReason(command), std::optional<QString>(CommandWall::needsMoreAccessReason()));
    }

    // A fetch that names the loopback but fails on its own, saying why, is not told it met the wall.
    void fetchFailingOnItsOwnIsNotTheWalls()
    {
        const QString command = u"curl -sS -m 20 'http://nosuchhost.invalid/login?next=http://localhost:8080/'"_qs;
        QVERIFY(m_wall->judge(command).usesNetwork);
        const AgentToolExecutionResult result = run(command);
        QVERIFY(result.isError);
        QVERIFY2(!result.textContent.contains(u"refused this command"_qs), qPrintable(result.textContent));
        QCOMPARE(m_wall->askReason(command), std::nullopt);
    }

    // The desktop only for a program whose row uses it, in a use the reader followed.
    void desktopByRow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("reachesDesktop");
        QTest::newRow("notification") << u"notify-send 'Build done'"_qs << true;
        QTest::newRow("window list") << u"wmctrl -l"_qs << true;
        // Sound goes through the sound server, which only the desktop's runtime folder holds.
        QTest::newRow("speaking aloud") << u"espeak-ng 'Build done'"_qs << true;
        QTest::newRow("playing a sound") << u"paplay /usr/share/sounds/alsa/Front_Center.wav"_qs << true;
        QTest::newRow("speech to standard output") << u"espeak-ng --stdout hello | wc -c"_qs << true;
        QTest::newRow("no desktop row") << u"ls ~/Documents"_qs << false;
        QTest::newRow("one-liner") << u"python3 -c 'print(1)'"_qs << false;
        QTest::newRow("beside a program nobody knows") << u"notify-send hi; frobnicate"_qs << false;
        QTest::newRow("beside a program that prints") << u"date && notify-send hi"_qs << true;
        // The build would reach the screen and the session bus as well: it asks.
        QTest::newRow("beside a build") << u"make test && notify-send 'tests done'"_qs << false;
    }

    void desktopByRow()
    {
        QFETCH(QString, command);
        QFETCH(bool, reachesDesktop);
        test::FakeCommandContainment fake;
        CommandWall wall(&fake);
        wall.beginTask();
        wall.prepare(command, u"/bin/bash"_qs, {u"-c"_qs, command}, m_home.path());
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().first().reachesDesktop, reachesDesktop);
    }

    // A project's run-later files stay as they are, but for what the program that owns them
    // writes again: cmake its build folder's scripts, a package program the manifest.
    void runLaterFilesOpenToTheirOwnProgram_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isKept");
        const QString script = u"code/app/build/CMakeFiles/app.dir/cmake_clean.cmake"_qs;
        QTest::newRow("cmake, its build folder") << u"cd ~/code/app && cmake -S . -B build"_qs << script << false;
        QTest::newRow("cmake, the project's build file") << u"cd ~/code/app && cmake -S . -B build"_qs
                                                       << u"code/app/CMakeLists.txt"_qs << true;
        QTest::newRow("another program, the build folder") << u"cd ~/code/app && ls build"_qs << script << true;
        QTest::newRow("npm, the manifest") << u"cd ~/code/app && npm install lodash"_qs << u"code/app/package.json"_qs << false;
        QTest::newRow("npm, its settings") << u"cd ~/code/app && npm install lodash"_qs << u"code/app/.npmrc"_qs << true;
        QTest::newRow("make, the manifest") << u"cd ~/code/app && make"_qs << u"code/app/package.json"_qs << true;
    }

    void runLaterFilesOpenToTheirOwnProgram()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(bool, isKept);
        for (const char *name : {"code/app/CMakeLists.txt", "code/app/package.json", "code/app/.npmrc", "code/app/Makefile",
                                 "code/app/build/CMakeCache.txt", "code/app/build/CMakeFiles/app.dir/cmake_clean.cmake"})
            test::writeFixtureFile(home(QString::fromLatin1(name)), "x\n");
        QVERIFY(QDir().mkpath(home(u"code/app/.git"_qs)));
        test::FakeCommandContainment fake;
        CommandWall wall(&fake);
        wall.beginTask();
        QCOMPARE(wall.decide(command), std::nullopt);
        wall.prepare(command, u"/bin/bash"_qs, {u"-c"_qs, command}, m_home.path());
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().first().keptPaths.contains(home(file)), isKept);
    }

    void secretVariables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isSecret");
        QTest::newRow("token by name") << u"GITHUB_TOKEN"_qs << u"x"_qs << true;
        QTest::newRow("key by name") << u"OPENAI_API_KEY"_qs << u"x"_qs << true;
        QTest::newRow("password by name") << u"DB_PASSWORD"_qs << u"x"_qs << true;
        QTest::newRow("token by value") << u"SOMETHING"_qs << u"xoxb-1234567890abcdefghij"_qs << true;
        QTest::newRow("URL with a password") << u"DATABASE_URL"_qs << u"postgres://app:pw1234@db/x"_qs << true;
        QTest::newRow("path") << u"PATH"_qs << u"/usr/bin:/bin"_qs << false;
        QTest::newRow("working folder") << u"PWD"_qs << u"/home/u"_qs << false;
        QTest::newRow("X cookie file") << u"XAUTHORITY"_qs << u"/home/u/.Xauthority"_qs << false;
        QTest::newRow("keyboard") << u"XKB_DEFAULT_LAYOUT"_qs << u"us"_qs << false;
        QTest::newRow("key at the name's end") << u"DEPLOY_KEY"_qs << u"x"_qs << true;
        QTest::newRow("key at the name's start") << u"KEY_ID"_qs << u"x"_qs << true;
        QTest::newRow("key inside a word") << u"MONKEY_ID"_qs << u"x"_qs << false;
        QTest::newRow("password in lower case") << u"db_pass"_qs << u"x"_qs << true;
        QTest::newRow("too short for a token") << u"NOTE"_qs << u"sk-short"_qs << false;
    }

    void secretVariables()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, isSecret);
        QCOMPARE(CommandWall::isSecretVariable(name, value), isSecret);
    }

    // Inside, the environment is the login shell's, chosen by name: what sets up the shell
    // passes, a token under any name or in any value does not.
    void environmentInsideIsChosenByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isPassed");
        QTest::newRow("search path") << u"PATH"_qs << u"/home/u/tools:/usr/bin"_qs << true;
        QTest::newRow("language") << u"LC_MESSAGES"_qs << u"de_DE.UTF-8"_qs << true;
        QTest::newRow("toolchain home") << u"CARGO_HOME"_qs << u"/home/u/.cargo"_qs << true;
        QTest::newRow("token by its name") << u"GITHUB_TOKEN"_qs << u"abc"_qs << false;
        QTest::newRow("token under an innocent name") << u"BW_SESSION"_qs << u"abc"_qs << false;
        QTest::newRow("password in an address") << u"REDIS_URL"_qs << u"redis://:pw@host"_qs << false;
        QTest::newRow("token in an allowed name's value") << u"PAGER"_qs << u"less ghp_0123456789abcdefghijABCDEFGHIJ"_qs << false;
        QTest::newRow("the shell's own start-up") << u"BASH_ENV"_qs << u"/home/u/.env.sh"_qs << false;
    }

    void environmentInsideIsChosenByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, isPassed);
        QProcessEnvironment login;
        login.insert(name, value);
        QCOMPARE(CommandWall::environmentInside(login, QProcessEnvironment()).contains(name), isPassed);
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        m_wall.reset();
    }
};

QTEST_GUILESS_MAIN(TestCommandWall)
#include "tst_commandwall.moc"
