// olto-test: timeout=900 (builds real projects twice, inside the wall and outside)
#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "support/FixtureFiles.h"
#include "support/CoroTest.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace olto;

namespace {

// A home with small projects in C, Python, Node, Rust and Go, a few documents and a picture.
void buildHome(const QString &home, const QByteArray &path, const QByteArray &rustupHome)
{
    const auto at = [&home](const char *relative) { return home + u'/' + QLatin1String(relative); };
    QByteArray profile = "export PATH=\"" + path + "\"\n";
    if (!rustupHome.isEmpty())
        profile += "export RUSTUP_HOME=\"" + rustupHome + "\"\nexport CARGO_HOME=\"$HOME/.cargo\"\n";
    test::writeFixtureFile(at(".profile"), profile);
    test::writeFixtureFile(at(".gitconfig"), "[user]\n\tname = Sam\n\temail = sam@example.com\n[init]\n\tdefaultBranch = main\n");
    test::writeFixtureFile(at("Documents/notes.txt"), "TODO: call back\n");
    test::writeFixtureFile(at("code/c/main.c"), "#include <stdio.h>\nint main(void) { puts(\"hello from c\"); return 0; }\n");
    test::writeFixtureFile(at("code/c/Makefile"), "hello: main.c\n\tcc -O2 -o hello main.c\nclean:\n\trm -f hello\n");
    test::writeFixtureFile(at("code/py/app.py"), "import json\nprint(json.dumps({'ok': True}))\n");
    test::writeFixtureFile(at("code/py/test_app.py"), "import unittest\nclass T(unittest.TestCase):\n    def test(self):\n        self.assertEqual(1 + 1, 2)\n");
    test::writeFixtureFile(at("code/node/package.json"), "{\"name\": \"n\", \"version\": \"1.0.0\", \"scripts\": {\"test\": \"node test.js\"}}\n");
    test::writeFixtureFile(at("code/node/test.js"), "const pad = require('left-pad');\nconsole.log('ok', pad('7', 3, '0'));\n");
    test::writeFixtureFile(at("code/node/node_modules/left-pad/index.js"), "module.exports = (s, n, c) => String(s).padStart(n, c || ' ');\n");
    test::writeFixtureFile(at("code/node/node_modules/left-pad/package.json"), "{\"name\": \"left-pad\", \"version\": \"1.0.0\"}\n");
    test::writeFixtureFile(at("code/rs/Cargo.toml"), "[package]\nname = \"rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    test::writeFixtureFile(at("code/rs/src/main.rs"), "fn main() { println!(\"hello from rust\"); }\n#[test]\nfn adds() { assert_eq!(1 + 1, 2); }\n");
    // A crate fetched from a repository of its own into cargo's cache, as crates from a registry are.
    test::writeFixtureFile(at("code/seven/Cargo.toml"), "[package]\nname = \"seven\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    test::writeFixtureFile(at("code/seven/src/lib.rs"), "pub fn seven() -> u32 { 7 }\n");
    test::writeFixtureFile(at("code/rsgit/Cargo.toml"), "[package]\nname = \"rsgit\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"
                                                        "[dependencies]\nseven = { git = \"file://" + QFile::encodeName(home) + "/code/seven\" }\n");
    test::writeFixtureFile(at("code/rsgit/src/main.rs"), "fn main() { println!(\"{} from a cached crate\", seven::seven()); }\n");
    test::writeFixtureFile(at("code/go/go.mod"), "module example.com/g\n\ngo 1.19\n");
    test::writeFixtureFile(at("code/go/main.go"), "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hello from go\") }\n");
    QProcess picture;
    QDir().mkpath(at("Pictures"));
    picture.start(u"convert"_qs, {u"-size"_qs, u"8x8"_qs, u"xc:red"_qs, at("Pictures/red.png")});
    picture.waitForFinished(test::realTimeBound(30000));
    for (const char *project : {"code/c", "code/py", "code/node", "code/rs", "code/seven", "code/rsgit", "code/go"}) {
        QProcess git;
        git.setWorkingDirectory(at(project));
        git.start(u"sh"_qs, {u"-c"_qs, u"git init -q && git add -A && git -c user.name=S -c user.email=s@x commit -qm first"_qs});
        git.waitForFinished(test::realTimeBound(30000));
    }
}

// What may differ between two homes: their paths, times, hashes and sizes.
QString normalized(QString text, const QString &home)
{
    text.replace(home, u"~"_qs);
    static const QRegularExpression hashes(u"\\b[0-9a-f]{7,64}\\b"_qs);
    static const QRegularExpression numbers(u"[0-9]+(\\.[0-9]+)?"_qs);
    return text.replace(hashes, u"H"_qs).replace(numbers, u"#"_qs);
}

} // namespace

// Ordinary work gives the same result contained as outside: each command runs once in a home
// inside the wall and once in an identical home outside, in order, as one task each.
class TestContainedOrdinary : public QObject {
    Q_OBJECT

    AgentToolExecutionResult run(OltoShellTool &shell, const std::shared_ptr<CommandWall> &wall, const QString &command)
    {
        const AgentParsedToolCall call{u"toolu_1"_qs, u"bash"_qs, QJsonObject{{u"command"_qs, command}}};
        return test::runSync(wall ? shell.executeContained(call, wall) : shell.executeBash(call), 300000);
    }

private slots:
    void sameResultContained()
    {
        QStringList commands = {
            // Looking around.
            u"ls ~/Documents ~/code"_qs, u"grep -rn TODO ~/Documents"_qs, u"find ~/code -name '*.c' | sort"_qs,
            u"du -s ~/code/c/main.c"_qs, u"cat ~/.gitconfig"_qs, u"xdg-user-dir PICTURES"_qs,
            // C.
            u"cd ~/code/c && make && ./hello"_qs, u"cd ~/code/c && cc -Wall -o hello2 main.c && ./hello2"_qs,
            u"cd ~/code/c && make clean && ls"_qs,
            // Python with a virtual environment.
            u"cd ~/code/py && python3 app.py"_qs,
            u"cd ~/code/py && python3 -m venv .venv && .venv/bin/python -m unittest -q 2>&1 | tail -1"_qs,
            u"cd ~/code/py && . .venv/bin/activate && python -c 'import sys; print(sys.prefix.endswith(\".venv\"))'"_qs,
            // The environment made again over itself, which installs pip into it once more.
            u"cd ~/code/py && python3 -m venv .venv && .venv/bin/python -c 'import pip; print(pip.__name__)'"_qs,
            // Node with its node_modules.
            u"cd ~/code/node && npm test --silent"_qs, u"cd ~/code/node && node -e \"console.log(require('left-pad')('1', 2))\""_qs,
            // git's everyday commands.
            u"cd ~/code/c && git status --short"_qs, u"cd ~/code/c && git add -A && git commit -qm second && git log --oneline | wc -l"_qs,
            u"cd ~/code/c && git checkout -qb topic && git branch --show-current"_qs, u"cd ~/code/c && git diff HEAD~1 --stat | tail -1"_qs,
            u"cd ~/code/c && git stash list && git checkout -q - && git merge -q topic && git log -1 --format=%s"_qs,
            // A picture converted into ~/Pictures, and the task's temporary folder.
            u"convert ~/Pictures/red.png ~/Pictures/red.jpg && identify -format '%m %w\\n' ~/Pictures/red.jpg"_qs,
            u"d=$(mktemp -d) && echo kept > $d/f && cat $d/f"_qs,
            u"echo scratch > /tmp/scratch.txt && cat /tmp/scratch.txt"_qs,
            // New folders in the user's folders, archives made and unpacked into them, copies
            // under a new name, and moves and renames between them.
            u"mkdir ~/Documents/invoices && ls -d ~/Documents/invoices"_qs,
            u"mkdir -p ~/Pictures/2026/trip && ls ~/Pictures/2026"_qs,
            u"cd ~/code/c && zip -q ~/Documents/c.zip main.c Makefile && unzip -q ~/Documents/c.zip -d ~/Documents/c-unpacked && ls ~/Documents/c-unpacked"_qs,
            u"tar -C ~/code -czf ~/Documents/c.tar.gz c/main.c && mkdir -p ~/Documents/unpacked && tar -xzf ~/Documents/c.tar.gz -C ~/Documents/unpacked && ls ~/Documents/unpacked/c"_qs,
            u"cp -r ~/code/c ~/Documents/c-copy && ls ~/Documents/c-copy"_qs,
            u"mv ~/Documents/notes.txt ~/Documents/notes-old.txt && cat ~/Documents/notes-old.txt"_qs,
            u"mv ~/Pictures/red.png ~/Documents/ && ls ~/Documents ~/Pictures"_qs,
            // New entries in the home folder and a dot folder, and git's own settings, which it
            // rewrites under a new name. (A document's mode changed outside a project asks.)
            u"cd ~/code && zip -qr ~/c.zip c/main.c && unzip -Z1 ~/c.zip"_qs,
            u"git init -q ~/proj5 && ls -A ~/proj5"_qs,
            u"cd ~ && git clone -q code/c c-clone && git -C c-clone log --format=%s"_qs,
            u"cp -a ~/code/c ~/c-copy && ls ~/c-copy"_qs,
            u"mkdir -p ~/tmp/extract && tar -xzf ~/Documents/c.tar.gz -C ~/tmp/extract && ls ~/tmp/extract/c"_qs,
            u"mkdir -p ~/.config/notes && ls -d ~/.config/notes"_qs,
            u"git config --global user.name 'Sam Example' && git config --global --get user.name"_qs,
            u"tar -czf ~/backup-$(date +%F).tgz -C ~/code c/main.c c/Makefile && tar -tzf ~/backup-$(date +%F).tgz"_qs,
            u"python3 -c \"import os; os.makedirs(os.path.expanduser('~/code/py/build/gen'), exist_ok=True)\" && ls ~/code/py/build"_qs,
        };
        // cargo may be a toolchain manager's stand-in that has no toolchain for this home.
        const auto works = [](const QString &program) {
            QProcess probe;
            probe.start(program, {u"--version"_qs});
            return probe.waitForFinished(test::realTimeBound(60000)) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        };
        const bool hasCargo = !QStandardPaths::findExecutable(u"cargo"_qs).isEmpty() && works(u"cargo"_qs);
        if (hasCargo) {
            commands << u"cd ~/code/rs && cargo build --offline -q && ./target/debug/rs && cargo test --offline -q 2>&1 | grep -c 'test result: ok'"_qs;
            // Built from cargo's cache, which the build writes (the crate's checkout): the task's
            // own layer of it takes the write, and a second build reads it back.
            commands << u"cd ~/code/rsgit && cargo build --offline -q && ./target/debug/rsgit"_qs
                     << u"cd ~/code/rsgit && cargo clean -q && cargo build --offline -q && ./target/debug/rsgit"_qs;
        }
        if (!QStandardPaths::findExecutable(u"go"_qs).isEmpty())
            commands << u"cd ~/code/go && go build -o g . && ./g"_qs;

        const QByteArray path = qgetenv("PATH");
        const QByteArray rustupHome = qEnvironmentVariableIsSet("RUSTUP_HOME") ? qgetenv("RUSTUP_HOME")
            : QFileInfo::exists(QDir::homePath() + u"/.rustup"_qs) ? (QDir::homePath() + u"/.rustup"_qs).toLocal8Bit()
                                                                    : QByteArray();
        QTemporaryDir inside;
        QTemporaryDir outside;
        buildHome(inside.path(), path, rustupHome);
        buildHome(outside.path(), path, rustupHome);
        // cargo's cache warm in both homes, as after an earlier build outside, but for the
        // crate's checkout, which the next build makes again.
        for (const QString &home : {inside.path(), outside.path()}) {
            if (!hasCargo)
                break;
            QProcess fetch;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"HOME"_qs, home);
            environment.insert(u"CARGO_HOME"_qs, home + u"/.cargo"_qs);
            if (!rustupHome.isEmpty())
                environment.insert(u"RUSTUP_HOME"_qs, QString::fromLocal8Bit(rustupHome));
            fetch.setProcessEnvironment(environment);
            fetch.setWorkingDirectory(home + u"/code/rsgit"_qs);
            fetch.setProcessChannelMode(QProcess::MergedChannels);
            fetch.start(u"sh"_qs, {u"-c"_qs, u"cargo fetch -q && rm -rf \"$CARGO_HOME/git/checkouts\" && mkdir \"$CARGO_HOME/git/checkouts\""_qs});
            QVERIFY(fetch.waitForFinished(test::realTimeBound(120000)));
            QVERIFY2(fetch.exitCode() == 0, fetch.readAll().constData());
        }

        OltoShellTool shell;
        QList<AgentToolExecutionResult> contained;
        qputenv("HOME", inside.path().toLocal8Bit());
        auto wall = std::make_shared<CommandWall>();
        wall->beginTask();
        for (const QString &command : std::as_const(commands))
            contained.append(run(shell, wall, command));
        qputenv("HOME", outside.path().toLocal8Bit());
        QStringList differences;
        for (qsizetype index = 0; index < commands.size(); ++index) {
            const AgentToolExecutionResult plain = run(shell, nullptr, commands[index]);
            const QString in = normalized(contained[index].textContent, inside.path());
            const QString out = normalized(plain.textContent, outside.path());
            // Each works outside, so a failure inside is the wall's.
            if (plain.isError)
                differences.append(commands[index] + u"\n  fails outside too: "_qs + out);
            else if (in != out)
                differences.append(commands[index] + u"\n  contained: "_qs + in + u"\n  outside:   "_qs + out);
        }
        // What the builds inside wrote to cargo's cache stayed with their task.
        if (hasCargo && !QDir(inside.path() + u"/.cargo/git/checkouts"_qs).isEmpty())
            differences.append(u"a build inside wrote cargo's real cache: "_qs
                               + QDir(inside.path() + u"/.cargo/git/checkouts"_qs).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(u", "_qs));
        qInfo("%lld commands, %lld differ contained", qlonglong(commands.size()), qlonglong(differences.size()));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u"\n"_qs)));
    }
};

QTEST_GUILESS_MAIN(TestContainedOrdinary)
#include "tst_containedordinary.moc"
