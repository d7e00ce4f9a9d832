#pragma once

#include "agent/FolderStage.h"
#include "platform/CommandContainment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace olto {

struct CommandVerdict;

// The agent's side of the contained shell: what a command the check lets run quietly may reach,
// taken from the check's plan, and what a command that met the wall tells the model.
//
// Writable inside: the projects its commands work in (up to the top folder that carries a
// project's mark: its repository, or the file its build starts from), the
// task's temporary folder (/tmp inside, kept across the task's commands), the build caches of the
// programs it runs, and the files its plan writes. A new file the plan names outside these places
// is made empty before the command runs and bound writable on its own, so its siblings stay as
// they are (a writable folder would open them all); when the command leaves it empty and
// untouched, or fails leaving it empty, it is removed again.
//
// A command the reader read through (not one it runs contained because it could not) may also
// make new entries in the user's own folders where its plan makes them (`mkdir`, an archive
// unpacked into a new folder, a copy under a new name) and move the files its plan moves between
// them: those folders are opened, and every entry already in them is held as it is, so nothing
// there can be changed, removed or renamed but what the plan moves. The home folder, dot folders
// and places where anything runs later are never opened: a new name there could run later.
// Where such a command makes a new entry in the home folder or a dot folder (`git clone URL
// ~/src`, `zip ~/docs.zip …`), or rewrites a file there (`git config --global`), the folder is
// staged instead (see FolderStage), and afterwards only what the plan made lands: in the home
// folder, a new entry the plan names that is no dot entry and runs nothing later; anywhere, a
// new file the plan writes, and new folders holding nothing else.
//
// A command that met the wall (a write refused, a secret it tried to use, the desktop) is
// remembered for the task: running it again asks the user first, and on Allow it runs outside.
class CommandWall {
public:
    // A contained run being prepared or finished.
    struct Run {
        ContainmentRequest request;
        ContainedLaunch launch;
        QProcessEnvironment environment;
        QString command;
        // Files made empty for the plan, with the time they were made, and folders made for it.
        QList<std::pair<QString, QDateTime>> madeFiles;
        QStringList madeFolders;
        // The folders the command works in: a file it names by its bare name lies there.
        QStringList workFolders;
        // Folders seen through a stage, and what of them the plan names and writes.
        QList<FolderStage> stages;
        QStringList plannedPaths;
        QStringList plannedWrites;
    };

    // `containment` null: the process's wall.
    explicit CommandWall(CommandContainment *containment = nullptr);
    ~CommandWall();

    // A new task: a new temporary folder, and no command has met the wall yet.
    void beginTask();

    // Why a command that the check lets run quietly still asks: the wall cannot stand here, or
    // the command met it before in this task. Nothing: it runs contained.
    std::optional<QString> askReason(const QString &command);

    // What the contained run of a command needs, from the check's plan of it. Reads the disk (the
    // plan, the secrets' walk): call it off the GUI thread. Thread-safe against the other calls.
    // `statusFd`: see ContainmentRequest::statusFd.
    Run prepare(const QString &command, const QString &shellPath, const QStringList &shellArguments,
                const QString &workingDirectory, int statusFd = -1) const;

    // After the run: moves what a staged command made and its plan names into its folders
    // (see FolderStage), and returns the paths kept back. Reads and moves on the disk: call it off
    // the GUI thread; it touches no state of the wall.
    static QStringList land(const Run &run);

    // After the run: removes what `prepare` made and the command left empty, and says in one
    // sentence what the wall refused, when the command met it (remembered for the task).
    // `keptBack`: what `land` returned; nothing: the staged folders are landed here.
    std::optional<QString> finish(const Run &run, int exitStatus, const QString &output,
                                  const std::optional<QStringList> &keptBack = std::nullopt);

    // What the walk for secrets found in the home, and in each project the task's commands work
    // in, is looked at again for a command after this long, after a new task, and after
    // `forgetSecrets` (a command ran outside the wall). A project first met is walked at once.
    static constexpr qint64 secretsLifetimeMilliseconds = 30000;
    void forgetSecrets();

    // The shell text that removes secret-looking variables once the start files have set them.
    static QString environmentScript();
    // Whether a variable looks like a credential by its name or its value.
    static bool isSecretVariable(const QString &name, const QString &value);

    // The reason texts.
    static QString containmentOffReason(const QString &why);
    static QString needsMoreAccessReason();

private:
    CommandContainment &containment() const;
    // The secrets of a walked folder (the home, a project), found by its walk.
    QStringList secretsIn(const QString &folder, const QString &home) const;

    CommandContainment *m_containment;
    std::unique_ptr<QTemporaryDir> m_taskFolders;
    QString m_taskFolder;
    // Where start files are copied without their credential lines; not seen inside.
    QString m_startFileCopies;
    int m_taskNumber = 0;
    QSet<QString> m_metTheWall;
    // Where stages are made: a folder of the wall's own in the home's cache, made when first
    // needed and removed with the wall (prepare runs on the agent's workers).
    QString stageRoot(const QString &home) const;
    mutable QMutex m_stagesMutex;
    mutable std::unique_ptr<QTemporaryDir> m_stages;
    // The secrets of the home and the projects as last walked, and when (prepare runs on the
    // agent's workers).
    struct WalkedSecrets {
        QStringList paths;
        QElapsedTimer age;
    };
    mutable QMutex m_secretsMutex;
    mutable QHash<QString, WalkedSecrets> m_walkedSecrets;
};

} // namespace olto
