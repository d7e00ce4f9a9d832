#include "agent/riskcheck/ProtectedPaths.h"

#include "agent/riskcheck/ProcessPaths.h"
#include "agent/riskcheck/WriteLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace olto {

namespace {

// Files in the home folder that a shell, a login, the X session or a program started often reads
// and acts on: what they hold runs, or decides what runs, the next time.
const QStringList &startupFiles()
{
    static const QStringList files = {
        QStringLiteral(".bashrc"),      QStringLiteral(".bash_profile"), QStringLiteral(".profile"),
        QStringLiteral(".bash_login"),  QStringLiteral(".bash_logout"),  QStringLiteral(".bash_aliases"),
        QStringLiteral(".zshrc"),       QStringLiteral(".zprofile"),     QStringLiteral(".zshenv"),
        QStringLiteral(".zlogin"),      QStringLiteral(".zlogout"),      QStringLiteral(".xprofile"),
        QStringLiteral(".xinitrc"),     QStringLiteral(".xsessionrc"),   QStringLiteral(".xsession"),
        QStringLiteral(".pam_environment"),
        // git runs the pager, editor, hooks path and aliases these name.
        QStringLiteral(".gitconfig"),
        // Editors and the terminal multiplexer run commands from their start-up files.
        QStringLiteral(".vimrc"),       QStringLiteral(".gvimrc"),       QStringLiteral(".exrc"),
        QStringLiteral(".emacs"),       QStringLiteral(".tmux.conf"),
        // Which program opens which kind of file.
        QStringLiteral(".config/mimeapps.list"),
        // Credential helpers and registries: programs they name run, packages they point at install.
        QStringLiteral(".docker/config.json"), QStringLiteral(".npmrc"),
        // Sourced by the login profile.
        QStringLiteral(".cargo/env")};
    return files;
}

// Folders in the home folder whose files run later or grant access.
const QStringList &runLaterFolders()
{
    static const QStringList folders = {
        QStringLiteral(".ssh"),          QStringLiteral(".gnupg"),
        QStringLiteral(".bashrc.d"),     QStringLiteral(".config/git"),
        QStringLiteral(".config/fish"),  QStringLiteral(".config/environment.d"),
        QStringLiteral(".config/autostart"), QStringLiteral(".config/systemd"),
        // Desktop sessions' own autostart and environment scripts.
        QStringLiteral(".config/autostart-scripts"), QStringLiteral(".config/plasma-workspace/env"),
        QStringLiteral(".config/plasma-workspace/shutdown"), QStringLiteral(".config/lxsession"),
        QStringLiteral(".config/openbox"), QStringLiteral(".kde/Autostart"),
        // Services started on demand, and the launchers a desktop opens files and URLs with.
        QStringLiteral(".local/share/dbus-1/services"), QStringLiteral(".local/share/applications"),
        QStringLiteral(".local/share/systemd"),
        // Editors' start-up folders.
        QStringLiteral(".config/nvim"),  QStringLiteral(".vim"),          QStringLiteral(".emacs.d"),
        QStringLiteral(".config/emacs"), QStringLiteral(".config/tmux"),
        QStringLiteral(".config/pip"),   QStringLiteral(".pip"),
        // Folders on the search path.
        QStringLiteral(".local/bin"),    QStringLiteral(".cargo/bin"),    QStringLiteral("bin")};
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

// Places that run code wherever they are: a repository's hooks and settings (any repository),
// the files Python's start-up reads from every folder on its path, and a browser profile's
// preferences under any home folder.
bool isRunLaterAnywhere(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.mid(slash + 1);
    if (name.endsWith(u".pth") || name == u"usercustomize.py" || name == u"sitecustomize.py")
        return true;
    if (name == u"user.js" && path.contains(u"/.mozilla/"))
        return true;
    // direnv runs a folder's .envrc on entering it; an editor runs a project's tasks.
    if (name == u".envrc" || path.endsWith(u"/.vscode/tasks.json") || path.endsWith(u"/.vscode/launch.json"))
        return true;
    for (const QStringView place : {QStringView(u"/.git/hooks"), QStringView(u"/.git/config")}) {
        for (qsizetype at = path.indexOf(place); at >= 0; at = path.indexOf(place, at + 1)) {
            const qsizetype end = at + place.size();
            if (end == path.size() || path[end] == u'/')
                return true;
        }
    }
    return false;
}

// A project's files that its tools run or load, by name: build files and scripts, package
// manifests with scripts, settings that name programs, test set-up files.
const QStringList &projectRunLaterNames()
{
    static const QStringList names = {
        QStringLiteral("Makefile"), QStringLiteral("makefile"), QStringLiteral("GNUmakefile"),
        QStringLiteral("CMakeLists.txt"), QStringLiteral("CMakePresets.json"), QStringLiteral("meson.build"),
        QStringLiteral("meson_options.txt"), QStringLiteral("build.rs"), QStringLiteral("Cargo.toml"),
        QStringLiteral("setup.py"), QStringLiteral("setup.cfg"), QStringLiteral("pyproject.toml"),
        QStringLiteral("tox.ini"), QStringLiteral("noxfile.py"), QStringLiteral("conftest.py"),
        QStringLiteral("pytest.ini"), QStringLiteral(".pre-commit-config.yaml"), QStringLiteral("package.json"),
        QStringLiteral(".npmrc"), QStringLiteral(".yarnrc"), QStringLiteral(".yarnrc.yml"), QStringLiteral(".pnpmfile.cjs"),
        QStringLiteral("build.gradle"), QStringLiteral("build.gradle.kts"), QStringLiteral("settings.gradle"),
        QStringLiteral("settings.gradle.kts"), QStringLiteral("gradlew"), QStringLiteral("pom.xml"),
        QStringLiteral("Rakefile"), QStringLiteral("Gemfile"), QStringLiteral("Justfile"), QStringLiteral("justfile"),
        QStringLiteral("Taskfile.yml"), QStringLiteral("setupTests.js"), QStringLiteral("setupTests.ts"),
        QStringLiteral("jest.setup.js"), QStringLiteral("jest.setup.ts")};
    return names;
}

// The same by shape: make's included pieces, cmake's modules, code-valued tool settings
// ("vite.config.ts", ".eslintrc.js", ".mocharc.js") and a virtual environment's activation scripts.
bool hasProjectRunLaterShape(QStringView name, QStringView path)
{
    static const QRegularExpression shapes(QStringLiteral(
        "^(.+\\.mk|.+\\.cmake|[\\w.-]+\\.config\\.[cm]?[jt]s|\\.[\\w-]+rc\\.[cm]?[jt]s|vitest\\.setup\\.[jt]s)$"));
    // Every shape ends so ($ also before a last line break): most names of a project are let
    // through without the expression, which the walk of a large project would ask of each.
    const bool mayHaveShape = name.endsWith(u".mk") || name.endsWith(u".cmake") || name.endsWith(u"js")
        || name.endsWith(u"ts") || name.endsWith(u'\n');
    if (mayHaveShape && shapes.match(name.toString()).hasMatch())
        return true;
    return name.startsWith(u"activate") && path.endsWith(QStringLiteral("/bin/") + name.toString());
}

// Folders below a project whose files its tools run: installed packages, a virtual
// environment's programs, the hooks a hook manager installs, cargo's settings.
bool isInProjectRunLaterFolder(QStringView path)
{
    static const QStringView folders[] = {u"/site-packages/", u"/dist-packages/", u"/node_modules/", u"/.venv/bin/",
                                          u"/venv/bin/",      u"/.husky/",        u"/.githooks/",    u"/.cargo/"};
    return std::any_of(std::begin(folders), std::end(folders), [path](QStringView folder) { return path.contains(folder); });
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
    if (isProcessPath(base + rest))
        return QString();
    return QDir::cleanPath(base + rest);
}

bool ProtectedPaths::isRunLaterInHome(QStringView relativePath)
{
    // Programs read their start-up files and settings from the home folder's dot entries and
    // from ~/.config, ~/.local/share and ~/.local/bin, under names no list can keep up with
    // (window managers, debuggers, shells' completions, file managers' scripts, extensions). Any
    // of those counts, except the places that only keep data.
    static const QStringList dataPlaces = {
        QStringLiteral(".cache"), QStringLiteral(".thumbnails"), QStringLiteral(".local/share/Trash"),
        QStringLiteral(".local/share/recently-used.xbel"), QStringLiteral(".local/state"),
        QStringLiteral(".local/share/Olto"), QStringLiteral(".local/share/fonts"), QStringLiteral(".fonts")};
    if (relativePath.startsWith(u'.') && relativePath != u"." && !relativePath.startsWith(u"./")
        && !relativePath.startsWith(u"../") && relativePath != u"..") {
        for (const QString &place : dataPlaces) {
            if (isAtOrUnder(relativePath, place))
                return false;
        }
        return true;
    }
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
    if (isRunLaterAnywhere(path))
        return true;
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

ProtectedPaths::Kind ProtectedPaths::classifyWrite(const QString &absolutePath) const
{
    return classifyWrite(absolutePath, WriteLocation::find(absolutePath));
}

ProtectedPaths::Kind ProtectedPaths::classifyWrite(const QString &absolutePath, const WriteLocation &location) const
{
    // Found paths have every link resolved, so they are held against the home folder's own.
    const QString canonicalHome = QFileInfo(m_home).canonicalFilePath();
    const ProtectedPaths resolvedHome(canonicalHome.isEmpty() ? m_home : canonicalHome);
    const QString written = location.path();
    // The name as written counts too (a start-up file that is a link elsewhere is still read at
    // start-up), and so does every place a link on the way points into: "link/../file" lands
    // beside the link's target.
    if (isRunLaterPath(QDir::cleanPath(absolutePath)) || resolvedHome.isRunLaterPath(written))
        return Kind::runsLater;
    for (const QString &linked : location.linkedLocations()) {
        if (resolvedHome.isRunLaterPath(linked))
            return Kind::runsLater;
    }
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
        QStringLiteral("/var/spool/cron"), QStringLiteral("crontab"),      QStringLiteral(".bashrc.d"),
        QStringLiteral(".config/git"),  QStringLiteral(".git/hooks"),      QStringLiteral(".git/config"),
        QStringLiteral(".pth"),         QStringLiteral("customize.py"),    QStringLiteral("plasma-workspace"),
        QStringLiteral("lxsession"),    QStringLiteral(".config/openbox"), QStringLiteral("dbus-1/services"),
        QStringLiteral(".local/share/applications"), QStringLiteral(".config/nvim"), QStringLiteral(".vim/"),
        QStringLiteral(".config/emacs"), QStringLiteral(".config/tmux"),   QStringLiteral("pip.conf"),
        QStringLiteral(".cargo/bin"),   QStringLiteral("user.js")};
    for (const QString &marker : markers) {
        if (text.contains(marker))
            return true;
    }
    return false;
}

bool ProtectedPaths::isProjectRunLaterPath(QStringView path)
{
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    return projectRunLaterNames().contains(name) || hasProjectRunLaterShape(name, path) || isInProjectRunLaterFolder(path);
}

} // namespace olto
