#include "agent/riskcheck/ContainedSecrets.h"

#include "agent/riskcheck/SecretStores.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <optional>
#include <dirent.h>
#include <sys/stat.h>

namespace olto::riskcheck {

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

// Trees of installed or generated files: a package's sources, a repository's objects, build
// output. Their history (git) and their contents are read by the rules where a command reads them.
bool isGeneratedTree(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral(".git"), QStringLiteral("node_modules"),
                                        QStringLiteral("__pycache__"), QStringLiteral("site-packages"),
                                        QStringLiteral(".mypy_cache"), QStringLiteral(".pytest_cache"),
                                        QStringLiteral(".tox"), QStringLiteral(".gradle"), QStringLiteral(".m2"),
                                        QStringLiteral(".rustup"), QStringLiteral(".npm")};
    return names.contains(name);
}

bool isBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/') || folder == u"/";
}

} // namespace

ContainedSecrets::Found ContainedSecrets::look(const QStringList &folders, const QString &home, const Bounds &bounds)
{
    Found found;
    const SecretStores stores(home);
    QElapsedTimer timer;
    timer.start();
    qint64 bytesRead = 0;
    QStringList queue;
    QSet<QString> queued;
    for (const QString &folder : folders) {
        const bool isWalked = std::any_of(folders.begin(), folders.end(), [&](const QString &other) {
            return other != folder && isBelow(folder, other) && folders.indexOf(other) < folders.indexOf(folder);
        });
        if (!isWalked && !queued.contains(folder)) {
            queue.append(folder);
            queued.insert(folder);
        }
    }
    const auto cover = [&found](const QString &path) {
        if (!found.paths.contains(path))
            found.paths.append(path);
    };
    const auto isSpent = [&] {
        return found.entriesLooked >= bounds.maxEntries || bytesRead >= bounds.maxBytesRead
            || timer.elapsed() >= bounds.maxMilliseconds;
    };
    qsizetype next = 0;
    for (; next < queue.size(); ++next) {
        if (isSpent())
            break;
        const QString folder = queue.at(next);
        if (stores.isSecretPath(folder)) {
            cover(folder);
            continue;
        }
        DIR *listing = ::opendir(QFile::encodeName(folder).constData());
        if (!listing)
            continue; // unreadable to the user: unreadable inside too
        // A cache marked as one (cargo's target, most of ~/.cache) holds nothing of the user's.
        struct stat tag {};
        if (::stat(QFile::encodeName(folder + QStringLiteral("/CACHEDIR.TAG")).constData(), &tag) == 0) {
            ::closedir(listing);
            continue;
        }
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
            const QString path = folder == u"/" ? u'/' + name : folder + u'/' + name;
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            if (S_ISLNK(info.st_mode)) {
                // A store or a credential reached through a link is covered where it lies.
                if (stores.isSecretPath(path) || stores.isSecretName(path)) {
                    const QString target = QFileInfo(path).canonicalFilePath();
                    if (!target.isEmpty())
                        cover(target);
                }
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (stores.isSecretPath(path))
                    cover(path);
                else if (!isGeneratedTree(name) && !queued.contains(path)) {
                    queue.append(path);
                    queued.insert(path);
                }
                continue;
            }
            if (!S_ISREG(info.st_mode))
                continue;
            if (stores.isSecretPath(path) || stores.isSecretName(path)) {
                cover(path);
                continue;
            }
            if (info.st_size == 0)
                continue;
            const FileKey key{path, qint64(info.st_size), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
            std::optional<bool> holds = contentMemory().find(key);
            if (!holds) {
                bytesRead += std::min<qint64>(info.st_size, bounds.maxBytesPerFile);
                holds = SecretStores::holdsSecretContent(path, bounds.maxBytesPerFile);
                contentMemory().remember(key, *holds);
            }
            if (*holds)
                cover(path);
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

} // namespace olto::riskcheck
