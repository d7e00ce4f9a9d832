#include "core/AppPaths.h"

#include "core/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace olto {

namespace {
QString xdg(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rule: only absolute paths count.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}
} // namespace

QString AppPaths::dataDir()
{
    return xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Olto");
}

QString AppPaths::logsDir()
{
    return xdg("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Olto/Logs");
}

QString AppPaths::configDir()
{
    return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Olto");
}

QString AppPaths::autostartDir()
{
    return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart");
}

bool AppPaths::ensurePrivateDir(const QString &path)
{
    if (!FolderSync::makePath(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).isDir();
}

} // namespace olto
