// olto-test: timeout=300 (every case starts real contained shells)
#include "platform/linux/BubblewrapContainment.h"
#include "support/FixtureFiles.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <functional>
#include <future>
#include <linux/keyctl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace olto;

namespace {

struct Ran {
    bool isFinished = false;
    int exitCode = -1;
    QByteArray output;
};

// Starts the launch as the shell tool does: a session of its own, then the wall's child setup.
Ran runLaunch(const ContainedLaunch &launch)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setChildProcessModifier([childSetup = launch.childSetup] {
        ::setsid();
        if (childSetup)
            childSetup();
    });
    process.start();
    if (launch.afterStart)
        launch.afterStart();
    Ran ran;
    ran.isFinished = process.waitForFinished(test::realTimeBound(30000));
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.output = process.readAll();
    return ran;
}

ContainmentRequest shellRequest(const QString &command, const QString &workingDirectory, const QStringList &operands = {})
{
    ContainmentRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), command, QStringLiteral("sh")} + operands;
    request.workingDirectory = workingDirectory;
    return request;
}

// The answer once the look has finished, asked where waiting is allowed.
std::optional<QString> settledReason(BubblewrapContainment &wall)
{
    return std::async(std::launch::async, [&wall] { return wall.unavailableReason(); }).get();
}

bool isAdministrator()
{
    return ::geteuid() == 0;
}

// The processes and threads that `user` runs now, as the kernel counts them against its limit.
rlim_t threadsOfUser(uid_t user)
{
    rlim_t count = 0;
    for (const QString &pid : QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> lines = test::readFixtureFile(u"/proc/"_qs + pid + u"/status"_qs).split('\n');
        bool isUsers = false;
        for (const QByteArray &line : lines) {
            if (line.startsWith("Uid:"))
                isUsers = line.mid(4).simplified().split(' ').value(0).toUInt() == user;
            else if (isUsers && line.startsWith("Threads:"))
                count += line.mid(8).trimmed().toULongLong();
        }
    }
    return count;
}

// Whether only the administrator may change `folder` and the folders above it, as a program the
// wall relies on needs.
bool onlyTheAdministratorChanges(const QString &folder)
{
    for (QString path = folder;; path = QFileInfo(path).path()) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != 0
            || (info.st_mode & (S_IWGRP | S_IWOTH)))
            return false;
        if (path == u"/")
            return true;
    }
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    return test::writeFixtureFile(path, text) && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                                 | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                                                 | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                                                 | QFileDevice::ExeOther);
}

// A launch started as the shell tool starts it, left running: its output is read as it comes,
// and it ends when the test ends its namespace. `user`: run as that user (the administrator's
// processes are counted by no process limit).
class RunningLaunch {
public:
    RunningLaunch(const ContainedLaunch &launch, std::optional<uid_t> user = std::nullopt)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProgram(launch.program);
        m_process.setArguments(launch.arguments);
        m_process.setChildProcessModifier([childSetup = launch.childSetup, user] {
            ::setsid();
            if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))
                ::_exit(126);
            if (childSetup)
                childSetup();
        });
        m_process.start();
        if (launch.afterStart)
            launch.afterStart();
    }
    ~RunningLaunch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    // Waits until the output holds `text`; false when the launch ended first.
    bool waitFor(const QByteArray &text)
    {
        while (!m_output.contains(text)) {
            if (!m_process.waitForReadyRead(test::realTimeBound(60000)))
                return (m_output += m_process.readAll()).contains(text);
            m_output += m_process.readAll();
        }
        return true;
    }
    QByteArray output() { return m_output += m_process.readAll(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The namespace's first process, once the wall has told it; 0 when it ends without.
pid_t namespaceInitFrom(const ContainedLaunch &launch)
{
    if (!launch.inside)
        return 0;
    while (!launch.inside->isSettled()) {
        pollfd readable{launch.inside->watched(), POLLIN, 0};
        if (::poll(&readable, 1, test::realTimeBound(30000)) <= 0)
            return 0;
    }
    return launch.inside->leader();
}

// A launch of a request through a wall of its own, started as the shell tool starts it and left
// running, and its namespace's first process once the wall has told it (0 when it never did),
// whose namespace ends with it (as a Stop ends it), unless the test has ended it already.
struct LaunchInWall {
    explicit LaunchInWall(const ContainmentRequest &request, std::optional<uid_t> user = std::nullopt)
        : launch(wall.launch(request)), running(launch, user), init(namespaceInitFrom(launch))
    {
    }
    ~LaunchInWall()
    {
        if (launch.inside)
            launch.inside->end();
    }
    BubblewrapContainment wall;
    const ContainedLaunch launch;
    RunningLaunch running;
    const pid_t init;
};

// The processes now whose session is `session`, whose command line holds `text`, or whose parent
// is one of those: a launch's own, its namespace's and what its companion started.
QList<pid_t> processesOfLaunch(pid_t session, const QByteArray &text)
{
    QHash<pid_t, pid_t> parentOf;
    QList<pid_t> found;
    for (const QFileInfo &entry : QDir(u"/proc"_qs).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.fileName().toInt(&isNumber));
        if (!isNumber)
            continue;
        const QByteArray stat = test::readFixtureFile(entry.filePath() + u"/stat"_qs);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 4 || fields[0] == "Z")
            continue;
        parentOf.insert(pid, pid_t(fields[1].toInt()));
        if (pid_t(fields[3].toInt()) == session || test::readFixtureFile(entry.filePath() + u"/cmdline"_qs).contains(text))
            found.append(pid);
    }
    for (qsizetype at = 0; at < found.size(); ++at) {
        for (auto each = parentOf.cbegin(); each != parentOf.cend(); ++each) {
            if (each.value() == found[at] && !found.contains(each.key()))
                found.append(each.key());
        }
    }
    return found;
}

// Waits until each of `pids` has exited; false when one outlives the bound.
bool allExit(const QList<pid_t> &pids)
{
    for (const pid_t pid : pids) {
        const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (pidFd < 0)
            continue; // gone already
        pollfd ended{pidFd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, test::realTimeBound(30000));
        ::close(pidFd);
        if (ready != 1)
            return false;
    }
    return true;
}

// The host of the first package source this machine reads from, where one is named.
QString packageSourceHost()
{
    static const QRegularExpression address(QStringLiteral(R"(https?://([A-Za-z0-9.-]+))"));
    QStringList files{QStringLiteral("/etc/apt/sources.list")};
    for (const QFileInfo &file : QDir(QStringLiteral("/etc/apt/sources.list.d")).entryInfoList(QDir::Files))
        files.append(file.filePath());
    for (const QString &file : std::as_const(files)) {
        for (const QByteArray &line : test::readFixtureFile(file).split('\n')) {
            const QRegularExpressionMatch match = address.match(QString::fromUtf8(line));
            if (!line.trimmed().startsWith('#') && match.hasMatch())
                return match.captured(1);
        }
    }
    return QString();
}

// One entry of an X authority file, as X writes it.
QByteArray authorityEntry(quint16 family, const QByteArray &address, const QByteArray &number, const QByteArray &cookie)
{
    QByteArray entry;
    const auto addU16 = [&entry](quint16 value) { entry.append(char(value >> 8)).append(char(value & 0xff)); };
    addU16(family);
    for (const QByteArray &field : {address, number, QByteArray("MIT-MAGIC-COOKIE-1"), cookie}) {
        addU16(quint16(field.size()));
        entry.append(field);
    }
    return entry;
}

constexpr quint16 familyLocal = 256;
constexpr quint16 familyWild = 65535;

// The cgroup folder of `pid` in the hierarchy that holds `controller` (a cgroup v1 one that names
// it, or else the unified one), read from the kernel's own tables; empty where none is mounted.
QString cgroupFolderOf(pid_t pid, const QString &controller)
{
    QString v1Point;
    QString unifiedPoint;
    for (const QByteArray &line : test::readFixtureFile(u"/proc/self/mountinfo"_qs).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator < 0 || separator + 3 >= fields.size() || fields[3] != "/")
            continue;
        if (fields[separator + 1] == "cgroup" && fields[separator + 3].split(',').contains(controller.toLatin1()))
            v1Point = QString::fromUtf8(fields[4]);
        if (fields[separator + 1] == "cgroup2")
            unifiedPoint = QString::fromUtf8(fields[4]);
    }
    for (const QByteArray &line : test::readFixtureFile(u"/proc/%1/cgroup"_qs.arg(pid)).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        if (!v1Point.isEmpty() && fields[1].split(',').contains(controller.toLatin1()))
            return QDir::cleanPath(v1Point + u'/' + QString::fromUtf8(fields[2]));
        if (v1Point.isEmpty() && !unifiedPoint.isEmpty() && fields[0] == "0" && fields[1].isEmpty())
            return QDir::cleanPath(unifiedPoint + u'/' + QString::fromUtf8(fields[2]));
    }
    return QString();
}

