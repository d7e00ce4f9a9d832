#include "agent/ProtectedPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace olto {

namespace {

// Files in the home folder that a shell, a login or the X session reads and runs.
const QStringList &startupFiles()
{
    static const QStringList files = {
        QStringLiteral(".bashrc"),      QStringLiteral(".bash_profile"), QStringLiteral(".profile"),
        QStringLiteral(".bash_login"),  QStringLiteral(".bash_logout"),  QStringLiteral(".zshrc"),
        QStringLiteral(".zprofile"),    QStringLiteral(".zshenv"),       QStringLiteral(".zlogin"),
        QStringLiteral(".zlogout"),     QStringLiteral(".xprofile"),     QStringLiteral(".xinitrc"),
        QStringLiteral(".xsessionrc"),  QStringLiteral(".xsession"),     QStringLiteral(".pam_environment")};
    return files;
}

// Folders in the home folder whose files run later or grant access.
const QStringList &runLaterFolders()
{
    static const QStringList folders = {
        QStringLiteral(".ssh"),          QStringLiteral(".gnupg"),
        QStringLiteral(".config/fish"),  QStringLiteral(".config/environment.d"),
        QStringLiteral(".config/autostart"), QStringLiteral(".config/systemd"),
        QStringLiteral(".local/share/systemd"), QStringLiteral(".local/bin"),
        QStringLiteral("bin")};
    return folders;
}

const QStringList &systemFolders()
{
    static const QStringList folders = {QStringLiteral("/etc"), QStringLiteral("/var/spool/cron")};
    return folders;
}

bool isAtOrUnder(QStringView path, QStringView folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

} // namespace

ProtectedPaths::ProtectedPaths(QString homePath)
    : m_home(QDir::cleanPath(homePath.isEmpty() ? QDir::homePath() : homePath))
{
}

QString ProtectedPaths::shellTargetPath(const QString &wordText, bool hasExpansion) const
{
    QString rest;
    QString base;
    if (wordText == u"~" || wordText.startsWith(u"~/")) {
        base = m_home;
        rest = wordText.mid(1);
    } else if (wordText.startsWith(u'~')) {
        // Another user's home: where it is does not matter, only what lies under it.
        const qsizetype slash = wordText.indexOf(u'/');
        base = QStringLiteral("/home/") + wordText.mid(1, slash < 0 ? -1 : slash - 1);
        rest = slash < 0 ? QString() : wordText.mid(slash);
    } else if (hasExpansion && (wordText == u"$HOME" || wordText.startsWith(u"$HOME/"))) {
        base = m_home;
        rest = wordText.mid(5);
    } else if (hasExpansion && (wordText == u"${HOME}" || wordText.startsWith(u"${HOME}/"))) {
        base = m_home;
        rest = wordText.mid(7);
    } else {
        rest = wordText;
    }
    if (hasExpansion && (rest.contains(u'$') || rest.contains(u'`')))
        return QString();
    if (hasExpansion && base.isEmpty())
        return QString();
    if (base.isEmpty() && !rest.startsWith(u'/'))
        base = m_home + u'/';
    return QDir::cleanPath(base + rest);
}

bool ProtectedPaths::isRunLaterInHome(QStringView relativePath)
{
    for (const QString &file : startupFiles()) {
        if (relativePath == file)
            return true;
    }
    for (const QString &folder : runLaterFolders()) {
        if (isAtOrUnder(relativePath, folder))
            return true;
    }
    return false;
}

bool ProtectedPaths::isRunLaterPath(QStringView path) const
{
    for (const QString &folder : systemFolders()) {
        if (isAtOrUnder(path, folder))
            return true;
    }
    if (path.startsWith(m_home) && path.size() > m_home.size() && path[m_home.size()] == u'/'
        && isRunLaterInHome(path.mid(m_home.size() + 1)))
        return true;
    // The same places in any other home folder.
    QStringView inHome;
    if (path.startsWith(u"/root/")) {
        inHome = path.mid(6);
    } else if (path.startsWith(u"/home/")) {
        const qsizetype slash = path.indexOf(u'/', 6);
        if (slash < 0)
            return false;
        inHome = path.mid(slash + 1);
    } else {
        return false;
    }
    return isRunLaterInHome(inHome);
}

QString ProtectedPaths::resolvedWritePath(const QString &absolutePath)
{
    QString path = QDir::cleanPath(absolutePath);
    // The target itself: a link is written through, also when what it names does not exist yet.
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = QDir::cleanPath(info.symLinkTarget());
    }
    // Its folders: the nearest one that exists, with every link in it resolved.
    const QFileInfo target(path);
    QString existing = target.absolutePath();
    QString missing;
    while (!QFileInfo::exists(existing) && existing != u"/" && !existing.isEmpty()) {
        const QFileInfo folder(existing);
        missing = folder.fileName() + u'/' + missing;
        existing = folder.absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + u'/' + missing + target.fileName());
}

ProtectedPaths::Kind ProtectedPaths::classifyWrite(const QString &absolutePath) const
{
    const QString written = resolvedWritePath(absolutePath);
    const QString canonicalHome = QFileInfo(m_home).canonicalFilePath();
    const ProtectedPaths resolvedHome(canonicalHome.isEmpty() ? m_home : canonicalHome);
    if (isRunLaterPath(QDir::cleanPath(absolutePath)) || resolvedHome.isRunLaterPath(written))
        return Kind::runsLater;
    if (!isAtOrUnder(written, resolvedHome.home()) || written == resolvedHome.home())
        return Kind::outsideHome;
    return Kind::ordinary;
}

bool ProtectedPaths::mentionsRunLaterLocation(QStringView text)
{
    for (const QString &file : startupFiles()) {
        if (text.contains(file))
            return true;
    }
    static const QStringList markers = {
        QStringLiteral(".ssh"),         QStringLiteral("authorized_keys"), QStringLiteral(".gnupg"),
        QStringLiteral("autostart"),    QStringLiteral("systemd"),         QStringLiteral(".local/bin"),
        QStringLiteral("environment.d"), QStringLiteral(".config/fish"),   QStringLiteral("/etc/"),
        QStringLiteral("/var/spool/cron"), QStringLiteral("crontab")};
    for (const QString &marker : markers) {
        if (text.contains(marker))
            return true;
    }
    return false;
}

} // namespace olto
