#include "agent/riskcheck/WriteLocation.h"

#include "core/ConsoleLine.h"
#include "core/FolderSync.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace olto {

namespace {

struct Component {
    QString name;
    // Read from a link's target.
    bool isFromLink = false;
};

// A folder reached on the way, held without being opened for reading (no rights needed beyond
// search, nothing a FIFO or a device could block on).
int openFolder(int parent, const QByteArray &name)
{
    return ::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void replaceDescriptor(int &held, int next)
{
    if (held >= 0)
        ::close(held);
    held = next;
}

std::optional<QByteArray> readLink(int folder, const QByteArray &name)
{
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return std::nullopt;
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

QString errorText(int error)
{
    return qt_error_string(error);
}

} // namespace

WriteLocation::WriteLocation(WriteLocation &&other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)), m_folderComponents(std::move(other.m_folderComponents)),
      m_missingComponents(std::move(other.m_missingComponents)), m_unresolvedRest(std::move(other.m_unresolvedRest)),
      m_linkedLocations(std::move(other.m_linkedLocations)), m_error(other.m_error)
{
}

WriteLocation &WriteLocation::operator=(WriteLocation &&other) noexcept
{
    if (this != &other) {
        replaceDescriptor(m_folder, std::exchange(other.m_folder, -1));
        m_folderComponents = std::move(other.m_folderComponents);
        m_missingComponents = std::move(other.m_missingComponents);
        m_unresolvedRest = std::move(other.m_unresolvedRest);
        m_linkedLocations = std::move(other.m_linkedLocations);
        m_error = other.m_error;
    }
    return *this;
}

WriteLocation::~WriteLocation()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

QString WriteLocation::path() const
{
    QString path = u'/' + (m_folderComponents + m_missingComponents).join(u'/');
    if (!m_unresolvedRest.isEmpty())
        path += u'/' + m_unresolvedRest;
    return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

WriteLocation WriteLocation::find(const QString &absolutePath)
{
    WriteLocation location;
    std::deque<Component> rest;
    const auto pushFront = [&rest](const QString &path, bool isFromLink) {
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        for (auto part = parts.crbegin(); part != parts.crend(); ++part)
            rest.push_front(Component{*part, isFromLink});
    };
    const auto fail = [&location, &rest](int error, const QString &at) {
        location.m_error = error;
        QStringList unresolved{at};
        for (const Component &component : rest)
            unresolved.append(component.name);
        location.m_unresolvedRest = unresolved.join(u'/');
    };
    location.m_folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (location.m_folder < 0) {
        fail(errno, absolutePath);
        return location;
    }
    pushFront(absolutePath, false);
    int followedLinks = 0;
    QStringList &folder = location.m_folderComponents;
    QStringList &missing = location.m_missingComponents;
    while (!rest.empty()) {
        const Component component = rest.front();
        rest.pop_front();
        const QString &name = component.name;
        const auto noteLinked = qScopeGuard([&] {
            if (component.isFromLink && !location.m_error)
                location.m_linkedLocations.append(location.path());
        });
        if (name == u".")
            continue;
        if (name == u"..") {
            // A folder still to be made holds nothing, so going up from it is going back.
            if (!missing.isEmpty()) {
                missing.removeLast();
            } else if (!folder.isEmpty()) {
                const int up = ::openat(location.m_folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0) {
                    fail(errno, name);
                    break;
                }
                replaceDescriptor(location.m_folder, up);
                folder.removeLast();
            }
            continue;
        }
        if (!missing.isEmpty()) {
            missing.append(name);
            continue;
        }
        const QByteArray nativeName = QFile::encodeName(name);
        struct stat status {};
        if (::fstatat(location.m_folder, nativeName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                missing.append(name);
                continue;
            }
            fail(errno, name);
            break;
        }
        if (S_ISLNK(status.st_mode)) {
            const std::optional<QByteArray> target = readLink(location.m_folder, nativeName);
            if (++followedLinks > maxFollowedLinks || !target || target->isEmpty()) {
                fail(!target ? errno : target->isEmpty() ? ENOENT : ELOOP, name);
                break;
            }
            if (target->startsWith('/')) {
                const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) {
                    fail(errno, name);
                    break;
                }
                replaceDescriptor(location.m_folder, root);
                folder.clear();
            }
            pushFront(QFile::decodeName(*target), true);
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const int next = openFolder(location.m_folder, nativeName);
            if (next < 0) {
                fail(errno, name);
                break;
            }
            replaceDescriptor(location.m_folder, next);
            folder.append(name);
            continue;
        }
        // Any other file can only be the last component.
        if (!rest.empty()) {
            fail(ENOTDIR, name);
            break;
        }
        missing.append(name);
    }
    // The path names a folder, not a file in one.
    if (!location.m_error && (missing.isEmpty() || absolutePath.endsWith(u'/')))
        location.m_error = EISDIR;
    return location;
}

std::optional<QString> WriteLocation::write(QByteArrayView bytes) const
{
    if (m_error)
        return errorText(m_error);
    int folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    if (folder < 0)
        return errorText(errno);
    const auto closeFolder = qScopeGuard([&folder] { ::close(folder); });
    // A name made or replaced in a folder reaches the disk with the folder; the file is in place
    // either way, so a sync that fails only says so.
    const auto syncFolder = [&folder](const QString &done) {
        if (const int error = FolderSync::sync(folder); error != 0)
            consoleLine(QStringLiteral("⚠️ WriteLocation: ") + FolderSync::notDurableText(done, error));
    };
    for (qsizetype i = 0; i + 1 < m_missingComponents.size(); ++i) {
        const QByteArray name = QFile::encodeName(m_missingComponents[i]);
        if (::mkdirat(folder, name.constData(), 0777) == 0)
            syncFolder(u'/' + (m_folderComponents + m_missingComponents.first(i + 1)).join(u'/')
                       + QStringLiteral(" made"));
        else if (errno != EEXIST)
            return errorText(errno);
        // Made here, or made meanwhile by someone else: either way never followed if it is a link.
        const int next = openFolder(folder, name);
        if (next < 0)
            return errorText(errno == ELOOP ? ENOTDIR : errno);
        replaceDescriptor(folder, next);
    }
    const QByteArray name = QFile::encodeName(m_missingComponents.last());
    struct stat existing {};
    const bool keepsMode = ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(existing.st_mode);

    QByteArray temporaryName;
    int file = -1;
    for (int attempt = 0; attempt < 16 && file < 0; ++attempt) {
        temporaryName = ".olto-write-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file = ::openat(folder, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST)
            return errorText(errno);
    }
    if (file < 0)
        return errorText(EEXIST);
    const auto failWith = [&](int error) {
        if (file >= 0)
            ::close(file);
        ::unlinkat(folder, temporaryName.constData(), 0);
        return std::optional<QString>(errorText(error));
    };
    if (keepsMode && ::fchmod(file, existing.st_mode & 07777) != 0)
        return failWith(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failWith(errno);
        written += count;
    }
    // On disk before it takes the name, so a crash leaves the old file or the new, never an empty one.
    if (::fdatasync(file) != 0)
        return failWith(errno);
    const int closed = ::close(file);
    file = -1;
    if (closed != 0)
        return failWith(errno);
    if (::renameat(folder, temporaryName.constData(), folder, name.constData()) != 0)
        return failWith(errno);
    syncFolder(path() + QStringLiteral(" saved"));
    return std::nullopt;
}

} // namespace olto
