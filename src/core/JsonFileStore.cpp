#include "core/JsonFileStore.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "core/FolderSync.h"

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

JsonFileStore::JsonFileStore(QString filePath) : m_filePath(std::move(filePath)) {}

namespace {
struct Aside {
    QString path; // empty when the file stays in place
    int syncError = 0;
};

// Renames `path` to "<path>.<tag>-<timestamp>" and syncs its folder.
Aside renameAside(const QString &path, const QString &tag)
{
    const QString stem = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // Never replace an earlier copy set aside in the same millisecond.
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        return {};
    return {aside, FolderSync::syncPath(QFileInfo(aside).absolutePath())};
}

// How a console line ends for a file set aside, or one that could not be.
QString asideText(const Aside &aside, const QString &stayedText)
{
    if (aside.path.isEmpty())
        return stayedText;
    const QString moved = QStringLiteral("moved aside to ") + aside.path;
    return aside.syncError ? FolderSync::notDurableText(moved, aside.syncError) : moved;
}

// Moves an undecodable file aside; the name it got, empty only when it stays in place.
QString moveAside(const QString &path, const QString &reason)
{
    const Aside aside = renameAside(path, QStringLiteral("corrupt"));
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 does not decode (%2); %3")
                    .arg(path, reason, asideText(aside, QStringLiteral("could not move it aside"))));
    return aside.path;
}

// Moves aside a file that the last load could not read, so a save never replaces data nobody saw.
bool moveUnreadAside(const QString &path)
{
    const Aside aside = renameAside(path, QStringLiteral("unread"));
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 could not be read when it was loaded; %2")
                    .arg(path, asideText(aside, QStringLiteral("could not move it aside, so it is not replaced"))));
    return !aside.path.isEmpty();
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

QString JsonFileStore::setAside(const QString &reason) const
{
    m_setAsidePath = moveAside(m_filePath, reason);
    if (!m_setAsidePath.isEmpty())
        m_fileIsKnown = true;
    return m_setAsidePath;
}

bool JsonFileStore::save(const QJsonDocument &document, QString *failureReason, QString *durabilityWarning) const
{
    if (durabilityWarning)
        durabilityWarning->clear();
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
    // Until the folder is synced, a power cut can bring back the old file (or none at all); but
    // the new file is in place, so the save is done either way.
    if (const int error = FolderSync::sync(folder); error != 0 && durabilityWarning)
        *durabilityWarning = FolderSync::notDurableText(QStringLiteral("saved"), error);
    return true;
}

} // namespace olto
