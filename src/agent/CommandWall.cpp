#include "agent/CommandWall.h"

#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ContainedSecrets.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SecretContent.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
const char *const secretValueShape =
    "(^|[^A-Za-z0-9])(sk_live_|rk_live_|gh[pousr]_|github_pat_|glpat-|xox[abeoprs]-|AKIA|ASIA|sk-|AIza|npm_|pypi-)"
    "[0-9A-Za-z_-]{16,}|://[^/:@ ]+:[^/@ ]+@";
// What every match of that shape holds, as a bash glob: a cheap first look.
const char *const secretValueMarks = "*sk_live_*|*rk_live_*|*gh[pousr]_*|*github_pat_*|*glpat-*|*xox[abeoprs]-*|*AKIA*"
                                     "|*ASIA*|*sk-*|*AIza*|*npm_*|*pypi-*|*://*:*@*";

// Build caches by the programs that write them, below the home folder.
struct CacheFolders {
    const char *programs;
    const char *folders;
};
const CacheFolders cacheFolders[] = {
    {"npm npx", ".npm"},
    {"yarn", ".yarn"},
    {"pnpm", ".local/share/pnpm"},
    {"cargo", ".cargo/registry .cargo/git"},
    {"go", "go/pkg/mod"},
    {"mvn ./mvnw mvnw", ".m2/repository"},
    {"gradle ./gradlew gradlew", ".gradle/caches .gradle/wrapper"},
};

// What marks a folder as a project's top: its repository, or the file its build starts from.
const char *const projectMarks[] = {".git", "Makefile", "CMakeLists.txt", "package.json", "Cargo.toml", "go.mod",
                                    "pyproject.toml", "setup.py", "meson.build", "build.gradle", "pom.xml",
                                    "Gemfile", "composer.json"};

// The top of the project a path lies in, below the home folder and not the home folder itself:
// the highest folder up to the repository that carries a project's mark (a repository's
// subproject is the repository's); none when there is none.
QString projectRootOf(const QString &path, const QString &home)
{
    QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    QString root;
    for (int depth = 0; depth < 64 && folder.startsWith(home + u'/'); ++depth) {
        const bool isMarked = std::any_of(std::begin(projectMarks), std::end(projectMarks), [&](const char *mark) {
            return QFileInfo::exists(folder + u'/' + QLatin1String(mark));
        });
        if (isMarked)
            root = folder;
        if (QFileInfo::exists(folder + QStringLiteral("/.git")))
            break;
        folder = QFileInfo(folder).absolutePath();
    }
    return root;
}

bool isBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

// The login shell's own start files in the home folder.
bool isShellStartFile(const QString &path, const QString &home)
{
    static const QStringList names = {QStringLiteral(".profile"), QStringLiteral(".bash_profile"),
                                      QStringLiteral(".bash_login"), QStringLiteral(".bashrc"),
                                      QStringLiteral(".bash_aliases"), QStringLiteral(".zshenv"),
                                      QStringLiteral(".zprofile"), QStringLiteral(".zshrc")};
    return QFileInfo(path).absolutePath() == home && names.contains(QFileInfo(path).fileName());
}

constexpr qint64 maxStartFileBytes = 1024 * 1024;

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

bool isBelowAny(const QString &path, const QStringList &places)
{
    return std::any_of(places.cbegin(), places.cend(), [&path](const QString &place) { return isBelow(path, place); });
}

// A dot folder below the home folder, or anything in one.
bool isInDotFolder(const QString &folder, const QString &home)
{
    const QString relative = folder.mid(home.size() + 1);
    return relative.startsWith(u'.') || relative.contains(QLatin1String("/."));
}

