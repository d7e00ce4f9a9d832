#include "knowledge/StoreFile.h"

#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "core/FolderSync.h"

#include <QFile>
#include <QFileInfo>

namespace olto {

StoreFile::StoreFile(const QString &fileName, OltoDebugLog *debugLog)
    : m_file(AppPaths::dataDir() + QLatin1Char('/') + fileName), m_debugLog(debugLog)
{
    AppPaths::ensurePrivateDir(AppPaths::dataDir());
}

bool StoreFile::load(const std::function<bool(const QJsonDocument &)> &decode) const
{
    // A missing, unreadable or unparsable file comes back null; JsonFileStore has already set an
    // unparsable one aside and said so.
    const QJsonDocument document = m_file.load();
    m_setAsidePath = m_file.setAsidePath();
    if (document.isNull())
        return false;
    if (decode(document))
        return true;
    setAside(QStringLiteral("a record does not decode"));
    return false;
}

bool StoreFile::write(const QJsonDocument &document) const
{
    if (m_holdsUndecodableFile) {
        setAside(QStringLiteral("a record does not decode"));
        if (m_holdsUndecodableFile)
            return logFailure(QStringLiteral("the file there does not decode and cannot be moved aside"));
    }
    QString reason;
    QString warning;
    if (!m_file.save(document, &reason, &warning))
        return logFailure(reason);
    m_hasUnsavedChanges = false;
    if (!warning.isEmpty())
        logError(fileName() + u' ' + warning);
    return true;
}

QString StoreFile::fileName() const
{
    return QFileInfo(filePath()).fileName();
}

void StoreFile::logError(const QString &message) const
{
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::error, message);
}

bool StoreFile::logFailure(const QString &reason) const
{
    m_hasUnsavedChanges = true;
    logError(QStringLiteral("couldn't save ") + fileName() + QStringLiteral(": ") + reason);
    return false;
}

QString StoreFile::setAsideFileName() const
{
    return m_setAsidePath.isEmpty() ? QString() : QFileInfo(m_setAsidePath).fileName();
}

bool StoreFile::remove() const
{
    if (QFile::remove(filePath())) {
        // The name is gone once the folder is synced; until then a power cut can bring it back.
        if (const int error = FolderSync::syncPath(QFileInfo(filePath()).absolutePath()); error != 0)
            logError(FolderSync::notDurableText(fileName() + QStringLiteral(" removed"), error));
    }
    if (!QFileInfo::exists(filePath())) {
        m_hasUnsavedChanges = false;
        return true;
    }
    return logFailure(QStringLiteral("the file cannot be removed"));
}

void StoreFile::setAside(const QString &reason) const
{
    const QString aside = m_file.setAside(reason);
    if (!aside.isEmpty())
        m_setAsidePath = aside;
    m_holdsUndecodableFile = aside.isEmpty() && QFileInfo::exists(filePath());
}

} // namespace olto
