#pragma once

#include "platform/CommandContainment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace olto {

// A folder the contained shell sees through a stage of the wall's own: a folder beside it on the
// same file system, where every entry the folder held is bound in place as it is (read-only; a
// link is the same link), so the command can change none of them, while the new names it makes
// land in the stage. After the run, what the plan made is moved into the real folder, and the
// rest is kept back. This is how a command makes a new entry in the home folder, a dot folder or
// a folder that holds links, none of which can be opened to new names.
//
// Files the plan rewrites may be copied into the stage instead of being held: a program that
// writes a new copy and renames it over the old one (git's settings) can do so there. The copy's
// bytes never go back over the real file: they are handed back, for the agent's side to apply
// what the plan names, unless the real file changed meanwhile.
//
// All of it works on descriptors taken when the stage was made: the real folder and the stage are
// held, so neither can be swapped for a link to send a move or a removal elsewhere. Landing is
// for after the command's namespace has ended: nothing inside may still change the stage.
class FolderStage {
public:
    // Makes the stage of `folder` in `stageRoot` (which lies on the folder's file system), with
    // the entries named in `copiedNames` copied. Nothing when the folder cannot be staged: a link
    // lies on its way, it holds too many entries or a name that is not text, or it lies on
    // another file system than the stage.
    static std::optional<FolderStage> make(const QString &folder, const QString &stageRoot, const QStringList &copiedNames);

    QString folder() const { return m_folder; }
    // Where the stage is, to be seen in the folder's place.
    QString stagePath() const { return m_stageRoot + u'/' + m_stageName; }
    // The folder's entries that are seen in the stage as they are (bound in place).
    QStringList heldEntries() const { return m_held; }

    // After the run: each name the command made in the stage goes into the folder when `rule`
    // lets it land (see ContainmentRequest::Landing) and nothing of that name appeared there
    // meanwhile; a name of the rule's `handedBack` is handed back instead, and so is a copy the
    // command changed while the real file stayed as it was copied. Removes the stage.
    ContainedNamespace::Landed land(const ContainmentRequest::Landing &rule) const;
    // Removes the stage and all it holds, landing nothing.
    void discard() const;

    // A folder with more entries than this is not staged: each is held by a mount of its own.
    static constexpr qsizetype maxEntries = 512;
    // Larger files are held, not copied.
    static constexpr qint64 maxCopiedBytes = 1024 * 1024;
    // What a new folder of the command may hold for the plan to be looked at.
    static constexpr int maxLookedAt = 10000;

private:
    struct Stamp {
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNanoseconds = 0;
        mode_t mode = 0;
        bool operator==(const Stamp &other) const = default;
    };
    static Stamp stampOf(const struct stat &info);

    struct Copy {
        QString name;
        Stamp real;   // the file as it was copied
        Stamp staged; // the copy as made
    };

    QString m_folder;
    QString m_stageRoot;
    QString m_stageName;
    dev_t m_folderDevice = 0;
    ino_t m_folderInode = 0;
    QSet<QByteArray> m_names; // what the folder held
    QStringList m_held;       // the entries bound in place
    QList<Copy> m_copies;
};

} // namespace olto
