#include "platform/linux/BubblewrapContainment.h"

#include "core/HeldFolder.h"
#include "core/PathsBelow.h"
#include "platform/linux/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <linux/close_range.h>
#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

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

// The user's file of X server cookies: covered for every command, a desktop one included, which
// gets its display's cookie alone.
QString hostDisplayAuthorityFile()
{
    const QString named = qEnvironmentVariable("XAUTHORITY");
    return QDir::cleanPath(named.isEmpty() ? QDir::homePath() + QStringLiteral("/.Xauthority") : named);
}
// More than any real file of cookies holds; the rest is not looked at.
constexpr qint64 maxDisplayAuthorityBytes = 1 << 20;

// The path with every link in it resolved; nothing where it does not exist.
QString resolvedPath(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// A folder the wall shows other contents in before the secrets are covered, and what of the
// real one stays in it: a secret anywhere else inside is out of sight already, and bubblewrap
// could not make a place to cover it in a folder that is read-only or not the real one.
struct Cover {
    QString folder;
    QStringList shown;
};

bool isCovered(const QString &path, const QList<Cover> &covers)
{
    return std::any_of(covers.cbegin(), covers.cend(), [&path](const Cover &cover) {
        return isAtOrBelow(path, cover.folder) && !isAtOrBelowAny(path, cover.shown);
    });
}

// Where file systems are mounted.
QStringList mountPoints()
{
    QStringList points;
    for (const MountEntry &entry : readMountTable())
        points.append(entry.point);
    return points;
}

// Where removable and other drives are mounted. Each is covered by an empty read-only tmpfs,
// except the drives that hold a path the request names, which stay as they are, whole.
const char *const driveFolders[] = {"/media", "/mnt", "/run/media"};

void coverDrives(QStringList &a, const QStringList &named, QList<Cover> &covers)
{
    std::optional<QStringList> mounts; // read only when a named path is on a drive
    QStringList covered;
    for (const char *name : driveFolders) {
        const QString folder = resolvedPath(QString::fromLatin1(name));
        if (folder.isEmpty() || folder == u"/" || !QFileInfo(folder).isDir() || isAtOrBelowAny(folder, covered))
            continue;
        QStringList shown;
        bool isNamedWhole = false;
        for (const QString &path : named) {
            if (!isAtOrBelow(path, folder))
                continue;
            if (!mounts)
                mounts = mountPoints();
            // The drive is the innermost mount holding the path; a path on the file system the
            // folder itself is on keeps the entry of the folder that holds it.
            QString drive;
            for (const QString &point : std::as_const(*mounts)) {
                if (isAtOrBelow(path, point) && point.size() > drive.size())
                    drive = point;
            }
            if (path == folder || drive == folder) {
                isNamedWhole = true;
                break;
            }
            if (!isAtOrBelow(drive, folder))
                drive = folder + u'/' + path.mid(folder.size() + 1).section(u'/', 0, 0);
            shown.append(drive);
        }
        if (isNamedWhole)
            continue;
        shown.sort();
        QStringList bound;
        a << QStringLiteral("--tmpfs") << folder;
        for (const QString &drive : std::as_const(shown)) {
            if (isAtOrBelowAny(drive, bound))
                continue;
            a << QStringLiteral("--ro-bind") << drive << drive;
            bound.append(drive);
        }
        a << QStringLiteral("--remount-ro") << folder;
        covered.append(folder);
        covers.append(Cover{folder, bound});
    }
}

// Between fork and exec: where the kernel has Landlock's scopes (6.12 and later), the wall and
// everything in it can neither connect to an abstract socket made outside it (an X server or a
// session bus listening there, which the shared network would otherwise reach) nor signal a
// process outside. A desktop row keeps the abstract sockets. On an older kernel this does
// nothing, and the other walls stand alone.
// Installs a filter on this process and all it starts: socket(AF_UNIX, …) fails with
// EAFNOSUPPORT (a refusal the wall can tell from any of the file system's), on
// the native calls, the x32 ones and the 32-bit ones (socketcall's socket too). Between fork and
// exec: system calls only.
bool forbidLocalSockets()
{
    constexpr quint32 x32Bit = 0x40000000;
    constexpr quint32 socketCall32 = 102; // socketcall on i386
    constexpr quint32 socket32 = 359;     // socket on i386
    constexpr quint32 socketCallSocket = 1;
    constexpr quint32 refuse = SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA);
#if defined(__x86_64__)
    constexpr quint32 nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr quint32 nativeArch = AUDIT_ARCH_AARCH64;
#else
#error "the contained shell's socket filter knows no architecture but x86_64 and aarch64"
#endif
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArch, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket | x32Bit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 8, 9),
        // 32-bit calls: socketcall(SYS_SOCKET, …) hides its family in memory, so it is refused
        // whole; socket() is looked at as above.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, socketCall32, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, socketCallSocket, 3, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, socket32, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

std::atomic<bool> isLandlockUsed{true};

void confineToTheWall(bool reachesDesktop, bool usesLandlock)
{
    // The session key ring is inherited, and whoever holds it reads the keys in it: the wall
    // starts in a new, empty one. A kernel without key rings, or a filter that refuses their
    // calls, leaves nothing to inherit and refuses the same calls inside; anything else is a
    // launch that must not go on.
    if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS && errno != EPERM
        && errno != EACCES)
        ::_exit(127);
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
        ::_exit(127);
    // No socket of the file system's kind can be made inside, so none made outside can be
    // reached through one (an agent's, a database's, a terminal multiplexer's, the system bus,
    // an X server's abstract one); read-only binds would not stop a connect. Pipes and socket
    // pairs stay. The desktop rows keep them, to reach the screen and the session bus.
    if (!reachesDesktop && !forbidLocalSockets())
        ::_exit(127);
    if (!usesLandlock)
        return;
    const int ruleset = int(::syscall(createRuleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return;
    ::syscall(restrictSelf, ruleset, 0);
    ::close(ruleset);
}

} // namespace

