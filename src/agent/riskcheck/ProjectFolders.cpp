#include "agent/riskcheck/ProjectFolders.h"

#include "agent/riskcheck/CommandPlan.h"
#include "core/LookClock.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace olto::riskcheck {

namespace {

// A repository's configuration is a few hundred bytes; these bounds leave room for large ones
// and keep the look well inside the check's time.
constexpr qint64 maxConfigFileBytes = 64 * 1024;
constexpr int maxConfigFiles = 8;
constexpr int maxIncludeDepth = 4;
constexpr int maxParentFolders = 64;
constexpr int maxHookEntries = 200;
constexpr qint64 maxLookMilliseconds = 40;
// git answers about one file in a few milliseconds; a repository so large that it cannot is
// judged as one that does not keep the file.
constexpr int maxGitMilliseconds = 1000;

QString fromHome(const QString &path, const QString &home)
{
    if (path == u"~" || path.startsWith(u"~/"))
        return home + path.mid(1);
    return path;
}

QString readSmallFile(const QString &path, bool *isTooLarge)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.read(maxConfigFileBytes + 1);
    if (bytes.size() > maxConfigFileBytes) {
        *isTooLarge = true;
        return QString();
    }
    return QString::fromUtf8(bytes);
}

// Reads git's configuration format: [section], [section "sub"], key = value, comments, quoted
// values and lines continued with a backslash. Follows include.path and includeIf.*.path.
class ConfigReader {
public:
    ConfigReader(const QString &home) : m_home(home) {}

    QStringList settings;
    bool isUnreadable = false;

    void read(const QString &path, int depth)
    {
        if (depth > maxIncludeDepth || ++m_files > maxConfigFiles || m_clock.isOver()) {
            isUnreadable = true;
            return;
        }
        bool isTooLarge = false;
        const QString text = readSmallFile(path, &isTooLarge);
        if (isTooLarge) {
            isUnreadable = true;
            return;
        }
        QString section;
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            while (line.endsWith(u'\\') && i + 1 < lines.size())
                line = line.chopped(1) + lines[++i];
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                const qsizetype close = line.indexOf(u']');
                if (close < 0) {
                    isUnreadable = true;
                    return;
                }
                section = sectionName(line.mid(1, close - 1));
                line = line.mid(close + 1).trimmed(); // [core] pager = x on one line
                if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
                    continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            const QString key = (equals < 0 ? line : line.left(equals)).trimmed().toLower();
            const QString value = equals < 0 ? QStringLiteral("true") : unquoted(line.mid(equals + 1).trimmed());
            const QString name = section + u'.' + key;
            if ((name == u"include.path" || (name.startsWith(u"includeif.") && name.endsWith(u".path"))) && !value.isEmpty()) {
                QString included = fromHome(value, m_home);
                if (!included.startsWith(u'/'))
                    included = QFileInfo(path).absolutePath() + u'/' + included;
                if (QFileInfo::exists(included)) // git skips an include that is not there
                    read(included, depth + 1);
                continue;
            }
            settings.append(name + u'=' + value);
        }
    }

private:
    // "core" → core; diff "x" → diff.x; "branch.main" → branch.main
    static QString sectionName(const QString &header)
    {
        const qsizetype quote = header.indexOf(u'"');
        if (quote < 0)
            return header.trimmed().toLower();
        QString sub = header.mid(quote + 1);
        if (sub.endsWith(u'"'))
            sub.chop(1);
        return header.left(quote).trimmed().toLower() + u'.' + sub;
    }

    static QString unquoted(QString value)
    {
        // A comment after the value, outside quotes.
        bool quoted = false;
        QString result;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c == u'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == u'#' || c == u';'))
                break;
            if (c == u'\\' && i + 1 < value.size()) {
                result += value[++i];
                continue;
            }
            result += c;
        }
        return result.trimmed();
    }

    QString m_home;
    LookClock m_clock{maxLookMilliseconds};
    int m_files = 0;
};

// The large-file storage filter that git-lfs installs: a known program with its own arguments.
bool isLargeFileFilter(const QString &setting)
{
    const QString value = setting.section(u'=', 1);
    return setting.startsWith(u"filter.lfs.")
        && (value.startsWith(u"git-lfs ") || value == u"true" || value == u"false");
}

} // namespace

namespace {

QStringList temporaryFoldersOfSystem()
{
    QStringList temporary = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")};
    const QString tmpdir = qEnvironmentVariable("TMPDIR");
    if (tmpdir.startsWith(u'/'))
        temporary.append(QDir::cleanPath(tmpdir));
    return temporary;
}

} // namespace

