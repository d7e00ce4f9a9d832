#include "core/HeldFolder.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace olto {

namespace {

// Deeper than this, a tree is not gone into: what someone built to be deep stays, and says so.
constexpr int maxDepth = 256;

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

int openFolderAt(int at, const char *name)
{
    int fd = -1;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<HeldFolder> HeldFolder::open(const QString &absolutePath)
{
    return make(absolutePath, 0);
}

std::optional<HeldFolder> HeldFolder::open(const QByteArray &absolutePath)
{
    return makeAlong(absolutePath, 0);
}

std::optional<HeldFolder> HeldFolder::make(const QString &absolutePath, mode_t mode)
{
    return makeAlong(QFile::encodeName(absolutePath), mode);
}

std::optional<HeldFolder> HeldFolder::makeAlong(const QByteArray &absolutePath, mode_t mode)
{
    if (!absolutePath.startsWith('/'))
        return std::nullopt;
    HeldFolder folder(openFolderAt(AT_FDCWD, "/"));
    if (!folder.isValid())
        return std::nullopt;
    for (const QByteArray &name : absolutePath.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (!isPlainName(name))
            return std::nullopt;
        std::optional<HeldFolder> next = folder.child(name);
        if (!next && mode != 0 && errno == ENOENT)
            next = folder.makeChild(name, mode);
        if (!next)
            return std::nullopt;
        folder = std::move(*next);
    }
    return folder;
}

std::optional<struct stat> HeldFolder::status() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<HeldFolder> HeldFolder::child(const QByteArray &name) const
{
    if (m_fd < 0 || !isPlainName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const int fd = openFolderAt(m_fd, name.constData());
    if (fd < 0)
        return std::nullopt;
    return HeldFolder(fd);
}

std::optional<HeldFolder> HeldFolder::makeChild(const QByteArray &name, mode_t mode) const
{
    if (m_fd < 0 || !isPlainName(name) || ::mkdirat(m_fd, name.constData(), mode) != 0)
        return std::nullopt;
    return child(name);
}

std::optional<struct stat> HeldFolder::entryStatus(const QByteArray &name) const
{
    struct stat info {};
    if (m_fd < 0 || !isPlainName(name) || ::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

std::optional<QList<QByteArray>> HeldFolder::names() const
{
    if (m_fd < 0)
        return std::nullopt;
    // A listing of its own: the descriptor's read position stays where it was.
    const int listed = openFolderAt(m_fd, ".");
    if (listed < 0)
        return std::nullopt;
    DIR *folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return std::nullopt;
    }
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    const bool isComplete = errno == 0;
    ::closedir(folder);
    if (!isComplete)
        return std::nullopt;
    return names;
}

bool HeldFolder::remove(const QByteArray &name) const
{
    return removeIn(name, 0);
}

bool HeldFolder::removeIn(const QByteArray &name, int depth) const
{
    if (m_fd < 0 || !isPlainName(name))
        return false;
    if (::unlinkat(m_fd, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (depth >= maxDepth)
        return false;
    const std::optional<HeldFolder> folder = child(name);
    if (!folder)
        return errno == ENOENT;
    const std::optional<QList<QByteArray>> inside = folder->names();
    if (!inside)
        return false;
    bool isEmptied = true;
    for (const QByteArray &entry : *inside)
        isEmptied = folder->removeIn(entry, depth + 1) && isEmptied;
    return isEmptied && (::unlinkat(m_fd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool HeldFolder::move(const QByteArray &name, const HeldFolder &to, const QByteArray &newName) const
{
    return m_fd >= 0 && to.m_fd >= 0 && isPlainName(name) && isPlainName(newName)
        && ::renameat2(m_fd, name.constData(), to.m_fd, newName.constData(), RENAME_NOREPLACE) == 0;
}

bool HeldFolder::replace(const QByteArray &name, const HeldFolder &to, const QByteArray &newName) const
{
    return m_fd >= 0 && to.m_fd >= 0 && isPlainName(name) && isPlainName(newName)
        && ::renameat(m_fd, name.constData(), to.m_fd, newName.constData()) == 0;
}

std::optional<QList<QByteArray>> HeldFolder::filesBelow(const QByteArray &name, int maxEntries) const
{
    const std::optional<struct stat> info = entryStatus(name);
    if (!info)
        return std::nullopt;
    if (!S_ISDIR(info->st_mode))
        return QList<QByteArray>{name};
    const std::optional<HeldFolder> folder = child(name);
    QList<QByteArray> files;
    if (!folder || !folder->collectFiles(name, 0, maxEntries, &files))
        return std::nullopt;
    return files;
}

bool HeldFolder::collectFiles(const QByteArray &prefix, int depth, int maxEntries, QList<QByteArray> *files) const
{
    if (depth >= maxDepth)
        return false;
    const std::optional<QList<QByteArray>> inside = names();
    if (!inside || files->size() + inside->size() > maxEntries)
        return false;
    for (const QByteArray &entry : *inside) {
        const std::optional<struct stat> info = entryStatus(entry);
        if (!info)
            return false;
        const QByteArray path = prefix + '/' + entry;
        if (!S_ISDIR(info->st_mode)) {
            files->append(path);
            continue;
        }
        const std::optional<HeldFolder> folder = child(entry);
        if (!folder || !folder->collectFiles(path, depth + 1, maxEntries, files))
            return false;
    }
    return true;
}

bool HeldFolder::isTextName(const QByteArray &name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(name);
    return !decoder.hasError() && QFile::encodeName(text) == name;
}

} // namespace olto
