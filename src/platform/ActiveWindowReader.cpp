#include "platform/ActiveWindowReader.h"

#include "platform/linux/X11ActiveWindowReader.h"

namespace olto {

namespace {
ActiveWindowReader *g_activeWindowReaderOverride = nullptr;
}

ActiveWindowReader &ActiveWindowReader::shared()
{
    if (g_activeWindowReaderOverride)
        return *g_activeWindowReaderOverride;
    static X11ActiveWindowReader reader;
    return reader;
}

void ActiveWindowReader::setShared(ActiveWindowReader *reader)
{
    g_activeWindowReaderOverride = reader;
}

} // namespace olto

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace olto {

FrontmostApplication FrontmostApplication::fromWindow(const ActiveWindowInfo &window, const QString &executablePath,
                                                      const QString &desktopFileName)
{
    FrontmostApplication app;
    app.windowId = window.windowId;
    app.processId = window.processId;
    if (!window.gtkApplicationId.isEmpty())
        app.appId = window.gtkApplicationId;
    else if (!window.kdeDesktopFile.isEmpty())
        app.appId = window.kdeDesktopFile;
    else if (!window.wmClassName.isEmpty())
        app.appId = window.wmClassName.toLower();
    else if (!executablePath.isEmpty())
        app.appId = QFileInfo(executablePath).fileName();
    app.wmClassInstance = window.wmClassInstance;
    app.wmClassName = window.wmClassName;
    if (!executablePath.isEmpty())
        app.executableName = QFileInfo(executablePath).fileName();
    if (!desktopFileName.isEmpty())
        app.localizedName = desktopFileName;
    else if (!window.wmClassName.isEmpty())
        app.localizedName = window.wmClassName;
    else
        app.localizedName = app.appId;
    return app;
}

QStringList FrontmostApplication::identityNames() const
{
    // A version the name carries at its end, as in "gimp-2.10" or "ardour8".
    static const QRegularExpression trailingVersion(QStringLiteral("^(.*[a-z])[-_]?v?\\d+(?:\\.\\d+)*$"));
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    for (const QString &raw : {appId, wmClassInstance, wmClassName, executableName}) {
        QString name = raw.trimmed().toLower();
        add(name);
        const QRegularExpressionMatch versioned = trailingVersion.match(name);
        if (versioned.hasMatch()) {
            name = versioned.captured(1);
            add(name);
        }
        if (name.contains(QLatin1Char('.'))) {
            const QString last = name.section(QLatin1Char('.'), -1);
            add(last);
            const QRegularExpressionMatch lastVersioned = trailingVersion.match(last);
            if (lastVersioned.hasMatch())
                add(lastVersioned.captured(1));
        }
    }
    return names;
}

QString FrontmostApplication::desktopFileName(const QString &appId)
{
    // An id is one file name: anything that could leave the applications folder is no id.
    if (appId.isEmpty() || appId.contains(QLatin1Char('/')) || appId.startsWith(QLatin1Char('.')))
        return {};
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, appId + QStringLiteral(".desktop"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    // Desktop files are a few kilobytes; a runaway file is read no further than this.
    for (int lineCount = 0; !file.atEnd() && lineCount < 2000; ++lineCount) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.startsWith(QStringLiteral("Name=")))
            return line.mid(5).trimmed();
    }
    return {};
}

std::optional<FrontmostApplication> FrontmostApplication::current()
{
    const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow();
    if (!window)
        return std::nullopt;
    QString executable;
    if (window->processId > 0)
        executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(window->processId)).symLinkTarget();
    FrontmostApplication app = fromWindow(*window, executable, QString());
    app.localizedName = fromWindow(*window, executable, desktopFileName(app.appId)).localizedName;
    return app;
}

} // namespace olto