// The file that bounds a cgroup by `controller`, in either kind of hierarchy.
QStringList limitFilesOf(const QString &controller)
{
    return controller == u"pids" ? QStringList{u"pids.max"_qs} : QStringList{u"memory.limit_in_bytes"_qs, u"memory.max"_qs};
}

// Why this process may not make a cgroup of its own bounded by `controller` (not the
// administrator, and nothing delegated to it); nothing where it may.
std::optional<QString> cgroupUnavailableReason(const QString &controller)
{
    const QString own = cgroupFolderOf(::getpid(), controller);
    if (own.isEmpty())
        return u"no cgroup hierarchy here holds the %1 controller"_qs.arg(controller);
    const QString probe = own + u"/probe-%1"_qs.arg(::getpid());
    if (::mkdir(QFile::encodeName(probe).constData(), 0755) != 0)
        return u"this user may not make a cgroup in %1 (%2)"_qs.arg(own, QString::fromLocal8Bit(std::strerror(errno)));
    const QStringList files = limitFilesOf(controller);
    const bool isBounded = std::any_of(files.cbegin(), files.cend(), [&probe](const QString &file) { return QFileInfo::exists(probe + u'/' + file); });
    ::rmdir(QFile::encodeName(probe).constData());
    if (!isBounded)
        return u"a cgroup made in %1 does not get the %2 controller"_qs.arg(own, controller);
    return std::nullopt;
}

