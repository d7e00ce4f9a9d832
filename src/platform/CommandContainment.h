#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <utility>
#include <optional>

namespace olto {

// What a contained command may reach, as the agent's check planned it. Paths are clean and
// absolute; the ones that do not exist are left out by the wall.
struct ContainmentRequest {
    QString program;         // the login shell
    QStringList arguments;   // its arguments, the command among them
    QString workingDirectory;
    // The task's own folder, seen as /tmp inside: it stays across the task's commands.
    QString temporaryFolder;
    // Folders and files that stay writable (the project, the build caches, the files the plan
    // names); everything else keeps what it holds.
    QStringList writablePaths;
    // Folders where the command may make new entries while every entry held stays exactly as it
    // is: held in place, it can be neither changed, replaced, removed nor renamed. What is not
    // held (the files a move takes away or replaces) may change. Parents before children; the
    // writable paths above are bound after them.
    struct OpenedFolder {
        QString path;
        QStringList heldEntries;
    };
    QList<OpenedFolder> openedFolders;
    // Folders seen through a stage: `stage` is bound in the folder's place, and each of
    // `heldEntries` (the folder's own entries) is bound read-only where it was, so the command
    // changes none of them and every new name it makes lands in the stage. Parents before
    // children; bound before the opened folders and the writable paths.
    struct StagedFolder {
        QString path;
        QString stage;
        QStringList heldEntries;
    };
    QList<StagedFolder> stagedFolders;
    // Inside those, what stays as it is all the same (a repository's hooks and settings, which
    // run code later).
    QStringList keptPaths;
    // Secrets: a file here reads as empty, a folder as an empty folder; neither can be written.
    QStringList hiddenPaths;
    // Files shown with other contents, read-only: (the path, the file whose contents it shows).
    QList<std::pair<QString, QString>> substitutedFiles;
    // Shell text that runs after the login shell's start files and before the command (bash's
    // BASH_ENV), where the command cannot change it.
    QString startScript;
    // An open descriptor, inherited by the launched process, on which it reports the pid of the
    // namespace's first process as a JSON line with "child-pid"; that process's session holds
    // everything inside. -1: none.
    int statusFd = -1;
    // The program's row says it uses the desktop: the X server and the session bus stay
    // reachable. Otherwise neither is.
    bool reachesDesktop = false;
};

// What the shell tool starts instead of the shell itself.
struct ContainedLaunch {
    QString program;
    QStringList arguments;
    // Run in the child between fork and exec (async-signal-safe calls only); may be empty.
    void (*childSetup)(bool reachesDesktop) = nullptr;
    bool reachesDesktop = false;
};

// The second wall behind the agent's risk check: a command that runs without the user's Allow
// runs in a contained shell, which can change only its project, the task's temporary folder, the
// build caches and the files its plan names; sees secrets as empty; has a process namespace and
// session of its own, so it can signal, trace or type into nothing outside; and reaches no
// desktop unless its row uses it. The network stays.
//
// Ending the launched process ends everything inside (the namespace goes with its first process),
// double forks included. What a command leaves running after its shell has exited lives on until
// then, as it does outside.
class CommandContainment {
public:
    virtual ~CommandContainment() = default;

    // Why commands cannot be contained here, in words for the user ("bubblewrap is not installed");
    // nothing when they can. Looked at once and remembered; safe from any thread.
    virtual std::optional<QString> unavailableReason() = 0;

    // The process that runs the request's shell inside the wall.
    virtual ContainedLaunch launch(const ContainmentRequest &request) = 0;

    // The process's wall: bubblewrap unless a test installed another.
    static CommandContainment &shared();
    static void setShared(CommandContainment *containment); // nullptr restores the default
};

} // namespace olto
