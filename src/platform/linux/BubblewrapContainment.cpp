#include "platform/linux/BubblewrapContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace olto {

namespace {

std::atomic<CommandContainment *> g_override{nullptr};

// Variables that lead to the desktop, the session bus or the user's key agents. The sockets
// they name are covered too; removing the names keeps programs from trying abstract addresses.
const char *const desktopVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
    "XDG_SESSION_COOKIE", "GNOME_KEYRING_CONTROL",
};
const char *const agentVariables[] = {"SSH_AUTH_SOCK", "SSH_AGENT_PID", "GPG_AGENT_INFO"};

// The socket a D-Bus address names by path ("unix:path=/run/user/1000/bus,guid=…").
QString busSocketPath(const QString &address)
{
    for (const QString &part : address.split(u';')) {
        if (!part.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString &pair : part.mid(5).split(u',')) {
            if (pair.startsWith(QLatin1String("path=")))
                return QUrl::fromPercentEncoding(pair.mid(5).toUtf8());
        }
    }
    return QString();
}

bool isBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Between fork and exec: where the kernel has Landlock's scopes (6.12 and later), the wall and
// everything in it can neither connect to an abstract socket made outside it (an X server or a
// session bus listening there, which the shared network would otherwise reach) nor signal a
// process outside. A desktop row keeps the abstract sockets. On an older kernel this does
// nothing, and the other walls stand alone.
void confineToTheWall(bool reachesDesktop)
{
    struct RulesetAttributes {
        quint64 handledAccessFs;
        quint64 handledAccessNet;
        quint64 scoped;
    };
    constexpr quint64 abstractUnixSocketScope = 1ULL << 0;
    constexpr quint64 signalScope = 1ULL << 1;
    constexpr long createRuleset = 444; // landlock_create_ruleset
    constexpr long restrictSelf = 446;  // landlock_restrict_self
    const RulesetAttributes attributes{0, 0, signalScope | (reachesDesktop ? 0 : abstractUnixSocketScope)};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return;
    const int ruleset = int(::syscall(createRuleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return;
    ::syscall(restrictSelf, ruleset, 0);
    ::close(ruleset);
}

} // namespace

CommandContainment &CommandContainment::shared()
{
    // Destroyed as the process ends, taking its folder of covers and start scripts along.
    static BubblewrapContainment bubblewrap;
    CommandContainment *installed = g_override.load();
    return installed ? *installed : bubblewrap;
}

void CommandContainment::setShared(CommandContainment *containment)
{
    g_override.store(containment);
}

BubblewrapContainment::BubblewrapContainment(QString bwrapPath) : m_bwrapPath(std::move(bwrapPath)) {}

std::optional<QString> BubblewrapContainment::unavailableReason()
{
    const QMutexLocker lock(&m_mutex);
    if (m_unavailableReason)
        return *m_unavailableReason;
    if (m_bwrapPath.isEmpty())
        m_bwrapPath = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    if (m_bwrapPath.isEmpty()) {
        m_unavailableReason = std::optional<QString>(QStringLiteral("bubblewrap is not installed"));
        return *m_unavailableReason;
    }
    // One real namespace, as every command will make it: a kernel or a policy that forbids user
    // namespaces to this user says so here, not in the middle of a task.
    QProcess probe;
    probe.setProgram(m_bwrapPath);
    probe.setArguments({QStringLiteral("--unshare-user"), QStringLiteral("--unshare-pid"),
                        QStringLiteral("--unshare-ipc"), QStringLiteral("--ro-bind"), QStringLiteral("/"),
                        QStringLiteral("/"), QStringLiteral("--dev"), QStringLiteral("/dev"),
                        QStringLiteral("--proc"), QStringLiteral("/proc"), QStringLiteral("--"),
                        QStringLiteral("/bin/true")});
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start();
    const bool ran = probe.waitForFinished(10000);
    if (!ran)
        probe.kill(), probe.waitForFinished(1000);
    if (ran && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
        m_unavailableReason = std::optional<QString>();
    } else {
        m_unavailableReason = std::optional<QString>(
            QStringLiteral("this system does not let programs make user namespaces"));
    }
    return *m_unavailableReason;
}

QStringList BubblewrapContainment::arguments(const ContainmentRequest &request, const QString &emptyFile,
                                             const QString &startScriptFile, const QString &runtimeFolder)
{
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    QStringList a{s("--unshare-user"), s("--unshare-pid"), s("--unshare-ipc"), s("--new-session"),
                  s("--ro-bind"), s("/"), s("/"), s("--dev"), s("/dev"), s("--tmpfs"), s("/dev/shm"),
                  s("--proc"), s("/proc")};
    if (!request.temporaryFolder.isEmpty() && QFileInfo(request.temporaryFolder).isDir())
        a << s("--bind") << request.temporaryFolder << s("/tmp");
    else
        a << s("--tmpfs") << s("/tmp");
    // A home or a working folder that lies in the real /tmp (a throwaway home) stays where it is,
    // readable, over the task's folder.
    QStringList keptInTmp;
    for (const QString &path : {QDir::cleanPath(QDir::homePath()), request.workingDirectory}) {
        const bool isKept = std::any_of(keptInTmp.cbegin(), keptInTmp.cend(),
                                        [&path](const QString &kept) { return isBelow(path, kept); });
        if (isBelow(path, QStringLiteral("/tmp")) && path != u"/tmp" && !isKept && QFileInfo(path).isDir()) {
            a << s("--ro-bind") << path << path;
            keptInTmp.append(path);
        }
    }
    // A held entry that went away since it was listed is simply not there (`-try`): bubblewrap
    // would refuse the whole command over it.
    for (const ContainmentRequest::StagedFolder &staged : request.stagedFolders) {
        const QFileInfo info(staged.path);
        if (!info.isDir() || info.isSymLink() || !QFileInfo(staged.stage).isDir())
            continue;
        a << s("--bind") << staged.stage << staged.path;
        for (const QString &entry : staged.heldEntries)
            a << s("--ro-bind-try") << entry << entry;
    }
    // An opened folder whose entries cannot all be held (one turned into a link) stays closed:
    // a link would be held where it points, and could itself be removed.
    for (const ContainmentRequest::OpenedFolder &folder : request.openedFolders) {
        const QFileInfo info(folder.path);
        if (!info.isDir() || info.isSymLink()
            || std::any_of(folder.heldEntries.cbegin(), folder.heldEntries.cend(),
                           [](const QString &entry) { return QFileInfo(entry).isSymLink(); }))
            continue;
        a << s("--bind") << folder.path << folder.path;
        for (const QString &entry : folder.heldEntries)
            a << s("--ro-bind-try") << entry << entry;
    }
    QStringList writable;
    for (const QString &path : request.writablePaths) {
        if (path == u"/tmp" || writable.contains(path) || !QFileInfo::exists(path))
            continue;
        writable.append(path);
        a << s("--bind") << path << path;
    }
    for (const QString &path : request.keptPaths) {
        if (QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            a << s("--ro-bind") << path << path;
    }
    if (request.reachesDesktop) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix")))
            a << s("--ro-bind") << s("/tmp/.X11-unix") << s("/tmp/.X11-unix");
    } else {
        if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir())
            a << s("--tmpfs") << runtimeFolder << s("--remount-ro") << runtimeFolder;
        for (const char *name : desktopVariables)
            a << s("--unsetenv") << s(name);
    }
    for (const char *name : agentVariables)
        a << s("--unsetenv") << s(name);
    if (request.reachesDesktop) {
        // The bus only, not the rest of the runtime folder (keyring control, key agents).
        const QString bus = busSocketPath(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
            a << s("--tmpfs") << runtimeFolder;
            if (!bus.isEmpty() && isBelow(bus, runtimeFolder) && QFileInfo::exists(bus))
                a << s("--ro-bind") << bus << bus;
            // The sound server, for the rows that set volume and playback.
            const QString sound = runtimeFolder + QStringLiteral("/pulse/native");
            if (QFileInfo::exists(sound))
                a << s("--ro-bind") << sound << sound;
            // dconf's flag of changed settings, which the settings rows' reads and writes keep
            // there; it holds nothing else.
            const QString settingsFlags = runtimeFolder + QStringLiteral("/dconf");
            if (QFileInfo(settingsFlags).isDir() && !QFileInfo(settingsFlags).isSymLink())
                a << s("--bind") << settingsFlags << settingsFlags;
            a << s("--remount-ro") << runtimeFolder;
        }
        if (!bus.isEmpty() && !isBelow(bus, runtimeFolder) && QFileInfo::exists(bus))
            a << s("--ro-bind") << bus << bus;
    }
    // Last, so a secret inside a writable place is covered as well.
    for (const QString &path : request.hiddenPaths) {
        const QFileInfo info(path);
        if (info.isSymLink() || !info.exists())
            continue;
        if (info.isDir())
            a << s("--tmpfs") << path << s("--remount-ro") << path;
        else
            a << s("--ro-bind") << emptyFile << path;
    }
    for (const auto &[path, shown] : request.substitutedFiles) {
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() && QFileInfo(shown).isFile())
            a << s("--ro-bind") << shown << path;
    }
    if (!startScriptFile.isEmpty()) {
        a << s("--ro-bind") << startScriptFile << s(startScriptPath);
        a << s("--setenv") << s("BASH_ENV") << s(startScriptPath);
    }
    if (request.statusFd >= 0)
        a << s("--json-status-fd") << QString::number(request.statusFd);
    a << s("--chdir") << request.workingDirectory << s("--");
    return a;
}