// The folders a command the reader read through may make new entries in, or move its named
// files out of: where a new path it names lands (its nearest existing folder), and the folders
// of the files it moves. Only the user's own folders below the home folder: not the home
// folder, a dot folder or what lies in one, nor a place where anything runs later, since a new
// name there (~/.bash_login, an autostart entry) would run later. Every entry already there is
// held as it is, except the files the command moves; a folder holding a link is not opened, as
// a link cannot be held in place.
QList<ContainmentRequest::OpenedFolder> openedFolders(const CommandVerdict &verdict, const QStringList &writable,
                                                       const QString &home)
{
    QStringList folders;
    QStringList released;
    for (const QString &named : verdict.writtenFiles + verdict.namedPlaces) {
        const QString path = QDir::cleanPath(named);
        if (!isBelow(path, home) || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        const QString folder = nearestExistingFolder(path);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // A folder that is moved stays held: released, everything in it would be open too.
    for (const QString &moved : verdict.movedFiles) {
        const QString path = QDir::cleanPath(moved);
        const QFileInfo info(path);
        if (!isBelow(path, home) || (!info.exists() && !info.isSymLink()) || (info.isDir() && !info.isSymLink()))
            continue;
        released.append(path);
        if (!folders.contains(QFileInfo(path).absolutePath()))
            folders.append(QFileInfo(path).absolutePath());
    }
    std::sort(folders.begin(), folders.end());
    const ProtectedPaths protectedPaths(home);
    QList<ContainmentRequest::OpenedFolder> opened;
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfo info(folder);
        const bool isUsersFolder = folder.startsWith(home + u'/') && info.isDir() && !info.isSymLink()
            && !isInDotFolder(folder, home) && !protectedPaths.isRunLaterPath(folder)
            && !ProtectedPaths::isProjectRunLaterPath(folder);
        if (!isUsersFolder || isBelowAny(folder, writable))
            continue;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (entries.size() > maxHeldEntries)
            continue;
        ContainmentRequest::OpenedFolder open{folder, {}};
        bool holdsLink = false;
        for (const QFileInfo &entry : entries) {
            const QString path = QDir::cleanPath(entry.absoluteFilePath());
            if (released.contains(path))
                continue;
            holdsLink = holdsLink || entry.isSymLink();
            open.heldEntries.append(path);
        }
        if (!holdsLink)
            opened.append(open);
    }
    return opened;
}

// Whether a name a staged command made may land where it would (`path`; it lies in `staged`
// now): the plan names it, and it is either a new entry of the user's own in the home folder
// (no dot entry, nothing that runs later), or holds nothing but folders and the files the plan
// writes.
bool mayLand(const QString &path, const QString &staged, const CommandWall::Run &run, const QString &home)
{
    const bool isNamed = std::any_of(run.plannedPaths.cbegin(), run.plannedPaths.cend(),
                                     [&path](const QString &planned) { return isBelow(planned, path); });
    if (!isNamed)
        return false;
    const QFileInfo info(staged);
    if (QFileInfo(path).absolutePath() == home && !QFileInfo(path).fileName().startsWith(u'.')
        && !ProtectedPaths(home).isRunLaterPath(path))
        return true;
    if (!info.isDir() || info.isSymLink())
        return run.plannedWrites.contains(path);
    constexpr int maxLookedAt = 10000;
    int lookedAt = 0;
    QDirIterator entries(staged, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (++lookedAt > maxLookedAt)
            return false;
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (!run.plannedWrites.contains(path + entry.absoluteFilePath().mid(staged.size())))
            return false;
    }
    return true;
}

} // namespace

CommandWall::CommandWall(CommandContainment *containment) : m_containment(containment) {}

CommandWall::~CommandWall() = default;

