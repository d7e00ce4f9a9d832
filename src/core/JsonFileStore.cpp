#include "core/JsonFileStore.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace olto {

JsonFileStore::JsonFileStore(QString filePath, FolderSync folderSync)
    : m_filePath(std::move(filePath)), m_folderSync(std::move(folderSync))
{
    if (!m_folderSync)
        m_folderSync = [](int folderDescriptor) { return ::fsync(folderDescriptor) == 0 ? 0 : errno; };
}

namespace {
// Renames `path` to "<path>.<tag>-<timestamp>"; the name it got, or an empty string when it stays.
QString renameAside(const QString &path, const QString &tag)
{
    const QString stem = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // Never replace an earlier copy set aside in the same millisecond.
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, aside) ? aside : QString();
}

// Moves an undecodable file aside; the name it got, empty only when it stays in place.
QString moveAside(const QString &path, const QString &reason)
{
    const QString aside = renameAside(path, QStringLiteral("corrupt"));
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 does not decode (%2); %3")
                    .arg(path, reason,
                         aside.isEmpty() ? QStringLiteral("could not move it aside")
                                         : QStringLiteral("moved aside to ") + aside));
    return aside;
}

// Moves aside a file that the last load could not read, so a save never replaces data nobody saw.
bool moveUnreadAside(const QString &path)
{
    const QString aside = renameAside(path, QStringLiteral("unread"));
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 could not be read when it was loaded; %2")
                    .arg(path, aside.isEmpty() ? QStringLiteral("could not move it aside, so it is not replaced")
                                               : QStringLiteral("moved aside to ") + aside));
    return !aside.isEmpty();
}

// A save's temporary beside the file, renamed over it when complete. The name is hidden and
// marked as ours, so no file of the user's ("<name>.backup") can ever be taken for one.
QString saveTemporaryPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".olto-save-");
}

bool isSaveTemporaryName(const QString &name, const QString &fileName)
{
    const QString prefix = saveTemporaryPrefix(fileName);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

enum class FileState { Missing, Unreadable, Decoded, Undecodable };

FileState readDocument(const QString &path, QJsonDocument *document, QString *reason)
{
    QFile file(path);
    if (!file.exists())
        return FileState::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return FileState::Unreadable;
    }
    QJsonParseError error{};
    *document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error == QJsonParseError::NoError)
        return FileState::Decoded;
    *reason = error.errorString();
    return FileState::Undecodable;
}
} // namespace

void JsonFileStore::removeStaleTemporaries() const
{
    // A save killed between writing its temporary file and renaming it leaves a full copy that
    // nothing else would ever remove. A store's load and saves run one after another, so none of ours is under way now.
    const QFileInfo info(m_filePath);
    const QString fileName = info.fileName();
    QDir dir = info.absoluteDir();
    const QStringList candidates =
        dir.entryList({saveTemporaryPrefix(fileName) + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : candidates) {
        if (isSaveTemporaryName(name, fileName))
            dir.remove(name);
    }
}

QJsonDocument JsonFileStore::load() const
{
    removeStaleTemporaries();
    QJsonDocument document;
    QString reason;
    const FileState state = readDocument(m_filePath, &document, &reason);
    m_lastLoadFailed = state == FileState::Unreadable;
    m_fileIsKnown = false;
    m_setAsidePath.clear();
    switch (state) {
    case FileState::Missing:
        m_fileIsKnown = true;
        return {};
    case FileState::Unreadable:
        consoleLine(QStringLiteral("⚠️ JsonFileStore: cannot read %1: %2").arg(m_filePath, reason));
        return {};
    case FileState::Decoded:
        m_fileIsKnown = true;
        return document;
    case FileState::Undecodable:
        m_setAsidePath = moveAside(m_filePath, reason);
        m_fileIsKnown = !m_setAsidePath.isEmpty();
        return {};
    }
    return {};
}

bool JsonFileStore::save(const QJsonDocument &document, QString *failureReason) const
{
    const auto fail = [failureReason](const QString &reason) {
        if (failureReason)
            *failureReason = reason;
        return false;
    };
    if (!AppPaths::ensurePrivateDir(QFileInfo(m_filePath).absolutePath()))
        return fail(QStringLiteral("its folder cannot be created"));
    if (!m_fileIsKnown) {
        // Never loaded, unreadable at load, or undecodable and not set aside then: look at it now
        // and write nothing while it cannot be set aside, so such a file is never silently replaced.
        QJsonDocument existing;
        QString reason;
        const FileState state = readDocument(m_filePath, &existing, &reason);
        if (state == FileState::Unreadable)
            return fail(QStringLiteral("the file there cannot be read (") + reason + QStringLiteral("), so it is not replaced"));
        if (state == FileState::Undecodable && moveAside(m_filePath, reason).isEmpty())
            return fail(QStringLiteral("the file there does not decode and cannot be moved aside"));
        // The caller built this document without the file's contents: keep them beside it.
        if (state == FileState::Decoded && m_lastLoadFailed && !moveUnreadAside(m_filePath))
            return fail(QStringLiteral("the file there was unreadable at load and cannot be moved aside"));
        m_lastLoadFailed = false;
    }
    // A file that is a link is written where it points, so the link stays.
    const QFileInfo linkInfo(m_filePath);
    const QFileInfo target(linkInfo.isSymLink() ? linkInfo.symLinkTarget() : m_filePath);
    // A rename lives in the folder's own entries, which reach the disk only when the folder is
    // synced. Opened first: a folder that cannot be synced gets no new file it could then lose.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(QStringLiteral("its folder cannot be opened to sync the save to the disk (")
                    + QString::fromLocal8Bit(std::strerror(errno)) + u')');
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    QTemporaryFile file(target.absolutePath() + QLatin1Char('/') + saveTemporaryPrefix(target.fileName())
                        + QStringLiteral("XXXXXX"));
    if (!file.open())
        return fail(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = document.toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    // On the disk before it takes the file's place, so a crash leaves the old or the new file.
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    m_fileIsKnown = true;
    // Until the folder is synced, a power cut can bring back the old file (or none at all).
    if (const int error = m_folderSync(folder); error != 0)
        return fail(QStringLiteral("its folder could not be synced to the disk (")
                    + QString::fromLocal8Bit(std::strerror(error))
                    + QStringLiteral("), so the save may not survive a power cut"));
    return true;
}

} // namespace olto
