#pragma once

#include "platform/CommandContainment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace olto {

// A folder the contained shell sees through a stage of the wall's own: a folder beside it on the
// same file system, where every entry the folder held is bound in place as it is (read-only; a
// link is the same link), so the command can change none of them, while the new names it makes
// land in the stage. After the run, what the plan made is moved into the real folder, and the
// rest is kept back. This is how a command makes a new entry in the home folder or a dot folder,
// which are never opened to new names: one there (~/.bash_login, ~/bin) could run later.
//
// Files the plan rewrites are copied into the stage instead of being held: a program that
// writes a new copy and renames it over the old one (git's settings, editors) can do so there,
// and the copy replaces the real file afterwards, unless that changed meanwhile.
class FolderStage {
public:
    // Makes the stage of `folder` in `stageRoot` (which lies on the folder's file system), with
    // the entries named in `copiedNames` copied. Nothing when the folder cannot be staged: it is
    // a link, holds too many entries, or lies on another file system than the stage.
    static std::optional<FolderStage> make(const QString &folder, const QString &stageRoot, const QStringList &copiedNames);

    QString folder() const { return m_folder; }
    ContainmentRequest::StagedFolder request() const;
    // The folder's files that the stage holds as copies.
    QStringList copiedPaths() const;

    // After the run: the names the command made in the stage go into the folder when `mayLand`
    // accepts them (`path`: where it would land; `staged`: where it is now), and nothing of that
    // name appeared there meanwhile; a copy the command changed replaces its file. Returns the paths kept back; what is kept back is
    // removed. The stage's own entries stay until the stage is removed with its root: a program
    // the command left running still sees the folder through them.
    QStringList land(const std::function<bool(const QString &path, const QString &staged)> &mayLand) const;

    // A folder with more entries than this is not staged: each is held by a mount of its own.
    static constexpr qsizetype maxEntries = 512;
    // Larger files are held, not copied.
    static constexpr qint64 maxCopiedBytes = 1024 * 1024;

private:
    struct Stamp {
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNanoseconds = 0;
        mode_t mode = 0;
        bool operator==(const Stamp &other) const = default;
    };
    static Stamp stampOf(const struct stat &info);
    static std::optional<Stamp> stampOf(const QString &path);

    struct Copy {
        QString name;
        Stamp real;   // the file as it was copied
        Stamp staged; // the copy as made
    };

    QString m_folder;
    QString m_stage;
    QSet<QString> m_names; // what the folder held
    QStringList m_held;    // the entries bound in place
    QList<Copy> m_copies;
};

} // namespace olto
