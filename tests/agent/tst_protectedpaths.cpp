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
};

QTEST_GUILESS_MAIN(TestProtectedPaths)
#include "tst_protectedpaths.moc"