ContainedLaunch BubblewrapContainment::launch(const ContainmentRequest &request)
{
    QString emptyFile;
    QString startScriptFile;
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_ownFolder) {
            m_ownFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/olto-wall-XXXXXX"));
            QFile empty(m_ownFolder->filePath(QStringLiteral("empty")));
            if (empty.open(QIODevice::WriteOnly))
                empty.close();
        }
        emptyFile = m_ownFolder->filePath(QStringLiteral("empty"));
        // Found once, not looked for along PATH by every start.
        if (m_bwrapPath.isEmpty())
            m_bwrapPath = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
        if (!request.startScript.isEmpty()) {
            startScriptFile = m_startScripts.value(request.startScript);
            if (startScriptFile.isEmpty()) {
                startScriptFile = m_ownFolder->filePath(QStringLiteral("start-") + QString::number(m_startScripts.size()));
                QFile script(startScriptFile);
                if (script.open(QIODevice::WriteOnly) && script.write(request.startScript.toUtf8()) >= 0) {
                    script.close();
                    m_startScripts.insert(request.startScript, startScriptFile);
                }
            }
        }
    }
    QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty())
        runtimeFolder = QDir::cleanPath(runtimeFolder);
    if (request.reachesDesktop && !runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir())
        QDir(runtimeFolder).mkdir(QStringLiteral("dconf"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStringList arguments = BubblewrapContainment::arguments(request, emptyFile, startScriptFile, runtimeFolder);
    arguments << request.program << request.arguments;
    const QString program = [this] {
        const QMutexLocker lock(&m_mutex);
        return m_bwrapPath.isEmpty() ? QStringLiteral("bwrap") : m_bwrapPath;
    }();
    return ContainedLaunch{program, arguments, &confineToTheWall, request.reachesDesktop};
}

} // namespace olto
