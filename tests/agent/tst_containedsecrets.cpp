#include "agent/ContainedSecrets.h"
#include "agent/riskcheck/SecretContent.h"
#include "agent/riskcheck/TokenShapes.h"
#include "core/Scheduler.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

using namespace olto;

namespace {

// One entry of a fixture: a file with its bytes, a link ("-> TARGET"), or an SQLite database
// made by sqlite itself from a script ("sqlite: STATEMENTS"). A path starting with "~/" lies in
// the home, one starting with "/out/" in a folder beside it, out of the home.
using Fixture = QList<std::pair<QString, QByteArray>>;

const QByteArray gitHubToken = "ghp_R4nd0mF4k3T0k3nF0rT3st1ng00";
const QByteArray webToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzYW0iLCJleHAiOjE4MDAwMDAwMDB9.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";

// A clock on which every look finds the walk further on, as on a file system that answers each
// entry slowly or on a machine too busy to run the walk: no real time passes.
class SlowClock : public ManualScheduler {
public:
    explicit SlowClock(double secondsPerLook) : m_secondsPerLook(secondsPerLook) {}
    double now() const override { return m_looked += m_secondsPerLook; }

private:
    const double m_secondsPerLook;
    mutable double m_looked = 0;
};

} // namespace

Q_DECLARE_METATYPE(Fixture)

// What the contained shell hides, found by its walk of the home: nothing a command writes turns
// it off, it reads whole files and a repository's settings, and it follows links out of the home.
class TestContainedSecrets : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString home() const { return m_root.filePath(u"home"_qs); }
    QString at(const QString &path) const
    {
        if (path.startsWith(u"~/"))
            return home() + path.mid(1);
        return m_root.path() + path; // "/out/…"
    }

    bool make(const Fixture &fixture)
    {
        for (const auto &[path, content] : fixture) {
            const QString file = at(path);
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (content.startsWith("-> ")) {
                if (!QFile::link(at(QString::fromUtf8(content.mid(3))), file))
                    return false;
            } else if (content.startsWith("sqlite: ")) {
                QProcess sqlite;
                sqlite.start(u"python3"_qs, {u"-c"_qs, u"import sqlite3, sys\n"
                                                       "db = sqlite3.connect(sys.argv[1])\n"
                                                       "db.executescript(sys.argv[2])\n"
                                                       "db.commit()\n"_qs,
                                             file, QString::fromUtf8(content.mid(8))});
                if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0)
                    return false;
            } else if (!test::writeFixtureFile(file, content)) {
                return false;
            }
        }
        return true;
    }

    // Whether bash's =~ finds the pattern in the value, as the contained shell's start script asks.
    static bool bashMatches(const QString &pattern, const QByteArray &value)
    {
        QProcess bash;
        bash.start(u"bash"_qs, {u"-c"_qs, u"[[ $2 =~ $1 ]]"_qs, u"bash"_qs, pattern, QString::fromLatin1(value)});
        return bash.waitForFinished(-1) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    }

    static bool isCoveredBy(const QString &path, const QStringList &covered)
    {
        return std::any_of(covered.begin(), covered.end(), [&path](const QString &cover) {
            return path == cover || path.startsWith(cover + u'/');
        });
    }

