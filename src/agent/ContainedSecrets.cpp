#include "agent/ContainedSecrets.h"

#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/TokenShapes.h"
#include "core/PathsBelow.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <optional>
#include <dirent.h>
#include <sys/stat.h>

namespace olto {

namespace {

struct FileKey {
    QString path;
    qint64 size = 0;
    qint64 changed = 0;
    bool operator==(const FileKey &) const = default;
};

size_t qHash(const FileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.size, key.changed);
}

// What a file held when it was last read, by path, size and change time: a process-wide memory
// shared by every walk, bounded in entries.
class ContentMemory {
public:
    std::optional<bool> find(const FileKey &key)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_held.constFind(key);
        return it == m_held.cend() ? std::nullopt : std::optional<bool>(*it);
    }
    void remember(const FileKey &key, bool holdsSecret)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_held.size() >= maxRemembered)
            m_held.clear();
        m_held.insert(key, holdsSecret);
    }

private:
    static constexpr qsizetype maxRemembered = 500000;
    QMutex m_mutex;
    QHash<FileKey, bool> m_held;
};

ContentMemory &contentMemory()
{
    static ContentMemory memory;
    return memory;
}

// Trees of installed or generated files: a package's sources, an interpreter's caches, a
// toolchain. Their contents are read by the rules where a command reads them.
bool isGeneratedTree(const QString &name, QStringView folderName)
{
    static const QSet<QString> names = {QStringLiteral("node_modules"), QStringLiteral("__pycache__"),
                                        QStringLiteral("site-packages"), QStringLiteral(".mypy_cache"),
                                        QStringLiteral(".pytest_cache"), QStringLiteral(".tox"),
                                        QStringLiteral(".rustup"), QStringLiteral(".npm")};
    // A build tool's folder keeps the user's settings and logins beside what it downloaded.
    static const QSet<QString> gradle = {QStringLiteral("caches"), QStringLiteral("wrapper"), QStringLiteral("daemon"),
                                         QStringLiteral("native"), QStringLiteral("jdks"),
                                         QStringLiteral("kotlin-profile"), QStringLiteral(".tmp")};
    if (folderName == u".m2")
        return name == u"repository" || name == u"wrapper";
    if (folderName == u".gradle")
        return gradle.contains(name);
    return names.contains(name);
}

// What a repository's .git holds of the user's: the settings of it, its submodules
// (modules/<name>/config) and its worktrees (worktrees/<name>/config.worktree), where a remote's
// address may carry a login. Its objects, refs and logs are its history, which the rules read
// where a command prints it.
bool isGitHistoryFolder(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral("objects"), QStringLiteral("refs"), QStringLiteral("logs"),
                                        QStringLiteral("hooks"), QStringLiteral("lfs"), QStringLiteral("info"),
                                        QStringLiteral("rr-cache"), QStringLiteral("branches"), QStringLiteral("svn")};
    return names.contains(name);
}

bool isGitSettingsName(const QString &name)
{
    return name == u"config" || name == u"config.worktree";
}

// A build tool's settings, kept beside its logins: hidden only when they hold one, so that a
// build inside still has its mirrors and options.
bool isSettingsBesideLogins(QStringView path, const QString &home)
{
    return path == home + QStringLiteral("/.m2/settings.xml") || path == home + QStringLiteral("/.gradle/gradle.properties");
}

// The system's own trees: a link into one leads to nothing of the user's, and a walk of one would
// spend the bound and then hide it whole.
bool isSystemFolder(const QString &path)
{
    static const QStringList trees = {
        QStringLiteral("/usr"), QStringLiteral("/etc"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/boot"), QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
        QStringLiteral("/nix"), QStringLiteral("/snap"), QStringLiteral("/opt"), QStringLiteral("/var/lib"),
        QStringLiteral("/var/cache"), QStringLiteral("/var/log")};
    if (path == u"/" || (isAtOrBelow(path, u"/run") && !isAtOrBelow(path, u"/run/media")))
        return true;
    return std::any_of(trees.begin(), trees.end(), [&path](const QString &tree) { return isAtOrBelow(path, tree); });
}

// A folder or file the walk met: by the path it was reached through, links and all, which the
// rules by place read ("~/.ssh/id_ed25519" where ~/.ssh is a link), and by where it lies.
struct Place {
    QString path;
    QString real;
    bool isInGitFolder = false;
};

QString childOf(const QString &folder, const QString &name)
{
    return folder == u"/" ? u'/' + name : folder + u'/' + name;
}

} // namespace

