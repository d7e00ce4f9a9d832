#include "agent/CommandWall.h"

#include "agent/ContainedSecrets.h"
#include "agent/ContainedWork.h"
#include "core/HeldFolder.h"
#include "core/PathsBelow.h"
#include "core/Scheduler.h"

#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ProjectFolders.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SecretContent.h"
#include "agent/riskcheck/TokenShapes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <netdb.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olto {

namespace {

// Names of variables that hold credentials by convention, as globs on the upper-case name; bash
// matches them in the start script and the same list is matched here. PWD and OLDPWD are folders.
const char *const secretVariableNames[] = {
    "*TOKEN*", "*SECRET*", "*PASSWORD*", "*PASSWD*", "*PASSPHRASE*", "*CREDENTIAL*", "*CREDS*",
    "*APIKEY*", "*API_KEY*", "*PRIVATE_KEY*", "*ACCESS_KEY*", "*_KEY", "*_KEY_*", "KEY_*",
    "*_AUTH", "*_AUTH_*", "AUTH_*", "*AUTHORIZATION*", "*_PASS", "*_PASS_*", "*_PWD", "*COOKIE*",
    "*WEBHOOK*", "*_DSN", "*CONNECTION_STRING*",
};

// Values shaped like issued tokens, or URLs that carry a password (bash ERE, also read here).
QString secretValueShape()
{
    static const QString shape = riskcheck::TokenShapes::boundedPattern() + u'|' + riskcheck::TokenShapes::urlPasswordPattern();
    return shape;
}

// The programs' caches, each moved into the task's temporary folder: a cache in the home is
// read again by the same program outside (a wheel, a package, a module), so what a contained
// command could plant there would run later. The real caches stay readable where the program
// reads them itself; these are where it writes.
const char *const privateCacheVariables[][2] = {
    {"XDG_CACHE_HOME", "cache"},        {"PIP_CACHE_DIR", "cache/pip"},     {"npm_config_cache", "cache/npm"},
    {"YARN_CACHE_FOLDER", "cache/yarn"}, {"GOCACHE", "cache/go-build"},      {"GOMODCACHE", "cache/go-mod"},
};

// The build caches a build reads warm, seen through a layer of the task's own (see
// ContainmentRequest::privateCaches): only the part the build tool downloads into, never its
// programs (`~/.cargo/bin` is on PATH) nor a Gradle distribution the wrapper runs later outside,
// which stay read-only. These tools have no setting that reads one cache and writes another, as
// pip's and npm's caches above can be moved whole: a moved cargo, Maven or Gradle cache starts
// empty, and a build offline fails.
QStringList privateCachesOf(const QString &home, const QProcessEnvironment &login)
{
    const auto homeOf = [&](const char *variable, const char *folder) {
        const QString set = QDir::cleanPath(login.value(QLatin1String(variable)));
        return login.contains(QLatin1String(variable)) && set.startsWith(u'/') ? set : home + u'/' + QLatin1String(folder);
    };
    const QString cargo = homeOf("CARGO_HOME", ".cargo");
    const QString gradle = homeOf("GRADLE_USER_HOME", ".gradle");
    return {cargo + QStringLiteral("/registry"), cargo + QStringLiteral("/git"), home + QStringLiteral("/.m2/repository"),
            gradle + QStringLiteral("/caches")};
}

using riskcheck::ProjectFolders;

// Whether a command's text holds `name` as a word of its own, not as part of a longer name or
// a path.
bool namesWord(const QString &command, const QString &name)
{
    const auto isNamePart = [](QChar c) { return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u'/'; };
    for (qsizetype at = command.indexOf(name); at >= 0; at = command.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !isNamePart(command.at(at - 1))) && (end == command.size() || !isNamePart(command.at(end))))
            return true;
    }
    return false;
}

constexpr qint64 maxCopiedSettingsBytes = 1024 * 1024;

// Whether the output names a file by its bare name, as a program run in its folder does
// ("db.yml: Permission denied"), not as the last part of another path ("~/Pictures/db.yml:").
bool namesBareFile(const QString &output, const QString &name)
{
    const QString named = name + u':';
    for (qsizetype at = output.indexOf(named); at >= 0; at = output.indexOf(named, at + 1)) {
        const QChar before = at > 0 ? output.at(at - 1) : QChar(u' ');
        if (before != u'/' && before != u'.' && before != u'-' && before != u'_' && !before.isLetterOrNumber())
            return true;
    }
    return false;
}

// How far above a new path its nearest existing folder is looked for (`mkdir -p a/b/c`).
constexpr int maxNewFolderDepth = 16;
// A folder with more entries than this is not opened: each is held by a mount of its own.
constexpr qsizetype maxHeldEntries = 256;