// ~/Downloads, and the folder the desktop's user-dirs file names for downloads (a translated
// name, or another place), read as that file's own format: XDG_DOWNLOAD_DIR="$HOME/…".
QStringList ProjectFolders::downloadFolders(const QString &home) const
{
    QStringList folders{home + QStringLiteral("/Downloads")};
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    bool isTooLarge = false;
    const QString text = readSmallFile((configHome.startsWith(u'/') ? configHome : m_home + QStringLiteral("/.config"))
                                           + QStringLiteral("/user-dirs.dirs"),
                                       &isTooLarge);
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(u"XDG_DOWNLOAD_DIR="))
            continue;
        QString value = trimmed.mid(17);
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (value.startsWith(u"$HOME/"))
            value = home + value.mid(5);
        else if (!value.startsWith(u'/'))
            continue;
        value = QDir::cleanPath(value);
        if (value != home && value != u"/") // "$HOME" means the desktop has no download folder
            folders.append(value);
    }
    return folders;
}

bool ProjectFolders::isUntrusted(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QStringList temporary = temporaryFoldersOfSystem();
    const QString home = QDir::cleanPath(m_home);
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    const auto judge = [&](const QString &place, const QString &homeFolder) {
        if (!homeFolder.isEmpty() && isAtOrBelow(place, homeFolder) && homeFolder != u"/") {
            const QStringList downloads = downloadFolders(homeFolder);
            return std::any_of(downloads.cbegin(), downloads.cend(),
                               [&](const QString &folder) { return isAtOrBelow(place, folder); });
        }
        for (const QString &folder : temporary) {
            if (isAtOrBelow(place, folder))
                return true;
        }
        return false;
    };
    const QString clean = QDir::cleanPath(path);
    if (judge(clean, home))
        return true;
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return !canonical.isEmpty() && canonical != clean && judge(canonical, canonicalHome.isEmpty() ? home : canonicalHome);
}

bool ProjectFolders::isTemporary(const QString &path) const
{
    if (!isUntrusted(path))
        return false;
    const QString home = QDir::cleanPath(m_home);
    const QString clean = QDir::cleanPath(path);
    if (isAtOrBelow(clean, home) && home != u"/")
        return false; // the home folder's own places are judged as the user's, downloads aside
    const QStringList temporary = temporaryFoldersOfSystem();
    return std::any_of(temporary.cbegin(), temporary.cend(), [&](const QString &folder) { return isAtOrBelow(clean, folder); });
}

bool ProjectFolders::isInRepository(const QString &path) const
{
    const QString home = QDir::cleanPath(m_home);
    if (!path.startsWith(home + u'/'))
        return false;
    const DiskLookBudget::Looking looking;
    QString current = path;
    for (int level = 0; level < maxParentFolders; ++level) {
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash <= home.size())
            return false;
        current.truncate(slash);
        if (!DiskLookBudget::take())
            return false;
        if (QFileInfo::exists(current + QStringLiteral("/.git")))
            return true;
    }
    return false;
}

namespace {

const char *const projectMarks[] = {".git", "Makefile", "CMakeLists.txt", "package.json", "Cargo.toml", "go.mod",
                                    "pyproject.toml", "setup.py", "meson.build", "build.gradle", "pom.xml",
                                    "Gemfile", "composer.json"};

} // namespace

bool ProjectFolders::isInDotFolder(const QString &folder, const QString &home)
{
    const QString relative = folder.mid(home.size() + 1);
    return relative.startsWith(u'.') || relative.contains(QLatin1String("/."));
}

QString ProjectFolders::projectRootOf(const QString &path, const QString &home, const QStringList &madeInside)
{
    const auto isMadeInside = [&madeInside](const QString &place) {
        return std::any_of(madeInside.cbegin(), madeInside.cend(), [&place](const QString &made) { return isAtOrBelow(place, made); });
    };
    QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    QString root;
    for (int depth = 0; depth < maxParentFolders && folder.startsWith(home + u'/'); ++depth) {
        if (isInDotFolder(folder, home) || isMadeInside(folder)) {
            folder = QFileInfo(folder).absolutePath();
            continue;
        }
        const auto isMarkedBy = [&](const char *mark) {
            const QString markPath = folder + u'/' + QLatin1String(mark);
            const QFileInfo info(markPath);
            return info.exists() && !info.isSymLink() && !isMadeInside(markPath);
        };
        if (std::any_of(std::begin(projectMarks), std::end(projectMarks), isMarkedBy))
            root = folder;
        if (isMarkedBy(".git"))
            break;
        folder = QFileInfo(folder).absolutePath();
    }
    return root;
}

