#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <utility>
#include <optional>

namespace olto {

// Half the memory the machine has (a contained process's default bound).
quint64 halfOfPhysicalMemory();

// What a contained command may reach, as the agent's check planned it. Paths are clean and
// absolute; the ones that do not exist are left out by the wall.
struct ContainmentRequest {
    QString program;         // the login shell
    QStringList arguments;   // its arguments, the command among them
    QString workingDirectory;
    // The task's own folder, seen as /tmp inside: what the task's commands leave there stays
    // across them (in memory, bounded by the limits below), not on the disk of the folder.
    QString temporaryFolder;
    // Folders and files that stay writable (the project, the build caches, the files the plan
    // names); everything else keeps what it holds.
    QStringList writablePaths;
    // Build caches (a package manager's downloads, as the program names them) seen through a layer
    // of the task's own: the command reads what the real folder holds, and what it writes there
    // stays with the task, in its /tmp's memory, for the task's later commands; the real folder
    // never changes. Taken when the task's /tmp is made (its first command); only existing
    // folders of the user's, reached through no link. Without a /tmp of the task's own, or where
    // the system cannot layer, the real folder stays read-only.
    QStringList privateCaches;
    // Folders where the command may make new entries while every entry they hold stays exactly
    // as it is: held in place, it can be neither changed, replaced, removed nor renamed. What the
    // plan takes away (`releasedEntries`, the files a move takes out) is not held. Parents before
    // children; the writable paths are bound after them.
    //
    // Opened in place, the new entries are in the folder at once. Staged (`isStaged`), the folder
    // is seen through a place of the wall's own where every entry held is as it is and each new
    // name lands instead, and nothing of it reaches the real folder before the namespace has
    // ended; then each new name is landed by `landing` (see ContainedNamespace::land). Files the
    // plan rewrites in a staged folder (`copiedNames`) are seen as copies of their own, which a
    // program may replace with a new copy (git writes its settings so); what the command wrote
    // there is handed back, never copied over the real file. A folder that cannot be opened or
    // staged here leaves the command without the room its plan needs: it does not run.
    struct OpenedFolder {
        QString path;
        QStringList releasedEntries;
        bool isStaged = false;
        QStringList copiedNames;
    };
    QList<OpenedFolder> openedFolders;
    // Which new names of the staged folders land, by their paths in the real folders: each one
    // in `landingPaths`, whatever it holds; each one in `guardedPaths` only when every file in it
    // is one of `plannedFiles` (a folder of nothing else lands too). A name in `handedBack`
    // (a settings file the plan makes, set by the agent's side) never lands: what the command
    // wrote there is handed back. Anything else is kept back.
    struct Landing {
        QStringList landingPaths;
        QStringList guardedPaths;
        QStringList plannedFiles;
        QStringList handedBack;
    };
    Landing landing;
    // The wall's own folder (the user's, beside the home's folders on their file system, hidden
    // from every command): where a backend keeps what a staged folder needs.
    QString wallFolder;
    // Inside those, what stays as it is all the same (a repository's hooks and settings, which
    // run code later).
    QStringList keptPaths;
    // Secrets: a file here reads as empty, a folder as an empty folder; neither can be written.
    // A path through a link hides what the link leads to; one inside a hidden folder is hidden
    // already.
    QStringList hiddenPaths;
    // Paths the plan names, to read or write: a hidden drive (below /media, /mnt or /run/media)
    // holding one stays visible. The writable paths, the opened folders, the working folder and
    // the home count as named too.
    QStringList namedPaths;
    // Files shown with other contents, read-only: (the path, the contents it shows). The
    // contents go in as they are here, never through a file another process could change.
    QList<std::pair<QString, QByteArray>> substitutedFiles;
    // The program's row says it uses the desktop: the X server and the session bus stay
    // reachable, the X server with its cookie for this display alone, never the user's file of
    // them. Otherwise neither is.
    bool reachesDesktop = false;
    // The plan reaches other computers: the command reaches them through a user-mode network
    // stack of its own (its connections leave from Olto's side, as Olto's own would), with the
    // host's loopback closed and no port inside reachable from outside. Otherwise its network
    // holds nothing but its own loopback. Either way it reaches no service on the host's
    // loopback and no abstract socket of the host (an X server, a session bus).
    bool reachesNetwork = false;
    // What the command and everything it starts may take of the machine, so a runaway inside
    // fails by itself while the desktop and Olto go on. Zero: no limit of that kind.
    struct Limits {
        // Processes and threads inside at once. Counted by a cgroup of the command's own where
        // Olto may make one, the administrator's too; elsewhere by the process limit in the
        // command's own user namespace, which does not count the administrator's, and there no
        // more than half of what the user may start, which the command's count is part of.
        quint64 processes = 2048;
        // Memory one process may allocate (its data and heap; reserved address space without
        // memory behind it does not count), and, where the command has a cgroup of its own, the
        // memory all of its processes hold together.
        quint64 memoryBytes = halfOfPhysicalMemory();
        // The size of any one file it writes.
        quint64 fileBytes = 4ULL << 30;
        // What its /tmp (the task's folder, or a folder of its own) may hold in all; it is kept
        // in memory.
        quint64 temporaryBytes = std::min<quint64>(halfOfPhysicalMemory() / 2, 4ULL << 30);
        // inotify instances and watches inside, out of the user's own.
        quint64 inotifyInstances = 32;
        quint64 inotifyWatches = 65536;
    };
    Limits limits;
};

// Which process leads everything a contained launch runs, as the wall learns it while the launch
// starts.
class ContainedNamespace {
public:
    virtual ~ContainedNamespace() = default;
    // The namespace's first process, whose session holds everything inside, as far as the wall
    // has told it so far (this never waits); 0 until then.
    virtual pid_t leader() = 0;
    // A descriptor that is readable whenever the wall may have told more; valid as long as this
    // object lives.
    virtual int watched() const = 0;
    // The wall has told all it will: the leader, or that the setup ended without one.
    virtual bool isSettled() = 0;
    // The setup ended without naming the namespace: the command never starts, and what was
    // launched waits for nothing.
    virtual bool hasEndedUnnamed() = 0;
    // Ends the namespace and everything it holds, what the command left running too, and waits
    // (a while, off the GUI thread) until it is gone. True when it is gone; false when it was
    // never named or is still there. Safe from any thread.
    virtual bool end() = 0;