// Where a new path would land: the nearest folder above it that exists.
QString nearestExistingFolder(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    for (int depth = 0; depth < maxNewFolderDepth && !QFileInfo::exists(folder); ++depth)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

// The folders a command the reader read through may make new entries in, or move its named
// files out of: where a new path it names lands (its nearest existing folder), and the folders
// of the files it moves. Only the user's own folders below the home folder: not the home
// folder, a dot folder or what lies in one, nor a place where anything runs later, since a new
// name there (~/.bash_login, an autostart entry) would run later. Every entry already there is
// held as it is, except the files the command moves. A folder holding a link (a link cannot be
// held in place) or a name that is not text (it cannot be named to hold it) is not opened: it
// goes to `unopened`, to be staged.
QList<ContainmentRequest::OpenedFolder> openedFolders(const CommandVerdict &verdict, const QStringList &writable,
                                                       const QString &home, QStringList *unopened)
{
    QStringList folders;
    QStringList released;
    for (const QString &named : verdict.writtenFiles + verdict.namedPlaces) {
        const QString path = QDir::cleanPath(named);
        if (!isAtOrBelow(path, home) || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        const QString folder = nearestExistingFolder(path);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // A folder that is moved stays held: released, everything in it would be open too.
    for (const QString &moved : verdict.movedFiles) {
        const QString path = QDir::cleanPath(moved);
        const QFileInfo info(path);
        if (!isAtOrBelow(path, home) || (!info.exists() && !info.isSymLink()) || (info.isDir() && !info.isSymLink()))
            continue;
        released.append(path);
        if (!folders.contains(QFileInfo(path).absolutePath()))
            folders.append(QFileInfo(path).absolutePath());
    }
    std::sort(folders.begin(), folders.end());
    const ProtectedPaths protectedPaths(home);
    QList<ContainmentRequest::OpenedFolder> opened;
    for (const QString &folder : std::as_const(folders)) {
        const bool isUsersFolder = folder.startsWith(home + u'/') && !ProjectFolders::isInDotFolder(folder, home)
            && !protectedPaths.isRunLaterPath(folder) && !ProtectedPaths::isProjectRunLaterPath(folder);
        if (!isUsersFolder || isAtOrBelowAny(folder, writable))
            continue;
        const std::optional<HeldFolder> held = HeldFolder::open(folder);
        const std::optional<QList<QByteArray>> names = held ? held->names() : std::nullopt;
        if (!names)
            continue; // a link on the way, or gone: nothing to open
        if (names->size() > maxHeldEntries) {
            unopened->append(folder);
            continue;
        }
        ContainmentRequest::OpenedFolder open{folder, {}, false, {}};
        bool isHoldable = true;
        for (const QByteArray &name : *names) {
            const std::optional<struct stat> entry = held->entryStatus(name);
            isHoldable = isHoldable && entry && !S_ISLNK(entry->st_mode) && HeldFolder::isTextName(name);
            const QString path = folder + u'/' + QFile::decodeName(name);
            if (released.contains(path))
                open.releasedEntries.append(path);
        }
        if (!isHoldable) {
            unopened->append(folder);
            continue;
        }
        opened.append(open);
    }
    return opened;
}

// Sets in git's settings file at `path` what the plan set in the command's copy of it (`copy`, what
// the command wrote there), and nothing else: the two must hold the same settings but for the
// planned key, whose values are then set on the real file by git itself. git reads no include and
// runs nothing for this.
bool applySettings(const QString &path, const QByteArray &copy, const QString &key)
{
    if (key.isEmpty())
        return false;
    const auto git = [](const QStringList &arguments, QByteArray *output, const QByteArray *input = nullptr) {
        QProcess process;
        process.setProgram(QStringLiteral("git"));
        process.setArguments(arguments);
        process.setWorkingDirectory(QStringLiteral("/"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QStringLiteral("/"));
        process.setProcessEnvironment(environment);
        if (!input)
            process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        if (input) {
            process.write(*input);
            process.closeWriteChannel();
        }
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    // Entries as git lists them: "key\nvalue", each ended by a zero byte.
    // ("-": what `input` holds.)
    const auto settings = [&git](const QString &file, QList<QByteArray> *entries, const QByteArray *input = nullptr) {
        QByteArray listed;
        if (git({QStringLiteral("config"), QStringLiteral("--file"), file, QStringLiteral("--no-includes"),
                 QStringLiteral("--list"), QStringLiteral("-z")},
                &listed, input)
            != 0)
            return false;
        *entries = listed.split('\0');
        return true;
    };
    const bool isNewFile = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    QList<QByteArray> real{QByteArray()};
    QList<QByteArray> changed;
    if ((!isNewFile && !settings(path, &real)) || !settings(QStringLiteral("-"), &changed, &copy))
        return false;
    const QByteArray keyName = key.toUtf8();
    const auto isOfKey = [&keyName](const QByteArray &entry) {
        const qsizetype end = entry.indexOf('\n');
        return (end < 0 ? entry : entry.left(end)).toLower() == keyName;
    };
    QList<QByteArray> values;
    for (const QByteArray &entry : std::as_const(changed)) {
        if (isOfKey(entry))
            values.append(entry.mid(entry.indexOf('\n') + 1));
    }
    real.removeIf(isOfKey);
    changed.removeIf(isOfKey);
    if (real != changed)
        return false;
    const QStringList file{QStringLiteral("config"), QStringLiteral("--file"), path};
    const int unset = isNewFile ? 0 : git(file + QStringList{QStringLiteral("--unset-all"), key}, nullptr);
    if (unset != 0 && unset != 5) // 5: there was none
        return false;
    for (const QByteArray &value : std::as_const(values)) {
        if (git(file + QStringList{QStringLiteral("--add"), key, QString::fromUtf8(value)}, nullptr) != 0)
            return false;
    }
    return true;
}

// What of a project stays as it is for one command: what its plan runs (git changes its
// repository, a package program the installed packages) and the files its plan writes.
struct ProjectHolds {
    QStringList programs;
    bool isReadThrough = false;
    QStringList plannedWrites;

    bool runs(std::initializer_list<const char *> names) const
    {
        return isReadThrough && std::any_of(names.begin(), names.end(), [this](const char *name) {
                   return programs.contains(QLatin1String(name));
               });
    }
};

// How far into a project its repositories and run-later files are looked for.
constexpr int maxProjectDepth = 6;
constexpr int maxProjectFolders = 3000;
// How many of a project's links the look after a command follows.
constexpr qsizetype maxFollowedLinks = 1000;

// An entry of a folder as its listing tells it: a project's walk looks at every entry of every
// folder it lists, and a status of each would cost more than the rest of the walk.
struct FolderEntry {
    QByteArray raw; // the name as the file system holds it
    bool isFolder = false;
    bool isLink = false;
    QString name; // the same as text; empty where it is not text
    QString sortKey;
};

// Every entry of `folder` (as the file system names it) but . and .., typed by the listing (a
// status only where the file system gives no type); nothing when it cannot be listed.
QList<FolderEntry> listedEntries(const QByteArray &folder)
{
    QList<FolderEntry> entries;
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return entries;
    while (const dirent *entry = ::readdir(listing)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(listing), raw, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        entries.append({QByteArray(raw), type == DT_DIR, type == DT_LNK});
    }
    ::closedir(listing);
    return entries;
}

// The same of a folder given as text, named as text, by name with case ignored (as a QDir lists
// them), so a bounded walk meets the same folders first each time. A name that is not text has
// no path the walk could give again: it comes last, by the name as it is held.
QList<FolderEntry> folderEntries(const QString &folder)
{
    QList<FolderEntry> entries = listedEntries(QFile::encodeName(folder));
    for (FolderEntry &entry : entries) {
        const QString name = QFile::decodeName(entry.raw);
        if (QFile::encodeName(name) == entry.raw) {
            entry.name = name;
            entry.sortKey = name.toLower();
        } else {
            entry.sortKey = QString(QChar(0xffff));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry &one, const FolderEntry &other) {
        if (one.sortKey != other.sortKey)
            return one.sortKey < other.sortKey;
        return one.name != other.name ? one.name < other.name : one.raw < other.raw;
    });
    return entries;
}

// A repository's folder: whole, or, for a command that runs git, all but what git runs or
// trusts later (its hooks, settings and info, and the same of its submodules and worktrees).
void keepRepository(const QString &gitFolder, bool isGitRun, QStringList *kept, int depth = 0)
{
    if (!isGitRun) {
        kept->append(gitFolder);
    } else {
        for (const char *name : {"hooks", "config", "info", "commondir", "gitdir", "config.worktree"})
            kept->append(gitFolder + u'/' + QLatin1String(name));
        for (const char *nested : {"modules", "worktrees"}) {
            const QString folder = gitFolder + u'/' + QLatin1String(nested);
            const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            for (qsizetype at = 0; depth < 4 && at < entries.size() && at < 256; ++at)
                keepRepository(folder + u'/' + entries[at], true, kept, depth + 1);
        }
    }
    // A worktree's repository names the shared one it belongs to.
    QFile common(gitFolder + QStringLiteral("/commondir"));
    if (depth < 4 && common.open(QIODevice::ReadOnly)) {
        const QString named = QString::fromUtf8(common.read(4096)).trimmed();
        const QString target = QDir::cleanPath(QDir(gitFolder).absoluteFilePath(named));
        if (!named.isEmpty() && QFileInfo(target).isDir() && !kept->contains(target))
            keepRepository(target, isGitRun, kept, depth + 1);
    }
}

// What of a project stays read-only for a command: every repository in it (a `.git` file's
// repository elsewhere too), and what runs later from it (build files, test set-up, a virtual
// environment's programs and packages, installed node packages, hook folders) unless the plan
// writes it or runs the program that fills it; and a file of the project that a link of the
// home's own start files and settings points to. `look` gets what the walk met.
QStringList keptInProject(const QString &project, const QString &home, const ProjectHolds &holds,
                          CommandWall::Run::ProjectsLook *look = nullptr, bool isLookOnly = false)
{
    QStringList kept;
    const bool isGitRun = holds.runs({"git"});
    // A virtual environment made again over an existing one installs pip into it as pip would.
    const bool isPythonInstall = holds.runs({"pip", "pip3", "uv", "poetry", "pipenv", "venv", "virtualenv"});
    const bool isNodeInstall = holds.runs({"npm", "npx", "yarn", "pnpm", "corepack"});
    // cmake writes its build folder's own scripts again each time it runs; they are its output,
    // made from the project's build files, which stay as they are.
    const bool isCmakeRun = holds.runs({"cmake"});
    struct Folder {
        QString path;
        int depth = 0;
        bool isCmakeBuild = false;
    };
    QList<Folder> folders{{project, 0, false}};
    for (qsizetype next = 0; next < folders.size() && next < maxProjectFolders; ++next) {
        const auto [folder, depth, isInCmakeBuild] = folders[next];
        const QList<FolderEntry> entries = folderEntries(folder);
        const auto holdsFile = [&entries, &folder](QStringView name) {
            return std::any_of(entries.cbegin(), entries.cend(), [name](const FolderEntry &entry) { return entry.name == name; })
                && QFileInfo::exists(folder + u'/' + name.toString());
        };
        const bool isEnvironment = holdsFile(u"pyvenv.cfg");
        const bool isCmakeBuild = isInCmakeBuild || holdsFile(u"CMakeCache.txt");
        if (look)
            look->listedFolders.insert(folder);
        for (const FolderEntry &entry : entries) {
            if (entry.name.isEmpty()) {
                // Left out of the walk (its path could not be given again); what a command made
                // there is looked through after it (see holdMadeRepositories).
                if (look && (entry.isFolder || entry.isLink))
                    look->untextEntries.insert(QFile::encodeName(folder) + '/' + entry.raw);
                continue;
            }
            const QString path = folder + u'/' + entry.name;
            const QString &name = entry.name;
            if (entry.isLink) {
                // A link named .git is a repository to git, wherever it leads.
                if (look && name == u".git")
                    look->repositories.append(path);
                else if (look)
                    look->seenLinks.insert(path);
                continue;
            }
            if (look && entry.isFolder)
                look->seenFolders.insert(path);
            if (name == u".git") {
                if (look)
                    look->repositories.append(path);
                if (entry.isFolder) {
                    keepRepository(path, isGitRun, &kept);
                    continue;
                }
                kept.append(path);
                QFile file(path);
                if (file.open(QIODevice::ReadOnly)) {
                    const QString text = QString::fromUtf8(file.read(4096)).trimmed();
                    if (text.startsWith(QLatin1String("gitdir:"))) {
                        const QString target = QDir::cleanPath(QDir(folder).absoluteFilePath(text.mid(7).trimmed()));
                        if (QFileInfo(target).isDir())
                            keepRepository(target, isGitRun, &kept);
                    }
                }
                continue;
            }
            if (entry.isFolder) {
                const bool isPackages = name == u"site-packages" || name == u"dist-packages";
                if ((isPackages || (isEnvironment && name == u"bin")) && !isPythonInstall) {
                    kept.append(path);
                    continue;
                }
                if (name == u"node_modules" && !isNodeInstall) {
                    kept.append(path);
                    continue;
                }
                if (name == u".husky" || name == u".githooks" || name == u".cargo") {
                    kept.append(path);
                    continue;
                }
                // An installer's own folders, open to it whole: their programs are what it installs.
                const bool isEnvironmentPrograms = isEnvironment && name == u"bin";
                if (depth + 1 < maxProjectDepth && name != u"node_modules" && !isPackages && !isEnvironmentPrograms)
                    folders.append({path, depth + 1, isCmakeBuild});
                continue;
            }
            // A package program rewrites the project's manifest as it adds or removes a package;
            // what it installs is open to it already (node_modules above).
            const bool isProgramsOwn = (isCmakeRun && isCmakeBuild) || (isNodeInstall && name == u"package.json");
            if (!isLookOnly && ProtectedPaths::isProjectRunLaterPath(path) && !holds.plannedWrites.contains(path) && !isProgramsOwn)
                kept.append(path);
        }
    }
    // The home's own start files and settings that link into the project (dotfiles kept in a
    // repository): what is written there runs later outside. A look alone keeps nothing.
    for (const QString &folder : isLookOnly ? QStringList() : QStringList{home, home + QStringLiteral("/.config")}) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                 | QDir::NoDotAndDotDot);
        for (qsizetype at = 0; at < entries.size() && at < 1024; ++at) {
            const QFileInfo &entry = entries[at];
            if (!entry.isSymLink() || (folder == home && !entry.fileName().startsWith(u'.')))
                continue;
            const QString target = entry.canonicalFilePath();
            if (!target.isEmpty() && isAtOrBelow(target, project) && !holds.plannedWrites.contains(target)
                && !kept.contains(target))
                kept.append(target);
        }
    }
    return kept;
}

// A path's folder, as the file system holds the path.
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// What a command made below a folder, by the paths the file system holds: each folder holding a
// `.git` and each link. Not into installed packages (as the project's walk) nor a repository;
// at most `budget` folders in all.
struct MadeLook {
    QList<QByteArray> repositories;
    QList<QByteArray> links;
};
void lookThroughMade(const QByteArray &folder, int *budget, MadeLook *look)
{
    QList<QByteArray> queue{folder};
    for (qsizetype next = 0; next < queue.size() && *budget > 0; ++next) {
        --*budget;
        const QByteArray here = queue.at(next);
        for (const FolderEntry &entry : listedEntries(here)) {
            const QByteArray &name = entry.raw;
            if (name == ".git")
                look->repositories.append(here);
            else if (entry.isLink)
                look->links.append(here + '/' + name);
            else if (entry.isFolder && name != "node_modules" && name != "site-packages" && name != "dist-packages")
                queue.append(here + '/' + name);
        }
    }
}

// The folder whose `.git` git would use from where `link` leads, when that lies in `project`
// (all as the file system holds the paths); empty when there is none.
QByteArray repositoryFoundThrough(const QByteArray &link, const QByteArray &project)
{
    char resolved[PATH_MAX];
    struct stat info {};
    if (!::realpath(link.constData(), resolved) || ::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    QByteArray folder(resolved);
    if (folder != project && !folder.startsWith(project + '/'))
        return {};
    for (;; folder = parentOf(folder)) {
        struct stat dotGit {};
        if (::lstat((folder + "/.git").constData(), &dotGit) == 0)
            return folder;
        if (folder == project)
            return {};
    }
}

// What the system says when the wall refuses something (a write to a read-only place, a rename
// across the places it binds apart, a network it did not give), in English and in the language
// the command ran in: the wall is recognised by the words, whatever the user's locale.
QStringList refusalTexts(int error, const QProcessEnvironment &environment, bool isResolverError = false)
{
    static QMutex mutex;
    static QHash<QString, QStringList> known;
    QString language = environment.value(QStringLiteral("LC_ALL"));
    if (language.isEmpty())
        language = environment.value(QStringLiteral("LC_MESSAGES"));
    if (language.isEmpty())
        language = environment.value(QStringLiteral("LANG"));
    const QString key = language + u'|' + QString::number(error) + (isResolverError ? u'r' : u'e');
    const QMutexLocker lock(&mutex);
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    QStringList texts;
    for (const QString &name : {QStringLiteral("C"), language}) {
        if (name.isEmpty())
            continue;
        const locale_t locale = ::newlocale(LC_MESSAGES_MASK, QFile::encodeName(name).constData(), locale_t(0));
        if (locale == locale_t(0))
            continue;
        // The thread's own locale for the moment: the resolver's texts have no call of their own.
        const locale_t before = ::uselocale(locale);
        const QString text = QString::fromLocal8Bit(isResolverError ? ::gai_strerror(error) : ::strerror(error));
        ::uselocale(before);
        ::freelocale(locale);
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    known.insert(key, texts);
    return texts;
}

bool saysAny(const QString &output, const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), [&output](const QString &text) { return output.contains(text); });
}

} // namespace

CommandWall::CommandWall(CommandContainment *containment) : m_containment(containment) {}

CommandWall::~CommandWall() = default;

QString CommandWall::wallFolderOf(const QString &home)
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return QDir::cleanPath((state.startsWith(u'/') ? state : home + QStringLiteral("/.local/state"))
                           + QStringLiteral("/Olto/wall"));
}

CommandContainment &CommandWall::containment() const
{
    return m_containment ? *m_containment : CommandContainment::shared();
}

void CommandWall::forgetSecrets()
{
    const QMutexLocker lock(&m_secretsMutex);
    m_walkedSecrets.clear();
}

QStringList CommandWall::secretsIn(const QString &folder, const QString &home) const
{
    {
        const QMutexLocker lock(&m_secretsMutex);
        const auto walked = m_walkedSecrets.constFind(folder);
        if (walked != m_walkedSecrets.cend()
            && Scheduler::shared().now() - walked->walkedAt < secretsLifetimeMilliseconds / 1000.0)
            return walked->paths;
    }
    const double now = Scheduler::shared().now();
    const WalkedSecrets walked{ContainedSecrets::look({folder}, home).paths, now};
    const QMutexLocker lock(&m_secretsMutex);
    m_walkedSecrets.insert(folder, walked);
    return walked.paths;
}

void CommandWall::beginTask()
{
    {
        const QMutexLocker lock(&m_loginMutex);
        m_loginEnvironment.reset();
    }
    m_metTheWall.clear();
    forgetSecrets();
    if (!m_taskFolders) {
        m_taskFolders = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/olto-tasks-XXXXXX"));
        if (!m_taskFolders->isValid())
            m_taskFolders.reset();
    }
    m_taskFolder.clear();
    if (!m_taskFolders)
        return;
    const QString folder = m_taskFolders->filePath(QString::number(++m_taskNumber));
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_taskFolder = folder;
    }
}