QString CommandWall::stageRoot(const QString &home) const
{
    const QMutexLocker lock(&m_stagesMutex);
    const QString parent = home + QStringLiteral("/.cache/olto-wall");
    if (m_stages && m_stages->path().startsWith(parent + u'/'))
        return m_stages->path();
    m_stages.reset();
    if (!QDir().mkpath(parent))
        return QString();
    // What a wall that ended without cleaning up (a crash) left: its process is gone.
    for (const QString &name : QDir(parent).entryList({QStringLiteral("stages-*-*")}, QDir::Dirs | QDir::Hidden)) {
        bool isNumber = false;
        const pid_t owner = pid_t(name.section(u'-', 1, 1).toInt(&isNumber));
        if (isNumber && owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            QDir(parent + u'/' + name).removeRecursively();
    }
    auto stages = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/stages-") + QString::number(::getpid())
                                                  + QStringLiteral("-XXXXXX"));
    if (!stages->isValid())
        return QString();
    m_stages = std::move(stages);
    return m_stages->path();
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
        if (walked != m_walkedSecrets.cend() && walked->age.elapsed() < secretsLifetimeMilliseconds)
            return walked->paths;
    }
    WalkedSecrets walked{riskcheck::ContainedSecrets::look({folder}, home).paths, {}};
    walked.age.start();
    const QMutexLocker lock(&m_secretsMutex);
    m_walkedSecrets.insert(folder, walked);
    return walked.paths;
}

