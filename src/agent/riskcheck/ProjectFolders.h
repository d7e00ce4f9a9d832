#pragma once

#include <QString>
#include <QStringList>

namespace olto::riskcheck {

// What a project folder brings with it: the code a repository's own configuration makes git run,
// and whether the folder is where code that is not the user's arrives (~/Downloads, the
// temporary folders). Every look at the disk is bounded in files, bytes and time; a look that
// cannot finish answers as if it found code.
class ProjectFolders {
public:
    explicit ProjectFolders(QString home) : m_home(std::move(home)) {}

    // A clean absolute path under ~/Downloads or a temporary folder (/tmp, /var/tmp, /dev/shm,
    // $TMPDIR), as written or once its links are followed. The home folder's own places count as
    // the user's even when the home folder itself lies in a temporary folder.
    bool isUntrusted(const QString &path) const;

    // Below a temporary folder (as `isUntrusted` reads it), not the download folder.
    bool isTemporary(const QString &path) const;

    // The git settings a repository's own configuration makes that run code (the keys `git -c`
    // asks for: core.fsmonitor, core.pager, diff and filter drivers …), read from its config, its
    // worktree config and the files they include. `folder` is where git starts looking (its -C
    // folder or where it runs); `gitDir` is --git-dir or GIT_DIR when given. A repository that
    // cannot be read within the bounds gives one entry, "".
    QStringList codeRunningSettings(const QString &folder, const QString &gitDir = QString()) const;

    // Whether a clean absolute path lies in a repository's working tree: below a folder, itself
    // below the home folder, that holds a repository (".git"), so git keeps what an edit changes.
    // (Whether that is a project is `projectRootOf`'s to say.) The home folder itself counts as
    // none, even when it is a repository of start-up files; a look past the bound of disk looks
    // finds none.
    bool isInRepository(const QString &path) const;

    // The top of the project a path lies in, below the home folder and not the home folder itself:
    // the highest folder up to the repository that carries a project's mark (its repository, or
    // the file its build starts from); empty when there is none. A dot folder is no project (a
    // repository of settings, ~/.config, holds what runs later), and a mark that a contained
    // command made (`madeInside`: what the wall recorded, and what lies in it) marks nothing.
    // The one definition of a project that the contained shell makes writable, and that the
    // check holds changes to the user's documents against.
    static QString projectRootOf(const QString &path, const QString &home, const QStringList &madeInside = {});

    // Whether a folder below the home folder is a dot folder or lies in one.
    static bool isInDotFolder(const QString &folder, const QString &home);

    // Hooks placed in the repository's hooks folder (not the samples git writes).
    bool hasHooks(const QString &folder, const QString &gitDir = QString()) const;

    // Whether git keeps a file as it is now: tracked, with no change that is not committed. git
    // itself is asked, bounded in time, with its monitor off; a repository whose own settings
    // run code is not asked at all. A look that cannot tell (no repository, a failure, the time
    // bound) answers that git does not keep it.
    bool isKeptByGit(const QString &path) const;

private:
    QStringList downloadFolders(const QString &home) const;
    QString gitDirectoryOf(const QString &folder, const QString &gitDir, bool *isUnknown) const;

    QString m_home;
};

} // namespace olto::riskcheck