QString CommandWall::containmentOffReason(const QString &why)
{
    return QStringLiteral("This command can't run in a contained shell here (") + why
        + QStringLiteral("), so it runs only with your permission.");
}

QString CommandWall::needsMoreAccessReason()
{
    return QStringLiteral("This command needs access beyond what it was checked for.");
}

CommandVerdict CommandWall::judge(const QString &command) const
{
    CommandVerdict verdict = commandVerdict(command);
    const QMutexLocker lock(&m_judgedMutex);
    // Only the latest of each command, and not without end.
    if (m_judged.size() > 64)
        m_judged.clear();
    m_judged.insert(command, verdict);
    return verdict;
}

std::optional<QString> CommandWall::decide(const QString &command)
{
    if (const std::optional<QString> reason = judge(command).reason)
        return reason;
    return askReason(command);
}

std::optional<QString> CommandWall::askReason(const QString &command)
{
    if (const std::optional<QString> why = containment().unavailableReason())
        return containmentOffReason(*why);
    // A command that fetches runs contained only with a network of its own: never in the host's.
    const bool usesNetwork = [this, &command] {
        const QMutexLocker lock(&m_judgedMutex);
        const auto judged = m_judged.constFind(command);
        return judged != m_judged.cend() && judged->usesNetwork;
    }();
    if (usesNetwork) {
        if (const std::optional<QString> why = containment().networkUnavailableReason())
            return containmentOffReason(*why);
    }
    if (m_metTheWall.contains(command))
        return needsMoreAccessReason();
    return std::nullopt;
}