QString ProjectFolders::gitDirectoryOf(const QString &folder, const QString &gitDir, bool *isUnknown) const
{
    if (!gitDir.isEmpty())
        return gitDir;
    QString current = QDir::cleanPath(folder);
    for (int level = 0; level < maxParentFolders; ++level) {
        const QFileInfo dotGit(current + QStringLiteral("/.git"));
        if (dotGit.isDir())
            return dotGit.filePath();
        if (dotGit.isFile()) {
            // A worktree or a submodule: "gitdir: PATH".
            bool isTooLarge = false;
            const QString text = readSmallFile(dotGit.filePath(), &isTooLarge).trimmed();
            if (isTooLarge || !text.startsWith(u"gitdir:")) {
                *isUnknown = true;
                return QString();
            }
            const QString target = text.mid(7).trimmed();
            return QDir::cleanPath(target.startsWith(u'/') ? target : current + u'/' + target);
        }
        // A bare repository is its own git folder.
        if (QFileInfo(current + QStringLiteral("/HEAD")).isFile() && QFileInfo(current + QStringLiteral("/objects")).isDir()
            && QFileInfo(current + QStringLiteral("/config")).isFile())
            return current;
        if (current == u"/" || current.isEmpty())
            return QString();
        current = QFileInfo(current).path();
    }
    *isUnknown = true;
    return QString();
}

QStringList ProjectFolders::codeRunningSettings(const QString &folder, const QString &gitDir) const
{
    bool isUnknown = false;
    const QString repository = gitDirectoryOf(folder, gitDir, &isUnknown);
    if (isUnknown)
        return {QString()};
    if (repository.isEmpty())
        return {};
    ConfigReader reader(m_home);
    // A linked worktree keeps its settings in the main repository ("commondir").
    bool isTooLarge = false;
    const QString common = readSmallFile(repository + QStringLiteral("/commondir"), &isTooLarge).trimmed();
    if (isTooLarge)
        return {QString()};
    if (!common.isEmpty())
        reader.read(QDir::cleanPath(common.startsWith(u'/') ? common : repository + u'/' + common) + QStringLiteral("/config"), 0);
    reader.read(repository + QStringLiteral("/config"), 0);
    if (QFileInfo::exists(repository + QStringLiteral("/config.worktree")))
        reader.read(repository + QStringLiteral("/config.worktree"), 0);
    if (reader.isUnreadable)
        return {QString()};
    QStringList found;
    for (const QString &setting : reader.settings) {
        if (isCodeRunningGitSetting(setting) && !isLargeFileFilter(setting))
            found.append(setting);
    }
    return found;
}

bool ProjectFolders::hasHooks(const QString &folder, const QString &gitDir) const
{
    bool isUnknown = false;
    const QString repository = gitDirectoryOf(folder, gitDir, &isUnknown);
    if (isUnknown)
        return true;
    if (repository.isEmpty())
        return false;
    QDirIterator entries(repository + QStringLiteral("/hooks"), QDir::Files | QDir::Hidden | QDir::System);
    const LookClock clock(maxLookMilliseconds);
    for (int looked = 0; entries.hasNext(); ++looked) {
        if (looked >= maxHookEntries || clock.isOver())
            return true;
        if (!entries.nextFileInfo().fileName().endsWith(u".sample"))
            return true;
    }
    return false;
}

bool ProjectFolders::isKeptByGit(const QString &path) const
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!file.isFile() || !isInRepository(file.absoluteFilePath()) || !codeRunningSettings(folder).isEmpty()
        || !DiskLookBudget::take())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(u"GIT_"))
            environment.remove(name); // the repository is the one the file is in, nothing else
    }
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    QProcess git;
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(folder);
    git.setStandardInputFile(QProcess::nullDevice());
    // Nothing printed for the file: tracked, and the same in the work tree, the index and the
    // last commit. Untracked and ignored files are printed too.
    git.start(QStringLiteral("git"), {QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"), QStringLiteral("-c"),
                                      QStringLiteral("core.untrackedCache=false"), QStringLiteral("status"),
                                      QStringLiteral("--porcelain=v1"), QStringLiteral("-z"),
                                      QStringLiteral("--ignored=matching"), QStringLiteral("--untracked-files=all"),
                                      QStringLiteral("--"), file.fileName()});
    if (!git.waitForFinished(maxGitMilliseconds)) {
        git.kill();
        git.waitForFinished();
        return false;
    }
    return git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0 && git.readAllStandardOutput().isEmpty()
        && git.readAllStandardError().isEmpty();
}

} // namespace olto::riskcheck
