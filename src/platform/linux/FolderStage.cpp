#include "platform/linux/FolderStage.h"

#include "core/HeldFolder.h"

#include <QFile>
#include <QScopeGuard>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olto {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A link's own text, as it was written (relative links stay relative).
std::optional<QByteArray> linkText(int folder, const QByteArray &name)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(folder, name.constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return buffer;
}

// A regular file of `folder`'s, read whole, when it is no larger than a copy may be; its status
// to `info`.
std::optional<QByteArray> readSmallFile(const HeldFolder &folder, const QByteArray &name, struct stat *info = nullptr)
{
    const int fd = ::openat(folder.descriptor(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile reader;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !reader.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray contents = reader.read(FolderStage::maxCopiedBytes + 1);
    if (contents.size() > FolderStage::maxCopiedBytes || reader.error() != QFileDevice::NoError)
        return std::nullopt;
    if (info)
        *info = status;
    return contents;
}

// A copy that keeps the mode and the times, so that an untouched copy is the file as it was.
std::optional<struct stat> copyKeepingStamp(const HeldFolder &from, const QByteArray &name, const HeldFolder &to)
{
    struct stat original {};
    const std::optional<QByteArray> read = readSmallFile(from, name, &original);
    if (!read || original.st_nlink != 1)
        return std::nullopt;
    const QByteArray &contents = *read;
    const int fd = ::openat(to.descriptor(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            original.st_mode & 07777);
    if (fd < 0)
        return std::nullopt;
    bool written = true;
    for (qsizetype at = 0; written && at < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + at, size_t(contents.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += n > 0 ? n : 0;
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    struct stat copy {};
    written = written && ::fchmod(fd, original.st_mode & 07777) == 0 && ::futimens(fd, times) == 0
        && ::fstat(fd, &copy) == 0;
    ::close(fd);
    if (!written) {
        ::unlinkat(to.descriptor(), name.constData(), 0);
        return std::nullopt;
    }
    return copy;
}

} // namespace

FolderStage::Stamp FolderStage::stampOf(const struct stat &info)
{
    return Stamp{info.st_ino, info.st_size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 info.st_mode};
}

std::optional<FolderStage> FolderStage::make(const QString &folder, const QString &stageRoot, const QStringList &copiedNames)
{
    const std::optional<HeldFolder> real = HeldFolder::open(folder);
    const std::optional<HeldFolder> root = HeldFolder::open(stageRoot);
    if (!real || !root)
        return std::nullopt;
    const std::optional<struct stat> folderInfo = real->status();
    const std::optional<struct stat> rootInfo = root->status();
    const std::optional<QList<QByteArray>> names = real->names();
    if (!folderInfo || !rootInfo || folderInfo->st_dev != rootInfo->st_dev || !names || names->size() > maxEntries
        || !std::all_of(names->cbegin(), names->cend(), &HeldFolder::isTextName))
        return std::nullopt;
    FolderStage stage;
    stage.m_folder = folder;
    stage.m_stageRoot = stageRoot;
    stage.m_stageName = QUuid::createUuid().toString(QUuid::Id128);
    stage.m_folderDevice = folderInfo->st_dev;
    stage.m_folderInode = folderInfo->st_ino;
    const std::optional<HeldFolder> staged = root->makeChild(encoded(stage.m_stageName), folderInfo->st_mode & 07777);
    if (!staged)
        return std::nullopt;
    for (const QByteArray &name : *names) {
        const QString path = folder + u'/' + QFile::decodeName(name);
        stage.m_names.insert(name);
        const std::optional<struct stat> entry = real->entryStatus(name);
        if (entry && S_ISLNK(entry->st_mode)) {
            // Bound, a link would be followed; made again, it is the same link.
            const std::optional<QByteArray> text = linkText(real->descriptor(), name);
            if (!text || ::symlinkat(text->constData(), staged->descriptor(), name.constData()) != 0) {
                stage.discard();
                return std::nullopt;
            }
            continue;
        }
        // Only a lone file is copied: replacing one of several links would part it from the rest.
        if (entry && S_ISREG(entry->st_mode) && copiedNames.contains(QFile::decodeName(name))) {
            if (const std::optional<struct stat> copy = copyKeepingStamp(*real, name, *staged)) {
                stage.m_copies.append({QFile::decodeName(name), stampOf(*entry), stampOf(*copy)});
                continue;
            }
        }
        stage.m_held.append(path);
    }
    return stage;
}

void FolderStage::discard() const
{
    if (const std::optional<HeldFolder> root = HeldFolder::open(m_stageRoot))
        root->remove(encoded(m_stageName));
}

ContainedNamespace::Landed FolderStage::land(const ContainmentRequest::Landing &rule) const
{
    const auto discardAfter = qScopeGuard([this] { discard(); });
    const std::optional<HeldFolder> root = HeldFolder::open(m_stageRoot);
    const std::optional<HeldFolder> stage = root ? root->child(encoded(m_stageName)) : std::nullopt;
    std::optional<HeldFolder> real = HeldFolder::open(m_folder);
    const std::optional<struct stat> realInfo = real ? real->status() : std::nullopt;
    // The folder that was staged, not whatever has its name now.
    if (!realInfo || realInfo->st_dev != m_folderDevice || realInfo->st_ino != m_folderInode)
        real.reset();
    const std::optional<QList<QByteArray>> made = stage ? stage->names() : std::nullopt;
    ContainedNamespace::Landed landed;
    // What the command wrote in a file of the stage's own: a file still (a program's new copy
    // renamed over it), never a folder or a link, and no larger than a copy may be.
    const auto handBack = [&](const QByteArray &name) {
        const QString path = m_folder + u'/' + QFile::decodeName(name);
        const std::optional<QByteArray> contents = stage ? readSmallFile(*stage, name) : std::nullopt;
        if (contents)
            landed.handedBack.append({path, *contents});
        else
            landed.keptBack.append(path);
    };
    for (const QByteArray &name : made.value_or(QList<QByteArray>())) {
        if (m_names.contains(name))
            continue;
        const QString path = m_folder + u'/' + QFile::decodeName(name);
        if (HeldFolder::isTextName(name) && rule.handedBack.contains(path)) {
            handBack(name);
            continue;
        }
        std::optional<QStringList> files;
        if (const std::optional<QList<QByteArray>> below = stage->filesBelow(name, maxLookedAt);
            below && std::all_of(below->cbegin(), below->cend(), &HeldFolder::isTextName)) {
            files = QStringList();
            for (const QByteArray &file : *below)
                files->append(m_folder + u'/' + QFile::decodeName(file));
        }
        const bool mayLand = rule.landingPaths.contains(path)
            || (rule.guardedPaths.contains(path) && files
                && std::all_of(files->cbegin(), files->cend(),
                               [&rule](const QString &file) { return rule.plannedFiles.contains(file); }));
        // Never over something of that name that appeared meanwhile.
        if (real && HeldFolder::isTextName(name) && mayLand && stage->move(name, *real, name))
            landed.made.append(path);
        else
            landed.keptBack.append(path);
    }
    for (const Copy &copy : std::as_const(m_copies)) {
        const QByteArray name = encoded(copy.name);
        const std::optional<struct stat> now = stage ? stage->entryStatus(name) : std::nullopt;
        if (now && stampOf(*now) == copy.staged)
            continue;
        const std::optional<struct stat> realNow = real ? real->entryStatus(name) : std::nullopt;
        if (realNow && stampOf(*realNow) == copy.real)
            handBack(name);
        else
            landed.keptBack.append(m_folder + u'/' + copy.name);
    }
    return landed;
}

} // namespace olto