bool CommandWall::isSecretVariable(const QString &name, const QString &value)
{
    // One expression for all the globs: the whole environment is looked at for every command.
    static const QRegularExpression names = [] {
        QStringList alternatives;
        for (const char *glob : secretVariableNames)
            alternatives.append(QRegularExpression::wildcardToRegularExpression(QLatin1String(glob)));
        return QRegularExpression(QStringLiteral("(?:") + alternatives.join(QStringLiteral(")|(?:")) + u')');
    }();
    static const QRegularExpression shape{secretValueShape()};
    const QString upper = name.toUpper();
    if (upper == u"XAUTHORITY")
        return false;
    return names.match(upper).hasMatch() || shape.match(value).hasMatch();
}

QProcessEnvironment CommandWall::environmentInside(const QProcessEnvironment &login, const QProcessEnvironment &own)
{
    // Only what sets up the shell and its programs passes: where programs are, the user's
    // language and terminal, the toolchains' homes. Anything else a start file exports (a token
    // under any name) stays outside, and so does a value shaped like a credential.
    static const QRegularExpression allowed(QStringLiteral(
        "^(PATH|HOME|USER|LOGNAME|SHELL|LANG|LANGUAGE|LC_[A-Z]+|LOCPATH|TERM|COLORTERM|TZ|EDITOR|VISUAL|PAGER|LESS|"
        "MANPATH|INFOPATH|XDG_(CONFIG|DATA|STATE)_HOME|XDG_(DATA|CONFIG)_DIRS|"
        "GOPATH|GOROOT|GOBIN|GOFLAGS|CARGO_HOME|RUSTUP_HOME|RUSTUP_TOOLCHAIN|JAVA_HOME|MAVEN_HOME|GRADLE_HOME|"
        "NVM_DIR|NVM_BIN|NODE_PATH|PYENV_ROOT|PYENV_VERSION|PYTHONPATH|VIRTUAL_ENV|CONDA_PREFIX|CONDA_DEFAULT_ENV|"
        "GEM_HOME|GEM_PATH|PERL5LIB|PKG_CONFIG_PATH|LD_LIBRARY_PATH|CC|CXX|CFLAGS|CXXFLAGS|CPPFLAGS|LDFLAGS|"
        "MAKEFLAGS|GIT_(AUTHOR|COMMITTER)_(NAME|EMAIL))$"));
    // The desktop's own addresses come from Olto's session, for the rows that use it (the wall
    // removes them for every other command).
    static const QRegularExpression desktop(QStringLiteral(
        "^(DISPLAY|XAUTHORITY|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|WAYLAND_DISPLAY|PULSE_SERVER)$"));
    QProcessEnvironment inside;
    for (const QString &name : login.keys()) {
        const QString value = login.value(name);
        if (allowed.match(name).hasMatch() && !isSecretVariable(QString(), value))
            inside.insert(name, value);
    }
    for (const QString &name : own.keys()) {
        if (desktop.match(name).hasMatch())
            inside.insert(name, own.value(name));
    }
    if (!inside.contains(QStringLiteral("PATH")))
        inside.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    return inside;
}

