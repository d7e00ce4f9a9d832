#include "platform/linux/CommandCgroup.h"

#include "core/PathsBelow.h"
#include "platform/linux/MountTable.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace olto {

namespace {

// The cgroups made by this process that a launch still holds: a sweep leaves them alone, since
// one is empty from its making until its namespace's first process is moved in.
// Never destroyed: a report may let go of its cgroup as the process ends.
struct Held {
    QMutex mutex;
    QSet<QString> folders;
};
Held &held()
{
    static Held *const theHeld = new Held;
    return *theHeld;
}
std::atomic<quint64> g_made{0};

// A controller's place: Olto's own cgroup in the hierarchy that holds it.
struct Hierarchy {
    QString folder;
    bool isUnified = false;
};

// Olto's own cgroup in each hierarchy, as /proc/self/cgroup names it ("4:memory:/a/b", or
// "0::/a/b" for the unified one): controllers → path.
QList<std::pair<QStringList, QString>> ownCgroups()
{
    QFile file(QStringLiteral("/proc/self/cgroup"));
    QList<std::pair<QStringList, QString>> own;
    if (!file.open(QIODevice::ReadOnly))
        return own;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QString controllers = QString::fromUtf8(line.mid(first + 1, second - first - 1));
        own.append({controllers.isEmpty() ? QStringList() : controllers.split(u','), QString::fromUtf8(line.mid(second + 1))});
    }
    return own;
}

// Where `path` (of a cgroup, as this process's cgroup namespace names it) is in the file system,
// through a mount of its hierarchy; nothing where the mount does not show it.
QString mountedFolder(const MountEntry &mount, const QString &path)
{
    if (!path.startsWith(u'/') || !isAtOrBelow(path, mount.root))
        return QString();
    const QString rest = mount.root == u"/" ? path : path.mid(mount.root.size());
    return QDir::cleanPath(mount.point + rest);
}

bool holdsWord(const QString &file, const QString &word)
{
    QFile list(file);
    return list.open(QIODevice::ReadOnly) && QString::fromUtf8(list.read(4096)).simplified().split(u' ').contains(word);
}

bool writeText(const QString &file, const QByteArray &text)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool isWritten = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return isWritten;
}

// The hierarchy where Olto may make a cgroup with `controller` for its commands: a cgroup v1 one
// that holds it, or else the unified one where Olto's own cgroup lets its children have it. There a
// cgroup that holds processes (Olto's own does) cannot give a controller to its children; only the
// root, which may, is asked to.
std::optional<Hierarchy> hierarchyOf(const QString &controller, const QList<MountEntry> &mounts,
                                     const QList<std::pair<QStringList, QString>> &own)
{
    for (const MountEntry &mount : mounts) {
        if (mount.type != u"cgroup" || !mount.superOptions.contains(controller))
            continue;
        for (const auto &[controllers, path] : own) {
            if (controllers.contains(controller)) {
                const QString folder = mountedFolder(mount, path);
                return folder.isEmpty() ? std::nullopt : std::optional<Hierarchy>({folder, false});
            }
        }
    }
    for (const MountEntry &mount : mounts) {
        if (mount.type != u"cgroup2")
            continue;
        for (const auto &[controllers, path] : own) {
            if (!controllers.isEmpty())
                continue;
            const QString folder = mountedFolder(mount, path);
            if (folder.isEmpty())
                return std::nullopt;
            const QString children = folder + QStringLiteral("/cgroup.subtree_control");
            if (holdsWord(children, controller))
                return Hierarchy{folder, true};
            if (path == u"/" && holdsWord(folder + QStringLiteral("/cgroup.controllers"), controller)
                && writeText(children, '+' + controller.toLatin1()))
                return Hierarchy{folder, true};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Removes the empty cgroups an Olto left in `parent`: one that is not running any more, or this
// one where no launch holds it. A busy one stays (the kernel refuses it), for a later launch.
void sweep(const QString &parent)
{
    static const QRegularExpression ours(QStringLiteral(R"(^olto-(\d+)-\d+$)"));
    // Listed by hand: a listing filtered by a pattern makes its expression anew for every launch.
    QStringList entries;
    if (DIR *listing = ::opendir(QFile::encodeName(parent).constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (::strncmp(entry->d_name, "olto-", 5) == 0)
                entries.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(listing);
    }
    for (const QString &name : std::as_const(entries)) {
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch())
            continue;
        const QString folder = parent + u'/' + name;
        const pid_t owner = pid_t(match.captured(1).toLong());
        if (owner == ::getpid()) {
            const QMutexLocker lock(&held().mutex);
            if (held().folders.contains(folder))
                continue;
        } else if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) {
            continue; // its Olto may be making it right now
        }
        ::rmdir(QFile::encodeName(folder).constData());
    }
}

// A new cgroup below `parent`, bounded by `limits` (file, value); empty where it cannot be made
// so, and then nothing of it is left.
QString makeBounded(const QString &parent, const QList<std::pair<QString, QByteArray>> &limits)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder =
            parent + QStringLiteral("/olto-%1-%2").arg(::getpid()).arg(g_made.fetch_add(1, std::memory_order_relaxed));
        const QByteArray path = QFile::encodeName(folder);
        {
            // Held before it exists: a sweep of this process's own never takes it.
            const QMutexLocker lock(&held().mutex);
            held().folders.insert(folder);
        }
        if (::mkdir(path.constData(), 0755) == 0) {
            const bool isBounded = std::all_of(limits.cbegin(), limits.cend(), [&folder](const auto &limit) {
                return writeText(folder + u'/' + limit.first, limit.second);
            });
            if (isBounded)
                return folder;
            ::rmdir(path.constData());
        }
        const int failure = errno;
        {
            const QMutexLocker lock(&held().mutex);
            held().folders.remove(folder);
        }
        if (failure != EEXIST)
            break;
    }
    return QString();
}