// A task's /tmp: a tmpfs bounded in size, mounted over the task's folder in a user and mount
// namespace of the wall's own, which each of the task's commands starts in (bubblewrap makes its
// namespaces below it). It lives while the wall holds it, or a command still runs in it; the
// task's folder on the disk stays empty.
//
// The task's build caches are layered there too: each real cache folder is seen through an
// overlay whose changes live in the task's tmpfs, so a command reads what the real one holds and
// what it writes stays with the task; the real folder is only ever read.
struct TaskSpace {
    int userFd = -1;
    int mountFd = -1;
    // Its user namespace bounds the inotify instances and watches of all of the task's commands
    // together (the kernel counts them at every level up), so no command needs a bound of its own.
    bool boundsInotify = false;
    // Each cache layered: its real folder, and where the task's view of it is mounted.
    QList<std::pair<QString, QString>> layeredCaches;
    ~TaskSpace()
    {
        for (const int fd : {userFd, mountFd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

namespace {

bool writeWhole(int fd, const char *text);

// Where a task's layered caches live in its /tmp, each in a folder of its own by number.
constexpr const char *cacheLayersFolder = "/.olto-cache/layers/";

// A cache folder that can be layered: a folder of the user's, reached through no link, whose
// name the overlay's options can carry as it is.
bool isLayerable(const QString &cache)
{
    const QFileInfo info(cache);
    struct stat status {};
    return info.isDir() && !info.isSymLink() && info.canonicalFilePath() == cache
        && ::stat(QFile::encodeName(cache).constData(), &status) == 0 && status.st_uid == ::geteuid()
        && !cache.contains(u',') && !cache.contains(u':') && !cache.contains(u'\\');
}

// Makes the namespaces of a task's /tmp: a child unshares them, maps the user to itself, mounts
// the tmpfs over `folder`, layers each of `caches` there, and waits while the namespaces are
// taken hold of. Nothing on failure; a cache that cannot be layered stays as it is (read-only).
std::shared_ptr<TaskSpace> makeTaskSpace(const QString &folder, const QStringList &caches,
                                         const ContainmentRequest::Limits &limits)
{
    // Written in the namespace's own settings, where the child holds every right and the
    // commands, in namespaces below it, hold none.
    const QByteArray instances = limits.inotifyInstances ? QByteArray::number(limits.inotifyInstances) : QByteArray();
    const QByteArray watches = limits.inotifyWatches ? QByteArray::number(limits.inotifyWatches) : QByteArray();
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(limits.temporaryBytes) + ",mode=0700";
    // Everything the child needs, made before the fork.
    struct Layer {
        QString real;
        QString view;
        QList<QByteArray> folders; // made in this order
        QByteArray options;
    };
    QList<Layer> layers;
    for (const QString &cache : caches) {
        if (!isLayerable(cache))
            continue;
        const QString base = folder + QLatin1String(cacheLayersFolder) + QString::number(layers.size());
        Layer layer{cache, base + QStringLiteral("/view"), {}, {}};
        for (const QString &made : {folder + QStringLiteral("/.olto-cache"), folder + QStringLiteral("/.olto-cache/layers"),
                                    base, base + QStringLiteral("/upper"), base + QStringLiteral("/work"), layer.view})
            layer.folders.append(QFile::encodeName(made));
        // Extended attributes in the user's own namespace: the only kind a user namespace may set.
        layer.options = "lowerdir=" + QFile::encodeName(cache) + ",upperdir=" + layer.folders[3] + ",workdir="
            + layer.folders[4] + ",userxattr";
        layers.append(layer);
    }
    std::vector<const char *> layerFolders;
    std::vector<const char *> layerOptions;
    std::vector<const char *> layerViews;
    for (const Layer &layer : std::as_const(layers)) {
        for (const QByteArray &made : layer.folders)
            layerFolders.push_back(made.constData());
        layerFolders.push_back(nullptr);
        layerOptions.push_back(layer.options.constData());
        layerViews.push_back(layer.folders.last().constData());
    }
    // One byte for the tmpfs, one for the inotify bounds, then one for each layer: whether it is
    // mounted.
    QByteArray report(2 + layers.size(), '\0');
    char *const said = report.data(); // not in the child: a first write there would copy it
    const std::size_t reportBytes = std::size_t(report.size());
    const QByteArray userMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1\n";
    const QByteArray groupMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1\n";
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return nullptr;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return nullptr;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Between fork and exec of a process with threads: system calls only.
        ::close(ready[0]);
        ::close(hold[1]);
        const auto writeFile = [](const char *file, const char *text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool isWritten = fd >= 0 && writeWhole(fd, text);
            if (fd >= 0)
                ::close(fd);
            return isWritten;
        };
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            ::_exit(1);
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", userMap.constData()) || !writeFile("/proc/self/gid_map", groupMap.constData()))
            ::_exit(1);
        // Nothing mounted here shows outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0
            || ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            ::_exit(1);
        said[0] = 1;
        said[1] = (instances.isEmpty() || writeFile("/proc/sys/user/max_inotify_instances", instances.constData()))
            && (watches.isEmpty() || writeFile("/proc/sys/user/max_inotify_watches", watches.constData()));
        std::size_t folderAt = 0;
        for (std::size_t layer = 0; layer < layerOptions.size(); ++layer) {
            bool isMade = true;
            for (; layerFolders[folderAt]; ++folderAt)
                isMade = isMade && (::mkdir(layerFolders[folderAt], 0700) == 0 || errno == EEXIST);
            ++folderAt;
            said[2 + layer] = isMade
                && ::mount("overlay", layerViews[layer], "overlay", MS_NOSUID | MS_NODEV, layerOptions[layer]) == 0;
        }
        if (::write(ready[1], said, reportBytes) != ssize_t(reportBytes))
            ::_exit(1);
        char byte = 0;
        while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    std::shared_ptr<TaskSpace> space;
    ssize_t got = -1;
    while (child > 0 && (got = ::read(ready[0], said, reportBytes)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(reportBytes)) {
        space = std::make_shared<TaskSpace>();
        space->boundsInotify = said[1];
        for (qsizetype layer = 0; layer < layers.size(); ++layer) {
            if (said[2 + layer])
                space->layeredCaches.append({layers[layer].real, layers[layer].view});
        }
        const QByteArray user = "/proc/" + QByteArray::number(child) + "/ns/user";
        const QByteArray mounts = "/proc/" + QByteArray::number(child) + "/ns/mnt";
        space->userFd = ::open(user.constData(), O_RDONLY | O_CLOEXEC);
        space->mountFd = ::open(mounts.constData(), O_RDONLY | O_CLOEXEC);
        if (space->userFd < 0 || space->mountFd < 0)
            space.reset();
    }
    ::close(ready[0]);
    ::close(hold[1]);
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return space;
}

// What the launched process sets up between fork and exec, all of it prepared before the fork.
// bubblewrap reports its namespace's first process on `infoFd` and that process waits on
// `blockFd` before it starts the command. Meanwhile the namespace is moved into the command's
// cgroups, given its process limit, reported on the request's status descriptor, and only then
// given the go. The wait's write end is also bubblewrap's sync descriptor, which the namespace's
// first process holds until it starts the command: its wait never ends by the pipe's end (a
// setter-up stopped half-way), only by the byte. So a Stop at any moment finds either the namespace reported, or a command that never
// starts and is still in the launch's own session, where the Stop reaches it.
//
// Most commands are set up by a thread of the launching process: a process of its own, forked
// from a copy of a large program, would cost every command more than the rest of the setup. A
// command with the network, or one whose inotify bounds its task's namespace does not hold, gets
// a companion process instead, forked before bubblewrap starts: it joins the namespace to set it
// up, and with the network it starts the user-mode stack and stays until the namespace has
// ended. The launching process lets go of every end it does not set up with once the process
// has started, so bubblewrap's report ends when bubblewrap does.
struct WallSetup {
    bool reachesDesktop = false;
    bool usesLandlock = true;
    // The descriptor numbers bubblewrap's arguments name. Each is held open on /dev/null here,
    // so the number is free for nothing else until the process has started; the child puts its
    // pipe's end in its place.
    int infoFd = -1;
    int blockFd = -1;
    int syncFd = -1;
    // bubblewrap's report and its wait (read end, write end), made before the fork and
    // close-on-exec: bubblewrap gets its copies in place of the placeholders above, and whoever
    // sets the namespace up reads the report (`info[0]`) and writes the go (`block[1]`).
    int info[2] = {-1, -1};
    int block[2] = {-1, -1};
    // The write end of the launch's report (see NamespaceReport).
    int statusFd = -1;
    // The lists of processes of the command's own cgroups, where the namespace's first process
    // goes before the go; -1: none.
    std::array<int, CommandCgroup::maxFolders> cgroupLists{-1, -1};
    // Set up by a companion process, forked between fork and exec; otherwise by a thread of the
    // launching process, which takes its ends before the rest are let go.
    bool hasCompanion = true;
    rlim_t processes = 0;
    rlim_t memoryBytes = 0;
    rlim_t fileBytes = 0;
    char inotifyInstances[24] = {};
    char inotifyWatches[24] = {};
    // The user-mode network stack's program, resolved; empty: no network.
    QByteArray networkProgram;
    // This computer's own IPv4 addresses: the user-mode stack would carry a connection to one of
    // them back to this computer, to every service that listens on all of its addresses, so the
    // namespace routes them nowhere. (The stack gives the namespace no IPv6.)
    in_addr ownAddresses[32] = {};
    int ownAddressCount = 0;
    // Where bubblewrap starts: the task's /tmp; null: the wall's own place.
    std::shared_ptr<const TaskSpace> taskSpace;
    // What the wall made for this launch, which bubblewrap alone inherits.
    BubblewrapContainment::GeneratedFiles files;
    // The same descriptors, as the child reads them (no allocation between fork and exec).
    std::vector<int> passedFds;

    // Once the process has started: this side's descriptors are not needed any more (a thread
    // that sets the namespace up has taken its own by then).
    void release()
    {
        for (int *fd : {&infoFd, &blockFd, &syncFd, &info[0], &info[1], &block[0], &block[1], &statusFd, &cgroupLists[0],
                        &cgroupLists[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        files.release();
    }
    ~WallSetup() { release(); }
};

// Async-signal-safe helpers for the companion.
void writeDecimal(char *out, unsigned long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

void appendText(char *out, const char *text)
{
    while (*out)
        ++out;
    while ((*out++ = *text++)) {
    }
}

bool writeWhole(int fd, const char *text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return ::write(fd, text, length) == ssize_t(length);
}

// Waits for `fd` to be readable (or closed); false when `pidFd` (>= 0) says its process ended first.
bool waitReadable(int fd, int pidFd)
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, pidFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (watched[0].revents)
            return true;
        if (pidFd >= 0 && watched[1].revents)
            return false;
    }
}

pid_t waitChild(pid_t child, int *status)
{
    pid_t waited = -1;
    while ((waited = ::waitpid(child, status, 0)) < 0 && errno == EINTR) {
    }
    return waited;
}

// A limit no higher than the one the user already has: raising a hard limit takes a right the
// user lacks, and an administrator's lower limit must not make the wall unavailable.
rlim_t boundWithin(int resource, rlim_t value)
{
    rlimit current{};
    if (::getrlimit(resource, &current) == 0 && current.rlim_max != RLIM_INFINITY)
        return std::min(value, current.rlim_max);
    return value;
}

// The processes a command may have at once, no more than half of what the user may start: the
// kernel counts the command's processes against the user's own limit as well, so a runaway
// inside that took all of it would leave the desktop and Olto none to start.
rlim_t processBoundWithin(rlim_t value)
{
    const rlim_t bound = boundWithin(RLIMIT_NPROC, value);
    rlimit current{};
    if (::getrlimit(RLIMIT_NPROC, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return bound;
    return std::min(bound, std::max<rlim_t>(current.rlim_cur / 2, 1));
}

// In the companion, once it has joined the namespace's user namespace (where its user holds
// every right): lowers the inotify limits there; a process inside can raise them no more, and
// what it takes counts against the user's own as well.
bool lowerInotifyLimits(const WallSetup &setup)
{
    const char *const files[] = {"/proc/sys/user/max_inotify_instances", "/proc/sys/user/max_inotify_watches"};
    const char *const values[] = {setup.inotifyInstances, setup.inotifyWatches};
    for (int i = 0; i < 2; ++i) {
        if (!values[i][0])
            continue;
        const int fd = ::open(files[i], O_WRONLY | O_CLOEXEC);
        const bool isWritten = fd >= 0 && writeWhole(fd, values[i]);
        if (fd >= 0)
            ::close(fd);
        if (!isWritten)
            return false;
    }
    return true;
}

// Starts the user-mode network stack for the namespace and waits until its interface is up.
// Returns the stack's pid and the descriptor that ends it when closed; -1 when it did not start.
pid_t startNetwork(const WallSetup &setup, pid_t namespacePid, int pidFd, int *exitFd)
{
    int ready[2];
    int ending[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(ending, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return -1;
    }
    char readyOption[32] = "--ready-fd=";
    char exitOption[32] = "--exit-fd=";
    char pidText[24];
    char number[24];
    writeDecimal(number, unsigned(ready[1]));
    appendText(readyOption, number);
    writeDecimal(number, unsigned(ending[0]));
    appendText(exitOption, number);
    writeDecimal(pidText, unsigned(namespacePid));
    // No API socket, so no port is ever forwarded into the namespace; the host's loopback is
    // closed; the stack itself runs sandboxed and filtered.
    const char *argv[] = {setup.networkProgram.constData(), "--configure", "--mtu=65520", "--disable-host-loopback",
                          "--enable-sandbox", "--enable-seccomp", readyOption, exitOption, pidText, "tap0", nullptr};
    const char *const environment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
    const pid_t stack = ::fork();
    if (stack == 0) {
        ::fcntl(ready[1], F_SETFD, 0);
        ::fcntl(ending[0], F_SETFD, 0);
        ::execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(environment));
        ::_exit(127);
    }
    ::close(ready[1]);
    ::close(ending[0]);
    char byte = 0;
    const bool isUp = stack > 0 && waitReadable(ready[0], pidFd) && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!isUp) {
        ::close(ending[1]);
        if (stack > 0) {
            ::kill(stack, SIGKILL);
            int status = 0;
            waitChild(stack, &status);
        }
        return -1;
    }
    *exitFd = ending[1];
    return stack;
}

// In the companion, once it has joined the namespace's network namespace: routes each of this
// computer's own addresses to a refusal, before the command could connect to one.
bool refuseOwnAddresses(const WallSetup &setup)
{
    const int link = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (link < 0)
        return false;
    bool isRouted = true;
    for (int i = 0; i < setup.ownAddressCount; ++i) {
        struct {
            nlmsghdr header;
            rtmsg route;
            alignas(NLMSG_ALIGNTO) char attribute[RTA_SPACE(sizeof(in_addr))];
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(in_addr));
        request.header.nlmsg_type = RTM_NEWROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK;
        request.header.nlmsg_seq = __u32(i + 1);
        request.route.rtm_family = AF_INET;
        request.route.rtm_dst_len = 32;
        request.route.rtm_table = RT_TABLE_MAIN;
        request.route.rtm_protocol = RTPROT_STATIC;
        request.route.rtm_scope = RT_SCOPE_UNIVERSE;
        request.route.rtm_type = RTN_PROHIBIT;
        auto *destination = reinterpret_cast<rtattr *>(request.attribute);
        destination->rta_type = RTA_DST;
        destination->rta_len = RTA_LENGTH(sizeof(in_addr));
        ::memcpy(RTA_DATA(destination), &setup.ownAddresses[i], sizeof(in_addr));
        if (::send(link, &request, request.header.nlmsg_len, 0) != ssize_t(request.header.nlmsg_len)) {
            isRouted = false;
            break;
        }
        alignas(nlmsghdr) char answer[512];
        const ssize_t got = ::recv(link, answer, sizeof answer, 0);
        const auto *reply = reinterpret_cast<const nlmsghdr *>(answer);
        if (got < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) || reply->nlmsg_type != NLMSG_ERROR
            || static_cast<const nlmsgerr *>(NLMSG_DATA(reply))->error != 0) {
            isRouted = false;
            break;
        }
    }
    ::close(link);
    return isRouted;
}

// Reads which process is the namespace's first, moves it into the command's cgroups
// (`cgroupLists`), sets it up, reports it on `statusFd` and lets the command start; with the
// network (in the companion alone), stays until the namespace has ended and then ends the stack.
// Anything that fails ends the namespace before the command could start. Closes the descriptors
// it is given; returns whether the command was let go. Async-signal-safe: the companion runs it
// between fork and exec.
bool setUpNamespace(const WallSetup &setup, int infoFd, int blockFd, int statusFd,
                    std::array<int, CommandCgroup::maxFolders> cgroupLists)
{
    // The whole report, to its end: bubblewrap writes it in parts and then closes it, and a
    // reader gone before the end would end bubblewrap with SIGPIPE.
    char report[2048];
    size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(infoFd, report + length, sizeof report - 1 - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += size_t(got);
        if (length >= sizeof report - 1)
            break;
    }
    report[length] = '\0';
    ::close(infoFd);
    pid_t namespacePid = 0;
    for (size_t i = 0; i + 11 <= length; ++i) {
        if (::memcmp(report + i, "\"child-pid\"", 11) != 0)
            continue;
        const char *digit = report + i + 11;
        while (*digit == ' ' || *digit == ':')
            ++digit;
        while (*digit >= '0' && *digit <= '9')
            namespacePid = namespacePid * 10 + (*digit++ - '0');
        break;
    }
    int pidFd = -1;
    const auto closeAll = [&] {
        for (int *fd : {&blockFd, &statusFd, &pidFd, &cgroupLists[0], &cgroupLists[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    };
    if (namespacePid <= 0) {
        closeAll();
        return false; // bubblewrap ended before it made the namespace
    }
    const auto fail = [&] {
        ::kill(namespacePid, SIGKILL);
        closeAll();
        return false;
    };
    pidFd = int(::syscall(SYS_pidfd_open, namespacePid, 0));
    if (pidFd < 0)
        return fail();
    // Nothing else of the namespace runs yet: everything it starts stays in these cgroups. A
    // cgroup made and not entered would be a bound believed and not held.
    char pidText[24];
    writeDecimal(pidText, unsigned(namespacePid));
    for (int &list : cgroupLists) {
        if (list < 0)
            continue;
        if (!writeWhole(list, pidText))
            return fail();
        ::close(list);
        list = -1;
    }
    // Counted per user namespace: the processes inside, not the user's others.
    if (setup.processes) {
        const rlim_t bound = processBoundWithin(setup.processes);
        const rlimit processes{bound, bound};
        if (::syscall(SYS_prlimit64, namespacePid, RLIMIT_NPROC, &processes, nullptr) != 0)
            return fail();
    }
    int exitFd = -1;
    pid_t stack = -1;
    if (!setup.networkProgram.isEmpty()) {
        stack = startNetwork(setup, namespacePid, pidFd, &exitFd);
        if (stack < 0)
            return fail();
    }
    // The rest is done in the namespace's user namespace (and network, for the routes), which the
    // companion joins itself rather than through a child of its own. Only after the stack has
    // started: it joins the namespace from where the companion was. (A thread never gets here:
    // it is only ever given neither.)
    const bool limitsInotify = setup.inotifyInstances[0] || setup.inotifyWatches[0];
    const bool routes = stack >= 0 && setup.ownAddressCount > 0;
    if (limitsInotify || routes) {
        if (::setns(pidFd, CLONE_NEWUSER | (routes ? CLONE_NEWNET : 0)) != 0)
            return fail();
        if ((limitsInotify && !lowerInotifyLimits(setup)) || (routes && !refuseOwnAddresses(setup)))
            return fail();
    }
    // Before the go: a command that may have started is always one whose namespace is known.
    if (statusFd >= 0) {
        char line[64] = "{ \"child-pid\": ";
        char number[24];
        writeDecimal(number, unsigned(namespacePid));
        appendText(line, number);
        appendText(line, " }\n");
        if (!writeWhole(statusFd, line))
            return fail();
        ::close(statusFd);
        statusFd = -1;
    }
    if (::write(blockFd, "1", 1) != 1)
        return fail();
    ::close(blockFd);
    blockFd = -1;
    if (stack >= 0) {
        // The namespace's first process leaves last: then the stack has nothing more to carry.
        pollfd ended{pidFd, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(exitFd);
        int status = 0;
        waitChild(stack, &status);
    }
    closeAll();
    return true;
}

// Sets the namespace up from a thread of the launching process, which holds the ends it needs.
void setUpInThread(const std::shared_ptr<WallSetup> &setup)
{
    const int infoFd = std::exchange(setup->info[0], -1);
    const int blockFd = std::exchange(setup->block[1], -1);
    const int statusFd = std::exchange(setup->statusFd, -1);
    const std::array<int, CommandCgroup::maxFolders> cgroupLists = std::exchange(setup->cgroupLists, {-1, -1});
    try {
        std::thread([setup, infoFd, blockFd, statusFd, cgroupLists] {
            // A reader gone (a Stop, the shell tool gone) makes a write fail here, never end Olto.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            setUpNamespace(*setup, infoFd, blockFd, statusFd, cgroupLists);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had (the user's processes used up): the report ends without a
        // namespace, so the command, which never gets its go, is ended by whoever launched it.
        for (const int fd : {infoFd, blockFd, statusFd, cgroupLists[0], cgroupLists[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// Between fork and exec of bubblewrap.
void setUpChild(const WallSetup &setup)
{
    const pid_t companion = setup.hasCompanion ? ::fork() : 1;
    if (companion < 0)
        ::_exit(127);
    if (companion == 0) {
        // Nothing of the command's output, and no descriptor of the launch, goes along.
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(nothing, fd);
        // Closed, not only marked: the companion never runs another program, and a launcher's
        // pipe held here would make the launch look unstarted until the companion leaves.
        unsigned kept[] = {unsigned(setup.info[0]), unsigned(setup.block[1]), unsigned(setup.statusFd),
                           unsigned(setup.cgroupLists[0]), unsigned(setup.cgroupLists[1])};
        std::sort(std::begin(kept), std::end(kept));
        unsigned first = 3;
        for (const unsigned fd : kept) {
            if (fd == unsigned(-1))
                break; // none of that kind (sorted last)
            if (first < fd)
                ::syscall(SYS_close_range, first, fd - 1, 0U);
            first = std::max(first, fd + 1);
        }
        ::syscall(SYS_close_range, first, ~0U, 0U);
        ::_exit(setUpNamespace(setup, setup.info[0], setup.block[1], setup.statusFd, setup.cgroupLists) ? 0 : 1);
    }
    // The pipes' own ends are close-on-exec: bubblewrap keeps only these copies, and the setter-up
    // alone reports the namespace (the command gets no way to report another).
    if (::dup2(setup.info[1], setup.infoFd) < 0 || ::dup2(setup.block[0], setup.blockFd) < 0
        || ::dup2(setup.block[1], setup.syncFd) < 0)
        ::_exit(127);
    // bubblewrap inherits what its arguments name and nothing else of the launching process,
    // whatever a library there opened without close-on-exec; it closes each file it copies in.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0 && errno != ENOSYS && errno != EINVAL)
        ::_exit(127);
    for (const int fd : {setup.infoFd, setup.blockFd, setup.syncFd})
        ::fcntl(fd, F_SETFD, 0);
    for (const int fd : setup.passedFds) {
        if (::fcntl(fd, F_SETFD, 0) != 0)
            ::_exit(127);
    }
    if (setup.taskSpace
        && (::setns(setup.taskSpace->userFd, CLONE_NEWUSER) != 0 || ::setns(setup.taskSpace->mountFd, CLONE_NEWNS) != 0))
        ::_exit(127);
    const auto limit = [](int resource, rlim_t value) {
        const rlim_t within = boundWithin(resource, value);
        const rlimit bound{within, within};
        if (value && ::setrlimit(resource, &bound) != 0)
            ::_exit(127);
    };
    limit(RLIMIT_DATA, setup.memoryBytes);
    limit(RLIMIT_FSIZE, setup.fileBytes);
    confineToTheWall(setup.reachesDesktop, setup.usesLandlock);
}

// The entries of a folder opened in place that stay held (all but what the plan takes away), and
// every name it holds to `names`; nothing when one cannot be held in place (a link, which would be
// held where it points, or a name that is not text) or the folder is not there.
std::optional<QStringList> heldInPlace(const ContainmentRequest::OpenedFolder &folder, QSet<QByteArray> *names)
{
    const std::optional<HeldFolder> held = HeldFolder::open(folder.path);
    const std::optional<QList<QByteArray>> listed = held ? held->names() : std::nullopt;
    if (!listed)
        return std::nullopt;
    QStringList entries;
    for (const QByteArray &name : *listed) {
        const std::optional<struct stat> entry = held->entryStatus(name);
        if (!entry || S_ISLNK(entry->st_mode) || !HeldFolder::isTextName(name))
            return std::nullopt;
        const QString path = folder.path + u'/' + QFile::decodeName(name);
        if (!folder.releasedEntries.contains(path))
            entries.append(path);
        names->insert(name);
    }
    return entries;
}

// The descriptor numbers for bubblewrap's report, its wait and the command's go, held on /dev/null.
int placeholderFd()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// This computer's IPv4 addresses other than its loopback (which the stack already closes) and the
// stack's own network (a connection there never leaves the namespace).
void collectOwnAddresses(WallSetup &setup)
{
    ifaddrs *addresses = nullptr;
    if (::getifaddrs(&addresses) != 0)
        return;
    for (const ifaddrs *entry = addresses; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
        const uint32_t host = ntohl(address.s_addr);
        if ((host >> 24) == 127 || (host >> 8) == 0x0a0002)
            continue;
        const auto end = setup.ownAddresses + setup.ownAddressCount;
        if (std::none_of(setup.ownAddresses, end, [&](const in_addr &known) { return known.s_addr == address.s_addr; })
            && setup.ownAddressCount < int(std::size(setup.ownAddresses)))
            setup.ownAddresses[setup.ownAddressCount++] = address;
    }
    ::freeifaddrs(addresses);
}

// The shell's launch through bubblewrap at `program`; `networkProgram` the resolved user-mode
// network stack, for a request that reaches the network.
ContainedLaunch containedLaunch(const QString &program, const ContainmentRequest &request,
                                const QString &networkProgram, std::shared_ptr<const TaskSpace> taskSpace,
                                const QList<BubblewrapContainment::FolderView> &folderViews = {})
{
    QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty())
        runtimeFolder = QDir::cleanPath(runtimeFolder);
    if (request.reachesDesktop && !runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir())
        QDir(runtimeFolder).mkdir(QStringLiteral("dconf"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto setup = std::make_shared<WallSetup>();
    setup->reachesDesktop = request.reachesDesktop;
    setup->usesLandlock = isLandlockUsed.load();
    setup->infoFd = placeholderFd();
    setup->blockFd = placeholderFd();
    setup->syncFd = placeholderFd();
    if (setup->infoFd < 0 || setup->blockFd < 0 || setup->syncFd < 0)
        return ContainedLaunch{};
    const ContainmentRequest::Limits &limits = request.limits;
    std::unique_ptr<CommandCgroup> cgroup = CommandCgroup::make(limits.processes, limits.memoryBytes);
    if (cgroup)
        setup->cgroupLists = cgroup->takeProcessLists();
    int reportFd = -1;
    const std::shared_ptr<NamespaceReport> report = NamespaceReport::make(&reportFd, std::move(cgroup));
    if (!report)
        return ContainedLaunch{};
    setup->processes = rlim_t(limits.processes);
    setup->memoryBytes = rlim_t(limits.memoryBytes);
    setup->fileBytes = rlim_t(limits.fileBytes);
    if (limits.inotifyInstances)
        writeDecimal(setup->inotifyInstances, limits.inotifyInstances);
    if (limits.inotifyWatches)
        writeDecimal(setup->inotifyWatches, limits.inotifyWatches);
    if (request.reachesNetwork) {
        setup->networkProgram = QFile::encodeName(networkProgram);
        collectOwnAddresses(*setup);
    }
    setup->taskSpace = std::move(taskSpace);
    // The task's namespace bounds inotify for all its commands: nothing is left to join.
    if (setup->taskSpace && setup->taskSpace->boundsInotify) {
        setup->inotifyInstances[0] = '\0';
        setup->inotifyWatches[0] = '\0';
    }
    setup->hasCompanion = !setup->networkProgram.isEmpty() || setup->inotifyInstances[0] || setup->inotifyWatches[0];
    setup->statusFd = reportFd;
    if (::pipe2(setup->info, O_CLOEXEC) != 0 || ::pipe2(setup->block, O_CLOEXEC) != 0)
        return ContainedLaunch{};
    setup->files.hasResolver = request.reachesNetwork;
    if (request.reachesDesktop) {
        QFile hostFile(hostDisplayAuthorityFile());
        char host[HOST_NAME_MAX + 1] = {};
        if (hostFile.open(QIODevice::ReadOnly) && ::gethostname(host, sizeof host - 1) == 0)
            setup->files.displayAuthority = BubblewrapContainment::displayAuthority(
                hostFile.read(maxDisplayAuthorityBytes), qEnvironmentVariable("DISPLAY"), QByteArray(host));
    }
    QStringList arguments = BubblewrapContainment::arguments(
        request, setup->files, runtimeFolder, {setup->infoFd, setup->blockFd, setup->syncFd},
        setup->taskSpace ? setup->taskSpace->layeredCaches : QList<std::pair<QString, QString>>(), folderViews);
    // A file the wall could not make leaves a cover or a setting out: the command does not run.
    if (!setup->files.isComplete())
        return ContainedLaunch{};
    setup->passedFds = setup->files.descriptors();
    arguments << request.program << request.arguments;
    return ContainedLaunch{program, arguments, [setup] { setUpChild(*setup); },
                           [setup] {
                               if (!setup->hasCompanion)
                                   setUpInThread(setup);
                               setup->release();
                           },
                           report};
}

} // namespace

NamespaceReport::NamespaceReport(int readFd, std::unique_ptr<CommandCgroup> cgroup)
    : m_fd(readFd), m_cgroup(std::move(cgroup))
{
}

NamespaceReport::~NamespaceReport()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A launch never landed (never started, or its run was dropped) lands nothing.
    for (const FolderStage &stage : std::as_const(m_stages))
        stage.discard();
}

std::shared_ptr<NamespaceReport> NamespaceReport::make(int *writeFd, std::unique_ptr<CommandCgroup> cgroup)
{
    *writeFd = -1;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    if (::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    *writeFd = ends[1];
    return std::make_shared<NamespaceReport>(ends[0], std::move(cgroup));
}

void NamespaceReport::read()
{
    if (m_leader > 0 || m_hasEnded)
        return;
    char buffer[512];
    ssize_t length = 0;
    while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0 && m_text.size() < 4096)
        m_text.append(buffer, length);
    const qsizetype at = m_text.indexOf("\"child-pid\":");
    if (at >= 0) {
        const QByteArray rest = m_text.mid(at + 12).trimmed();
        qsizetype end = 0;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
            ++end;
        if (end > 0 && end < rest.size())
            m_leader = pid_t(rest.left(end).toLong());
    }
    m_hasEnded = length == 0 || m_text.size() >= 4096;
}

pid_t NamespaceReport::leader()
{
    const QMutexLocker lock(&m_mutex);
    read();
    return m_leader;
}

bool NamespaceReport::isSettled()
{
    const QMutexLocker lock(&m_mutex);
    read();
    return m_leader > 0 || m_hasEnded;
}

bool NamespaceReport::hasEndedUnnamed()
{
    const QMutexLocker lock(&m_mutex);
    read();
    return m_leader <= 0 && m_hasEnded;
}

bool NamespaceReport::end()
{
    // Only an empty cgroup can go: once the namespace has.
    const bool isGone = endNamespace();
    if (isGone && m_cgroup)
        m_cgroup->remove();
    return isGone;
}

bool NamespaceReport::endNamespace()
{
    const pid_t first = leader();
    if (first <= 0)
        return false;
    const int pidFd = int(::syscall(SYS_pidfd_open, first, 0));
    if (pidFd < 0)
        return errno == ESRCH;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{pidFd};
    // Held by the descriptor from here on: the number can no longer pass to another process. A
    // number that another process took since is not the first of a namespace of its own (the
    // last of its pids, the one its own namespace sees, is 1).
    const auto isNamespaceFirst = [first] {
        QFile status(QStringLiteral("/proc/%1/status").arg(first));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.read(8192).split('\n')) {
            if (line.startsWith("NSpid:")) {
                const QList<QByteArray> pids = line.mid(6).simplified().split(' ');
                return pids.size() >= 2 && pids.last() == "1";
            }
        }
        return false;
    };
    if (!isNamespaceFirst())
        return ::syscall(SYS_pidfd_send_signal, pidFd, 0, nullptr, 0) != 0 && errno == ESRCH;
    // SIGKILL to its first process takes all of the namespace along.
    if (::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return false;
    pollfd watch{pidFd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watch, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void NamespaceReport::holdFolders(QList<FolderStage> stages, ContainmentRequest::Landing landing,
                                  QList<std::pair<QString, QSet<QByteArray>>> openedInPlace)
{
    const QMutexLocker lock(&m_mutex);
    m_stages = std::move(stages);
    m_landing = std::move(landing);
    m_openedInPlace = std::move(openedInPlace);
}

ContainedNamespace::Landed NamespaceReport::land()
{
    const bool isEnded = end();
    QList<FolderStage> stages;
    ContainmentRequest::Landing landing;
    QList<std::pair<QString, QSet<QByteArray>>> openedInPlace;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_isLanded)
            return {};
        m_isLanded = true;
        stages = std::exchange(m_stages, {});
        landing = m_landing;
        openedInPlace = std::exchange(m_openedInPlace, {});
    }
    Landed landed;
    for (const FolderStage &stage : std::as_const(stages)) {
        if (!isEnded) {
            landed.keptBack.append(stage.folder());
            stage.discard();
            continue;
        }
        const Landed one = stage.land(landing);
        landed.made += one.made;
        landed.keptBack += one.keptBack;
        landed.handedBack += one.handedBack;
    }
    // With something of the namespace still running, nothing made there can be told from what
    // comes later: the whole folder's new entries are the command's.
    for (const auto &[folder, before] : std::as_const(openedInPlace)) {
        const std::optional<HeldFolder> held = HeldFolder::open(folder);
        for (const QByteArray &name : held ? held->names().value_or(QList<QByteArray>()) : QList<QByteArray>()) {
            if (!before.contains(name))
                landed.made.append(folder + u'/' + QFile::decodeName(name));
        }
    }
    return landed;
}

quint64 halfOfPhysicalMemory()
{
    static const quint64 half = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) / 2 : quint64(0);
    }();
    return half;
}

CommandContainment &CommandContainment::shared()
{
    if (CommandContainment *installed = g_override.load())
        return *installed;
    // Destroyed as the process ends, with the task namespaces it keeps.
    static BubblewrapContainment bubblewrap;
    return bubblewrap;
}

void CommandContainment::setShared(CommandContainment *containment)
{
    g_override.store(containment);
}

BubblewrapContainment::BubblewrapContainment(QString program, QString networkProgram)
    : m_program(std::move(program)), m_networkProgram(std::move(networkProgram))
{
    m_probe = std::thread([this] { remember(probe()); });
}

BubblewrapContainment::~BubblewrapContainment()
{
    m_probe.join();
    const QMutexLocker lock(&m_stagesMutex);
    if (m_stagesFolder.isEmpty())
        return;
    const QFileInfo stages(m_stagesFolder);
    if (const std::optional<HeldFolder> wall = HeldFolder::open(stages.absolutePath()))
        wall->remove(QFile::encodeName(stages.fileName()));
}

void BubblewrapContainment::remember(const std::optional<QString> &reason)
{
    const QMutexLocker lock(&m_mutex);
    m_unavailableReason = reason;
    m_known.wakeAll();
}

std::optional<QString> BubblewrapContainment::unavailableReason()
{
    QMutexLocker lock(&m_mutex);
    const auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!m_unavailableReason && application && QThread::currentThread() == application->thread())
        return QStringLiteral("bubblewrap is still being checked");
    while (!m_unavailableReason)
        m_known.wait(&m_mutex);
    return *m_unavailableReason;
}

std::optional<QString> BubblewrapContainment::untrustedProgramReason(const QString &program, QString *resolved,
                                                                     const QString &name)
{
    const QString notInstalled = name + QStringLiteral(" is not installed");
    char buffer[PATH_MAX];
    if (!QDir::isAbsolutePath(program) || !::realpath(QFile::encodeName(program).constData(), buffer))
        return notInstalled;
    const QByteArray file(buffer);
    struct stat info {};
    if (::stat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(file.constData(), X_OK) != 0)
        return notInstalled;
    // The file and every folder above it: whoever may write one of them may put another program
    // in its place. The administrator may; so may a user other than ours, who is no more within a
    // contained command's reach than the administrator is.
    const uid_t self = ::geteuid();
    for (QByteArray path = file;;) {
        if (::lstat(path.constData(), &info) != 0)
            return notInstalled;
        const bool isOwnedByAnother = info.st_uid == 0 || (self != 0 && info.st_uid != self);
        const bool isWritableByOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool isWritableByUs = self != 0 && ::access(path.constData(), W_OK) == 0;
        if (!isOwnedByAnother || isWritableByOthers || isWritableByUs)
            return name + QStringLiteral("'s program can be changed without administrator rights");
        if (path == "/")
            break;
        const qsizetype slash = path.lastIndexOf('/');
        path = slash == 0 ? QByteArray("/") : path.left(slash);
    }
    if (resolved)
        *resolved = QFile::decodeName(file);
    return std::nullopt;
}

namespace {

// A sealed memory file holding `contents`, read from its start; -1 when it cannot be made.
int sealedMemoryFile(const QByteArray &contents)
{
    const int fd = ::memfd_create("olto-wall", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t now = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            break;
        written += now;
    }
    if (written != contents.size() || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0
        || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QByteArray BubblewrapContainment::displayAuthority(const QByteArray &file, const QString &display, const QByteArray &host)
{
    // Only a display of this computer, reached by its local socket: ":N", ":N.S" or "unix:N".
    static const QRegularExpression local(QStringLiteral(R"(^(?:unix)?:(\d+)(?:\.\d+)?$)"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch())
        return QByteArray();
    const QByteArray number = match.captured(1).toLatin1();
    constexpr quint16 familyLocal = 256;
    constexpr quint16 familyWild = 65535;
    // Each entry: the family, then the address, the display number, the kind of cookie and the
    // cookie, each a big-endian length and its bytes.
    qsizetype at = 0;
    const auto readU16 = [&file, &at](quint16 *value) {
        if (at + 2 > file.size())
            return false;
        *value = quint16((uchar(file[at]) << 8) | uchar(file[at + 1]));
        at += 2;
        return true;
    };
    while (at < file.size()) {
        const qsizetype start = at;
        quint16 family = 0;
        QByteArray fields[4];
        if (!readU16(&family))
            return QByteArray();
        for (QByteArray &field : fields) {
            quint16 length = 0;
            if (!readU16(&length) || at + length > file.size())
                return QByteArray();
            field = file.mid(at, length);
            at += length;
        }
        const QByteArray &address = fields[0];
        const QByteArray &entryNumber = fields[1];
        const bool isThisHost = family == familyWild || (family == familyLocal && address == host);
        if (isThisHost && (entryNumber.isEmpty() || entryNumber == number))
            return file.mid(start, at - start);
    }
    return QByteArray();
}

int BubblewrapContainment::GeneratedFiles::pass(const QByteArray &contents)
{
    int fd = -1;
    if (contents.isEmpty()) {
        // Every cover is the same empty file: one memory file, a descriptor of it for each (nothing
        // is read from it, so they may share a position).
        if (m_empty < 0)
            m_empty = sealedMemoryFile(QByteArray());
        if (m_empty >= 0)
            fd = ::fcntl(m_empty, F_DUPFD_CLOEXEC, 3);
    } else {
        fd = sealedMemoryFile(contents);
    }
    if (fd < 0)
        m_isComplete = false;
    else
        m_descriptors.push_back(fd);
    return fd;
}

void BubblewrapContainment::GeneratedFiles::release()
{
    for (const int fd : m_descriptors)
        ::close(fd);
    m_descriptors.clear();
    if (m_empty >= 0)
        ::close(m_empty);
    m_empty = -1;
}

QStringList BubblewrapContainment::arguments(const ContainmentRequest &request, GeneratedFiles &files,
                                             const QString &runtimeFolder, SetupFds setupFds,
                                             const QList<std::pair<QString, QString>> &layeredCaches,
                                             const QList<FolderView> &folderViews)
{
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    // A file the wall made, seen read-only at `path`.
    const auto passed = [&files, &s](const QByteArray &contents, const QString &path) {
        return QStringList{s("--perms"), s("0444"), s("--ro-bind-data"), QString::number(files.pass(contents)), path};
    };
    // The administrator's bubblewrap keeps every capability inside unless told otherwise: with
    // them, a command could unmount a cover or make the read-only file system writable.
    QStringList a{s("--unshare-user"), s("--unshare-pid"), s("--unshare-ipc"), s("--unshare-net"),
                  s("--new-session"), s("--cap-drop"), s("ALL"), s("--ro-bind"), s("/"), s("/"),
                  s("--dev"), s("/dev"), s("--tmpfs"), s("/dev/shm"), s("--proc"), s("/proc")};
    QList<Cover> covers{{s("/dev"), {}}, {s("/proc"), {}}};
    // The places the request names (where they are, links resolved) keep their drives, and so
    // does a home that lies on one.
    QStringList named;
    for (const QStringList &paths :
         {request.namedPaths, request.writablePaths, QStringList{request.workingDirectory, QDir::homePath()}})
        named.append(paths);
    for (const ContainmentRequest::OpenedFolder &folder : request.openedFolders)
        named.append(folder.path);
    for (QString &path : named)
        path = resolvedPath(path);
    named.removeAll(QString());
    coverDrives(a, named, covers);
    if (!request.temporaryFolder.isEmpty() && QFileInfo(request.temporaryFolder).isDir())
        a << s("--bind") << request.temporaryFolder << s("/tmp");
    else if (request.limits.temporaryBytes)
        a << s("--size") << QString::number(request.limits.temporaryBytes) << s("--tmpfs") << s("/tmp");
    else
        a << s("--tmpfs") << s("/tmp");
    // A home or a working folder that lies in the real /tmp (a throwaway home) stays where it is,
    // readable, over the task's folder.
    QStringList keptInTmp;
    for (const QString &path : {QDir::cleanPath(QDir::homePath()), request.workingDirectory}) {
        const bool isKept = std::any_of(keptInTmp.cbegin(), keptInTmp.cend(),
                                        [&path](const QString &kept) { return isAtOrBelow(path, kept); });
        if (isAtOrBelow(path, QStringLiteral("/tmp")) && path != u"/tmp" && !isKept && QFileInfo(path).isDir()) {
            a << s("--ro-bind") << path << path;
            keptInTmp.append(path);
        }
    }
    covers.append(Cover{s("/tmp"), keptInTmp});
    // A held entry that went away since it was listed is simply not there (`-try`): bubblewrap
    // would refuse the whole command over it. A folder opened in place whose entries cannot all
    // be held (one turned into a link) stays closed: a link would be held where it points, and
    // could itself be removed.
    for (const FolderView &view : folderViews) {
        const QFileInfo info(view.path);
        const bool isStaged = !view.stage.isEmpty();
        if (!info.isDir() || info.isSymLink() || (isStaged && !QFileInfo(view.stage).isDir())
            || (!isStaged && std::any_of(view.heldEntries.cbegin(), view.heldEntries.cend(),
                                         [](const QString &entry) { return QFileInfo(entry).isSymLink(); })))
            continue;
        a << s("--bind") << (isStaged ? view.stage : view.path) << view.path;
        for (const QString &entry : view.heldEntries)
            a << s("--ro-bind-try") << entry << entry;
    }
    QStringList writable;
    for (const QString &path : request.writablePaths) {
        if (path == u"/tmp" || writable.contains(path) || !QFileInfo::exists(path))
            continue;
        writable.append(path);
        a << s("--bind") << path << path;
    }
    // The task's view of each build cache, over the real one, which stays as it is.
    for (const auto &[cache, view] : layeredCaches) {
        if (QFileInfo(cache).isDir() && !QFileInfo(cache).isSymLink() && !isAtOrBelowAny(cache, writable))
            a << s("--bind") << view << cache;
    }
    for (const QString &path : request.keptPaths) {
        if (QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            a << s("--ro-bind") << path << path;
    }
    if (request.reachesDesktop) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix")))
            a << s("--ro-bind") << s("/tmp/.X11-unix") << s("/tmp/.X11-unix");
        // The X server's cookie for this display alone, never the user's whole file of them.
        if (files.displayAuthority.isEmpty()) {
            a << s("--unsetenv") << s("XAUTHORITY");
        } else {
            a << passed(files.displayAuthority, s(displayAuthorityPath));
            a << s("--setenv") << s("XAUTHORITY") << s(displayAuthorityPath);
        }
    } else {
        if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
            a << s("--tmpfs") << runtimeFolder << s("--remount-ro") << runtimeFolder;
            covers.append(Cover{runtimeFolder, {}});
        }
        for (const char *name : desktopVariables)
            a << s("--unsetenv") << s(name);
    }
    for (const char *name : agentVariables)
        a << s("--unsetenv") << s(name);
    if (request.reachesDesktop) {
        // The bus only, not the rest of the runtime folder (keyring control, key agents).
        const QString bus = busSocketPath(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
            Cover cover{runtimeFolder, {}};
            a << s("--tmpfs") << runtimeFolder;
            if (!bus.isEmpty() && isAtOrBelow(bus, runtimeFolder) && QFileInfo::exists(bus)) {
                a << s("--ro-bind") << bus << bus;
                cover.shown.append(bus);
            }
            // The sound server, for the rows that set volume and playback.
            const QString sound = runtimeFolder + QStringLiteral("/pulse/native");
            if (QFileInfo::exists(sound)) {
                a << s("--ro-bind") << sound << sound;
                cover.shown.append(sound);
            }
            // dconf's flag of changed settings, which the settings rows' reads and writes keep
            // there; it holds nothing else.
            const QString settingsFlags = runtimeFolder + QStringLiteral("/dconf");
            if (QFileInfo(settingsFlags).isDir() && !QFileInfo(settingsFlags).isSymLink()) {
                a << s("--bind") << settingsFlags << settingsFlags;
                cover.shown.append(settingsFlags);
            }
            a << s("--remount-ro") << runtimeFolder;
            covers.append(cover);
        }
        if (!bus.isEmpty() && !isAtOrBelow(bus, runtimeFolder) && QFileInfo::exists(bus))
            a << s("--ro-bind") << bus << bus;
    }
    // Last, so a secret inside a writable place is covered as well. Each is covered where its
    // links lead (a project's link into a hidden folder names a file in it), parents first; one
    // inside a folder covered already is out of sight, and bubblewrap could not make a place to
    // cover it in that read-only folder: it would refuse to start at all.
    QStringList hidden;
    for (const QString &path : request.hiddenPaths + QStringList{hostDisplayAuthorityFile()})
        hidden.append(resolvedPath(path));
    hidden.removeAll(QString());
    hidden.removeAll(s("/"));
    hidden.sort();
    hidden.removeDuplicates();
    QStringList workingFolders{request.workingDirectory, resolvedPath(request.workingDirectory)};
    workingFolders.removeAll(QString());
    workingFolders.removeDuplicates();
    QStringList hiddenFolders;
    for (const QString &path : std::as_const(hidden)) {
        if (isAtOrBelowAny(path, hiddenFolders) || isCovered(path, covers))
            continue;
        if (QFileInfo(path).isDir()) {
            a << s("--tmpfs") << path;
            // A command that starts inside starts in an empty folder.
            for (const QString &folder : std::as_const(workingFolders)) {
                if (folder != path && isAtOrBelow(folder, path))
                    a << s("--dir") << folder;
            }
            a << s("--remount-ro") << path;
            hiddenFolders.append(path);
        } else {
            a << passed(QByteArray(), path);
        }
    }
    for (const auto &[path, shown] : request.substitutedFiles) {
        const QString where = resolvedPath(path);
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() && !isAtOrBelowAny(where, hiddenFolders)
            && !isCovered(where, covers))
            a << passed(shown, where);
    }
    // The user-mode stack's own resolver, which forwards to the host's: the host's may be on
    // its loopback, which stays closed.
    if (files.hasResolver) {
        const QString resolver = resolvedPath(s("/etc/resolv.conf"));
        if (!resolver.isEmpty())
            a << passed(QByteArray("nameserver ") + networkResolver + '\n', resolver);
    }
    if (setupFds.info >= 0 && setupFds.block >= 0 && setupFds.sync >= 0)
        a << s("--info-fd") << QString::number(setupFds.info) << s("--block-fd") << QString::number(setupFds.block)
          << s("--sync-fd") << QString::number(setupFds.sync);
    a << s("--chdir") << request.workingDirectory << s("--");
    return a;
}

ContainedLaunch BubblewrapContainment::launch(const ContainmentRequest &request)
{
    // Looked at again for every command: a program that became changeable since is not run, and
    // the commands after this one ask.
    QString program;
    if (const std::optional<QString> untrusted = untrustedProgramReason(m_program, &program)) {
        remember(untrusted);
        return ContainedLaunch{};
    }
    // A command with the network never runs in the host's instead.
    QString networkProgram;
    if (request.reachesNetwork) {
        if (const std::optional<QString> untrusted = untrustedProgramReason(m_networkProgram, &networkProgram, QString::fromLatin1(networkName))) {
            const QMutexLocker lock(&m_mutex);
            m_networkUnavailableReason = untrusted;
            return ContainedLaunch{};
        }
        const QMutexLocker lock(&m_mutex);
        if (m_networkUnavailableReason)
            return ContainedLaunch{};
    }
    // The opened folders: each staged one through a stage made now, each one opened in place with
    // every entry it holds now held, but what the plan takes away.
    QList<FolderView> views;
    QList<FolderStage> stages;
    QList<std::pair<QString, QSet<QByteArray>>> openedInPlace;
    bool isEveryOpened = true;
    const bool isAnyStaged = std::any_of(request.openedFolders.cbegin(), request.openedFolders.cend(),
                                         [](const ContainmentRequest::OpenedFolder &folder) { return folder.isStaged; });
    const QString stagesFolder = isAnyStaged ? stageRoot(request.wallFolder) : QString();
    for (const ContainmentRequest::OpenedFolder &folder : request.openedFolders) {
        if (folder.isStaged) {
            const std::optional<FolderStage> stage =
                stagesFolder.isEmpty() ? std::nullopt : FolderStage::make(folder.path, stagesFolder, folder.copiedNames);
            if (!stage) {
                isEveryOpened = false;
                continue;
            }
            views.append({folder.path, stage->stagePath(), stage->heldEntries()});
            stages.append(*stage);
            continue;
        }
        QSet<QByteArray> names;
        const std::optional<QStringList> held = heldInPlace(folder, &names);
        if (!held) {
            isEveryOpened = false;
            continue;
        }
        views.append({folder.path, QString(), *held});
        openedInPlace.append({folder.path, names});
    }
    // Without the room its plan needs, the command does not run.
    ContainedLaunch launched = isEveryOpened
        ? containedLaunch(program, request, networkProgram, taskSpace(request), views)
        : ContainedLaunch{};
    if (!launched.inside) {
        for (const FolderStage &stage : std::as_const(stages))
            stage.discard();
        return ContainedLaunch{};
    }
    std::static_pointer_cast<NamespaceReport>(launched.inside)
        ->holdFolders(std::move(stages), request.landing, std::move(openedInPlace));
    return launched;
}

QString BubblewrapContainment::stageRoot(const QString &wallFolder)
{
    const QMutexLocker lock(&m_stagesMutex);
    const QString parent = QDir::cleanPath(wallFolder);
    if (wallFolder.isEmpty())
        return QString();
    if (!m_stagesFolder.isEmpty() && m_stagesFolder.startsWith(parent + u'/'))
        return m_stagesFolder;
    m_stagesFolder.clear();
    // Made and held one name at a time: no part of the way may be a link.
    const std::optional<HeldFolder> wall = HeldFolder::make(parent, 0700);
    if (!wall)
        return QString();
    // What a wall that ended without cleaning up (a crash) left: its process is gone. Removed
    // through the held folder, so that nothing in it is followed anywhere.
    for (const QByteArray &name : wall->names().value_or(QList<QByteArray>())) {
        const QList<QByteArray> parts = name.split('-');
        bool isNumber = false;
        const pid_t owner = parts.size() == 3 && parts[0] == "stages" ? pid_t(parts[1].toInt(&isNumber)) : 0;
        if (isNumber && owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            wall->remove(name);
    }
    const QByteArray name = "stages-" + QByteArray::number(::getpid()) + '-'
        + QUuid::createUuid().toString(QUuid::Id128).left(12).toLatin1();
    if (!wall->makeChild(name, 0700))
        return QString();
    m_stagesFolder = parent + u'/' + QString::fromLatin1(name);
    return m_stagesFolder;
}

std::shared_ptr<const TaskSpace> BubblewrapContainment::taskSpace(const ContainmentRequest &request)
{
    const QString folder = request.temporaryFolder;
    if (folder.isEmpty() || !request.limits.temporaryBytes || !QFileInfo(folder).isDir())
        return nullptr;
    const QMutexLocker lock(&m_spacesMutex);
    const auto known = std::find_if(m_taskSpaces.begin(), m_taskSpaces.end(),
                                    [&folder](const auto &each) { return each.first == folder; });
    if (known != m_taskSpaces.end()) {
        // The most recently used last.
        std::rotate(known, known + 1, m_taskSpaces.end());
        return m_taskSpaces.back().second;
    }
    std::shared_ptr<TaskSpace> space = makeTaskSpace(folder, request.privateCaches, request.limits);
    if (!space)
        return nullptr;
    // A task's /tmp is let go two tasks later: the commands still running in it keep it.
    if (m_taskSpaces.size() >= 2)
        m_taskSpaces.erase(m_taskSpaces.begin());
    m_taskSpaces.emplace_back(folder, space);
    return space;
}

void BubblewrapContainment::setLandlockUsed(bool isUsed)
{
    isLandlockUsed = isUsed;
}

std::optional<QString> BubblewrapContainment::networkUnavailableReason()
{
    const QMutexLocker lock(&m_mutex);
    return m_networkUnavailableReason;
}

std::optional<QString> BubblewrapContainment::probe()
{
    QString program;
    if (std::optional<QString> untrusted = untrustedProgramReason(m_program, &program))
        return untrusted;
    // One real namespace, made exactly as every command's is (the same kind of arguments, the
    // same session, limits and confinement): a kernel or a policy that forbids any of it says so
    // here, not in the middle of a task. Then one with the network, for the commands that need it.
    const auto runs = [&program](const ContainedLaunch &launch) {
        if (launch.program.isEmpty())
            return false;
        QProcess process;
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setChildProcessModifier([childSetup = launch.childSetup] {
            ::setsid();
            if (childSetup)
                childSetup();
        });
        process.start();
        if (launch.afterStart)
            launch.afterStart();
        const bool ran = process.waitForFinished(10000);
        if (!ran) {
            // The whole session: a namespace still waiting for its go is in it too, and would
            // wait on for ever.
            if (const qint64 session = process.processId(); session > 0)
                ::kill(-pid_t(session), SIGKILL);
            process.waitForFinished(1000);
        }
        return ran && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    ContainmentRequest request;
    request.program = QStringLiteral("/bin/true");
    request.workingDirectory = QStringLiteral("/");
    if (!runs(containedLaunch(program, request, QString(), nullptr)))
        return QStringLiteral("this system does not let programs make user namespaces");
    QString networkProgram;
    std::optional<QString> networkReason = untrustedProgramReason(m_networkProgram, &networkProgram, QString::fromLatin1(networkName));
    if (!networkReason) {
        request.reachesNetwork = true;
        if (!runs(containedLaunch(program, request, networkProgram, nullptr)))
            networkReason = QString::fromLatin1(networkName) + QStringLiteral(" cannot give a contained command a network");
    }
    const QMutexLocker lock(&m_mutex);
    m_networkUnavailableReason = networkReason;
    return std::nullopt;
}

} // namespace olto
