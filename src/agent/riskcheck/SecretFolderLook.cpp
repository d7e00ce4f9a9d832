#include "agent/riskcheck/SecretFolderLook.h"

#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace olto::riskcheck {

namespace {

struct CachedLooks {
    quint64 check = 0;
    QHash<QString, SecretFolderLook::Found> found;
};

thread_local CachedLooks cachedLooks;

// Files whose text is never a credential: pictures, sound, video, archives, compiled code.
bool isOpaqueName(QStringView name)
{
    static const QStringList endings = {
        QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif"),
        QStringLiteral(".webp"), QStringLiteral(".ico"), QStringLiteral(".mp3"), QStringLiteral(".mp4"),
        QStringLiteral(".ogg"), QStringLiteral(".wav"), QStringLiteral(".flac"), QStringLiteral(".mkv"),
        QStringLiteral(".webm"), QStringLiteral(".o"), QStringLiteral(".a"), QStringLiteral(".so"),
        QStringLiteral(".class"), QStringLiteral(".pyc"), QStringLiteral(".woff"), QStringLiteral(".woff2"),
        QStringLiteral(".ttf"), QStringLiteral(".otf")};
    return std::any_of(endings.begin(), endings.end(),
                       [name](const QString &ending) { return name.endsWith(ending, Qt::CaseInsensitive); });
}

// Folders that hold what tools fetched or made, not what the user keeps: a search over a project
// is not held up by its dependencies. A repository's own settings stay in view (a remote's
// address may carry a token), its object store does not.
bool isGeneratedFolder(QStringView name)
{
    return name == u"node_modules" || name == u"__pycache__" || name == u".venv" || name == u"venv"
        || name == u".tox" || name == u".mypy_cache" || name == u".pytest_cache" || name == u".next";
}

SecretFolderLook::Found walk(const QString &folder, const QString &home, bool skipsHidden)
{
    SecretFolderLook::Found found;
    const SecretStores stores(home);
    QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System;
    if (!skipsHidden)
        filters |= QDir::Hidden;
    // Files that are neither code nor documents are read first: that is where keys are kept.
    QStringList plainFiles;
    QStringList codeFiles;
    {
        const DiskLookBudget::Looking looking;
        QStringList pending = {folder};
        while (!pending.isEmpty()) {
            QDirIterator entries(pending.takeLast(), filters);
            while (entries.hasNext()) {
                if (!DiskLookBudget::take()) {
                    found.isComplete = false;
                    return found;
                }
                const QFileInfo info = entries.nextFileInfo();
                if (info.isSymLink())
                    continue; // a recursive search does not follow links below where it starts
                const QString path = info.filePath();
                const QString name = info.fileName();
                if (info.isDir()) {
                    if (!isGeneratedFolder(name) && !path.endsWith(QStringLiteral("/.git/objects")))
                        pending.append(path);
                    continue;
                }
                if (!info.isFile())
                    continue;
                if (stores.isSecretPath(path) || stores.isSecretName(path)) {
                    found.secretFiles.append(path);
                    continue;
                }
                if (!isOpaqueName(name))
                    (SecretStores::isCodeOrDocumentName(name) ? codeFiles : plainFiles).append(path);
            }
        }
    }
    const QStringList candidates = plainFiles + codeFiles;
    // Files past the bound are not read, so one of them may hold a key all the same.
    if (candidates.size() > SecretFolderLook::maxFilesRead)
        found.isComplete = false;
    const qsizetype reads = std::min(candidates.size(), SecretFolderLook::maxFilesRead);
    if (!DiskLookBudget::take(reads)) {
        found.isComplete = false;
        return found;
    }
    const DiskLookBudget::Looking looking;
    for (qsizetype i = 0; i < reads; ++i) {
        if (SecretStores::holdsSecretContent(candidates[i]))
            found.secretFiles.append(candidates[i]);
    }
    return found;
}

} // namespace

SecretFolderLook::Found SecretFolderLook::look(const QString &folder, const QString &home, bool skipsHidden)
{
    const QString clean = QDir::cleanPath(folder);
    const QString key = (skipsHidden ? QStringLiteral("h:") : QStringLiteral("a:")) + clean;
    const quint64 check = DiskLookBudget::checkNumber();
    if (check != 0 && cachedLooks.check == check) {
        const auto cached = cachedLooks.found.constFind(key);
        if (cached != cachedLooks.found.constEnd())
            return *cached;
    } else if (check != 0) {
        cachedLooks = {check, {}};
    }
    const Found found = walk(clean, home, skipsHidden);
    if (check != 0)
        cachedLooks.found.insert(key, found);
    return found;
}

} // namespace olto::riskcheck