QProcessEnvironment CommandWall::loginEnvironment(const QString &home) const
{
    const QMutexLocker lock(&m_loginMutex);
    if (m_loginEnvironment)
        return *m_loginEnvironment;
    // The login shell's start files, run outside once for the task as the user's own terminal
    // runs them; what they set is what the environment inside is chosen from.
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/bash"));
    shell.setArguments({QStringLiteral("--login"), QStringLiteral("-c"), QStringLiteral("env -0")});
    shell.setWorkingDirectory(home);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start();
    QProcessEnvironment login = QProcessEnvironment::systemEnvironment();
    if (shell.waitForFinished(10000) && shell.exitStatus() == QProcess::NormalExit) {
        QProcessEnvironment found;
        for (const QByteArray &entry : shell.readAllStandardOutput().split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0)
                found.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
        }
        if (!found.isEmpty())
            login = found;
    } else {
        shell.kill();
        shell.waitForFinished(1000);
    }
    m_loginEnvironment = login;
    return login;
}

CommandWall::Run CommandWall::prepare(const QString &command, const QString &shellPath,
                                      const QStringList &shellArguments, const QString &workingDirectory) const
{
    Run run;
    run.command = command;
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0)
        run.preparedAt = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    const QString home = QDir::cleanPath(QDir::homePath());
    const CommandVerdict verdict = [this, &command] {
        {
            const QMutexLocker lock(&m_judgedMutex);
            if (m_judged.contains(command))
                return m_judged.take(command);
        }
        return commandVerdict(command);
    }();
    const bool isReadThrough = !verdict.reason && !verdict.isBeyondReader;
    run.wallFolder = wallFolderOf(home);
    // What contained commands made is recorded in the wall's own folder, hidden from every one of
    // them; it is there before the first of them runs, made one name at a time and never through
    // a link. A wall that cannot keep the record cannot tell their marks from the user's: it asks.
    if (!HeldFolder::make(run.wallFolder, 0700))
        run.cannotRun = true;
    const QStringList madeInside = ContainedWork(run.wallFolder).paths();

    ContainmentRequest &request = run.request;
    request.program = shellPath;
    request.arguments = shellArguments;
    request.workingDirectory = workingDirectory;
    request.temporaryFolder = m_taskFolder;
    request.reachesDesktop = verdict.usesDesktop;
    request.reachesNetwork = verdict.usesNetwork;
    // The shell inside reads no start file: its environment is chosen from the login shell's.
    request.arguments.replaceInStrings(QRegularExpression(QStringLiteral("^--login$")), QStringLiteral("--noprofile"));

    QStringList writable;
    const auto addWritable = [&writable](const QString &path) {
        if (!path.isEmpty() && !writable.contains(path))
            writable.append(path);
    };
    QStringList projects;
    for (const QString &folder :
         verdict.workFolders + verdict.writtenFiles + verdict.namedPlaces + QStringList{workingDirectory}) {
        const QString root = ProjectFolders::projectRootOf(QDir::cleanPath(folder), home, madeInside);
        if (!root.isEmpty() && !projects.contains(root))
            projects.append(root);
    }
    // A move between a project and the user's own folders (a document taken into a project's
    // writable work, or a project's file put among the documents) is no move between the user's
    // folders, which alone are opened for one: it meets the wall, and asks. (The check asks for
    // it first; this holds where a mark a contained command made misled it.)
    bool movesIntoProject = false;
    bool movesOutsideProjects = false;
    for (const QString &moved : verdict.movedFiles) {
        const QString path = QDir::cleanPath(moved);
        if (!path.startsWith(home + u'/'))
            continue;
        const QString project = ProjectFolders::projectRootOf(path, home, madeInside);
        if (project == path)
            continue; // a whole project moved, as a folder of the user's
        const bool isInProject = !project.isEmpty();
        movesIntoProject = movesIntoProject || isInProject;
        movesOutsideProjects = movesOutsideProjects || !isInProject;
    }
    if (isReadThrough && movesIntoProject && movesOutsideProjects)
        run.cannotRun = true;
    QStringList plannedWrites;
    for (const QString &path : verdict.writtenFiles)
        plannedWrites.append(QDir::cleanPath(path));
    const ProjectHolds holds{verdict.programs, isReadThrough, verdict.reason ? QStringList() : plannedWrites};
    for (const QString &project : std::as_const(projects)) {
        addWritable(project);
        // What runs later from a project (its repositories, its build files, its environment's
        // programs) is not the project's work: it stays as it is unless the plan names it.
        for (const QString &kept : keptInProject(project, home, holds, &run.before)) {
            if (!request.keptPaths.contains(kept))
                request.keptPaths.append(kept);
        }
    }
    // The projects and the rest of the home are walked again when what was found there is old (a
    // project first met at once). Between walks what changes there is mostly the contained
    // commands' own work, and those could not read a secret of the user's to copy it.
    QStringList secrets;
    for (const QString &folder : projects + QStringList{home}) {
        for (const QString &path : secretsIn(folder, home)) {
            if (!secrets.contains(path))
                secrets.append(path);
        }
    }
    // New entries and moves outside those places, for a command the reader read through and
    // let run: the folders they land in or leave are opened, with everything else in them held.
    QStringList unopened;
    const QList<ContainmentRequest::OpenedFolder> opened =
        isReadThrough ? openedFolders(verdict, writable, home, &unopened) : QList<ContainmentRequest::OpenedFolder>();
    const auto isInOpenedFolder = [&opened](const QString &path) {
        const QString folder = nearestExistingFolder(path);
        return std::any_of(opened.cbegin(), opened.cend(),
                           [&folder](const ContainmentRequest::OpenedFolder &open) { return open.path == folder; });
    };
    request.openedFolders = opened;
    // New entries in the home folder, a dot folder or a folder that cannot be opened, and git's
    // settings where the plan sets a key, for a command the reader read through: the folder is
    // staged, and only what the plan made lands.
    QStringList planned;
    for (const QString &path : verdict.writtenFiles + verdict.namedPlaces + verdict.workFolders + verdict.movedFiles) {
        const QString clean = QDir::cleanPath(path);
        if (!planned.contains(clean))
            planned.append(clean);
    }
    QStringList stagedFolders;
    QHash<QString, QStringList> copiedNames;
    if (isReadThrough) {
        for (const QString &path : std::as_const(planned)) {
            if (!path.startsWith(home + u'/'))
                continue;
            const QFileInfo info(path);
            const bool isNew = !info.exists() && !info.isSymLink();
            const bool isSetting = info.isFile() && !info.isSymLink() && !secrets.contains(path)
                && std::any_of(verdict.settingsWritten.cbegin(), verdict.settingsWritten.cend(),
                               [&path](const auto &setting) { return setting.first == path && !setting.second.isEmpty(); });
            if (!isNew && !isSetting)
                continue;
            const QString folder = isNew ? nearestExistingFolder(path) : info.absolutePath();
            const bool isClosed = folder == home || ProjectFolders::isInDotFolder(folder, home) || unopened.contains(folder);
            if (!isAtOrBelow(folder, home) || !isClosed || isAtOrBelowAny(folder, writable) || isAtOrBelowAny(folder, secrets)
                || isInOpenedFolder(path))
                continue;
            if (!stagedFolders.contains(folder))
                stagedFolders.append(folder);
            if (isSetting)
                copiedNames[folder].append(info.fileName());
        }
    }
    std::sort(stagedFolders.begin(), stagedFolders.end());
    for (const QString &folder : std::as_const(stagedFolders))
        request.openedFolders.append({folder, {}, true, copiedNames.value(folder)});
    // Parents before children: a folder's view would hide what was shown below it before.
    std::sort(request.openedFolders.begin(), request.openedFolders.end(),
              [](const auto &one, const auto &other) { return one.path < other.path; });
    // What of a stage lands: a new name the plan names (it, or something in it), of the user's
    // own (no dot entry, nothing that runs later) or holding nothing but folders and the files the
    // plan writes. A settings file the plan makes is set by git here instead (see land).
    if (!stagedFolders.isEmpty()) {
        ContainmentRequest::Landing &landing = request.landing;
        landing.plannedFiles = plannedWrites;
        const ProtectedPaths protectedPaths(home);
        for (const QString &folder : std::as_const(stagedFolders)) {
            for (const QString &path : std::as_const(planned)) {
                if (path == folder || !isAtOrBelow(path, folder))
                    continue;
                const QString name = folder + u'/' + path.mid(folder.size() + 1).section(u'/', 0, 0);
                if (landing.landingPaths.contains(name) || landing.guardedPaths.contains(name))
                    continue;
                const bool runsLater = protectedPaths.isRunLaterPath(name) || ProtectedPaths::isProjectRunLaterPath(name);
                (runsLater || ProjectFolders::isInDotFolder(name, home) ? landing.guardedPaths : landing.landingPaths)
                    .append(name);
            }
        }
        for (const auto &[path, key] : verdict.settingsWritten) {
            if (!key.isEmpty())
                landing.handedBack.append(QDir::cleanPath(path));
        }
        run.settingsWritten = verdict.settingsWritten;
    }
    // An existing file the plan writes outside those places (a document, a setting) stays as it
    // is: changing one asks. A new file has no place made for it beforehand either: it lands
    // where the plan opened or staged its folder, or meets the wall.
    request.writablePaths = writable;
    for (const QString &path : verdict.writtenFiles + verdict.namedPlaces + verdict.workFolders + verdict.movedFiles) {
        if (!request.namedPaths.contains(QDir::cleanPath(path)))
            request.namedPaths.append(QDir::cleanPath(path));
    }

    // The wall's own folder, from every command.
    if (QFileInfo(run.wallFolder).isDir())
        secrets.append(run.wallFolder);
    // A program whose row uses the desktop gets the X server's cookie for its display alone from
    // the wall (see CommandContainment); the user's file of them stays hidden.
    // A shell start file that exports a token still sets up the shell: it is shown without its
    // credential lines (the start script removes what they exported from elsewhere).
    // A repository's settings with a login in a remote's address still name the remote: they are
    // shown without the login.
    for (const QString &path : secrets) {
        const bool isRepositorySettings = QFileInfo(path).fileName().startsWith(QLatin1String("config"))
            && path.contains(QLatin1String("/.git/"));
        if (!isRepositorySettings) {
            request.hiddenPaths.append(path);
            continue;
        }
        QFile original(path);
        QByteArray text;
        if (original.open(QIODevice::ReadOnly))
            text = original.read(maxCopiedSettingsBytes + 1);
        if (text.size() > maxCopiedSettingsBytes || original.error() != QFileDevice::NoError) {
            request.hiddenPaths.append(path);
            continue;
        }
        request.substitutedFiles.append(
            {path, SecretContent::withoutCredentialLines(ContainedSecrets::withoutUrlCredentials(text))});
    }

    run.workFolders.append(QDir::cleanPath(workingDirectory));
    for (const QString &folder : verdict.workFolders)
        run.workFolders.append(QDir::cleanPath(folder));
    run.projects = projects;
    run.runsCode = verdict.runsCode;
    if (run.cannotRun)
        return run;
    request.wallFolder = run.wallFolder;
    const QProcessEnvironment login = loginEnvironment(home);
    request.privateCaches = privateCachesOf(home, login);
    run.launch = containment().launch(request);
    // A launch the wall could not make (a folder it could not open or stage, which gives the
    // command no more room, or a file it could not pass) runs nothing: the command meets the wall.
    if (run.launch.program.isEmpty()) {
        run.cannotRun = true;
        return run;
    }
    run.environment = environmentInside(login, QProcessEnvironment::systemEnvironment());
    // The programs' caches are the task's own (/tmp inside is the task's folder).
    for (const auto &[name, folder] : privateCacheVariables)
        run.environment.insert(QLatin1String(name), QStringLiteral("/tmp/.olto-cache/") + QLatin1String(folder));
    return run;
}