private slots:
    void init()
    {
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(home()));
        QVERIFY(QDir().mkpath(m_root.filePath(u"out"_qs)));
    }

    void covers_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("covered");
        QTest::addColumn<QStringList>("shown");
        const QByteArray filler = QByteArray(80, '#') + '\n';

        // No file a command can write turns the walk off for a folder.
        QTest::newRow("cache mark in a project")
            << Fixture{{u"~/code/app/CACHEDIR.TAG"_qs, "Signature: 8a477f597d28d172789f06886806bc55\n"},
                       {u"~/code/app/.env"_qs, "API_KEY=project-env-secret-7\n"},
                       {u"~/code/app/config/db.yml"_qs, "password: s3cr3t-yaml-value\n"}}
            << QStringList{u"~/code/app/.env"_qs, u"~/code/app/config/db.yml"_qs} << QStringList{};
        QTest::newRow("cache mark in a dot folder")
            << Fixture{{u"~/.cache/tool/CACHEDIR.TAG"_qs, "Signature: 8a477f597d28d172789f06886806bc55\n"},
                       {u"~/.cache/tool/session"_qs, "token = cached-login-2718\n"}}
            << QStringList{u"~/.cache/tool/session"_qs} << QStringList{};

        // A repository's settings, its submodules' and its worktrees', where a remote's address
        // may carry a login; its history is not looked at here.
        const QByteArray plainRemote = "[remote \"origin\"]\n\turl = https://github.com/sam/app.git\n";
        QTest::newRow("remote with a token")
            << Fixture{{u"~/code/app/.git/config"_qs, "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = https://sam:" + gitHubToken + "@github.com/sam/app.git\n"},
                       {u"~/code/app/.git/HEAD"_qs, "ref: refs/heads/main\n"}}
            << QStringList{u"~/code/app/.git/config"_qs} << QStringList{u"~/code/app/.git/HEAD"_qs};
        QTest::newRow("remote with a password")
            << Fixture{{u"~/code/app/.git/config"_qs, "[remote \"origin\"]\n\turl = https://sam:hunter2pass@git.example.com/app.git\n"}}
            << QStringList{u"~/code/app/.git/config"_qs} << QStringList{};
        QTest::newRow("token as the user")
            << Fixture{{u"~/code/app/.git/config"_qs, "[remote \"origin\"]\n\turl = https://" + gitHubToken + "@github.com/sam/app.git\n"}}
            << QStringList{u"~/code/app/.git/config"_qs} << QStringList{};
        QTest::newRow("header a CI checkout leaves")
            << Fixture{{u"~/code/app/.git/config"_qs, plainRemote + "[http \"https://github.com/\"]\n\textraheader = AUTHORIZATION: basic eC1hY2Nlc3MtdG9rZW46c2VjcmV0\n"}}
            << QStringList{u"~/code/app/.git/config"_qs} << QStringList{};
        QTest::newRow("plain remote")
            << Fixture{{u"~/code/app/.git/config"_qs, plainRemote}, {u"~/code/app/main.c"_qs, "int main() {}\n"}}
            << QStringList{} << QStringList{u"~/code/app/.git/config"_qs};
        QTest::newRow("submodules and worktrees")
            << Fixture{{u"~/code/app/.git/config"_qs, plainRemote},
                       {u"~/code/app/.git/modules/lib/config"_qs, "[remote \"origin\"]\n\turl = https://me:lib-pass-1234@git.example.com/lib\n"},
                       {u"~/code/app/.git/modules/lib/modules/deep/config"_qs, "[remote \"origin\"]\n\turl = https://" + gitHubToken + "@github.com/x/deep\n"},
                       {u"~/code/app/.git/worktrees/fix/config.worktree"_qs, "[remote \"fork\"]\n\turl = https://me:wt-pass-5678@git.example.com/fork\n"},
                       {u"~/code/app/.git/modules/plain/config"_qs, plainRemote}}
            << QStringList{u"~/code/app/.git/modules/lib/config"_qs, u"~/code/app/.git/modules/lib/modules/deep/config"_qs,
                           u"~/code/app/.git/worktrees/fix/config.worktree"_qs}
            << QStringList{u"~/code/app/.git/config"_qs, u"~/code/app/.git/modules/plain/config"_qs};
        QTest::newRow("history is not read")
            << Fixture{{u"~/code/app/.git/logs/HEAD"_qs, "0000 1111 Sam <s@x> 1 +0000\tclone: from https://sam:" + gitHubToken + "@github.com/a\n"}}
            << QStringList{} << QStringList{u"~/code/app/.git/logs/HEAD"_qs};

        // Build tools' settings: hidden when they hold a login, shown to a build otherwise.
        QTest::newRow("maven password")
            << Fixture{{u"~/.m2/settings.xml"_qs, "<settings><servers><server><id>corp</id><username>sam</username>\n<password>m4ven-s3cret</password>\n</server></servers></settings>\n"},
                       {u"~/.m2/repository/org/x/x.pom"_qs, "<password>not-looked-at</password>\n"}}
            << QStringList{u"~/.m2/settings.xml"_qs} << QStringList{u"~/.m2/repository/org/x/x.pom"_qs};
        QTest::newRow("maven mirrors only")
            << Fixture{{u"~/.m2/settings.xml"_qs, "<settings><mirrors><mirror><url>https://repo.example.com/m2</url></mirror></mirrors></settings>\n"}}
            << QStringList{} << QStringList{u"~/.m2/settings.xml"_qs};
        QTest::newRow("gradle password")
            << Fixture{{u"~/.gradle/gradle.properties"_qs, "org.gradle.jvmargs=-Xmx2g\nsystemProp.https.proxyPassword=gr4dle-pr0xy\n"}}
            << QStringList{u"~/.gradle/gradle.properties"_qs} << QStringList{};
        QTest::newRow("gradle token and key")
            << Fixture{{u"~/.gradle/gradle.properties"_qs, "mavenCentralToken=abcdef123456\n"},
                       {u"~/.gradle/init.d/publish.gradle"_qs, "signing.keyId=24875D73\n"}}
            << QStringList{u"~/.gradle/gradle.properties"_qs, u"~/.gradle/init.d/publish.gradle"_qs} << QStringList{};
        QTest::newRow("gradle options only")
            << Fixture{{u"~/.gradle/gradle.properties"_qs, "org.gradle.jvmargs=-Xmx2g\norg.gradle.parallel=true\n"},
                       {u"~/.gradle/caches/modules-2/x.properties"_qs, "password=not-looked-at\n"}}
            << QStringList{} << QStringList{u"~/.gradle/gradle.properties"_qs, u"~/.gradle/caches/modules-2/x.properties"_qs};

        // Databases, by the tokens in their pages and the names of their tables and columns.
        QTest::newRow("database of logins")
            << Fixture{{u"~/.local/share/app/accounts.db"_qs, "sqlite: create table accounts(id integer primary key, user text, password text);"
                                                               "insert into accounts(user, password) values('sam', 'x');"}}
            << QStringList{u"~/.local/share/app/accounts.db"_qs} << QStringList{};
        QTest::newRow("database with a token in a row")
            << Fixture{{u"~/Documents/notes.sqlite"_qs, "sqlite: create table notes(id integer primary key, body text);"
                                                         "insert into notes(body) values('deploy with " + gitHubToken + "');"}}
            << QStringList{u"~/Documents/notes.sqlite"_qs} << QStringList{};
        QTest::newRow("database with a signed web token")
            << Fixture{{u"~/.config/app/state.db"_qs, "sqlite: create table kv(key text primary key, value text);"
                                                       "insert into kv values('session', '" + webToken + "');"}}
            << QStringList{u"~/.config/app/state.db"_qs} << QStringList{};
        QTest::newRow("database of nothing secret")
            << Fixture{{u"~/.cache/pre-commit/db.db"_qs, "sqlite: create table repos(repo text, ref text, path text, primary key (repo, ref));"
                                                          "insert into repos values('https://github.com/x/y', 'v1', '/tmp/r');"}}
            << QStringList{} << QStringList{u"~/.cache/pre-commit/db.db"_qs};

        // A signed web token alone, as a program keeps its session.
        QTest::newRow("bare web token")
            << Fixture{{u"~/.local/state/app/session"_qs, webToken + '\n'}}
            << QStringList{u"~/.local/state/app/session"_qs} << QStringList{};

        // The whole of a file, read in pieces: a credential past the first MB, and a line that two
        // pieces split (the first piece is 4 KB, the next ones 1 MB).
        QTest::newRow("key past the first MB")
            << Fixture{{u"~/Documents/export.conf"_qs, filler.repeated(15000) + "api_key = far-down-31415926\n"}}
            << QStringList{u"~/Documents/export.conf"_qs} << QStringList{};
        QTest::newRow("line split by the first piece")
            << Fixture{{u"~/Documents/split.conf"_qs, QByteArray(4 * 1024 - 10, '#') + "\napi_key = split-line-2718\n"}}
            << QStringList{u"~/Documents/split.conf"_qs} << QStringList{};
        QTest::newRow("line split by a later piece")
            << Fixture{{u"~/Documents/split.conf"_qs, QByteArray(4 * 1024 + 1024 * 1024 - 10, '#') + "\napi_key = split-line-2718\n"}}
            << QStringList{u"~/Documents/split.conf"_qs} << QStringList{};
        QTest::newRow("long text without a key")
            << Fixture{{u"~/Documents/plain.log"_qs, QByteArray("request handled in 12ms path=/api/items\n").repeated(60000)}}
            << QStringList{} << QStringList{u"~/Documents/plain.log"_qs};

        // Links are followed to what they lead to, in the home or out of it, and what is found is
        // covered both as the link names it and where it lies.
        QTest::newRow("key folder out of the home")
            << Fixture{{u"/out/dot-ssh/id_ed25519"_qs, "opaque key bytes\n"},
                       {u"/out/dot-ssh/known_hosts"_qs, "github.com ssh-ed25519 AAAA\n"},
                       {u"~/.ssh"_qs, "-> /out/dot-ssh"}}
            << QStringList{u"~/.ssh/id_ed25519"_qs, u"/out/dot-ssh/id_ed25519"_qs}
            << QStringList{u"~/.ssh/known_hosts"_qs, u"/out/dot-ssh/known_hosts"_qs};
        QTest::newRow("work folder out of the home")
            << Fixture{{u"/out/work/app/.env"_qs, "API_KEY=work-secret-1\n"},
                       {u"/out/work/app/main.c"_qs, "int main() {}\n"},
                       {u"~/work"_qs, "-> /out/work"}}
            << QStringList{u"~/work/app/.env"_qs, u"/out/work/app/.env"_qs}
            << QStringList{u"~/work/app/main.c"_qs, u"/out/work/app/main.c"_qs};
        QTest::newRow("store folder out of the home")
            << Fixture{{u"/out/pass/email/work.gpg"_qs, QByteArray("\x85\x01\x0c\x03", 4) + QByteArray(32, '\0')},
                       {u"~/.password-store"_qs, "-> /out/pass"}}
            << QStringList{u"~/.password-store"_qs, u"/out/pass"_qs} << QStringList{};
        QTest::newRow("file out of the home")
            << Fixture{{u"/out/settings/app.conf"_qs, "DEBUG=1\n"},
                       {u"/out/settings/db.conf"_qs, "password = linked-db-pass\n"},
                       {u"~/code/app/.env"_qs, "-> /out/settings/app.conf"},
                       {u"~/code/app/db.conf"_qs, "-> /out/settings/db.conf"}}
            << QStringList{u"~/code/app/.env"_qs, u"/out/settings/app.conf"_qs, u"~/code/app/db.conf"_qs,
                           u"/out/settings/db.conf"_qs}
            << QStringList{};
        QTest::newRow("links in a circle")
            << Fixture{{u"~/code/app/.env"_qs, "API_KEY=circle-1\n"},
                       {u"~/code/app/home"_qs, "-> ~/"},
                       {u"~/code/app/up"_qs, "-> ~/code"},
                       {u"/out/a/back"_qs, "-> /out/b"},
                       {u"/out/b/back"_qs, "-> /out/a"},
                       {u"~/a"_qs, "-> /out/a"}}
            << QStringList{u"~/code/app/.env"_qs} << QStringList{};
    }

    void covers()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, covered);
        QFETCH(QStringList, shown);
        QVERIFY(make(fixture));
        const ContainedSecrets::Found found = ContainedSecrets::look({home()}, home());
        QVERIFY(found.isComplete);
        for (const QString &path : covered)
            QVERIFY2(found.paths.contains(at(path)), qPrintable(path + u" not in "_qs + found.paths.join(u", ")));
        for (const QString &path : shown)
            QVERIFY2(!isCoveredBy(at(path), found.paths), qPrintable(path + u" in "_qs + found.paths.join(u", ")));
    }

    // A bound that runs out hides what is unfinished: a file it cannot read through, and the
    // folders it has not walked, whole. A file that is not text costs only its first piece, so a
    // folder of photos larger than the bound is walked through.
    void boundsFailClosed()
    {
        Fixture photos;
        for (int i = 0; i < 40; ++i)
            photos.append({u"~/Pictures/photo-%1.jpg"_qs.arg(i), QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + QByteArray(100 * 1024, 'x')});
        photos.append({u"~/Documents/long.txt"_qs, QByteArray("nothing secret here\n").repeated(120000)});
        photos.append({u"~/Documents/short.txt"_qs, "shopping list\n"});
        QVERIFY(make(photos));
        ContainedSecrets::Bounds bounds;
        bounds.maxBytesRead = 1024 * 1024;
        ContainedSecrets::Found found = ContainedSecrets::look({home()}, home(), bounds);
        QVERIFY(found.isComplete);
        QVERIFY(found.paths.contains(at(u"~/Documents/long.txt"_qs)));
        QVERIFY(!isCoveredBy(at(u"~/Pictures/photo-0.jpg"_qs), found.paths));
        QVERIFY(!isCoveredBy(at(u"~/Documents/short.txt"_qs), found.paths));

        QVERIFY(make({{u"~/more/a/b/c.txt"_qs, "x\n"}, {u"~/more/d/e.txt"_qs, "y\n"}}));
        bounds = {};
        bounds.maxEntries = 3;
        found = ContainedSecrets::look({home()}, home(), bounds);
        QVERIFY(!found.isComplete);
        QVERIFY2(isCoveredBy(at(u"~/more/a/b/c.txt"_qs), found.paths), qPrintable(found.paths.join(u", ")));
        QVERIFY(isCoveredBy(at(u"~/more/d/e.txt"_qs), found.paths));
    }

    // How long the walk takes does not change what it hides: a project on a slow file system or
    // a busy machine, where the walk takes many times what it takes here, is walked through and
    // shown as on an idle one. Only a walk that crawls on far past what any local disk needs
    // stops, and then it hides what it has not finished, as the other bounds do.
    void aSlowWalkFinishesAlike_data()
    {
        QTest::addColumn<double>("secondsPerLook");
        QTest::addColumn<bool>("isComplete");
        QTest::newRow("as fast as this machine") << 0.0 << true;
        QTest::newRow("slow: each look 40 ms on") << 0.04 << true;
        QTest::newRow("barely answering: each look 2 s on") << 2.0 << false;
    }

    void aSlowWalkFinishesAlike()
    {
        QFETCH(double, secondsPerLook);
        QFETCH(bool, isComplete);
        Fixture project{{u"~/code/app/.env"_qs, "API_KEY=project-env-secret-7\n"},
                        {u"~/code/app/config/db.yml"_qs, "password: s3cr3t-yaml-value\n"}};
        for (int i = 0; i < 60; ++i)
            project.append({u"~/code/app/src/part%1/module.py"_qs.arg(i), "print('part')\n"});
        QVERIFY(make(project));
        SlowClock clock(secondsPerLook);
        if (secondsPerLook > 0)
            Scheduler::setShared(&clock);
        const auto restore = qScopeGuard([] { Scheduler::setShared(nullptr); });
        const ContainedSecrets::Found found = ContainedSecrets::look({at(u"~/code/app"_qs)}, home());
        QCOMPARE(found.isComplete, isComplete);
        for (const char *secret : {"~/code/app/.env", "~/code/app/config/db.yml"})
            QVERIFY2(isCoveredBy(at(QLatin1String(secret)), found.paths), qPrintable(found.paths.join(u", ")));
        // What was not walked through is hidden; what was is shown.
        const qsizetype shownParts = std::count_if(project.cbegin() + 2, project.cend(), [&](const auto &entry) {
            return !isCoveredBy(at(entry.first), found.paths);
        });
        QCOMPARE(shownParts, isComplete ? 60 : 0);
    }

    // The walk's reader of text, fed in pieces as small as a few bytes: a credential's line is
    // judged whole wherever the pieces split it, and one in a line far longer than a piece too.
    void scanJoinsPieces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<bool>("holds");
        const QByteArray line = "x=1\napi_key = abcdef123456\nend\n";
        QTest::newRow("small pieces") << line << 5 << true;
        QTest::newRow("one byte at a time") << line << 1 << true;
        QTest::newRow("no line end") << QByteArray("password: hunter2-tail") << 3 << true;
        QTest::newRow("nothing") << QByteArray("x=1\nkeyboard layout = us\n") << 4 << false;
        const QByteArray longLine = QByteArray(300 * 1024, 'a') + " " + gitHubToken + " " + QByteArray(300 * 1024, 'b');
        QTest::newRow("token inside a long line") << longLine << 4096 << true;
        QTest::newRow("token across a long line's parts") << QByteArray(64 * 1024 - 5, 'a') + " " + gitHubToken + "\n" << 1024 << true;
        QTest::newRow("long line without one") << QByteArray(300 * 1024, 'a') << 4096 << false;
    }

    void scanJoinsPieces()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, pieceBytes);
        QFETCH(bool, holds);
        SecretContent::Scan scan(false);
        bool found = false;
        for (qsizetype at = 0; at < text.size() && !found; at += pieceBytes)
            found = scan.add(QByteArrayView(text).sliced(at, std::min<qsizetype>(pieceBytes, text.size() - at)));
        QCOMPARE(found || scan.finish(), holds);
    }

    // A repository's settings as the contained shell may show them: every login in a remote's
    // address gone, everything else as it was.
    void withoutUrlCredentials_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("user and token") << "\turl = https://sam:" + gitHubToken + "@github.com/sam/app.git\n"
                                        << QByteArray("\turl = https://github.com/sam/app.git\n");
        QTest::newRow("user and password") << QByteArray("url = https://sam:hunter2@git.example.com:8443/a\n")
                                           << QByteArray("url = https://git.example.com:8443/a\n");
        QTest::newRow("password without a user") << QByteArray("redis://:pw-1234@cache:6379/0")
                                                 << QByteArray("redis://cache:6379/0");
        QTest::newRow("token as the user") << "https://" + gitHubToken + "@github.com/x"
                                           << QByteArray("https://github.com/x");
        QTest::newRow("plain user kept") << QByteArray("url = ssh://git@github.com/sam/app.git\n")
                                         << QByteArray("url = ssh://git@github.com/sam/app.git\n");
        QTest::newRow("scp form kept") << QByteArray("url = git@github.com:sam/app.git\n")
                                       << QByteArray("url = git@github.com:sam/app.git\n");
        QTest::newRow("at sign in the path kept") << QByteArray("url = https://host/a:b@c\n")
                                                  << QByteArray("url = https://host/a:b@c\n");
        QTest::newRow("several remotes")
            << QByteArray("[remote \"a\"]\n\turl = https://u:p1@h1/x\n[remote \"b\"]\n\turl = https://h2/y\n"
                          "[remote \"c\"]\n\tpushurl = git+ssh://u:p2@h3/z\n")
            << QByteArray("[remote \"a\"]\n\turl = https://h1/x\n[remote \"b\"]\n\turl = https://h2/y\n"
                          "[remote \"c\"]\n\tpushurl = git+ssh://h3/z\n");
        QTest::newRow("bytes that are not UTF-8 kept") << QByteArray("# caf\xe9\nurl = https://u:p@h/x\n")
                                                       << QByteArray("# caf\xe9\nurl = https://h/x\n");
        QTest::newRow("nothing to take") << QByteArray("[core]\n\tbare = false\n") << QByteArray("[core]\n\tbare = false\n");
    }

    void withoutUrlCredentials()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(ContainedSecrets::withoutUrlCredentials(text), shown);
    }

    // The token shapes are written once for QRegularExpression and for bash's =~ (and git's -G):
    // both must read each value alike, and every match must start with one of the prefixes.
    void tokenShapesReadAlike_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("matches");
        QTest::newRow("code host token") << gitHubToken << true;
        QTest::newRow("fine-grained token") << QByteArray("github_pat_11ABCDEFG0123456789_abcdefghij") << true;
        QTest::newRow("payment key") << QByteArray("sk_live_51HxQa2Lk") << true;
        QTest::newRow("cloud key") << QByteArray("id=AKIAABCDEFGHIJKLMNOP") << true;
        QTest::newRow("chat token") << QByteArray("xoxb-2048-4096-R4nd0m") << true;
        QTest::newRow("AI key") << QByteArray("sk-proj-abcdefghijklmnopqrstuvwx") << true;
        QTest::newRow("code host group token") << QByteArray("glpat-abcdefghij0123456789") << true;
        QTest::newRow("web token") << webToken << true;
        QTest::newRow("web token after a header") << "Authorization: Bearer " + webToken << true;
        QTest::newRow("prefix in prose") << QByteArray("keys start with sk_live_") << false;
        QTest::newRow("prefix inside a word") << QByteArray("taskABCDsk-abcdefghijklmnopqrstuvwxyz") << false;
        QTest::newRow("unsigned web token") << QByteArray("eyJhbGciOiJub25lIn0.eyJzdWIiOiJzYW0ifQ.") << false;
        QTest::newRow("short cloud key") << QByteArray("AKIA1234") << false;
    }

    void tokenShapesReadAlike()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, matches);
        QCOMPARE(riskcheck::TokenShapes::expression().match(QString::fromLatin1(value)).hasMatch(), matches);
        QCOMPARE(bashMatches(riskcheck::TokenShapes::boundedPattern(), value), matches);
        if (matches) {
            const QStringList prefixes = riskcheck::TokenShapes::prefixes();
            const bool hasPrefix = std::any_of(prefixes.begin(), prefixes.end(), [&value](const QString &prefix) {
                return QRegularExpression(prefix).match(QString::fromLatin1(value)).hasMatch();
            });
            QVERIFY(hasPrefix);
        }
    }

    // A URL's password is found by the same expression in both engines, the user may be empty.
    void urlPasswordReadsAlike_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("matches");
        QTest::newRow("database URL") << QByteArray("postgres://app:s3cr3t@db/app") << true;
        QTest::newRow("no user") << QByteArray("REDIS_URL=redis://:pw@host") << true;
        QTest::newRow("user only") << QByteArray("ssh://git@github.com/x") << false;
        QTest::newRow("port, no login") << QByteArray("http://host:8080/path@x") << false;
    }

    void urlPasswordReadsAlike()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, matches);
        const QString pattern = riskcheck::TokenShapes::urlPasswordPattern();
        QCOMPARE(QRegularExpression(pattern).match(QString::fromLatin1(value)).hasMatch(), matches);
        QCOMPARE(bashMatches(pattern, value), matches);
    }
};

QTEST_GUILESS_MAIN(TestContainedSecrets)
#include "tst_containedsecrets.moc"
