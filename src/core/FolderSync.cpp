#include "core/FolderSync.h"

#include "core/ConsoleLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olto {

namespace {
QMutex g_overrideMutex;
FolderSync::Override *g_innermostOverride = nullptr;
std::function<int(int)> *g_overrideSync = nullptr; // the innermost override's function

int systemSync(int folder)
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (g_overrideSync) {
            const std::function<int(int)> sync = *g_overrideSync;
            lock.unlock();
            return sync(folder);
        }
    }
    return ::fsync(folder) == 0 ? 0 : errno;
}

int withFolderOpened(int folder, const std::function<int(int)> &use)
{
    if (folder < 0)
        return errno;
    const int error = use(folder);
    ::close(folder);
    return error;
}
} // namespace

int FolderSync::sync(int folderDescriptor)
{
    // Opened again for reading: a descriptor held only to find the way (O_PATH) cannot be synced.
    const int folder = ::openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = withFolderOpened(folder, systemSync);
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP ? 0 : error;
}

int FolderSync::syncPath(const QString &folderPath)
{
    const int folder = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return withFolderOpened(folder, [](int opened) { return sync(opened); });
}

bool FolderSync::makePath(const QString &path)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).absolutePath()) {
        if (at == QFileInfo(at).absolutePath())
            break;
        missing.prepend(at);
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
            // Made meanwhile by someone else, who answers for it.
            if (errno == EEXIST && QFileInfo(folder).isDir())
                continue;
            return false;
        }
        const QString above = QFileInfo(folder).absolutePath();
        if (const int error = syncPath(above); error != 0)
            consoleLine(QStringLiteral("⚠️ FolderSync: ") + notDurableText(folder + QStringLiteral(" made"), error));
    }
    return QFileInfo(target).isDir();
}

QString FolderSync::notDurableText(const QString &done, int error)
{
    return done + QStringLiteral(", but it may not survive a power cut: its folder could not be synced to the disk (")
        + qt_error_string(error) + u')';
}

FolderSync::Override::Override(std::function<int(int)> sync) : m_sync(std::move(sync))
{
    QMutexLocker lock(&g_overrideMutex);
    m_outer = g_innermostOverride;
    g_innermostOverride = this;
    g_overrideSync = &m_sync;
}

FolderSync::Override::~Override()
{
    QMutexLocker lock(&g_overrideMutex);
    if (g_innermostOverride == this) {
        g_innermostOverride = m_outer;
        g_overrideSync = m_outer ? &m_outer->m_sync : nullptr;
    }
}

} // namespace olto
