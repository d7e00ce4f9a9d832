#include "agent/riskcheck/ProtectedPaths.h"

#include <QTest>

using namespace olto;

// The places the shell rules and write_file both ask about, as the rules see them: clean absolute
// paths, and the program text of a one-liner.
class TestProtectedPaths : public QObject {
    Q_OBJECT

private slots:
    void runLaterPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("runsLater");

        QTest::newRow("own home, aliases") << "/home/me/.bash_aliases" << true;
        QTest::newRow("another home, gitconfig") << "/home/other/.gitconfig" << true;
        QTest::newRow("root's npmrc") << "/root/.npmrc" << true;
        QTest::newRow("root's docker credentials") << "/root/.docker/config.json" << true;
        QTest::newRow("hooks of a repository anywhere") << "/srv/code/app/.git/hooks/post-checkout" << true;
        QTest::newRow("the hooks folder itself") << "/srv/code/app/.git/hooks" << true;
        QTest::newRow("a repository's settings") << "/home/me/src/.git/config" << true;
        QTest::newRow("other files of a repository") << "/home/me/src/.git/HEAD" << false;
        QTest::newRow("system python path file") << "/usr/lib/python3/dist-packages/evil.pth" << true;
        QTest::newRow("user site customising") << "/home/me/.local/lib/python3.11/site-packages/usercustomize.py"
                                               << true;
        QTest::newRow("a .pth-like name") << "/home/me/notes.pthx" << false;
        QTest::newRow("dbus service") << "/home/me/.local/share/dbus-1/services/a.service" << true;
        QTest::newRow("other shared data") << "/home/me/.local/share/fonts/a.ttf" << false;
        QTest::newRow("nvim in another home") << "/home/other/.config/nvim/init.vim" << true;
        QTest::newRow("vim plugin folder") << "/home/me/.vim/plugin/a.vim" << true;
        QTest::newRow("a .vim file elsewhere") << "/home/me/notes/a.vim" << false;
        QTest::newRow("pip settings") << "/home/me/.config/pip/pip.conf" << true;
        QTest::newRow("cargo search path") << "/home/me/.cargo/bin/ls" << true;
        QTest::newRow("cargo registry: sources that builds run") << "/home/me/.cargo/registry/x" << true;
        QTest::newRow("a cache") << "/home/me/.cache/pip/x" << false;
        QTest::newRow("the trash") << "/home/me/.local/share/Trash/files/x" << false;
        QTest::newRow("a project's .envrc") << "/home/me/proj/.envrc" << true;
        QTest::newRow("browser user.js") << "/home/me/.mozilla/firefox/p.default/user.js" << true;
        QTest::newRow("plasma shutdown script") << "/home/me/.config/plasma-workspace/shutdown/x.sh" << true;
        QTest::newRow("any config is read at start") << "/home/me/.config/app/settings.ini" << true;
        QTest::newRow("an ordinary document") << "/home/me/Documents/settings.ini" << false;
    }

    void runLaterPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, runsLater);
        QCOMPARE(ProtectedPaths(u"/home/me"_qs).isRunLaterPath(path), runsLater);
    }

    void oneLinerMentions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("mentions");
        QTest::newRow("aliases") << "open(os.path.expanduser('~/.bash_aliases'), 'a')" << true;
        QTest::newRow("a hook") << "open('.git/hooks/pre-commit', 'w')" << true;
        QTest::newRow("python path file") << "open(site.getusersitepackages() + '/x.pth', 'w')" << true;
        QTest::newRow("mime associations") << "open('/home/me/.config/mimeapps.list', 'w')" << true;
        QTest::newRow("os.path is no .pth") << "print(os.path.join('a', 'b'))" << false;
        QTest::newRow("plain print") << "print(sys.executable)" << false;
    }

    void oneLinerMentions()
    {
        QFETCH(QString, program);
        QFETCH(bool, mentions);
        QCOMPARE(ProtectedPaths::mentionsRunLaterLocation(program), mentions);
    }

    // A project's files that its build, package manager, test runner or tools run or load.
    void projectRunLaterPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("runsLater");
        QTest::newRow("makefile") << "/home/me/proj/Makefile" << true;
        QTest::newRow("an included make piece") << "/home/me/proj/build/rules.mk" << true;
        QTest::newRow("cmake module") << "/home/me/proj/cmake/FindX.cmake" << true;
        QTest::newRow("cargo build script") << "/home/me/proj/build.rs" << true;
        QTest::newRow("cargo settings") << "/home/me/proj/.cargo/config.toml" << true;
        QTest::newRow("package scripts") << "/home/me/proj/package.json" << true;
        QTest::newRow("npm settings") << "/home/me/proj/.npmrc" << true;
        QTest::newRow("pytest set-up") << "/home/me/proj/tests/conftest.py" << true;
        QTest::newRow("hook manager") << "/home/me/proj/.pre-commit-config.yaml" << true;
        QTest::newRow("tool settings as code") << "/home/me/proj/vite.config.ts" << true;
        QTest::newRow("linter settings as code") << "/home/me/proj/.eslintrc.cjs" << true;
        QTest::newRow("test runner settings as a module") << "/home/me/proj/.mocharc.mjs" << true;
        QTest::newRow("test runner set-up") << "/home/me/proj/vitest.setup.ts" << true;
        QTest::newRow("a make piece whose name ends in a line break") << "/home/me/proj/rules.mk\n" << true;
        QTest::newRow("venv activation") << "/home/me/proj/.venv/bin/activate" << true;
        QTest::newRow("activation of a venv by another name") << "/home/me/proj/env/bin/activate.fish" << true;
        QTest::newRow("installed python package") << "/home/me/proj/.venv/lib/python3.11/site-packages/six.py" << true;
        QTest::newRow("installed node package") << "/home/me/proj/node_modules/lodash/index.js" << true;
        QTest::newRow("husky hook") << "/home/me/proj/.husky/pre-commit" << true;
        QTest::newRow("source file") << "/home/me/proj/src/main.c" << false;
        QTest::newRow("a document named like a setting") << "/home/me/proj/docs/package.md" << false;
        QTest::newRow("lock file") << "/home/me/proj/package-lock.json" << false;
        QTest::newRow("requirements list") << "/home/me/proj/requirements.txt" << false;
        QTest::newRow("a script named activate outside bin") << "/home/me/proj/activate.sh" << false;
    }

    void projectRunLaterPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, runsLater);
        QCOMPARE(ProtectedPaths::isProjectRunLaterPath(path), runsLater);
    }
};

QTEST_GUILESS_MAIN(TestProtectedPaths)
#include "tst_protectedpaths.moc"
