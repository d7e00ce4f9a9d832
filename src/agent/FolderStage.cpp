#include "agent/FolderStage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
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
std::optional<QByteArray> linkText(const QString &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return buffer;
}

// A copy that keeps the mode and the times, so that an untouched copy is the file as it was.
bool copyKeepingStamp(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = source.read(FolderStage::maxCopiedBytes + 1);
    if (contents.size() > FolderStage::maxCopiedBytes)
        return false;
    struct stat original {};
    if (::fstat(source.handle(), &original) != 0)
        return false;
    const int fd = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, original.st_mode & 07777);
    if (fd < 0)
        return false;
    bool written = true;
    for (qsizetype at = 0; written && at < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + at, size_t(contents.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += n > 0 ? n : 0;
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    written = written && ::fchmod(fd, original.st_mode & 07777) == 0 && ::futimens(fd, times) == 0;
    ::close(fd);
    if (!written)
        ::unlink(encoded(to).constData());
    return written;
}

} // namespace

FolderStage::Stamp FolderStage::stampOf(const struct stat &info)
{
    return Stamp{info.st_ino, info.st_size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 info.st_mode};
}

std::optional<FolderStage::Stamp> FolderStage::stampOf(const QString &path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FolderStage> FolderStage::make(const QString &folder, const QString &stageRoot, const QStringList &copiedNames)
{
    struct stat folderInfo {};
    struct stat rootInfo {};
    if (::lstat(encoded(folder).constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)
        || ::stat(encoded(stageRoot).constData(), &rootInfo) != 0 || folderInfo.st_dev != rootInfo.st_dev)
        return std::nullopt;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() > maxEntries)
        return std::nullopt;
    FolderStage stage;
    stage.m_folder = folder;
    stage.m_stage = stageRoot + u'/' + QUuid::createUuid().toString(QUuid::Id128);
    if (::mkdir(encoded(stage.m_stage).constData(), folderInfo.st_mode & 07777) != 0)
        return std::nullopt;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString path = folder + u'/' + name;
        const QString staged = stage.m_stage + u'/' + name;
        stage.m_names.insert(name);
        if (entry.isSymLink()) {
            // Bound, a link would be followed; made again, it is the same link.
            const std::optional<QByteArray> text = linkText(path);
            if (!text || ::symlink(text->constData(), encoded(staged).constData()) != 0) {
                QDir(stage.m_stage).removeRecursively();
                return std::nullopt;
            }
            continue;
        }
        // Only a lone file is copied: replacing one of several links would part it from the rest.
        struct stat real {};
        if (copiedNames.contains(name) && ::lstat(encoded(path).constData(), &real) == 0 && S_ISREG(real.st_mode)
            && real.st_nlink == 1 && copyKeepingStamp(path, staged)) {
            if (const std::optional<Stamp> copy = stampOf(staged)) {
                stage.m_copies.append({name, stampOf(real), *copy});
                continue;
            }
            ::unlink(encoded(staged).constData());
        }
        stage.m_held.append(path);
    }
    return stage;
}

ContainmentRequest::StagedFolder FolderStage::request() const
{
    return {m_folder, m_stage, m_held};
}

QStringList FolderStage::copiedPaths() const
{
    QStringList paths;
    for (const Copy &copy : m_copies)
        paths.append(m_folder + u'/' + copy.name);
    return paths;
}

QStringList FolderStage::land(const std::function<bool(const QString &path, const QString &staged)> &mayLand) const
{
    QStringList keptBack;
    const QStringList made = QDir(m_stage).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : made) {
        const QString staged = m_stage + u'/' + name;
        const QString path = m_folder + u'/' + name;
        if (!m_names.contains(name)) {
            // Never over something of that name that appeared meanwhile.
            if (mayLand(path, staged)
                && ::renameat2(AT_FDCWD, encoded(staged).constData(), AT_FDCWD, encoded(path).constData(), RENAME_NOREPLACE) == 0)
                continue;
            keptBack.append(path);
            if (QFileInfo(staged).isDir() && !QFileInfo(staged).isSymLink())
                QDir(staged).removeRecursively();
            else
                QFile::remove(staged);
        }
    }
    for (const Copy &copy : std::as_const(m_copies)) {
        const QString staged = m_stage + u'/' + copy.name;
        const QString path = m_folder + u'/' + copy.name;
        const std::optional<Stamp> now = stampOf(staged);
        if (now && *now == copy.staged)
            continue;
        // Replaced by a file (a program's new copy renamed over it), never by a folder or a link.
        if (!now || !S_ISREG(now->mode) || stampOf(path) != std::optional<Stamp>(copy.real)
            || ::rename(encoded(staged).constData(), encoded(path).constData()) != 0)
            keptBack.append(path);
    }
    return keptBack;
}

} // namespace olto