// Where Olto may make cgroups with `controller` ("pids" or "memory"): looked for once, at the first
// command that needs it, since Olto's own cgroup and the hierarchies' mounts stay while it runs.
const std::optional<Hierarchy> &hierarchyFor(const QString &controller)
{
    const auto find = [](const QString &name) { return hierarchyOf(name, readMountTable(), ownCgroups()); };
    if (controller == u"pids") {
        static const std::optional<Hierarchy> pids = find(controller);
        return pids;
    }
    static const std::optional<Hierarchy> memory = find(controller);
    return memory;
}

} // namespace

std::unique_ptr<CommandCgroup> CommandCgroup::make(quint64 processes, quint64 memoryBytes)
{
    if (!processes && !memoryBytes)
        return nullptr;
    // Each hierarchy once, with the limits its cgroup takes.
    QList<std::pair<QString, QList<std::pair<QString, QByteArray>>>> places;
    const auto bound = [&](const QString &controller, const QString &limitFile, quint64 value) {
        const std::optional<Hierarchy> hierarchy = value ? hierarchyFor(controller) : std::nullopt;
        if (!hierarchy)
            return;
        const QString file = controller == u"memory" && !hierarchy->isUnified ? QStringLiteral("memory.limit_in_bytes") : limitFile;
        const auto place = std::find_if(places.begin(), places.end(), [&](const auto &each) { return each.first == hierarchy->folder; });
        if (place == places.end())
            places.append({hierarchy->folder, {{file, QByteArray::number(value)}}});
        else
            place->second.append({file, QByteArray::number(value)});
    };
    bound(QStringLiteral("pids"), QStringLiteral("pids.max"), processes);
    bound(QStringLiteral("memory"), QStringLiteral("memory.max"), memoryBytes);
    std::unique_ptr<CommandCgroup> cgroup(new CommandCgroup);
    for (const auto &[parent, limits] : std::as_const(places)) {
        sweep(parent);
        const QString folder = makeBounded(parent, limits);
        if (folder.isEmpty())
            continue;
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/cgroup.procs")).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            ::rmdir(QFile::encodeName(folder).constData());
            const QMutexLocker lock(&held().mutex);
            held().folders.remove(folder);
            continue;
        }
        cgroup->m_processLists[std::size_t(cgroup->m_folders.size())] = fd;
        cgroup->m_folders.append(folder);
    }
    if (cgroup->m_folders.isEmpty())
        return nullptr;
    return cgroup;
}

CommandCgroup::~CommandCgroup()
{
    for (int &fd : m_processLists) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    remove();
    const QMutexLocker lock(&held().mutex);
    for (const QString &folder : std::as_const(m_folders))
        held().folders.remove(folder);
}

std::array<int, CommandCgroup::maxFolders> CommandCgroup::takeProcessLists()
{
    return std::exchange(m_processLists, {-1, -1});
}

bool CommandCgroup::remove() const
{
    bool isGone = true;
    for (const QString &folder : m_folders) {
        if (::rmdir(QFile::encodeName(folder).constData()) != 0 && errno != ENOENT)
            isGone = false;
    }
    return isGone;
}

} // namespace olto