    // What became of the command's new entries in the opened folders (see
    // ContainmentRequest::OpenedFolder).
    struct Landed {
        // New entries now in their folders: what the command made in a folder opened in place,
        // and what landed from a stage.
        QStringList made;
        // What of the stages did not land: the rule refused it, something of its name appeared
        // meanwhile, or the namespace had not ended.
        QStringList keptBack;
        // A file of the plan's that the command wrote in a stage, and what it wrote: a new one
        // of `handedBack`, or a copy it changed while the real file stayed as it was copied.
        QList<std::pair<QString, QByteArray>> handedBack;
    };
    // Ends the namespace (see `end`) and lands what the staged folders hold by the request's
    // rule, once; a namespace that is still there lands nothing, and its stages are removed all
    // the same. Reads and moves on the disk, off the GUI thread. Safe from any thread.
    virtual Landed land() = 0;
};

// What the shell tool starts instead of the shell itself.
struct ContainedLaunch {
    QString program;
    QStringList arguments;
    // Run in the child between fork and exec (async-signal-safe calls only); may be empty.
    // Holds what it needs; a copy must live until the process has started.
    std::function<void()> childSetup;
    // Run in the launching process once the process has been started, or has failed to start,
    // and always then: it may set the process going (the wall's setup of the namespace waits for
    // it), and it lets go of what only the child needed (the descriptors it inherits), which would
    // otherwise stay open until the last copy of the launch goes. May be empty.
    std::function<void()> afterStart;
    // Which process leads the namespace, once the launch runs; null for a launch without one.
    std::shared_ptr<ContainedNamespace> inside;
};

// The second wall behind the agent's risk check: a command that runs without the user's Allow
// runs in a contained shell, which can change only its project, the task's temporary folder, the
// build caches and the files its plan names; sees secrets, the user's kernel key rings and the
// drives its plan does not name as empty; has a process namespace and session of its own, so it
// can signal, trace or type into nothing outside; reaches no desktop unless its row uses it; has
// a network of its own (see ContainmentRequest::reachesNetwork); and runs within limits.
//
// Ending the launched process ends everything inside (the namespace goes with its first process),
// double forks included. What a command leaves running after its shell has exited lives on until
// then, as it does outside.
class CommandContainment {
public:
    virtual ~CommandContainment() = default;

    // Why commands cannot be contained here, in words for the user ("bubblewrap is not installed");
    // nothing when they can. Looked at once, off the GUI thread, and remembered; safe from any
    // thread. The GUI thread never waits for the look: until it has finished, it hears that it
    // has not, and commands ask.
    virtual std::optional<QString> unavailableReason() = 0;

    // Why commands that reach the network cannot be contained here (the user-mode network stack
    // is missing); nothing when they can, or while that is still being looked at. Such a command
    // asks: it never shares the host's network unasked.
    virtual std::optional<QString> networkUnavailableReason() = 0;

    // The process that runs the request's shell inside the wall. A request that reaches the
    // network where it cannot be contained gets no program: it does not run.
    virtual ContainedLaunch launch(const ContainmentRequest &request) = 0;

    // The process's wall: bubblewrap unless a test installed another.
    static CommandContainment &shared();
    static void setShared(CommandContainment *containment); // nullptr restores the default
};

} // namespace olto
