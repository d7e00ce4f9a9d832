#include "support/FolderSyncRecorder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace olto::test {

FolderSyncRecorder::FolderSyncRecorder(int error, std::function<QString(const QString &)> look)
    : m_override([this, error, look = std::move(look)](int folder) {
          const QString path = openedPath(folder);
          m_syncs << (look ? path + QStringLiteral(": ") + look(path) : path);
          return error;
      })
{
}

void FolderSyncRecorder::addSyncOutcomeRows()
{
    QTest::addColumn<int>("syncError");
    QTest::newRow("synced") << 0;
    QTest::newRow("a disk error") << EIO;
}

QString FolderSyncRecorder::entries(const QString &folder)
{
    QStringList names;
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos)
        names << info.fileName() + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    return names.join(u',');
}

QString FolderSyncRecorder::madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return QFileInfo(path).canonicalFilePath();
}

QString FolderSyncRecorder::openedPath(int fd)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    return size > 0 ? QFile::decodeName(QByteArray(target, int(size))) : QString();
}

} // namespace olto::test