QStringList CommandWall::land(const Run &run)
{
    // Only a run that opened a folder ends with its namespace: what another leaves running lives
    // on, as it does outside.
    if (!run.launch.inside || !run.endsWithNamespace())
        return {};
    ContainedNamespace::Landed landed = run.launch.inside->land();
    // A settings file the command made or rewrote: the planned key is set on the real one, by git.
    for (const auto &[path, written] : std::as_const(landed.handedBack)) {
        const auto setting = std::find_if(run.settingsWritten.cbegin(), run.settingsWritten.cend(),
                                          [&path](const auto &each) { return QDir::cleanPath(each.first) == path; });
        if (setting == run.settingsWritten.cend() || !applySettings(path, written, setting->second))
            landed.keptBack.append(path);
    }
    ContainedWork(run.wallFolder).add(landed.made);
    return landed.keptBack;
}

QStringList CommandWall::holdMadeRepositories(const Run &run)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const ProjectFolders repositories(home);
    const Run::ProjectsLook &before = run.before;
    // Whether the command made `folder`'s `.git`: the folder was listed before (without one), or
    // it is below a folder that was, in an entry that was not there. A folder there before that the
    // look did not list (beyond its bounds) may hold a repository of the user's: it stays as it is.
    // By the paths the file system holds, which need not be text.
    QSet<QByteArray> listedBefore;
    QSet<QByteArray> seenBefore = before.untextEntries;
    QSet<QByteArray> repositoriesBefore;
    for (const QString &folder : before.listedFolders)
        listedBefore.insert(QFile::encodeName(folder));
    for (const QSet<QString> *seen : {&before.seenFolders, &before.seenLinks}) {
        for (const QString &entry : *seen)
            seenBefore.insert(QFile::encodeName(entry));
    }
    for (const QString &dotGit : before.repositories)
        repositoriesBefore.insert(QFile::encodeName(dotGit));
    const auto isMadeByTheCommand = [&listedBefore, &seenBefore](const QByteArray &folder) {
        if (listedBefore.contains(folder))
            return true;
        for (QByteArray entry = folder;;) {
            const QByteArray parent = parentOf(entry);
            if (parent == entry)
                return false;
            if (listedBefore.contains(parent))
                return !seenBefore.contains(entry);
            entry = parent;
        }
    };
    QStringList held;
    QSet<QByteArray> looked;
    bool hasEnded = false;
    const auto putAside = [&](const QByteArray &folder) {
        // Nothing of the command may change it while it is put aside.
        if (!hasEnded && run.launch.inside) {
            run.launch.inside->end();
            hasEnded = true;
        }
        const std::optional<HeldFolder> parent = HeldFolder::open(folder);
        if (!parent)
            return;
        // The command may have taken the plain name: then one it cannot have foreseen.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QByteArray aside = attempt ? ".git.held-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(8)
                                             : QByteArrayLiteral(".git.held");
            if (parent->move(QByteArrayLiteral(".git"), *parent, aside)) {
                held.append(QFile::decodeName(folder) + u'/' + QString::fromUtf8(aside));
                return;
            }
            if (!parent->entryStatus(aside))
                return; // not for want of a free name
        }
    };
    // Or its `.git` came to be once the command was prepared, wherever it lies (a link made to a
    // folder the look did not reach leads git there). A repository moved keeps its birth.
    const auto isBornSince = [&run](const QByteArray &folder) {
        struct statx info {};
        if (run.preparedAt <= 0 || ::statx(AT_FDCWD, (folder + "/.git").constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0
            || !(info.stx_mask & STATX_BTIME))
            return false;
        return qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec >= run.preparedAt;
    };
    // A repository whose folder is not text cannot be read for hooks here: it counts as having them.
    const auto runsPrograms = [&repositories](const QByteArray &folder) {
        const QString text = QFile::decodeName(folder);
        return QFile::encodeName(text) != folder || repositories.hasHooks(text) || !repositories.codeRunningSettings(text).isEmpty();
    };
    for (const QString &project : run.projects) {
        Run::ProjectsLook now;
        keptInProject(project, home, ProjectHolds{}, &now, true);
        for (const QString &dotGit : std::as_const(now.repositories)) {
            const QByteArray path = QFile::encodeName(QFileInfo(dotGit).path());
            looked.insert(path);
            if (before.repositories.contains(dotGit) || !(isMadeByTheCommand(path) || isBornSince(path)) || !runsPrograms(path))
                continue;
            putAside(path);
        }
        // Beyond that look's bounds: a folder the command made is looked through whole, whatever
        // its depth or its names, and a link is followed to the repository git would use from
        // where it leads (a new `tool` leading to a repository made seven folders down).
        MadeLook made;
        int budget = maxProjectFolders;
        const auto isNewHere = [&](const QByteArray &entry) {
            return listedBefore.contains(parentOf(entry)) && !seenBefore.contains(entry);
        };
        for (const QString &folder : std::as_const(now.seenFolders)) {
            if (const QByteArray path = QFile::encodeName(folder); isNewHere(path))
                lookThroughMade(path, &budget, &made);
        }
        // Every link the look met, the user's own too: one may lead to a folder the look never
        // reached, where the command made a repository.
        for (const QString &link : std::as_const(now.seenLinks)) {
            if (made.links.size() >= maxFollowedLinks)
                break;
            made.links.append(QFile::encodeName(link));
        }
        for (const QByteArray &entry : std::as_const(now.untextEntries)) {
            struct stat info {};
            if (!isNewHere(entry) || ::lstat(entry.constData(), &info) != 0)
                continue;
            if (S_ISLNK(info.st_mode))
                made.links.append(entry);
            else if (S_ISDIR(info.st_mode))
                lookThroughMade(entry, &budget, &made);
        }
        const QByteArray projectPath = QFile::encodeName(project);
        for (const QByteArray &link : std::as_const(made.links)) {
            if (const QByteArray found = repositoryFoundThrough(link, projectPath); !found.isEmpty())
                made.repositories.append(found);
        }
        for (const QByteArray &folder : std::as_const(made.repositories)) {
            if (looked.contains(folder) || repositoriesBefore.contains(folder + "/.git"))
                continue;
            looked.insert(folder);
            if ((isMadeByTheCommand(folder) || isBornSince(folder)) && runsPrograms(folder))
                putAside(folder);
        }
    }
    return held;
}