void CommandWall::beginTask()
{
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
    m_startFileCopies = m_taskFolders->filePath(QStringLiteral("start-files"));
    if (!QDir().mkpath(m_startFileCopies))
        m_startFileCopies.clear();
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

std::optional<QString> CommandWall::askReason(const QString &command)
{
    if (const std::optional<QString> why = containment().unavailableReason())
        return containmentOffReason(*why);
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
    static const QRegularExpression shape{QString::fromLatin1(secretValueShape)};
    const QString upper = name.toUpper();
    if (upper == u"XAUTHORITY")
        return false;
    return names.match(upper).hasMatch() || shape.match(value).hasMatch();
}

QString CommandWall::environmentScript()
{
    QStringList globs;
    // The same globs on all the names at once, each name between spaces: a glob anchored at a
    // name's start or end is anchored at a space there, and a name holds no space.
    QStringList joinedGlobs;
    for (const char *glob : secretVariableNames) {
        const QString name = QLatin1String(glob);
        globs.append(name);
        QString core = name;
        core.remove(u'*');
        joinedGlobs.append((name.startsWith(u'*') ? QStringLiteral("*") : QStringLiteral("*' '")) + core
                           + (name.endsWith(u'*') ? QStringLiteral("*") : QStringLiteral("' '*")));
    }
    // Every variable name, without the subshell that `compgen -v` would cost each command: bash
    // lists the names under a prefix itself, and a name starts with a letter or an underscore.
    // Quoted, each name is a word of its own whatever the start files made of IFS.
    QString names;
    for (const QChar first : QLatin1String("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"))
        names += QStringLiteral(" \"${!") + first + QStringLiteral("@}\"");
    // Runs in the command's own shell, after its start files: every variable set by then, exported
    // or not, whose name or value looks like a credential is removed. Its own names go with it.
    // Looking at each variable in a loop of the shell's costs a few milliseconds, more than many
    // commands do; so all the names are looked at in one match and all the values in another,
    // which find nothing in the common case, and only when either finds something is each
    // variable looked at, and a value that shows one of the shape's marks matched against it.
    // `${name-}`: a variable without a value (an empty array) stops no shell that set -u.
    return QStringLiteral("__olto_names=(") + names + QStringLiteral(")\n"
                         "printf -v __olto_values '${%s-}' \"${__olto_names[@]}\"\n"
                         "eval \"__olto_values=\\\"$__olto_values\\\"\"\n"
                         "printf -v __olto_check ' %s ' \"${__olto_names[@]}\"\n"
                         "case \"${__olto_check^^}\" in\n"
                         "  ") + joinedGlobs.join(u'|') + QStringLiteral(") __olto_check=1 ;;\n"
                         "  *) case \"$__olto_values\" in\n"
                         "       ") + QLatin1String(secretValueMarks) + QStringLiteral(") __olto_check=1 ;;\n"
                         "     esac ;;\n"
                         "esac\n"
                         "unset __olto_values\n"
                         "if [[ $__olto_check == 1 ]]; then\n"
                         "  __olto_shape='") + QLatin1String(secretValueShape) + QStringLiteral("'\n"
                         "  for __olto_name in \"${__olto_names[@]}\"; do\n"
                         "    case \"${__olto_name^^}\" in\n"
                         "      XAUTHORITY|__OLTO_NAME|__OLTO_NAMES|__OLTO_CHECK|__OLTO_SHAPE) ;;\n"
                         "      ")
        + globs.join(u'|')
        + QStringLiteral(") unset \"$__olto_name\" 2>/dev/null ;;\n"
                         "      *) case \"${!__olto_name-}\" in\n"
                         "           ") + QLatin1String(secretValueMarks) + QStringLiteral(")\n"
                         "             [[ \"${!__olto_name-}\" =~ $__olto_shape ]] && unset \"$__olto_name\" 2>/dev/null ;;\n"
                         "         esac ;;\n"
                         "    esac\n"
                         "  done\n"
                         "fi\n"
                         "unset __olto_name __olto_names __olto_check __olto_shape BASH_ENV\n");
}

CommandWall::Run CommandWall::prepare(const QString &command, const QString &shellPath,
                                      const QStringList &shellArguments, const QString &workingDirectory,
                                      int statusFd) const
{
    Run run;
    run.command = command;
    const QString home = QDir::cleanPath(QDir::homePath());
    const CommandVerdict verdict = commandVerdict(command);

    ContainmentRequest &request = run.request;
    request.program = shellPath;
    request.arguments = shellArguments;
    request.workingDirectory = workingDirectory;
    request.temporaryFolder = m_taskFolder;
    request.reachesDesktop = verdict.usesDesktop;
    static const QString startScript = environmentScript(); // the same for every command
    request.startScript = startScript;
    request.statusFd = statusFd;

    QStringList writable;
    const auto addWritable = [&writable](const QString &path) {
        if (!path.isEmpty() && !writable.contains(path))
            writable.append(path);
    };
    QStringList projects;
    for (const QString &folder :
         verdict.workFolders + verdict.writtenFiles + verdict.namedPlaces + QStringList{workingDirectory}) {
        const QString root = projectRootOf(QDir::cleanPath(folder), home);
        if (!root.isEmpty() && !projects.contains(root))
            projects.append(root);
    }
    for (const QString &project : std::as_const(projects)) {
        addWritable(project);
        // What git runs later, from the repository's own hooks and settings, is not the
        // project's work: it stays as it is.
        request.keptPaths << project + QStringLiteral("/.git/hooks") << project + QStringLiteral("/.git/config");
    }
    // ~/.cache is every program's (XDG); the other caches are made only for the programs that
    // fill them, so a command makes no folder in the home it would not make itself.
    QDir().mkpath(home + QStringLiteral("/.cache"));
    addWritable(home + QStringLiteral("/.cache"));
    for (const CacheFolders &cache : cacheFolders) {
        const QStringList programs = QString::fromLatin1(cache.programs).split(u' ');
        const bool isRun = std::any_of(programs.begin(), programs.end(),
                                       [&](const QString &program) { return verdict.programs.contains(program); });
        for (const QString &folder : QString::fromLatin1(cache.folders).split(u' ')) {
            const QString path = home + u'/' + folder;
            if (isRun)
                QDir().mkpath(path);
            if (QFileInfo(path).isDir())
                addWritable(path);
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
    const QList<ContainmentRequest::OpenedFolder> opened =
        verdict.reason || verdict.isBeyondReader ? QList<ContainmentRequest::OpenedFolder>()
                                                 : openedFolders(verdict, writable, home);
    const auto isInOpenedFolder = [&opened](const QString &path) {
        const QString folder = nearestExistingFolder(path);
        return std::any_of(opened.cbegin(), opened.cend(),
                           [&folder](const ContainmentRequest::OpenedFolder &open) { return open.path == folder; });
    };
    request.openedFolders = opened;
    // New entries in the home folder or a dot folder, and files rewritten there, for a command
    // the reader read through: the folder is staged, and only what the plan made lands.
    QStringList planned;
    for (const QString &path : verdict.writtenFiles + verdict.namedPlaces + verdict.workFolders + verdict.movedFiles) {
        const QString clean = QDir::cleanPath(path);
        if (!planned.contains(clean))
            planned.append(clean);
    }
    QStringList plannedWrites;
    for (const QString &path : verdict.writtenFiles)
        plannedWrites.append(QDir::cleanPath(path));
    QStringList stagedFolders;
    QHash<QString, QStringList> copiedNames;
    if (!verdict.reason && !verdict.isBeyondReader) {
        for (const QString &path : std::as_const(planned)) {
            if (!path.startsWith(home + u'/'))
                continue;
            const QFileInfo info(path);
            const bool isNew = !info.exists() && !info.isSymLink();
            const bool isRewritten = info.isFile() && !info.isSymLink() && plannedWrites.contains(path)
                && !secrets.contains(path);
            if (!isNew && !isRewritten)
                continue;
            const QString folder = isNew ? nearestExistingFolder(path) : info.absolutePath();
            const QFileInfo folderInfo(folder);
            const bool isClosed = folder == home || isInDotFolder(folder, home);
            if (!isBelow(folder, home) || !isClosed || isBelowAny(folder, writable) || isBelowAny(folder, secrets)
                || !folderInfo.isDir() || folderInfo.isSymLink() || isInOpenedFolder(path))
                continue;
            if (!stagedFolders.contains(folder))
                stagedFolders.append(folder);
            if (info.exists())
                copiedNames[folder].append(info.fileName());
        }
    }
    std::sort(stagedFolders.begin(), stagedFolders.end());
    const QString stages = stagedFolders.isEmpty() ? QString() : stageRoot(home);
    QStringList copiedFiles;
    for (const QString &folder : std::as_const(stagedFolders)) {
        std::optional<FolderStage> stage = stages.isEmpty() ? std::nullopt
                                                            : FolderStage::make(folder, stages, copiedNames.value(folder));
        if (!stage)
            continue;
        request.stagedFolders.append(stage->request());
        run.stages.append(*stage);
        copiedFiles += stage->copiedPaths();
    }
    if (!run.stages.isEmpty()) {
        run.plannedPaths = planned;
        run.plannedWrites = plannedWrites;
        secrets.append(stages); // the stages themselves are not to be seen inside
    }
    const auto isInStagedFolder = [&run](const QString &path) {
        const QString folder = nearestExistingFolder(path);
        return std::any_of(run.stages.cbegin(), run.stages.cend(),
                           [&folder](const FolderStage &stage) { return stage.folder() == folder; });
    };
    // A folder the command goes into that does not exist yet (`mkdir -p new && cd new`) where no
    // folder is opened for it is its own new place: made empty beforehand, bound writable, and
    // removed again if left empty.
    if (!verdict.reason) {
        for (const QString &folder : verdict.workFolders) {
            const QString path = QDir::cleanPath(folder);
            if (!path.startsWith(home + u'/') || QFileInfo::exists(path) || !QFileInfo(QFileInfo(path).absolutePath()).isDir()
                || isInOpenedFolder(path) || isInStagedFolder(path))
                continue;
            if (QDir().mkdir(path)) {
                run.madeFolders.append(path);
                addWritable(path);
            }
        }
    }
    // Only a plan the check accepted names files: a command it would ask about gets none.
    const QStringList plannedFiles = verdict.reason ? QStringList() : verdict.writtenFiles;
    for (const QString &written : plannedFiles) {
        const QString path = QDir::cleanPath(written);
        // A file it moves stays an entry of its opened folder: a file bound on its own could
        // not be renamed.
        if ((!QFileInfo::exists(path) || verdict.movedFiles.contains(path)) && isInOpenedFolder(path))
            continue;
        // Made in its folder's stage, or rewritten in a copy there.
        if ((!QFileInfo::exists(path) && !QFileInfo(path).isSymLink() && isInStagedFolder(path)) || copiedFiles.contains(path))
            continue;
        const bool isInPlace = isBelowAny(path, writable) || (isBelow(path, QStringLiteral("/tmp")) && !isBelow(path, home));
        if (isInPlace)
            continue;
        const QFileInfo info(path);
        if (info.isSymLink())
            continue; // written through the link, where it points: not named by the plan
        if (info.isFile()) {
            addWritable(path);
            continue;
        }
        if (info.exists() || !QFileInfo(info.absolutePath()).isDir())
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        ::close(fd);
        run.madeFiles.append({path, QFileInfo(path).lastModified()});
        addWritable(path);
    }
    request.writablePaths = writable;

    // A program whose row uses the desktop needs the X server's cookie to reach it.
    if (request.reachesDesktop) {
        const QString cookie = qEnvironmentVariable("XAUTHORITY", home + QStringLiteral("/.Xauthority"));
        secrets.removeAll(QDir::cleanPath(cookie));
    }
    // A shell start file that exports a token still sets up the shell: it is shown without its
    // credential lines (the start script removes what they exported from elsewhere).
    for (const QString &path : secrets) {
        if (!isShellStartFile(path, home) || m_startFileCopies.isEmpty()) {
            request.hiddenPaths.append(path);
            continue;
        }
        QFile original(path);
        QByteArray text;
        if (original.open(QIODevice::ReadOnly))
            text = original.read(maxStartFileBytes + 1);
        QFile copy(m_startFileCopies + u'/' + QUuid::createUuid().toString(QUuid::Id128));
        if (text.size() > maxStartFileBytes || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || copy.write(SecretContent::withoutCredentialLines(text)) < 0) {
            request.hiddenPaths.append(path);
            continue;
        }
        copy.close();
        request.substitutedFiles.append({path, copy.fileName()});
    }

    run.workFolders.append(QDir::cleanPath(workingDirectory));
    for (const QString &folder : verdict.workFolders)
        run.workFolders.append(QDir::cleanPath(folder));
    run.launch = containment().launch(request);
    run.environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : run.environment.keys()) {
        if (isSecretVariable(name, run.environment.value(name)))
            run.environment.remove(name);
    }
    return run;
}

QStringList CommandWall::land(const Run &run)
{
    QStringList keptBack;
    const QString home = QDir::cleanPath(QDir::homePath());
    for (const FolderStage &stage : run.stages) {
        keptBack += stage.land([&run, &home](const QString &path, const QString &staged) {
            return mayLand(path, staged, run, home);
        });
    }
    return keptBack;
}

std::optional<QString> CommandWall::finish(const Run &run, int exitStatus, const QString &output,
                                           const std::optional<QStringList> &keptBack)
{
    for (const QString &folder : run.madeFolders)
        QDir().rmdir(folder); // only when the command left it empty
    for (const auto &substituted : run.request.substitutedFiles)
        QFile::remove(substituted.second);
    for (const auto &[path, made] : run.madeFiles) {
        const QFileInfo info(path);
        if (info.isFile() && info.size() == 0 && (exitStatus != 0 || info.lastModified() == made))
            QFile::remove(path);
    }
    const QString home = QDir::cleanPath(QDir::homePath());
    const bool isKeptBack = keptBack ? !keptBack->isEmpty() : !land(run).isEmpty();
    QString refused;
    // A rename between two places the wall binds apart fails as one across file systems.
    if (output.contains(QLatin1String("Read-only file system")) || isKeptBack
        || (exitStatus != 0 && output.contains(QLatin1String("Invalid cross-device link")))) {
        refused = QStringLiteral("a write outside its project, the task's temporary folder and the files its plan names");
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
    if (refused.isEmpty())
        return std::nullopt;
    m_metTheWall.insert(run.command);
    return QStringLiteral("Olto's contained shell refused this command ") + refused
        + QStringLiteral("; running the same command again asks the user to let it run outside.");
}

} // namespace olto
