#include "platform/DesktopIntegration.h"

#include "core/ConsoleLine.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace olto {

namespace {
const auto kA11yService = QStringLiteral("org.a11y.Bus");
const auto kA11yPath = QStringLiteral("/org/a11y/bus");
const auto kA11yStatus = QStringLiteral("org.a11y.Status");
const auto kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// D-Bus answers from local services come in milliseconds; a silent one must not hold the GUI.
constexpr int kDBusTimeoutMs = 1000;
} // namespace

void LinuxDesktopIntegration::setAccessibilityBusEnabled(bool enabled)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface,
                                                          QStringLiteral("Set"));
    message << kA11yStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().asyncCall(message, kDBusTimeoutMs);
}

std::optional<bool> LinuxDesktopIntegration::isAccessibilityBusEnabled()
{
    QDBusMessage message = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface,
                                                          QStringLiteral("Get"));
    message << kA11yStatus << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

QStringList LinuxDesktopIntegration::accessibilitySettingsCommand(const QString &currentDesktop)
{
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (desktop == QLatin1String("gnome") || desktop == QLatin1String("unity") || desktop == QLatin1String("ubuntu")
            || desktop == QLatin1String("budgie"))
            return {QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")};
        if (desktop == QLatin1String("kde"))
            return {QStringLiteral("systemsettings"), QStringLiteral("kcm_access")};
        if (desktop == QLatin1String("xfce"))
            return {QStringLiteral("xfce4-accessibility-settings")};
        if (desktop == QLatin1String("mate"))
            return {QStringLiteral("mate-at-properties")};
        if (desktop == QLatin1String("x-cinnamon") || desktop == QLatin1String("cinnamon"))
            return {QStringLiteral("cinnamon-settings"), QStringLiteral("accessibility")};
    }
    return {};
}

namespace {
// Starts the settings program of `command` when it is installed.
bool startSettingsProgram(QStringList command)
{
    if (command.isEmpty())
        return false;
    const QString program = QStandardPaths::findExecutable(command.takeFirst());
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, command);
}
} // namespace

bool LinuxDesktopIntegration::openAccessibilitySettings()
{
    return startSettingsProgram(accessibilitySettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

QStringList LinuxDesktopIntegration::soundSettingsCommand(const QString &currentDesktop)
{
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (desktop == QLatin1String("gnome") || desktop == QLatin1String("unity") || desktop == QLatin1String("ubuntu")
            || desktop == QLatin1String("budgie"))
            return {QStringLiteral("gnome-control-center"), QStringLiteral("sound")};
        if (desktop == QLatin1String("kde"))
            return {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")};
        if (desktop == QLatin1String("xfce"))
            return {QStringLiteral("pavucontrol")};
        if (desktop == QLatin1String("mate"))
            return {QStringLiteral("mate-volume-control")};
        if (desktop == QLatin1String("x-cinnamon") || desktop == QLatin1String("cinnamon"))
            return {QStringLiteral("cinnamon-settings"), QStringLiteral("sound")};
    }
    return {};
}

bool LinuxDesktopIntegration::openSoundSettings()
{
    return startSettingsProgram(soundSettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

void LinuxDesktopIntegration::showItemsInFileManager(const QList<QUrl> &items, QObject *context,
                                                     std::function<void(bool shown)> done)
{
    QStringList uris;
    for (const QUrl &url : items)
        uris.append(QString::fromUtf8(url.toEncoded()));
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 3000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *w) {
                         const bool shown = !w->isError();
                         w->deleteLater();
                         if (done)
                             done(shown);
                     });
}

bool LinuxDesktopIntegration::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace olto
