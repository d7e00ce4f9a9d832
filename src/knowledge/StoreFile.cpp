#include "knowledge/StoreFile.h"

#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QDateTime>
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
    if (!m_file.save(document, &reason))
        return logFailure(reason);
    m_hasUnsavedChanges = false;
    return true;
}

bool StoreFile::logFailure(const QString &reason) const
{
    m_hasUnsavedChanges = true;
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared())
        .log(OltoDebugLog::Category::error,
             QStringLiteral("couldn't save ") + QFileInfo(filePath()).fileName() + QStringLiteral(": ") + reason);
    return false;
}

QString StoreFile::setAsideFileName() const
{
    return m_setAsidePath.isEmpty() ? QString() : QFileInfo(m_setAsidePath).fileName();
}

bool StoreFile::remove() const
{
    if (QFile::remove(filePath()) || !QFileInfo::exists(filePath())) {
        m_hasUnsavedChanges = false;
        return true;
    }
    return logFailure(QStringLiteral("the file cannot be removed"));
}

void StoreFile::setAside(const QString &reason) const
{
    const QString path = filePath();
    const QString stem = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    const bool moved = QFile::rename(path, aside);
    if (moved)
        m_setAsidePath = aside;
    m_holdsUndecodableFile = !moved && QFileInfo::exists(path);
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 does not decode (%2); %3")
                    .arg(path, reason,
                         moved ? QStringLiteral("moved aside to ") + aside : QStringLiteral("could not move it aside")));
}

} // namespace olto
