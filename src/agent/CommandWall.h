#pragma once

#include "agent/riskcheck/CommandRiskRules.h"
#include "platform/CommandContainment.h"

#include <QByteArray>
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


// The agent's side of the contained shell: what a command the check lets run quietly may reach,
// taken from the check's plan, and what a command that met the wall tells the model.
//
// What the wall allows comes from the plan and from what no contained command could have
// written: a folder is a project only when a mark of its own says so (its repository, the file
// its build starts from) that no contained command made (see ContainedWork), and never a dot
// folder. Writable inside: those projects, except every repository's `.git` (git's own settings,
// hooks and info always, the rest unless the command runs git) and the files there that run
// later (build files, a virtual environment's programs) unless the plan names them; the task's
// temporary folder (/tmp inside, kept across the task's commands, which also holds the
// programs' caches for the task); and the existing files the plan writes.
//
// A command the reader read through (not one it runs contained because it could not) may also
// make new entries in the user's own folders where its plan makes them (`mkdir`, an archive
// unpacked into a new folder, a copy under a new name) and move the files its plan moves between
// them: those folders are opened, and every entry already in them is held as it is, so nothing
// there can be changed, removed or renamed but what the plan moves. The home folder, dot folders
// and folders holding links are never opened; there the folder is staged instead (see
// ContainmentRequest::OpenedFolder), and afterwards only what the plan made lands: in the home folder, a new entry
// the plan names that is no dot entry and runs nothing later; in the user's own folders, a new
// entry the plan names; anywhere, a new file the plan writes, and new folders holding nothing
// else. A setting the plan sets in git's user settings is set on the real file; nothing else
// the command rewrites there lands. Places where anything runs later are never opened or staged.
// Where a folder cannot be staged, the command does not run: it meets the wall, and asks.
//
// Runs that opened or staged a folder end with their namespace: nothing the command left
// running can race the landing or make what is recorded as its work.
//
// The wall's own folder (its stages and its record of contained work) lies in Olto's state
// folder, hidden from every contained command; all the wall's work there and in the folders it
// stages is done on descriptors it holds, following no link.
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
        // The wall could not give the plan what it needs (a folder that cannot be staged): it
        // does not run, and meets the wall.
        bool cannotRun = false;
        // The wall's own folder.
        QString wallFolder;
        // git's user settings files the plan sets a key in, and the key.
        QList<std::pair<QString, QString>> settingsWritten;
        // The folders the command works in: a file it names by its bare name lies there.
        QStringList workFolders;
        // The projects it works on.
        QStringList projects;
        // It runs code (project code, a script, a one-liner; see CommandVerdict::runsCode).
        bool runsCode = false;
        // What its projects held before it ran, as far as the wall looks into them: each `.git`,
        // the folders listed, and each folder and link seen in those (a folder or link whose name
        // is not text by its path as the file system holds it).
        struct ProjectsLook {
            QStringList repositories;
            QSet<QString> listedFolders;
            QSet<QString> seenFolders;
            QSet<QString> seenLinks;
            QSet<QByteArray> untextEntries;
        };
        ProjectsLook before;
        // When it was prepared, on the clock the file system stamps new entries by (nanoseconds
        // since the epoch). Read to the nanosecond: an entry made before it is never stamped
        // later, whether the file system stamps to the nanosecond or to the clock's last tick
        // (which could make one made just after it look older, were the command that quick: it
        // starts milliseconds later, behind the namespace's set-up).
        qint64 preparedAt = 0;
        // Whether the run's namespace must have ended before what it made is landed and recorded.
        bool endsWithNamespace() const { return !request.openedFolders.isEmpty(); }
    };

    // `containment` null: the process's wall.
    explicit CommandWall(CommandContainment *containment = nullptr);
    ~CommandWall();

    // A new task: a new temporary folder, and no command has met the wall yet.
    void beginTask();

    // Why a command that the check lets run quietly still asks: the wall cannot stand here (for a
    // command judged to fetch, also: it cannot have a network of its own here), or the command met
    // it before in this task. Nothing: it runs contained.
    std::optional<QString> askReason(const QString &command);

    // The check's verdict on a command, judged once: kept for the contained run of the same
    // command that follows, so what runs is held to the plan that was judged, not to a second
    // look at a disk that may have changed meanwhile. Reads the disk: call it off the GUI thread.
    // Thread-safe.
    CommandVerdict judge(const QString &command) const;
    // The whole decision, as the agent takes it: the verdict's reason, or why the wall asks.
    std::optional<QString> decide(const QString &command);

    // What the contained run of a command needs, from the check's plan of it (the one `judge`
    // kept, or a new one). Reads the disk (the plan, the secrets' walk): call it off the GUI
    // thread. Thread-safe against the other calls.
    Run prepare(const QString &command, const QString &shellPath, const QStringList &shellArguments,
                const QString &workingDirectory) const;

    // After the run: ends its namespace and lands what it made in the folders opened for it (see
    // ContainedNamespace::land; with the namespace still there, nothing staged lands), sets the
    // settings it set, records what it made outside its projects, and returns the paths kept
    // back. Reads and moves on the disk: call it off the GUI thread; it touches no state of the
    // wall.
    static QStringList land(const Run &run);

    // After the run: a repository that the command made in one of its projects and gave hooks or
    // settings that run programs (as the check reads a repository's) would run them when the
    // user works with git there, outside: its `.git` is put aside (".git.held"), so git there
    // finds nothing of it, and nothing is lost. Returns where each one now is. Reads and moves
    // on the disk: call it off the GUI thread; it touches no state of the wall.
    static QStringList holdMadeRepositories(const Run &run);

    // After the run (or instead of it, for a run that cannot run): says in one sentence what the
    // wall refused, when the command met it (remembered for the task).
    // `keptBack`: what `land` returned; nothing: the staged folders are landed here.
    // `heldRepositories`: what `holdMadeRepositories` returned.
    std::optional<QString> finish(const Run &run, int exitStatus, const QString &output,
                                  const std::optional<QStringList> &keptBack = std::nullopt,
                                  const QStringList &heldRepositories = {});

    // One line for each secret the wall hid that the command's plan names, or that lies in a
    // folder the plan names (not one it works in, not the home) ("`~/.config/app/token` was hidden
    // from this command because it holds credentials"), and, for a command that runs code, each
    // one in the folders and projects it works in (not the home): the model is
    // told, so it never takes a hidden file for an empty one. A few are named, the rest counted.
    // Empty when there is none.
    static QString hiddenSecretsReport(const Run &run);

    // What the walk for secrets found in the home, and in each project the task's commands work
    // in, is looked at again for a command after this long, after a new task, and after
    // `forgetSecrets` (a command ran outside the wall). A project first met is walked at once.
    static constexpr qint64 secretsLifetimeMilliseconds = 30000;
    void forgetSecrets();

    // The environment inside: from the login shell's (`login`), only the variables that set up
    // the shell and its programs, none holding a credential; the desktop's addresses from
    // Olto's own (`own`).
    static QProcessEnvironment environmentInside(const QProcessEnvironment &login, const QProcessEnvironment &own);
    // Whether a variable looks like a credential by its name or its value.
    static bool isSecretVariable(const QString &name, const QString &value);

    // Where the wall keeps its own work: in Olto's state folder of the given home.
    static QString wallFolderOf(const QString &home);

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
    // The login shell's environment, found once a task (prepare runs on the agent's workers).
    QProcessEnvironment loginEnvironment(const QString &home) const;
    mutable QMutex m_loginMutex;
    // Verdicts judged and not yet run, by command.
    mutable QMutex m_judgedMutex;
    mutable QHash<QString, CommandVerdict> m_judged;
    mutable std::optional<QProcessEnvironment> m_loginEnvironment;
    int m_taskNumber = 0;
    QSet<QString> m_metTheWall;
    // The secrets of the home and the projects as last walked, and when (prepare runs on the
    // agent's workers).
    struct WalkedSecrets {
        QStringList paths;
        double walkedAt = 0; // on the shared scheduler's clock
    };
    mutable QMutex m_secretsMutex;
    mutable QHash<QString, WalkedSecrets> m_walkedSecrets;
};

} // namespace olto