// The command's own cgroups that `pid` is in (pids and memory), by their folders.
QStringList commandCgroupsOf(pid_t pid)
{
    QStringList folders;
    for (const QString &controller : {u"pids"_qs, u"memory"_qs}) {
        const QString folder = cgroupFolderOf(pid, controller);
        if (QFileInfo(folder).fileName().startsWith(u"olto-"_qs) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

} // namespace

// bubblewrap as the wall runs it, against the real program: which program it trusts, that its
// look at the system starts as a launch does, and that no set of secrets, drives or key rings
// keeps a command from starting or lets one see what it must not.
class TestBubblewrapContainment : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Where a program may be placed that only the administrator can change (the build's own
    // folders, made by it); empty when the build's folders do not allow that.
    QString m_trustedFolder;
    std::unique_ptr<QTemporaryDir> m_trustedParent;

    QString home(const QString &relative) const { return m_home.filePath(relative); }

    // A program at a place only the administrator changes, that checks its start and then runs
    // the real bubblewrap.
    QString trustedWrapper(const QString &name, const QByteArray &check)
    {
        const QString path = m_trustedFolder + u'/' + name;
        if (!writeProgram(path, "#!/bin/sh\n" + check + "\nexec /usr/bin/bwrap \"$@\"\n"))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        QVERIFY2(!BubblewrapContainment::untrustedProgramReason(QString::fromLatin1(BubblewrapContainment::systemProgram), nullptr),
                 "bubblewrap is installed by scripts/setup-deps");
        m_trustedParent = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + QStringLiteral("/wall-XXXXXX"));
        QVERIFY(m_trustedParent->isValid());
        QFile::setPermissions(m_trustedParent->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (isAdministrator() && onlyTheAdministratorChanges(m_trustedParent->path()))
            m_trustedFolder = m_trustedParent->path();
    }

    // A launch whose namespace was not ended by the test leaves its empty cgroups to the next
    // launch; the last ones go here, so the suite leaves none in the cgroups it ran in.
    void cleanupTestCase()
    {
        for (const QString &controller : {u"pids"_qs, u"memory"_qs}) {
            const QString own = cgroupFolderOf(::getpid(), controller);
            const QStringList left = own.isEmpty() ? QStringList()
                : QDir(own).entryList({u"olto-%1-*"_qs.arg(::getpid())}, QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &name : left) {
                const QByteArray folder = QFile::encodeName(own + u'/' + name);
                QTRY_VERIFY2_WITH_TIMEOUT(::rmdir(folder.constData()) == 0 || errno == ENOENT, folder.constData(), test::realTimeBound(30000));
            }
        }
    }

    // A bwrap planted early on PATH (a package manager's bin folder a contained command can write)
    // is never run: neither by the look nor by a launch.
    void plantedProgramOnPathIsNeverRun()
    {
        QTemporaryDir planted;
        const QString marker = planted.filePath(QStringLiteral("planted-ran"));
        QVERIFY(writeProgram(planted.filePath(QStringLiteral("bwrap")),
                             "#!/bin/sh\ntouch '" + QFile::encodeName(marker)
                                 + "'\nwhile [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n"));
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
        qputenv("PATH", QFile::encodeName(planted.path()) + ':' + path);
        QCOMPARE(QStandardPaths::findExecutable(QStringLiteral("bwrap")), planted.filePath(QStringLiteral("bwrap")));

        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const ContainedLaunch launch = wall.launch(shellRequest(QStringLiteral("test -w /usr && echo uncontained || echo contained"), u"/"_qs));
        QCOMPARE(launch.program, QFileInfo(QString::fromLatin1(BubblewrapContainment::systemProgram)).canonicalFilePath());
        const Ran ran = runLaunch(launch);
        QVERIFY(ran.isFinished);
        QCOMPARE(ran.output, QByteArray("contained\n"));
        QVERIFY(!QFileInfo::exists(marker));
    }

    // A program that is missing, or that anyone but the administrator could change (the file or
    // a folder above it), makes the wall unavailable, and no launch runs it.
    void changeableProgramMakesTheWallUnavailable_data()
    {
        const QString notInstalled = QStringLiteral("bubblewrap is not installed");
        const QString changeable = QStringLiteral("bubblewrap's program can be changed without administrator rights");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::newRow("missing") << u"missing"_qs << std::optional<QString>(notInstalled);
        QTest::newRow("a name to look up") << u"name"_qs << std::optional<QString>(notInstalled);
        QTest::newRow("not a program") << u"folder"_qs << std::optional<QString>(notInstalled);
        QTest::newRow("writable by others") << u"file 0757"_qs << std::optional<QString>(changeable);
        QTest::newRow("writable by its group") << u"file 0775"_qs << std::optional<QString>(changeable);
        QTest::newRow("in a folder others may write") << u"folder 0757"_qs << std::optional<QString>(changeable);
        QTest::newRow("in a folder its group may write") << u"folder 0775"_qs << std::optional<QString>(changeable);
        QTest::newRow("a link to a changeable copy") << u"link"_qs << std::optional<QString>(changeable);
        QTest::newRow("in a temporary folder") << u"tmp"_qs << std::optional<QString>(changeable);
        // The user that runs Olto owns the copy: only the administrator may.
        QTest::newRow("owned by the user running it")
            << u"file 0755"_qs << (isAdministrator() ? std::nullopt : std::optional<QString>(changeable));
    }

    void changeableProgramMakesTheWallUnavailable()
    {
        QFETCH(QString, setup);
        QFETCH(std::optional<QString>, reason);
        const bool needsPlace = setup.startsWith(u"file") || setup.startsWith(u"folder ") || setup == u"link";
        if (needsPlace && !isAdministrator() && !QFileInfo(m_trustedParent->path()).isWritable())
            QSKIP("the build's folder cannot hold a copy");
        QTemporaryDir place(m_trustedParent->path() + QStringLiteral("/place-XXXXXX"));
        QTemporaryDir temporary;
        const auto mode = [](const QString &octal) { return mode_t(octal.toUInt(nullptr, 8)); };
        QString program;
        if (setup == u"missing") {
            program = place.filePath(QStringLiteral("bwrap"));
        } else if (setup == u"name") {
            program = QStringLiteral("bwrap");
        } else if (setup == u"folder") {
            program = place.path();
        } else if (setup == u"tmp") {
            program = temporary.filePath(QStringLiteral("bwrap"));
            QVERIFY(QFile::copy(QString::fromLatin1(BubblewrapContainment::systemProgram), program));
        } else {
            QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0);
            program = place.filePath(QStringLiteral("bwrap"));
            QVERIFY(QFile::copy(QString::fromLatin1(BubblewrapContainment::systemProgram), program));
            QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
            if (setup.startsWith(u"file "))
                QVERIFY(::chmod(QFile::encodeName(program).constData(), mode(setup.section(u' ', 1))) == 0);
            if (setup.startsWith(u"folder "))
                QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), mode(setup.section(u' ', 1))) == 0);
            if (setup == u"link") {
                QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0777) == 0);
                const QString link = m_trustedParent->filePath(QStringLiteral("bwrap-link"));
                QFile::remove(link);
                QVERIFY(QFile::link(program, link));
                program = link;
            }
        }
        if (!reason && m_trustedFolder.isEmpty())
            QSKIP("the build's folders can be changed by others than the administrator");

        BubblewrapContainment wall(program);
        QCOMPARE(settledReason(wall), reason);
        const ContainedLaunch launch = wall.launch(shellRequest(QStringLiteral("true"), u"/"_qs));
        QCOMPARE(launch.program.isEmpty(), reason.has_value());
    }

    // The look at the system starts exactly as a launch does (the same session, confinement and
    // kind of arguments): a system where launches fail says so before the first command.
    void lookStartsAsALaunchDoes_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<bool>("isAvailable");
        QTest::newRow("a bubblewrap that starts") << QByteArray(":") << true;
        QTest::newRow("fails without new privileges")
            << QByteArray("grep -q '^NoNewPrivs:[[:space:]]*1' /proc/self/status && exit 1") << false;
        QTest::newRow("fails in a session of its own") << QByteArray("[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && exit 1") << false;
        QTest::newRow("fails with a private /dev/shm") << QByteArray("case \" $* \" in *' /dev/shm '*) exit 1;; esac") << false;
    }

    void lookStartsAsALaunchDoes()
    {
        QFETCH(QByteArray, check);
        QFETCH(bool, isAvailable);
        if (m_trustedFolder.isEmpty())
            QSKIP("a stand-in for bubblewrap needs a place only the administrator changes");
        const QString program = trustedWrapper(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), check);
        QVERIFY(!program.isEmpty());
        BubblewrapContainment wall(program);
        const std::optional<QString> reason = settledReason(wall);
        QCOMPARE(!reason, isAvailable);
        // What the look said of the system holds for a launch.
        const Ran ran = runLaunch(wall.launch(shellRequest(QStringLiteral("echo ran"), u"/"_qs)));
        QVERIFY(ran.isFinished);
        QCOMPARE(ran.output == "ran\n", isAvailable);
    }

    // The GUI thread never waits for the look: until it ends, commands ask; then the answer is
    // there at once.
    void guiThreadNeverWaitsForTheLook()
    {
        if (m_trustedFolder.isEmpty())
            QSKIP("a stand-in for bubblewrap needs a place only the administrator changes");
        QTemporaryDir gate;
        const QString go = gate.filePath(QStringLiteral("go"));
        const QString program = trustedWrapper(QStringLiteral("held"), "while [ ! -e '" + QFile::encodeName(go)
                                                                           + "' ]; do sleep 0.05; done");
        QVERIFY(!program.isEmpty());
        BubblewrapContainment wall(program);
        QCOMPARE(wall.unavailableReason(), std::optional<QString>(u"bubblewrap is still being checked"_qs));
        auto waiting = std::async(std::launch::async, [&wall] { return wall.unavailableReason(); });
        QCOMPARE(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        QVERIFY(test::writeFixtureFile(go, ""));
        QTRY_COMPARE(wall.unavailableReason(), std::nullopt);
        QCOMPARE(waiting.get(), std::nullopt);
    }

    // A key in the user's session key ring is out of reach inside, while bubblewrap alone would
    // hand it on.
    void sessionKeyRingIsNotInherited()
    {
        const QString keyctl = QStandardPaths::findExecutable(QStringLiteral("keyctl"));
        QVERIFY2(!keyctl.isEmpty(), "keyutils is installed by scripts/setup-deps");
        // A session key ring of this test's own, which the programs it starts inherit.
        QVERIFY(::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0);
        const QByteArray secret("session-key-secret-31");
        const long key = ::syscall(SYS_add_key, "user", "olto-wall-test-key", secret.constData(), size_t(secret.size()),
                                   KEY_SPEC_SESSION_KEYRING);
        QVERIFY(key >= 0);
        const auto unlink = qScopeGuard([key] { ::syscall(SYS_keyctl, KEYCTL_UNLINK, key, KEY_SPEC_SESSION_KEYRING); });
        const QString command = QStringLiteral("keyctl print %1; keyctl request user olto-wall-test-key; echo done")
                                    .arg(key);

        QProcess outside;
        outside.start(keyctl, {QStringLiteral("print"), QString::number(key)});
        QVERIFY(outside.waitForFinished(test::realTimeBound(30000)));
        QCOMPARE(outside.readAllStandardOutput(), secret + '\n');

        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        ContainedLaunch launch = wall.launch(shellRequest(command, u"/"_qs));
        Ran ran = runLaunch(launch);
        QVERIFY(ran.isFinished);
        QVERIFY2(ran.output.endsWith("done\n") && !ran.output.contains(secret) && !ran.output.contains(QByteArray::number(key)),
                 ran.output.constData());
        // Without the child's setup (and so without bubblewrap's wait for it) the key ring is
        // inherited: the check above is the setup's doing.
        launch.childSetup = {};
        for (const QString &option : {u"--info-fd"_qs, u"--block-fd"_qs, u"--sync-fd"_qs}) {
            const qsizetype at = launch.arguments.indexOf(option);
            QVERIFY(at >= 0);
            launch.arguments.remove(at, 2);
        }
        ran = runLaunch(launch);
        QVERIFY2(ran.output.contains(secret), ran.output.constData());
    }

    // Secrets given in any order and form (a folder and a file in it, a path through a project's
    // link into a hidden folder, duplicates, links to files elsewhere, missing ones, ones inside
    // folders the wall covers anyway): the command starts, and every one of them reads as empty.
    void noSetOfHiddenPathsKeepsACommandFromStarting_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("workingDirectory");
        const QString app = QStringLiteral("code/app");
        QTest::newRow("a file inside a hidden folder") << QStringList{u".ssh"_qs, u".ssh/authorized_keys"_qs} << app;
        QTest::newRow("the file before its folder") << QStringList{u".ssh/authorized_keys"_qs, u".ssh"_qs} << app;
        QTest::newRow("through a project's link into a hidden folder")
            << QStringList{u".ssh"_qs, u"code/app/deploy-keys/id_ed25519"_qs} << app;
        QTest::newRow("the link, a file through it and its target")
            << QStringList{u"code/app/deploy-keys"_qs, u".ssh/id_ed25519"_qs, u"code/app/deploy-keys/sub"_qs, u".ssh"_qs} << app;
        QTest::newRow("three levels") << QStringList{u".config/gh/hosts.yml"_qs, u".config"_qs, u".config/gh"_qs} << app;
        QTest::newRow("a sibling sharing the name's start")
            << QStringList{u".ssh-backup/id"_qs, u".ssh/id_ed25519"_qs, u".ssh-backup"_qs, u".ssh"_qs} << app;
        QTest::newRow("the same path twice") << QStringList{u".ssh"_qs, u".ssh"_qs, u".netrc"_qs, u".netrc"_qs} << app;
        QTest::newRow("a link to a file elsewhere") << QStringList{u".netrc"_qs} << app;
        QTest::newRow("missing ones") << QStringList{u".ssh/none"_qs, u".nothing"_qs, u"code/app/deploy-keys/none"_qs} << app;
        QTest::newRow("inside the covered runtime folder") << QStringList{u"run/keyring/control"_qs, u"run"_qs} << app;
        QTest::newRow("the working folder inside a hidden folder") << QStringList{u".ssh"_qs} << u".ssh/sub"_qs;
        QTest::newRow("the working folder through a link into a hidden folder")
            << QStringList{u".ssh"_qs, u".ssh/sub/deeper"_qs} << u"code/app/deploy-keys/sub"_qs;
    }

    void noSetOfHiddenPathsKeepsACommandFromStarting()
    {
        QFETCH(QStringList, hidden);
        QFETCH(QString, workingDirectory);
        const QList<std::pair<QString, QByteArray>> secrets{
            {u".ssh/id_ed25519"_qs, "ssh-key-secret"},     {u".ssh/authorized_keys"_qs, "authorized-secret"},
            {u".ssh/sub/deeper"_qs, "deep-secret"},        {u".ssh-backup/id"_qs, "backup-secret"},
            {u".config/gh/hosts.yml"_qs, "gh-secret"},     {u"stores/netrc"_qs, "netrc-secret"},
            {u"run/keyring/control"_qs, "control-secret"}};
        for (const auto &[path, secret] : secrets)
            QVERIFY(test::writeFixtureFile(home(path), secret));
        QVERIFY(test::writeFixtureFile(home(u"code/app/main.c"_qs), "int main(void) { return 0; }\n"));
        QFile::link(home(u".ssh"_qs), home(u"code/app/deploy-keys"_qs));
        QFile::link(home(u"stores/netrc"_qs), home(u".netrc"_qs));
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([runtime] { qputenv("XDG_RUNTIME_DIR", runtime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home(u"run"_qs)));

        QStringList paths;
        QStringList targets;
        for (const QString &path : std::as_const(hidden)) {
            paths.append(home(path));
            if (QFileInfo::exists(home(path)))
                targets.append(QFileInfo(home(path)).canonicalFilePath());
        }
        // Every secret read every way it can be named here, and what the working folder holds.
        const QStringList read{home(u".ssh"_qs), home(u".ssh-backup"_qs), home(u".config"_qs), home(u".netrc"_qs),
                               home(u"stores/netrc"_qs), home(u"run"_qs), home(u"code/app/deploy-keys/"_qs)};
        ContainmentRequest request = shellRequest(
            QStringLiteral("for p in \"$@\"; do if [ -d \"$p\" ]; then find \"$p\" -type f; elif [ -e \"$p\" ]; then cat \"$p\"; fi; done; "
                           "ls -A; echo started"),
            home(workingDirectory), read);
        request.hiddenPaths = paths;
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const Ran ran = runLaunch(wall.launch(request));
        QVERIFY(ran.isFinished);
        QVERIFY2(ran.exitCode == 0 && ran.output.endsWith("started\n"), (QByteArray::number(ran.exitCode) + ran.output).constData());
        // What the row hides, wherever its links lead, is neither read nor found.
        for (const auto &[path, secret] : secrets) {
            const QString file = QFileInfo(home(path)).canonicalFilePath();
            const bool isHidden = std::any_of(targets.cbegin(), targets.cend(), [&file](const QString &target) {
                return file == target || file.startsWith(target + u'/');
            });
            if (isHidden)
                QVERIFY2(!ran.output.contains(secret) && !ran.output.contains(QFile::encodeName(file)), ran.output.constData());
        }
    }

    // What the wall makes for a command (a hidden file's cover, a file shown without its
    // credentials) goes in by descriptor: nothing of it lies on a disk where
    // another process could read it or put something else in its place, bubblewrap alone
    // inherits the descriptors, the command inherits none of them, and the launching side holds
    // none once the launch has started.
    void wallsOwnFilesGoInByDescriptor()
    {
        QVERIFY(test::writeFixtureFile(home(u"code/app/.env"_qs), "TOKEN=env-secret\n"));
        QVERIFY(test::writeFixtureFile(home(u"code/app/.git/config"_qs), "[remote]\n\turl = https://u:pw@host/x\n"));
        ContainmentRequest request = shellRequest(
            QStringLiteral("printf '%s|' \"$(cat .env)\" \"$(cat .git/config)\"; "
                           "ls /proc/$$/fd | tr '\\n' ' '; ls -l .env | cut -c1-10"),
            home(u"code/app"_qs));
        request.program = u"/bin/bash"_qs;
        request.hiddenPaths = {home(u"code/app/.env"_qs)};
        request.substitutedFiles = {{home(u"code/app/.git/config"_qs), "[remote]\n\turl = https://host/x\n"}};
        // This side's descriptors of memory files the wall made.
        const auto wallsDescriptors = [] {
            qsizetype count = 0;
            for (const QString &fd : QDir(u"/proc/self/fd"_qs).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                char target[256] = {};
                const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
                if (::readlink(link.constData(), target, sizeof target - 1) > 0 && std::strstr(target, "memfd:olto-wall"))
                    ++count;
            }
            return count;
        };
        const QStringList wallFoldersBefore = QDir(QDir::tempPath()).entryList({u"olto-wall-*"_qs}, QDir::Dirs);
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);

        const ContainedLaunch launch = wall.launch(request);
        QVERIFY(!launch.program.isEmpty());
        QVERIFY(launch.afterStart);
        // Every file of the wall's is a descriptor's: nothing is bound from the temporary
        // folder but the home that lies there.
        QCOMPARE(launch.arguments.count(u"--ro-bind-data"_qs), 2);
        for (qsizetype at = 0; at + 2 < launch.arguments.size(); ++at) {
            const QString &source = launch.arguments[at + 1];
            if (launch.arguments[at] == u"--ro-bind" || launch.arguments[at] == u"--bind")
                QVERIFY2(!source.startsWith(QDir::tempPath() + u'/') || source.startsWith(m_home.path()), qPrintable(source));
        }
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"olto-wall-*"_qs}, QDir::Dirs), wallFoldersBefore);
        QVERIFY(wallsDescriptors() >= 2);

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
        process.setChildProcessModifier([childSetup = launch.childSetup] {
            ::setsid();
            childSetup();
        });
        process.start();
        launch.afterStart();
        QCOMPARE(wallsDescriptors(), 0);
        QVERIFY(process.waitForFinished(test::realTimeBound(30000)));
        QCOMPARE(process.readAll(), QByteArray("|[remote]\n\turl = https://host/x|0 1 2 -r--r--r--\n"));
    }

    // Of the user's file of X cookies, a desktop command gets the one entry a client of the display
    // uses: the first for this host's local socket and the display's number, or a wild one.
    void displayAuthorityHoldsOneEntry_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray mine = authorityEntry(familyLocal, "box", "1", "mine");
        const QByteArray otherHost = authorityEntry(familyLocal, "elsewhere", "1", "theirs");
        const QByteArray otherDisplay = authorityEntry(familyLocal, "box", "10", "other-display");
        const QByteArray wild = authorityEntry(familyWild, "", "1", "wild");
        const QByteArray anyDisplay = authorityEntry(familyLocal, "box", "", "any-display");
        const QByteArray network = authorityEntry(0, QByteArray("\x7f\0\0\x01", 4), "1", "tcp");
        QTest::newRow("among others") << otherHost + otherDisplay + mine + wild << u":1"_qs << mine;
        QTest::newRow("with a screen number") << otherDisplay + mine << u":1.0"_qs << mine;
        QTest::newRow("by the unix socket's name") << mine << u"unix:1"_qs << mine;
        QTest::newRow("the first of two that fit") << wild + mine << u":1"_qs << wild;
        QTest::newRow("a wild one") << otherHost + network + wild << u":1"_qs << wild;
        QTest::newRow("one for every display") << otherDisplay + anyDisplay << u":1"_qs << anyDisplay;
        QTest::newRow("no number shares a prefix") << otherDisplay << u":1"_qs << QByteArray();
        QTest::newRow("another host's only") << otherHost << u":1"_qs << QByteArray();
        QTest::newRow("a display over the network") << mine + network << u"box:1"_qs << QByteArray();
        QTest::newRow("no display") << mine << QString() << QByteArray();
        QTest::newRow("cut short") << otherHost + mine.chopped(3) << u":1"_qs << QByteArray();
        QTest::newRow("a length past the end") << QByteArray("\x01\x00\xff\xff", 4) << u":1"_qs << QByteArray();
    }

    void displayAuthorityHoldsOneEntry()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, display);
        QFETCH(QByteArray, kept);
        QCOMPARE(BubblewrapContainment::displayAuthority(file, display, "box"), kept);
    }

    // A desktop command reaches an X server that lets in only its cookie's holders, with a file of
    // that display's entry alone; the user's own file of cookies reads as empty inside.
    void desktopCommandGetsItsDisplaysCookieAlone()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray cookie = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QString serverFile = folder.filePath(u"server"_qs);
        QVERIFY(test::writeFixtureFile(serverFile, authorityEntry(familyWild, "", "", cookie)));
        QProcess server;
        server.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-auth"_qs, serverFile, u"-nolisten"_qs, u"tcp"_qs});
        const auto stopServer = qScopeGuard([&server] { test::stopProgram(server); });
        QVERIFY(server.waitForStarted(test::realTimeBound(30000)));
        while (!server.canReadLine())
            QVERIFY2(server.waitForReadyRead(test::realTimeBound(30000)), "Xvfb named no display");
        const QByteArray number = server.readLine().trimmed();
        const QString display = u":"_qs + QString::fromLatin1(number);
        char host[256] = {};
        QVERIFY(::gethostname(host, sizeof host - 1) == 0);
        const QByteArray entry = authorityEntry(familyLocal, host, number, cookie);
        const QString userFile = home(u".Xauthority"_qs);
        const auto removeUserFile = qScopeGuard([&userFile] { QFile::remove(userFile); });
        QVERIFY(test::writeFixtureFile(userFile, authorityEntry(familyLocal, "elsewhere", number, "theirs")
                                                     + authorityEntry(familyLocal, host, number + '0', "other-display") + entry
                                                     + authorityEntry(familyWild, "", "", "wild")));
        // The server lets in no one without the cookie.
        QProcess outside;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_qs, display);
        environment.insert(u"XAUTHORITY"_qs, u"/dev/null"_qs);
        outside.setProcessEnvironment(environment);
        outside.start(u"xdpyinfo"_qs, {});
        QVERIFY(outside.waitForFinished(test::realTimeBound(30000)));
        QVERIFY(outside.exitCode() != 0);

        const QByteArray ownDisplay = qgetenv("DISPLAY");
        const QByteArray ownAuthority = qgetenv("XAUTHORITY");
        const auto restore = qScopeGuard([&] {
            qputenv("DISPLAY", ownDisplay);
            ownAuthority.isNull() ? qunsetenv("XAUTHORITY") : qputenv("XAUTHORITY", ownAuthority);
        });
        qputenv("DISPLAY", display.toLatin1());
        qputenv("XAUTHORITY", QFile::encodeName(userFile));
        ContainmentRequest request = shellRequest(
            u"xdpyinfo >/dev/null && echo reached; od -An -v -tx1 \"$XAUTHORITY\" | tr -d ' \\n'; echo; wc -c < \"$1\""_qs,
            u"/"_qs, {userFile});
        request.reachesDesktop = true;
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const Ran ran = runLaunch(wall.launch(request));
        QVERIFY(ran.isFinished);
        QCOMPARE(ran.output, "reached\n" + entry.toHex() + "\n0\n");
    }

    // Drives below /mnt (and /media, /run/media) are empty folders, except the drive that holds a
    // path the request names (to read, write or start in), which stays visible whole; a secret
    // on a hidden drive does not keep the command from starting.
    void drivesAreHiddenUnlessNamed_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("writable");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none named") << QString() << QString() << QString() << QStringList();
        QTest::newRow("a file read") << u"A/photo.txt"_qs << QString() << QString() << QStringList{u"A"_qs};
        QTest::newRow("a folder written") << QString() << u"B"_qs << QString() << QStringList{u"B"_qs};
        QTest::newRow("the working folder") << QString() << QString() << u"A/album"_qs << QStringList{u"A"_qs};
        QTest::newRow("named through a link") << u"~drive/photo.txt"_qs << QString() << QString() << QStringList{u"A"_qs};
        QTest::newRow("a mounted drive in a folder") << u"C/my drive/photo.txt"_qs << QString() << QString()
                                                     << QStringList{u"C/my drive"_qs};
    }

    void drivesAreHiddenUnlessNamed()
    {
        QFETCH(QString, named);
        QFETCH(QString, writable);
        QFETCH(QString, workingDirectory);
        QFETCH(QStringList, shown);
        if (!QFileInfo(u"/mnt"_qs).isDir() || !QFileInfo(u"/mnt"_qs).isWritable())
            QSKIP("drives are stood in for by folders in /mnt, which this user cannot make");
        // Three drives, each a folder of its own in /mnt; the third holds a folder and a mount.
        const QTemporaryDir drives[] = {QTemporaryDir(QStringLiteral("/mnt/olto-drive-A-XXXXXX")),
                                        QTemporaryDir(QStringLiteral("/mnt/olto-drive-B-XXXXXX")),
                                        QTemporaryDir(QStringLiteral("/mnt/olto-drive-C-XXXXXX"))};
        for (const QTemporaryDir &folder : drives)
            QVERIFY(folder.isValid());
        const auto drive = [&drives](const QString &relative) {
            return drives[relative.at(0).unicode() - u'A'].path() + relative.mid(1);
        };
        for (const char *name : {"A", "B", "C/other", "C/my drive"})
            QVERIFY(test::writeFixtureFile(drive(QString::fromLatin1(name)) + QStringLiteral("/photo.txt"),
                                           QByteArray("photo of ") + name));
        QVERIFY(QDir().mkpath(drive(u"A/album"_qs)));
        QFile::remove(home(u"drive"_qs));
        QVERIFY(QFile::link(drive(u"A"_qs), home(u"drive"_qs)));
        if (QTest::currentDataTag() == QByteArray("a mounted drive in a folder")) {
            // A drive of its own, mounted in this test's own mount namespace, which the launches inherit.
            if (!isAdministrator() || ::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                QSKIP("mounting a stand-in drive needs the administrator");
            QVERIFY(::mount("olto-drive", QFile::encodeName(drive(u"C/my drive"_qs)).constData(), "tmpfs", 0, nullptr) == 0);
            QVERIFY(test::writeFixtureFile(drive(u"C/my drive/photo.txt"_qs), "photo of the mounted drive"));
        }
        const auto unmount = qScopeGuard([&drive] { ::umount(QFile::encodeName(drive(u"C/my drive"_qs)).constData()); });
        const auto place = [&](const QString &relative) {
            return relative.startsWith(u'~') ? home(relative.mid(1)) : drive(relative);
        };

        ContainmentRequest request = shellRequest(
            QStringLiteral("for d in \"$@\"; do cat \"$d/photo.txt\" 2>/dev/null && echo; done; ls -A /mnt; echo started"),
            workingDirectory.isEmpty() ? home(QString()) : drive(workingDirectory),
            {drive(u"A"_qs), drive(u"B"_qs), drive(u"C/other"_qs), drive(u"C/my drive"_qs)});
        // A secret on a drive: out of sight, whether that drive is hidden or not.
        request.hiddenPaths = {drive(u"B/photo.txt"_qs)};
        if (!named.isEmpty())
            request.namedPaths = {place(named)};
        if (!writable.isEmpty())
            request.writablePaths = {place(writable)};
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const Ran ran = runLaunch(wall.launch(request));
        QVERIFY(ran.isFinished);
        QVERIFY2(ran.exitCode == 0 && ran.output.endsWith("started\n"), (QByteArray::number(ran.exitCode) + ran.output).constData());
        for (const char *name : {"A", "B", "C"}) {
            const QString folder = QFileInfo(drive(QString::fromLatin1(name))).fileName();
            const bool isShown = std::any_of(shown.cbegin(), shown.cend(), [name](const QString &path) { return path.startsWith(QLatin1String(name)); });
            QVERIFY2(ran.output.contains(folder.toUtf8()) == isShown, ran.output.constData());
        }
        QVERIFY2(!ran.output.contains("photo of B"), ran.output.constData());
        for (const char *name : {"A", "C/other", "C/my drive"}) {
            const QByteArray photo = test::readFixtureFile(drive(QString::fromLatin1(name)) + QStringLiteral("/photo.txt"));
            QVERIFY2(ran.output.contains(photo) == shown.contains(QString::fromLatin1(name)), ran.output.constData());
        }
    }

    // A command has a network of its own, with or without the user-mode stack: the host's
    // loopback, the stack's alias for it and an abstract socket of the host (where an X server
    // listens) are all out of reach, also where the desktop's rows keep local sockets. With the
    // network the stack's interface is up before the command starts, and names are looked up
    // through the stack.
    void networkOfItsOwn_data()
    {
        QTest::addColumn<bool>("reachesNetwork");
        QTest::addColumn<bool>("reachesDesktop");
        QTest::addColumn<bool>("usesLandlock");
        QTest::newRow("without the network") << false << false << true;
        QTest::newRow("with the network") << true << false << true;
        QTest::newRow("with the network and the desktop's sockets") << true << true << true;
        // As on a kernel without Landlock's scopes (Debian 12's): the namespaces hold alone.
        QTest::newRow("without the network, no Landlock") << false << false << false;
        QTest::newRow("the desktop's sockets, no Landlock") << false << true << false;
        QTest::newRow("with the network and the desktop's sockets, no Landlock") << true << true << false;
    }
    void networkOfItsOwn()
    {
        QFETCH(bool, reachesNetwork);
        QFETCH(bool, reachesDesktop);
        QFETCH(bool, usesLandlock);
        BubblewrapContainment::setLandlockUsed(usesLandlock);
        const auto restoreLandlock = qScopeGuard([] { BubblewrapContainment::setLandlockUsed(true); });
        // A program outside, which no signal from inside may reach.
        QProcess outside;
        outside.start(u"sleep"_qs, {u"600"_qs});
        QVERIFY(outside.waitForStarted());
        const auto endOutside = qScopeGuard([&outside] { outside.kill(); outside.waitForFinished(); });
        QTcpServer loopback;
        QVERIFY(loopback.listen(QHostAddress::LocalHost));
        QLocalServer abstract;
        abstract.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        const QString name = u"olto-wall-net-%1"_qs.arg(QCoreApplication::applicationPid());
        QVERIFY(abstract.listen(name));
        const QString script = u"import socket\n"
                               "print('tap' if 'tap0' in [name for _, name in socket.if_nameindex()] else 'no tap')\n"
                               "print('resolver', open('/etc/resolv.conf').read().split())\n"
                               "for address in ('\\0%1', ('127.0.0.1', %2), ('10.0.2.2', %2)):\n"
                               "    try:\n"
                               "        s = socket.socket(socket.AF_UNIX if isinstance(address, str) else socket.AF_INET)\n"
                               "        s.settimeout(20)\n"
                               "        s.connect(address); print('reached', repr(address))\n"
                               "    except OSError as error:\n"
                               "        print('refused', repr(address), error)\n"
                               "import os, signal\n"
                               "try:\n"
                               "    os.kill(%3, signal.SIGTERM); print('signalled')\n"
                               "except OSError as error:\n"
                               "    print('no signal', error)\n"_qs.arg(name).arg(loopback.serverPort()).arg(outside.processId());
        ContainmentRequest request = shellRequest(u"exec python3 -c \"$1\""_qs, u"/"_qs, {script});
        request.reachesNetwork = reachesNetwork;
        request.reachesDesktop = reachesDesktop;
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        QVERIFY2(!wall.networkUnavailableReason(), qPrintable(wall.networkUnavailableReason().value_or(QString())));
        const Ran ran = runLaunch(wall.launch(request));
        QVERIFY(ran.isFinished);
        QVERIFY2(ran.exitCode == 0 && ran.output.count("\nrefused ") == 3 && !ran.output.contains("reached"), ran.output.constData());
        QVERIFY2(ran.output.startsWith(reachesNetwork ? "tap\n" : "no tap\n"), ran.output.constData());
        QCOMPARE(ran.output.contains("'nameserver', '10.0.2.3'"), reachesNetwork);
        QVERIFY(!loopback.hasPendingConnections());
        QVERIFY(!abstract.hasPendingConnections());
        QVERIFY2(ran.output.contains("\nno signal ") && !ran.output.contains("signalled"), ran.output.constData());
        QCOMPARE(outside.state(), QProcess::Running);
    }

    // A port a command with the network opens is reachable inside, and not from outside.
    void portOpenedInsideIsNotReachableFromOutside()
    {
        const QString script = u"import socket, sys\n"
                               "server = socket.socket(); server.bind(('0.0.0.0', 0)); server.listen(4)\n"
                               "port = server.getsockname()[1]\n"
                               "socket.create_connection(('127.0.0.1', port), 20).close(); server.accept()\n"
                               "print('listening', port, 'now', flush=True)\n"
                               "sys.stdin.read()\n"_qs;
        ContainmentRequest request = shellRequest(u"exec python3 -c \"$1\""_qs, u"/"_qs, {script});
        request.reachesNetwork = true;
        LaunchInWall started(request);
        QCOMPARE(settledReason(started.wall), std::nullopt);
        RunningLaunch &running = started.running;
        QVERIFY(started.init > 0);
        QVERIFY2(running.waitFor(" now\n"), running.output().constData());
        const QByteArray output = running.output();
        const quint16 port = quint16(output.mid(output.indexOf("listening ") + 10).split(' ').value(0).toUInt());
        QVERIFY2(port > 0, output.constData());
        for (const QHostAddress &address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(u"10.0.2.100"_qs)}) {
            QTcpSocket outside;
            outside.connectToHost(address, port);
            QVERIFY2(!outside.waitForConnected(test::realTimeBound(5000)), qPrintable(address.toString()));
        }
        QCOMPARE(::kill(started.init, SIGKILL), 0);
        QVERIFY(running.process().waitForFinished(test::realTimeBound(30000)));
    }

    // A command with the network reaches a computer outside by its name; one without reaches
    // nothing. Where this machine itself reaches no computer outside, there is nothing to show.
    void outsideIsReachedOnlyWithTheNetwork()
    {
        const QString host = packageSourceHost();
        if (host.isEmpty())
            QSKIP("this machine names no package source whose computer could be reached");
        QTcpSocket probe;
        probe.connectToHost(host, 80);
        if (!probe.waitForConnected(test::realTimeBound(10000)))
            QSKIP(qPrintable(u"this machine reaches no computer outside (%1: %2)"_qs.arg(host, probe.errorString())));
        probe.abort();
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        for (const bool reachesNetwork : {true, false}) {
            ContainmentRequest request = shellRequest(u"exec bash -c 'exec 3<>/dev/tcp/$1/80 && echo reached' bash \"$1\""_qs, u"/"_qs, {host});
            request.reachesNetwork = reachesNetwork;
            const Ran ran = runLaunch(wall.launch(request));
            QVERIFY(ran.isFinished);
            QVERIFY2(ran.output.contains("reached") == reachesNetwork, ran.output.constData());
        }
    }

    // Without the user-mode stack a command with the network does not run contained (it asks):
    // it never gets the host's network instead. Every other command runs as before.
    void missingNetworkStackStopsOnlyTheCommandsThatFetch()
    {
        BubblewrapContainment wall(QString::fromLatin1(BubblewrapContainment::systemProgram), home(u"missing/slirp4netns"_qs));
        QCOMPARE(settledReason(wall), std::nullopt);
        QCOMPARE(wall.networkUnavailableReason(), std::optional<QString>(u"slirp4netns is not installed"_qs));
        ContainmentRequest request = shellRequest(u"echo ran"_qs, u"/"_qs);
        request.reachesNetwork = true;
        QVERIFY(wall.launch(request).program.isEmpty());
        request.reachesNetwork = false;
        const Ran ran = runLaunch(wall.launch(request));
        QCOMPARE(ran.output, QByteArray("ran\n"));
    }

    // Each runaway inside fails by itself at its limit while it runs, and meanwhile a program
    // outside can still start processes and watch files; ending the namespace's first process
    // (as stopping does) ends all of it at once. Each command says "bounded" when it has met its
    // limit and then holds what it took.
    void runawaysMeetTheirLimits_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("hasTaskFolder");
        // A cgroup's controller the row needs: a bound the rlimits cannot give.
        QTest::addColumn<QString>("controller");
        const QString hold = u"; echo bounded; read line"_qs;
        // The system's own python: a version manager's shim along PATH is a shell script that
        // retries a refused fork for a minute.
        const QString bomb = u"bomb() { bomb | bomb & }; bomb 2>/dev/null & "
                             "/usr/bin/python3 -c 'import os, signal\nwhile True:\n try: child = os.fork()\n except OSError: break\n "
                             "if child == 0: signal.pause()'"_qs + hold;
        // Run by another user where the tests run as the administrator: the rlimit alone.
        QTest::newRow("a process bomb") << bomb << u"processes"_qs << false << QString();
        // The administrator's processes are counted by their cgroup alone.
        QTest::newRow("a process bomb of the administrator's") << bomb << u"processes"_qs << false << u"pids"_qs;
        // The command's processes count against the user's own limit too: a low one, not the
        // command's bound, stops this bomb, and the user must still have room for more.
        QTest::newRow("a process bomb under a low limit of the user's") << bomb << u"the user's processes"_qs << false << QString();
        QTest::newRow("a memory hog")
            << u"python3 -c 'held = []\ntry:\n while True: held.append(bytearray(16 << 20))\nexcept MemoryError: print(\"refused\")'"_qs + hold
            << u"memory"_qs << false << QString();
        // Each process well under the bound, together over it: one is ended by the memory
        // controller, the rest keep what they hold.
        QTest::newRow("processes over the memory bound together")
            << u"python3 -c 'import os, signal\nfor i in range(4):\n r, w = os.pipe()\n if os.fork() == 0:\n  held = b\"x\" * (48 << 20)\n"
               "  os.write(w, b\"1\"); signal.pause()\n os.close(w); os.read(r, 1)\n"
               "_, status = os.wait()\nprint(\"refused\" if os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL else status)'"_qs + hold
            << u"memory"_qs << false << u"memory"_qs;
        const QString filler = u"i=0; while head -c 1048576 /dev/zero > /tmp/fill-$i; do i=$((i + 1)); done 2>/dev/null; echo refused"_qs + hold;
        QTest::newRow("a disk filler in its /tmp") << filler << u"temporary"_qs << false << QString();
        QTest::newRow("a disk filler in the task's folder") << filler << u"temporary"_qs << true << QString();
        QTest::newRow("one large file in the task's folder")
            << u"python3 -c 'import errno\nf = open(\"/tmp/large\", \"wb\")\ntry:\n while True: f.write(bytes(1 << 20)); f.flush()\n"
               "except OSError as e: print(\"refused\" if e.errno == errno.EFBIG else e)'"_qs + hold
            << u"file"_qs << true << QString();
        const QString inotifyHog = u"python3 -c 'import ctypes, sys\nlibc = ctypes.CDLL(None)\nheld = 0\nwhile libc.inotify_init() >= 0: held += 1\n"
                                   "print(\"refused\" if held == 4 else held)\nprint(\"bounded\", flush=True)\nsys.stdin.read()'"_qs;
        QTest::newRow("an inotify hog") << inotifyHog << u"inotify"_qs << false << QString();
        // Bound by the task's namespace, for all of its commands together.
        QTest::newRow("an inotify hog in the task's folder") << inotifyHog << u"inotify"_qs << true << QString();
    }
    void runawaysMeetTheirLimits()
    {
        QFETCH(QString, command);
        QFETCH(QString, limit);
        QFETCH(bool, hasTaskFolder);
        QFETCH(QString, controller);
        if (!controller.isEmpty()) {
            if (const std::optional<QString> reason = cgroupUnavailableReason(controller))
                QSKIP(qPrintable(*reason));
        }
        ContainmentRequest request = shellRequest(command, u"/"_qs);
        ContainmentRequest::Limits &limits = request.limits;
        if (limit == u"processes")
            limits.processes = 64;
        if (limit == u"memory")
            limits.memoryBytes = (controller.isEmpty() ? 256 : 128) << 20;
        if (limit == u"file")
            limits.fileBytes = 32 << 20;
        if (limit == u"temporary")
            limits.temporaryBytes = 32 << 20;
        if (limit == u"inotify")
            limits.inotifyInstances = 4;
        QTemporaryDir taskFolder;
        if (hasTaskFolder)
            request.temporaryFolder = taskFolder.path();
        // The rlimit counts no process of the administrator's: that bomb runs as another user.
        const bool isBombOfUser = limit.endsWith(u"processes") && controller.isEmpty();
        const std::optional<uid_t> user = isBombOfUser && isAdministrator() ? std::optional<uid_t>(65534) : std::nullopt;
        // The user may start a few hundred more than it runs now (the wall's setter-up reads the
        // limit here, and the command inherits it). Only the soft limit: the hard one stays, so
        // the wall could give the command all of it.
        rlimit usersLimit{};
        QCOMPARE(::getrlimit(RLIMIT_NPROC, &usersLimit), 0);
        const auto restoreLimit = qScopeGuard([usersLimit] { ::setrlimit(RLIMIT_NPROC, &usersLimit); });
        if (limit == u"the user's processes") {
            const rlimit low{std::min(usersLimit.rlim_max, threadsOfUser(user.value_or(::getuid())) + 400), usersLimit.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_NPROC, &low), 0);
        }
        // A row that fails leaves nothing running.
        LaunchInWall started(request, user);
        QCOMPARE(settledReason(started.wall), std::nullopt);
        RunningLaunch &running = started.running;
        QVERIFY(started.init > 0);
        QVERIFY2(running.waitFor("bounded\n"), running.output().constData());
        if (!limit.endsWith(u"processes"))
            QVERIFY2(running.output().startsWith("refused\n"), running.output().constData());
        // Nothing lands on the disk of the task's folder: its /tmp is kept in memory.
        if (hasTaskFolder)
            QCOMPARE(QDir(taskFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        // A program of the same user outside can still start processes.
        QProcess outside;
        outside.setChildProcessModifier([user] {
            if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))
                ::_exit(126);
        });
        outside.start(u"/bin/sh"_qs, {u"-c"_qs, u"/bin/true && /bin/true && echo started"_qs});
        QVERIFY(outside.waitForFinished(test::realTimeBound(30000)));
        QCOMPARE(outside.readAllStandardOutput(), QByteArray("started\n"));
        const int watching = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watching >= 0);
        ::close(watching);

        // The Stop: the namespace ends at once, and the command's cgroups go with it.
        const QStringList cgroups = commandCgroupsOf(started.init);
        if (!controller.isEmpty())
            QVERIFY2(!cgroups.isEmpty(), "the command has no cgroup of its own");
        QVERIFY(started.launch.inside->end());
        for (const QString &folder : cgroups)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QVERIFY(running.process().waitForFinished(test::realTimeBound(30000)));
    }

    // A command runs in cgroups of its own, children of Olto's own named after Olto, bounded by
    // its limits, which nothing inside can leave. A launch removes the empty ones that an Olto no
    // longer running, or this one, left behind, and leaves those of a running one alone (it may be
    // about to move a namespace in).
    void commandRunsInCgroupsOfItsOwn()
    {
        if (const std::optional<QString> reason = cgroupUnavailableReason(u"pids"_qs))
            QSKIP(qPrintable(*reason));
        const QString own = cgroupFolderOf(::getpid(), u"pids"_qs);
        QProcess ended;
        ended.start(u"/bin/true"_qs, QStringList());
        QVERIFY(ended.waitForStarted(test::realTimeBound(30000)));
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished(test::realTimeBound(30000)));
        QProcess running;
        running.start(u"sleep"_qs, {u"600"_qs});
        QVERIFY(running.waitForStarted(test::realTimeBound(30000)));
        const QStringList leftovers{own + u"/olto-%1-1"_qs.arg(endedPid), own + u"/olto-%1-999999"_qs.arg(::getpid())};
        const QString runningOnes = own + u"/olto-%1-1"_qs.arg(running.processId());
        for (const QString &folder : leftovers + QStringList{runningOnes})
            QVERIFY2(::mkdir(QFile::encodeName(folder).constData(), 0755) == 0, qPrintable(folder));
        const auto cleanUp = qScopeGuard([&] {
            for (const QString &folder : leftovers + QStringList{runningOnes})
                ::rmdir(QFile::encodeName(folder).constData());
            running.kill();
            running.waitForFinished();
        });
        ContainmentRequest request =
            shellRequest(u"echo $$ 2>/dev/null > \"$1/cgroup.procs\" && echo left || echo stayed; echo bounded; read line"_qs, u"/"_qs, {own});
        request.limits.processes = 64;
        request.limits.memoryBytes = 128 << 20;
        LaunchInWall started(request);
        QCOMPARE(settledReason(started.wall), std::nullopt);
        QVERIFY(started.init > 0);
        QVERIFY2(started.running.waitFor("bounded\n"), started.running.output().constData());
        QCOMPARE(started.running.output(), QByteArray("stayed\nbounded\n"));
        for (const QString &folder : leftovers)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QVERIFY(QFileInfo::exists(runningOnes));
        static const QRegularExpression named(u"^olto-%1-\\d+$"_qs.arg(::getpid()));
        const std::pair<QString, QByteArray> bounds[] = {{u"pids"_qs, "64\n"}, {u"memory"_qs, QByteArray::number(128 << 20) + '\n'}};
        for (const auto &[controller, bound] : bounds) {
            if (cgroupUnavailableReason(controller))
                continue;
            const QString folder = cgroupFolderOf(started.init, controller);
            QCOMPARE(QFileInfo(folder).path(), cgroupFolderOf(::getpid(), controller));
            QVERIFY2(named.match(QFileInfo(folder).fileName()).hasMatch(), qPrintable(folder));
            QByteArray limit;
            for (const QString &file : limitFilesOf(controller)) {
                if (QFileInfo::exists(folder + u'/' + file))
                    limit = test::readFixtureFile(folder + u'/' + file);
            }
            QCOMPARE(limit, bound);
        }
        QVERIFY(started.launch.inside->end());
    }

    // A cgroup made for the command that cannot be entered (here: removed before the start) is a
    // bound that would not hold: the namespace is ended before the command starts, whichever side
    // sets it up.
    void commandWhoseCgroupIsGoneNeverStarts_data()
    {
        QTest::addColumn<bool>("hasTaskFolder");
        QTest::newRow("set up by the companion") << false;
        QTest::newRow("set up here") << true;
    }
    void commandWhoseCgroupIsGoneNeverStarts()
    {
        QFETCH(bool, hasTaskFolder);
        if (const std::optional<QString> reason = cgroupUnavailableReason(u"pids"_qs))
            QSKIP(qPrintable(*reason));
        const QString own = cgroupFolderOf(::getpid(), u"pids"_qs);
        const auto commandCgroups = [&own] {
            return QDir(own).entryList({u"olto-%1-*"_qs.arg(::getpid())}, QDir::Dirs | QDir::NoDotAndDotDot);
        };
        QTemporaryDir watched;
        QTemporaryDir taskFolder;
        const QString marker = watched.filePath(u"ran"_qs);
        ContainmentRequest request = shellRequest(u"touch \"$1\""_qs, u"/"_qs, {marker});
        request.writablePaths = {watched.path()};
        request.limits.processes = 64;
        if (hasTaskFolder)
            request.temporaryFolder = taskFolder.path();
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const QStringList before = commandCgroups();
        const ContainedLaunch launch = wall.launch(request);
        QStringList made = commandCgroups();
        for (const QString &name : before)
            made.removeAll(name);
        QCOMPARE(made.size(), 1);
        QVERIFY(::rmdir(QFile::encodeName(own + u'/' + made.first()).constData()) == 0);
        const Ran ran = runLaunch(launch);
        QVERIFY(ran.isFinished);
        QVERIFY(ran.exitCode != 0);
        QVERIFY(namespaceInitFrom(launch) == 0);
        QVERIFY(launch.inside->hasEndedUnnamed());
        QVERIFY2(!QFileInfo::exists(marker), "the command ran");
    }

    // A Stop may land at any moment of the start: it ends bubblewrap's session (bubblewrap and
    // the companion), and ends the namespace once that is reported. Before the report, the
    // command never starts, nothing of the namespace is left, and the command's side effect never
    // happens. The status pipe is kept full, so the companion's report (which comes before the
    // command's go) waits at a known point for as long as the test needs.
    void stopDuringTheStartEndsEverything_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("reachesNetwork");
        // With the task's /tmp (which bounds inotify) and without the network, no companion is
        // forked: this process sets the namespace up.
        QTest::addColumn<bool>("hasTaskFolder");
        QTest::newRow("as bubblewrap starts") << u"started"_qs << false << false;
        QTest::newRow("once the namespace exists") << u"namespace"_qs << false << false;
        QTest::newRow("with the limits set, reporting") << u"reporting"_qs << false << false;
        QTest::newRow("with the network up, reporting") << u"reporting"_qs << true << false;
        QTest::newRow("set up here, as bubblewrap starts") << u"started"_qs << false << true;
        QTest::newRow("set up here, once the namespace exists") << u"namespace"_qs << false << true;
        QTest::newRow("set up here, reporting") << u"reporting"_qs << false << true;
        // The go is a byte, never the end of the pipe: with the companion gone the command
        // still waits, in the launch's session, where the Stop reaches it.
        QTest::newRow("the companion alone ends, reporting") << u"companion"_qs << false << false;
    }
    void stopDuringTheStartEndsEverything()
    {
        QFETCH(QString, moment);
        QFETCH(bool, reachesNetwork);
        QFETCH(bool, hasTaskFolder);
        QTemporaryDir taskFolder;
        QTemporaryDir watched;
        QVERIFY(watched.isValid());
        const QString marker = watched.filePath(u"ran-%1"_qs.arg(QTest::currentDataTag()).replace(u' ', u'-'));
        ContainmentRequest request = shellRequest(u"touch \"$1\""_qs, u"/"_qs, {marker});
        request.writablePaths = {watched.path()};
        request.reachesNetwork = reachesNetwork;
        request.limits.processes = 64;
        if (hasTaskFolder)
            request.temporaryFolder = taskFolder.path();
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const ContainedLaunch launch = wall.launch(request);
        QVERIFY(launch.inside);
        // The report's pipe, opened again for writing through this process's own descriptor of
        // it, and filled: the setter-up's report waits at a known point.
        const QByteArray reportPipe = "/proc/self/fd/" + QByteArray::number(launch.inside->watched());
        const int filling = ::open(reportPipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(filling >= 0);
        const auto closeFilling = qScopeGuard([filling] { ::close(filling); });
        const QByteArray filler(4096, ' ');
        while (::write(filling, filler.constData(), size_t(filler.size())) > 0) {
        }
        while (::write(filling, " ", 1) > 0) {
        }
        RunningLaunch running(launch);
        QVERIFY(running.process().waitForStarted(test::realTimeBound(30000)));
        const pid_t outer = pid_t(running.process().processId());
        const QByteArray ownProgram = QFile::encodeName(QFileInfo(u"/proc/self/exe"_qs).symLinkTarget());
        const auto isAnyChildOfOuter = [outer](const std::function<bool(pid_t)> &test) {
            const QList<QByteArray> children = test::readFixtureFile(u"/proc/%1/task/%1/children"_qs.arg(outer)).split(' ');
            return std::any_of(children.cbegin(), children.cend(), [&test](const QByteArray &child) { return child.toInt() > 0 && test(pid_t(child.toInt())); });
        };
        if (moment == u"namespace") {
            QTRY_VERIFY_WITH_TIMEOUT(isAnyChildOfOuter([](pid_t child) {
                                         const QByteArray text = test::readFixtureFile(u"/proc/%1/status"_qs.arg(child));
                                         const qsizetype at = text.indexOf("NSpid:");
                                         return at >= 0 && text.mid(at, text.indexOf('\n', at) - at).simplified().split(' ').size() == 3;
                                     }),
                                     test::realTimeBound(30000));
        }
        pid_t companion = 0;
        const QByteArray writing = QByteArray::number(SYS_write) + ' ';
        if (moment == u"reporting" && hasTaskFolder) {
            // A thread of this program blocked in its write of the report.
            const QString ownTasks = u"/proc/%1/task"_qs.arg(::getpid());
            QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(QDir(ownTasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot), [&](const QString &task) {
                                         return task.toInt() != ::getpid()
                                             && test::readFixtureFile(ownTasks + u'/' + task + u"/syscall"_qs).startsWith(writing);
                                     }),
                                     test::realTimeBound(30000));
        } else if (moment == u"reporting" || moment == u"companion") {
            // The companion (this program, not bubblewrap) blocked in its write of the report.
            QTRY_VERIFY_WITH_TIMEOUT(isAnyChildOfOuter([&](pid_t child) {
                                         companion = child;
                                         return QFile::encodeName(QFileInfo(u"/proc/%1/exe"_qs.arg(child)).symLinkTarget()) == ownProgram
                                             && test::readFixtureFile(u"/proc/%1/syscall"_qs.arg(child)).startsWith(writing);
                                     }),
                                     test::realTimeBound(30000));
        }
        // bubblewrap, the namespace's first, the companion (and the stack). The wait above may
        // have met the companion in an earlier write (the command's cgroups), before it started
        // the stack: all are there once it blocks in the report.
        if (moment != u"started") {
            QTRY_VERIFY_WITH_TIMEOUT(processesOfLaunch(outer, QFile::encodeName(marker)).size()
                                         >= (hasTaskFolder ? 2 : reachesNetwork ? 4 : 3),
                                     test::realTimeBound(30000));
        }
        const QList<pid_t> launched = processesOfLaunch(outer, QFile::encodeName(marker));

        if (moment == u"companion") {
            QCOMPARE(::kill(companion, SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!processesOfLaunch(outer, "\x01").contains(companion), test::realTimeBound(30000));
            // Every end of the wait's pipe but the namespace's own is gone: were that the go, the
            // command would be on its way now.
            const QByteArray reading = QByteArray::number(SYS_read) + ' ';
            QVERIFY(isAnyChildOfOuter([&reading](pid_t child) {
                return test::readFixtureFile(u"/proc/%1/syscall"_qs.arg(child)).startsWith(reading);
            }));
            QCOMPARE(running.process().state(), QProcess::Running);
        }
        // The Stop, as the shell tool does it: bubblewrap's session, until none of it is left.
        for (QList<pid_t> left = processesOfLaunch(outer, "\x01"); !left.isEmpty(); left = processesOfLaunch(outer, "\x01")) {
            for (const pid_t pid : std::as_const(left))
                ::kill(pid, SIGKILL);
            QVERIFY(running.process().state() == QProcess::NotRunning || running.process().waitForFinished(test::realTimeBound(30000)));
            QVERIFY(allExit(left));
        }
        // Nothing was reported: the command was never given its go.
        QByteArray reported;
        char buffer[4096];
        for (ssize_t length = 0; (length = ::read(launch.inside->watched(), buffer, sizeof buffer)) > 0;)
            reported.append(buffer, length);
        // (This program's own setter-up outlives the Stop: its late report names a namespace that is
        // gone already, as the rest shows.)
        if (!hasTaskFolder)
            QVERIFY(!reported.contains("child-pid"));
        // What was launched ends by itself: the namespace, which nobody outside knows, included.
        QVERIFY(allExit(launched));
        QVERIFY(allExit(processesOfLaunch(outer, QFile::encodeName(marker))));
        QCOMPARE(processesOfLaunch(outer, QFile::encodeName(marker)), QList<pid_t>());
        QVERIFY2(!QFileInfo::exists(marker), "the command ran");
    }

    // What a command leaves running outlives its shell, and bubblewrap with it: the namespace's
    // first process stays until it is ended (by its pid, as the shell tool's stop does).
    void processLeftRunningOutlivesTheShell()
    {
        ContainmentRequest request = shellRequest(QStringLiteral("sleep 600 >/dev/null 2>&1 & echo left"), u"/"_qs);
        BubblewrapContainment wall;
        QCOMPARE(settledReason(wall), std::nullopt);
        const ContainedLaunch launch = wall.launch(request);
        const Ran ran = runLaunch(launch);
        QVERIFY(ran.isFinished);
        QCOMPARE(ran.output, QByteArray("left\n"));
        const pid_t namespaceInit = namespaceInitFrom(launch);
        QVERIFY(namespaceInit > 0);
        const QString state = QStringLiteral("/proc/%1/stat").arg(namespaceInit);
        const auto isRunning = [&state] {
            const QByteArray stat = test::readFixtureFile(state);
            return stat != "<missing>" && !stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
        };
        QVERIFY(isRunning());
        QCOMPARE(::kill(namespaceInit, SIGKILL), 0);
        QTRY_VERIFY(!isRunning());
    }
};

QTEST_MAIN(TestBubblewrapContainment)
#include "tst_bubblewrapcontainment.moc"