QString CommandWall::hiddenSecretsReport(const Run &run)
{
    static constexpr qsizetype maxNamed = 5;
    const QString home = QDir::cleanPath(QDir::homePath());
    // The home folder, and what holds it, names every secret below it: that is no naming. Nor is
    // working in a folder: a command there names what it reads by itself.
    const auto isNarrow = [&home](const QString &folder) { return !isAtOrBelow(home, folder); };
    QStringList named;
    const auto add = [&named](const QString &path) {
        if (!named.contains(path))
            named.append(path);
    };
    const QStringList places = run.workFolders + run.projects;
    for (const QString &hidden : run.request.hiddenPaths) {
        if (hidden == run.wallFolder)
            continue;
        for (const QString &place : run.request.namedPaths) {
            if (isAtOrBelow(place, hidden))
                add(place);
            else if (isAtOrBelow(hidden, place) && isNarrow(place) && !run.workFolders.contains(place))
                add(hidden);
        }
        // A file the command names by its bare name where it works (`cd app && cat .env`).
        const QFileInfo info(hidden);
        if (run.workFolders.contains(info.absolutePath()) && isNarrow(info.absolutePath())
            && namesWord(run.command, info.fileName()))
            add(hidden);
        // Code (`make show-config`, a project's script) reads what lies where it works without
        // naming it.
        if (run.runsCode
            && std::any_of(places.cbegin(), places.cend(),
                           [&hidden, &isNarrow](const QString &place) { return isNarrow(place) && isAtOrBelow(hidden, place); }))
            add(hidden);
    }
    QStringList lines;
    for (const QString &path : named.mid(0, maxNamed)) {
        const QString written = isAtOrBelow(path, home) ? u'~' + path.mid(home.size()) : path;
        lines.append(u'`' + written + QStringLiteral("` was hidden from this command because it holds credentials."));
    }
    if (named.size() > maxNamed)
        lines.append(QString::number(named.size() - maxNamed)
                     + QStringLiteral(" more files were hidden from this command because they hold credentials."));
    return lines.join(u'\n');
}

