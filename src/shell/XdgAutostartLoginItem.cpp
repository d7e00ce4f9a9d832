#include "shell/XdgAutostartLoginItem.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "core/FolderSync.h"

#include <QFile>
#include <QSaveFile>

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

XdgAutostartLoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.exists())
        return Status::missing;
    if (!file.open(QIODevice::ReadOnly))
        return Status::unreadable;
    const QString text = QString::fromUtf8(file.readAll());
    bool runsUs = false;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            || (key == QStringLiteral("X-GNOME-Autostart-enabled") && value == QStringLiteral("false")))
            return Status::switchedOff;
        if (key == QStringLiteral("Exec") && value == quotedExec(m_executablePath))
            runsUs = true;
    }
    return runsUs ? Status::enabled : Status::otherProgram;
}

bool XdgAutostartLoginItem::isEnabled() const
{
    return status() == Status::enabled;
}

bool XdgAutostartLoginItem::registerItem(QString *error)
{
    switch (status()) {
    case Status::switchedOff:
        if (error)
            *error = QStringLiteral("it is switched off in %1; left as it is").arg(entryPath());
        return false;
    case Status::unreadable:
        if (error)
            *error = QStringLiteral("%1 cannot be read; left as it is").arg(entryPath());
        return false;
    case Status::missing:
    case Status::enabled:
    case Status::otherProgram:
        break;
    }
    const QString dir = AppPaths::autostartDir();
    if (!FolderSync::makePath(dir)) {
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
    // The entry took the old one's place by a rename, which reaches the disk with the folder. It
    // is there either way, so a sync that fails only says so.
    if (const int syncError = FolderSync::syncPath(dir); syncError != 0)
        consoleLine(QStringLiteral("⚠️ XdgAutostartLoginItem: ")
                    + FolderSync::notDurableText(entryPath() + QStringLiteral(" saved"), syncError));
    return true;
}

} // namespace olto
