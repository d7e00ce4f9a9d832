#include "core/UserDefaults.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "core/FolderSync.h"

#include <QFile>
#include <QFileInfo>

namespace olto {

namespace {
std::unique_ptr<UserDefaults> &standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults &UserDefaults::standard()
{
    auto &instance = standardInstance();
    if (!instance) {
        AppPaths::ensurePrivateDir(AppPaths::configDir());
        instance = std::make_unique<UserDefaults>(AppPaths::configDir() + QStringLiteral("/Olto.conf"));
    }
    return *instance;
}

void UserDefaults::resetStandard()
{
    standardInstance().reset();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

// The settings file keeps numbers and Booleans as plain text, so after a restart they read back
// as strings. A string lookup therefore answers for every scalar, spelled as the file spells it,
// so the answer is the same before and after the value went through the file; lists, maps and
// bytes are no string.
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toString();
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool isNumber = false;
        const double number = s.toDouble(&isNumber);
        return isNumber && number != 0;
    }
    return v.toBool();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    sync();
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    emit changed(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    sync();
    emit changed(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        return;
    // The settings file is written beside the old one and renamed over it: the new name reaches
    // the disk with the folder.
    const QString path = m_settings->fileName();
    if (const int error = FolderSync::syncPath(QFileInfo(path).absolutePath()); error != 0)
        consoleLine(QStringLiteral("⚠️ UserDefaults: ") + FolderSync::notDurableText(path + QStringLiteral(" saved"), error));
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

} // namespace olto