namespace {

// Whether a command names this computer's own loopback (a local server it talks to).
bool namesLoopback(const QString &command)
{
    static const QRegularExpression loopback(
        QStringLiteral(R"((?:^|[^\w.-])(?:localhost|127(?:\.\d{1,3}){3}|\[::1\]|0\.0\.0\.0)(?:$|[^\w.-]))"),
        QRegularExpression::CaseInsensitiveOption);
    return loopback.match(command).hasMatch();
}

// Whether a command names one of this computer's own addresses (other than its loopback).
bool namesOwnAddress(const QString &command)
{
    static const QRegularExpression addresses(QStringLiteral(R"((?<![\w.])\d{1,3}(?:\.\d{1,3}){3}(?![\w.]))"));
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (QRegularExpressionMatchIterator it = addresses.globalMatch(command); it.hasNext();) {
        const QHostAddress named(it.next().captured());
        if (!named.isNull() && !named.isLoopback() && own.contains(named))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> CommandWall::finish(const Run &run, int exitStatus, const QString &output,
                                           const std::optional<QStringList> &keptBack,
                                           const QStringList &heldRepositories)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const bool isKeptBack = run.cannotRun || (keptBack ? !keptBack->isEmpty() : !land(run).isEmpty());
    const bool isSilent = output.trimmed().isEmpty();
    QString refused;
    // A rename between two places the wall binds apart fails as one across file systems.
    if (saysAny(output, refusalTexts(EROFS, run.environment)) || isKeptBack
        || (exitStatus != 0 && saysAny(output, refusalTexts(EXDEV, run.environment)))) {
        refused = QStringLiteral("a write outside its project, the task's temporary folder and the files its plan names");
    } else if (exitStatus != 0 && !run.request.reachesNetwork
               && (saysAny(output, refusalTexts(ENETUNREACH, run.environment))
                   // Its own network holds nothing but its own loopback: nothing listens there.
                   || saysAny(output, refusalTexts(ECONNREFUSED, run.environment))
                   || output.contains(QLatin1String("Could not resolve host"))
                   || saysAny(output, refusalTexts(EAI_AGAIN, run.environment, true))
                   || saysAny(output, refusalTexts(EAI_NONAME, run.environment, true))
                   || output.contains(QLatin1String("unable to resolve host")))) {
        refused = QStringLiteral("the network, which its plan does not reach");
    } else if (exitStatus != 0 && run.request.reachesNetwork && namesLoopback(run.command)
               && (isSilent || saysAny(output, refusalTexts(ECONNREFUSED, run.environment))
                   || output.contains(QLatin1String("Couldn't connect to server")))) {
        // Its network is its own: the services on this computer's loopback are not in it. A quiet
        // fetch (`curl -s`) that fails says nothing: what the wall set up tells it then.
        refused = QStringLiteral("the services on this computer's own loopback");
    } else if (exitStatus != 0 && run.request.reachesNetwork && namesOwnAddress(run.command)
               && (isSilent || saysAny(output, refusalTexts(EACCES, run.environment))
                   || output.contains(QLatin1String("Couldn't connect to server")))) {
        // This computer's own addresses lead nowhere from its network.
        refused = QStringLiteral("the services on this computer's own addresses");
    } else if (exitStatus != 0 && !run.request.reachesDesktop && saysAny(output, refusalTexts(EAFNOSUPPORT, run.environment))) {
        refused = QStringLiteral("the sockets of other programs");
    } else if (exitStatus != 0 && !run.request.reachesDesktop
               && (output.contains(QLatin1String("open display"), Qt::CaseInsensitive)
                   || output.contains(QLatin1String("DISPLAY")) || output.contains(QLatin1String("D-Bus"))
                   || output.contains(QLatin1String("DBUS_SESSION_BUS_ADDRESS"))
                   || output.contains(QLatin1String("session bus"), Qt::CaseInsensitive))) {
        refused = QStringLiteral("the desktop (the screen and the session bus)");
    } else if (exitStatus != 0) {
        for (const QString &hidden : run.request.hiddenPaths) {
            const QString written = hidden.startsWith(home + u'/') ? u'~' + hidden.mid(home.size()) : hidden;
            // By its bare name only where the command works: a file of that name elsewhere (a
            // missing notes.txt of the project, beside a hidden one in Documents) is not it.
            const QFileInfo info(hidden);
            if (output.contains(hidden) || output.contains(written)
                || (run.workFolders.contains(info.absolutePath()) && namesBareFile(output, info.fileName()))) {
                refused = QStringLiteral("a secret, which looks empty there");
                break;
            }
        }
    }
    // Whatever else the command met, a repository put aside is said, with where it now is.
    QStringList putAside;
    for (const QString &path : heldRepositories)
        putAside.append(u'`' + (isAtOrBelow(path, home) ? u'~' + path.mid(home.size()) : path) + u'`');
    if (!putAside.isEmpty())
        refused = QStringLiteral("a repository it made with hooks or settings that run programs (put aside as ")
            + putAside.join(QStringLiteral(", ")) + u')';
    if (refused.isEmpty())
        return std::nullopt;
    m_metTheWall.insert(run.command);
    return QStringLiteral("Olto's contained shell refused this command ") + refused
        + QStringLiteral("; running the same command again asks the user to let it run outside.");
}

} // namespace olto
