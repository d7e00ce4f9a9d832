#include "core/JsonFileStore.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace olto {

JsonFileStore::JsonFileStore(QString filePath) : m_filePath(std::move(filePath)) {}

namespace {
// Moves an undecodable file aside; false only when it stays in place.
bool moveAside(const QString &path, const QString &reason)
{
    const QString stem = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // Never replace an earlier copy set aside in the same millisecond.
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    const bool moved = QFile::rename(path, aside);
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 does not decode (%2); %3")
                    .arg(path, reason,
                         moved ? QStringLiteral("moved aside to ") + aside : QStringLiteral("could not move it aside")));
    return moved;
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

QJsonDocument JsonFileStore::load() const
{
    QJsonDocument document;
    QString reason;
    switch (readDocument(m_filePath, &document, &reason)) {
    case FileState::Missing:
        return {};
    case FileState::Unreadable:
        consoleLine(QStringLiteral("⚠️ JsonFileStore: cannot read %1: %2").arg(m_filePath, reason));
        return {};
    case FileState::Decoded:
        return document;
    case FileState::Undecodable:
        moveAside(m_filePath, reason);
        return {};
    }
    return {};
}

bool JsonFileStore::save(const QJsonDocument &document) const
{
    if (!AppPaths::ensurePrivateDir(QFileInfo(m_filePath).absolutePath()))
        return false;
    // A file that could not be set aside when it was loaded is still there: set it aside now, and
    // write nothing while it cannot be, so an undecodable file is never silently replaced.
    QJsonDocument existing;
    QString reason;
    const FileState state = readDocument(m_filePath, &existing, &reason);
    if (state == FileState::Unreadable || (state == FileState::Undecodable && !moveAside(m_filePath, reason)))
        return false;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace olto
