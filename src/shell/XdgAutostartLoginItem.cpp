#include "shell/XdgAutostartLoginItem.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace olto {

namespace {
// Desktop-entry Exec values quote arguments with double quotes and escape \ " ` $ inside them.
QString quotedExec(const QString &path)
{
    QString escaped;
    for (QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath) : m_executablePath(std::move(executablePath)) {}

QString XdgAutostartLoginItem::entryPath()
{
    return AppPaths::autostartDir() + QStringLiteral("/olto.desktop");
}

QString XdgAutostartLoginItem::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Olto\n"
                          "Comment=Voice companion\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(m_executablePath));
}

bool XdgAutostartLoginItem::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    bool runsUs = false;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line == QStringLiteral("Hidden=true") || line == QStringLiteral("X-GNOME-Autostart-enabled=false"))
            return false;
        if (line == QStringLiteral("Exec=") + quotedExec(m_executablePath))
            runsUs = true;
    }
    return runsUs;
}

bool XdgAutostartLoginItem::registerItem(QString *error)
{
    const QString dir = AppPaths::autostartDir();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("Could not create the folder %1").arg(dir);
        return false;
    }
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(entryText().toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace olto
