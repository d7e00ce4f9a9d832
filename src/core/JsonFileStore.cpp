#include "core/JsonFileStore.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace olto {

JsonFileStore::JsonFileStore(QString filePath) : m_filePath(std::move(filePath)) {}

QJsonDocument JsonFileStore::load() const
{
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        consoleLine(QStringLiteral("⚠️ JsonFileStore: cannot read %1: %2").arg(m_filePath, file.errorString()));
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return document;

    const QString aside = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const bool moved = QFile::rename(m_filePath, aside);
    consoleLine(QStringLiteral("⚠️ JsonFileStore: %1 does not decode (%2); %3")
                    .arg(m_filePath, error.errorString(),
                         moved ? QStringLiteral("moved aside to ") + aside : QStringLiteral("could not move it aside")));
    return {};
}

bool JsonFileStore::save(const QJsonDocument &document) const
{
    if (!AppPaths::ensurePrivateDir(QFileInfo(m_filePath).absolutePath()))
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
