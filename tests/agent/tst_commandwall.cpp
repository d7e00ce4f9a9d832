// olto-test: timeout=300 (every command starts a real contained shell)
#include "agent/CommandWall.h"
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
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace olto;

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

    // Runs the start script in bash after `startFile` (which finds the value in $OLTO_TEST_VALUE):
    // whether `name` is "kept" or "removed", or what went wrong.
    QString startScriptLeaves(const QString &startFile, const QString &name, const QString &value)
    {
        QTemporaryDir folder;
        const QString script = folder.filePath(u"start"_qs);
        test::writeFixtureFile(script, CommandWall::environmentScript().toUtf8());
        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"OLTO_TEST_VALUE"_qs, value);
        bash.setProcessEnvironment(environment);
        bash.start(u"/bin/bash"_qs,
                   {u"-c"_qs, startFile + u"\nsource "_qs + script + u"\n[[ -v "_qs + name
                                  + u" ]] && echo kept || echo removed\necho \"${!__olto@}\""_qs});
        if (!bash.waitForFinished(test::realTimeBound(60000)))
            return u"bash did not finish"_qs;
        const QString output = QString::fromUtf8(bash.readAllStandardOutput() + bash.readAllStandardError());
        return bash.exitCode() == 0 && output.endsWith(u"\n\n"_qs) ? output.section(u'\n', 0, 0) : output;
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

        result = run(u"echo more >> ~/Documents/notes.txt"_qs);
        QCOMPARE(result.textContent, u"Exit code: 0\n(no output)"_qs);
        QCOMPARE(test::readFixtureFile(home("Documents/notes.txt")), QByteArray("notes\nmore\n"));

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
        request.openedFolders = {{folder, {folder + u"/kept.txt"_qs, folder + u"/sub"_qs}}};
        BubblewrapContainment bubblewrap;
        QVERIFY(!bubblewrap.unavailableReason());
        const ContainedLaunch launch = bubblewrap.launch(request);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(launch.program, launch.arguments);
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
        QVERIFY(!prepared.stages.isEmpty());
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(prepared.environment);
        process.start(prepared.launch.program, prepared.launch.arguments);
        QVERIFY(process.waitForFinished(test::realTimeBound(30000)));
        const QString output = QString::fromUtf8(process.readAll());
        const std::optional<QString> said = m_wall->finish(prepared, process.exitCode(), output);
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

    void startFileStillSetsUpTheShell()
    {
        const AgentToolExecutionResult result = run(u"hello-tool; echo $OLTO_PLAIN"_qs);
        QCOMPARE(result.textContent, u"Exit code: 0\ntool ran\nplain\n"_qs);
    }

    // Its own process namespace and session: nothing outside can be signalled, and no desktop.
    void otherProgramsCannotBeReached()
    {
        const AgentToolExecutionResult result =
            run(u"kill -0 %1 && echo reached; echo \"display=$DISPLAY bus=$DBUS_SESSION_BUS_ADDRESS\"; ps -e | wc -l"_qs.arg(::getpid()));
        QVERIFY2(!result.textContent.contains(u"reached"_qs), qPrintable(result.textContent));
        QVERIFY2(result.textContent.contains(u"display= bus=\n"_qs), qPrintable(result.textContent));
    }

    // An abstract socket made outside (where an X server or a session bus may listen, beyond the
    // reach of the file system's walls) cannot be reached, where the kernel can scope them.
    void abstractSocketsOutsideCannotBeReached()
    {
        constexpr long createRuleset = 444;
        constexpr unsigned versionFlag = 1; // LANDLOCK_CREATE_RULESET_VERSION
        if (::syscall(createRuleset, nullptr, 0, versionFlag) < 6)
            QSKIP("this kernel cannot scope abstract sockets (Landlock ABI 6)");
        QLocalServer listening;
        listening.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        const QString name = u"olto-wall-test-%1"_qs.arg(QCoreApplication::applicationPid());
        QVERIFY(listening.listen(name));
        const AgentToolExecutionResult result =
            run(u"python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect(chr(0) + '%1'); print('reached')\""_qs.arg(name));
        QVERIFY2(!result.textContent.contains(u"reached"_qs), qPrintable(result.textContent));
        QVERIFY(!listening.hasPendingConnections());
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

    // The start script removes the same variables from the shell once its start files have set
    // them (exported or not), and leaves none of its own behind.
    void startScriptRemovesTheSameVariables_data() { secretVariables_data(); }
    void startScriptRemovesTheSameVariables()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, isSecret);
        QCOMPARE(startScriptLeaves(name + u"=$OLTO_TEST_VALUE; unset OLTO_TEST_VALUE"_qs, name, value),
                 isSecret ? u"removed"_qs : u"kept"_qs);
    }

    // What a start file may have changed in the shell neither stops the script nor lets a token
    // through: the command still runs.
    void startScriptStandsWhateverTheStartFilesChanged_data()
    {
        QTest::addColumn<QString>("startFile");
        QTest::newRow("word splitting") << u"IFS=:"_qs;
        QTest::newRow("no splitting") << u"IFS="_qs;
        QTest::newRow("unset variables are errors, an empty array") << u"set -u; set -e; empty=()"_qs;
        QTest::newRow("case-blind matching") << u"shopt -s nocasematch"_qs;
        QTest::newRow("no globbing") << u"set -f"_qs;
    }
    void startScriptStandsWhateverTheStartFilesChanged()
    {
        QFETCH(QString, startFile);
        QCOMPARE(startScriptLeaves(startFile + u"; export GH_TOKEN=$OLTO_TEST_VALUE; unset OLTO_TEST_VALUE"_qs,
                                   u"GH_TOKEN"_qs, u"1"_qs),
                 u"removed"_qs);
        QCOMPARE(startScriptLeaves(startFile + u"; PLAIN=$OLTO_TEST_VALUE; unset OLTO_TEST_VALUE"_qs, u"PLAIN"_qs,
                                   u"ghp_0123456789abcdefghijABCDEFGHIJ"_qs),
                 u"removed"_qs);
        QCOMPARE(startScriptLeaves(startFile + u"; PLAIN=$OLTO_TEST_VALUE; unset OLTO_TEST_VALUE"_qs, u"PLAIN"_qs,
                                   u"plain"_qs),
                 u"kept"_qs);
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        m_wall.reset();
    }
};

QTEST_GUILESS_MAIN(TestCommandWall)
#include "tst_commandwall.moc"