ContainedSecrets::Found ContainedSecrets::look(const QStringList &folders, const QString &home, const Bounds &bounds)
{
    Found found;
    const SecretStores stores(home);
    const Scheduler &clock = Scheduler::shared();
    const double started = clock.now();
    qint64 bytesRead = 0;
    QList<Place> queue;
    QSet<QString> queued;
    for (const QString &folder : folders) {
        const bool isWalked = std::any_of(folders.begin(), folders.end(), [&](const QString &other) {
            return other != folder && isAtOrBelow(folder, other) && folders.indexOf(other) < folders.indexOf(folder);
        });
        if (!isWalked && !queued.contains(folder)) {
            queue.append({folder, folder});
            queued.insert(folder);
        }
    }
    // Each folder a link leads to is walked once through a link, whatever else leads there.
    QSet<QString> followedTargets;
    const auto coverPath = [&found](const QString &path) {
        if (!found.paths.contains(path))
            found.paths.append(path);
    };
    const auto cover = [&coverPath](const Place &place) {
        coverPath(place.path);
        if (place.real != place.path)
            coverPath(place.real);
    };
    const auto isSecretPlace = [&stores](const Place &place) {
        return stores.isSecretPath(place.path) || (place.real != place.path && stores.isSecretPath(place.real));
    };
    const auto isSecretName = [&stores](const Place &place) {
        return stores.isSecretName(place.path) || (place.real != place.path && stores.isSecretName(place.real));
    };
    const auto isSpent = [&] {
        return found.entriesLooked >= bounds.maxEntries || bytesRead >= bounds.maxBytesRead
            || clock.now() - started >= bounds.maxSeconds;
    };
    // Whether a file holds a secret by what it holds, read through within what is left of the
    // bound; one that cannot be read through counts as holding one.
    const auto holdsSecret = [&](const Place &file, const QString &opened, const struct stat &info) {
        const FileKey key{file.path, qint64(info.st_size), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
        if (const std::optional<bool> held = contentMemory().find(key))
            return *held;
        const SecretStores::ContentLook look
            = SecretStores::lookAtContent(opened, bounds.maxBytesRead - bytesRead, SecretStores::ContentReach::Whole);
        bytesRead += look.bytesRead;
        if (!look.isReadThrough)
            return true;
        contentMemory().remember(key, look.holdsSecret);
        return look.holdsSecret;
    };
    const auto isCycle = [&](const QString &target, const Place &from) {
        return isAtOrBelow(from.real, target) || std::any_of(folders.begin(), folders.end(), [&target](const QString &root) {
                   return isAtOrBelow(root, target);
               });
    };
    qsizetype next = 0;
    for (; next < queue.size(); ++next) {
        if (isSpent())
            break;
        const Place folder = queue.at(next);
        if (isSecretPlace(folder)) {
            cover(folder);
            continue;
        }
        DIR *listing = ::opendir(QFile::encodeName(folder.real).constData());
        if (!listing)
            continue; // unreadable to the user: unreadable inside too
        const QString folderName = QFileInfo(folder.path).fileName();
        bool isFolderDone = true;
        while (const dirent *entry = ::readdir(listing)) {
            const char *raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                continue;
            if (isSpent()) {
                isFolderDone = false;
                break;
            }
            ++found.entriesLooked;
            const QString name = QFile::decodeName(raw);
            const Place place{childOf(folder.path, name), childOf(folder.real, name), folder.isInGitFolder};
            struct stat info {};
            if (::lstat(QFile::encodeName(place.real).constData(), &info) != 0)
                continue;
            if (S_ISLNK(info.st_mode)) {
                // What a link leads to is looked at as if it lay where the link is, and covered
                // both there and where it lies, in or out of the home.
                const QString target = QFileInfo(place.real).canonicalFilePath();
                struct stat led {};
                if (folder.isInGitFolder || target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &led) != 0)
                    continue;
                const Place through{place.path, target};
                if (isSecretPlace(through) || isSecretName(place)) {
                    cover(through);
                } else if (S_ISDIR(led.st_mode)) {
                    if (!isGeneratedTree(name, folderName) && !isSystemFolder(target) && !isCycle(target, folder)
                        && !followedTargets.contains(target)) {
                        followedTargets.insert(target);
                        queue.append(through);
                    }
                } else if (S_ISREG(led.st_mode) && led.st_size > 0 && !isSystemFolder(target)
                           && holdsSecret(through, place.real, led)) {
                    cover(through);
                }
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (folder.isInGitFolder) {
                    if (!isGitHistoryFolder(name))
                        queue.append(place);
                } else if (name == u".git") {
                    queue.append({place.path, place.real, true});
                } else if (isSecretPlace(place)) {
                    cover(place);
                } else if (!isGeneratedTree(name, folderName) && !queued.contains(place.path)) {
                    queue.append(place);
                    queued.insert(place.path);
                }
                continue;
            }
            if (!S_ISREG(info.st_mode) || (folder.isInGitFolder && !isGitSettingsName(name)))
                continue;
            if ((isSecretPlace(place) && !isSettingsBesideLogins(place.path, home)) || isSecretName(place)) {
                cover(place);
                continue;
            }
            if (info.st_size > 0 && holdsSecret(place, place.real, info))
                cover(place);
        }
        ::closedir(listing);
        if (!isFolderDone) {
            found.isComplete = false;
            cover(folder);
            ++next;
            break;
        }
    }
    // Failing closed: what the walk has not finished is covered whole.
    for (; next < queue.size(); ++next) {
        found.isComplete = false;
        cover(queue.at(next));
    }
    if (!found.isComplete) {
        // A folder covered whole takes what was found below it along.
        QStringList kept;
        for (const QString &path : std::as_const(found.paths)) {
            const bool isInside = std::any_of(found.paths.cbegin(), found.paths.cend(), [&](const QString &other) {
                return other != path && path.startsWith(other + u'/');
            });
            if (!isInside)
                kept.append(path);
        }
        found.paths = kept;
    }
    return found;
}

QByteArray ContainedSecrets::withoutUrlCredentials(const QByteArray &text)
{
    // Whatever stands between "://" and the first @ before the path: user:password, :password,
    // or a token given as the user. A plain user name ("ssh://git@host") is kept.
    static const QRegularExpression userPart(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)([^/@\\s]*)@"));
    // Bytes that are not UTF-8 stay as they are: one character per byte.
    const QString latin = QString::fromLatin1(text);
    QString shown;
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator users = userPart.globalMatch(latin); users.hasNext();) {
        const QRegularExpressionMatch user = users.next();
        const QString part = user.captured(2);
        if (!part.contains(u':') && !riskcheck::TokenShapes::expression().match(part).hasMatch())
            continue;
        shown += QStringView(latin).mid(copied, user.capturedEnd(1) - copied);
        copied = user.capturedEnd(0);
    }
    shown += QStringView(latin).mid(copied);
    return shown.toLatin1();
}

} // namespace olto
