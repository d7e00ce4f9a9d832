#pragma once

#include "platform/CommandContainment.h"
#include "platform/linux/CommandCgroup.h"
#include "platform/linux/FolderStage.h"

#include <QMutex>
#include <QWaitCondition>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace olto {

struct TaskSpace;

// The wall's report of a namespace: what its setter-up writes on a pipe, a JSON line with
// "child-pid", read without waiting. Holds the pipe's read end until it goes, and the command's
// cgroups, which it removes once the namespace has ended (or, at the latest, as it goes).
class NamespaceReport : public ContainedNamespace {
public:
    NamespaceReport(int readFd, std::unique_ptr<CommandCgroup> cgroup);
    ~NamespaceReport() override;
    NamespaceReport(const NamespaceReport &) = delete;
    NamespaceReport &operator=(const NamespaceReport &) = delete;

    // A pipe for a report: this side's read end (non-blocking) in the report, the write end for
    // whoever reports (close-on-exec); null and -1 when none could be made.
    static std::shared_ptr<NamespaceReport> make(int *writeFd, std::unique_ptr<CommandCgroup> cgroup = nullptr);

    pid_t leader() override;
    int watched() const override { return m_fd; }
    bool isSettled() override;
    bool hasEndedUnnamed() override;
    bool end() override;
    Landed land() override;

    // What the launch opened, to be landed: its stages, by `landing`, and the folders opened in
    // place, with the names each held then.
    void holdFolders(QList<FolderStage> stages, ContainmentRequest::Landing landing,
                     QList<std::pair<QString, QSet<QByteArray>>> openedInPlace);

private:
    void read(); // with m_mutex held
    bool endNamespace();

    QMutex m_mutex; // the report is read from the GUI thread and the agent's workers
    const int m_fd;
    QByteArray m_text;
    pid_t m_leader = 0;
    bool m_hasEnded = false;
    const std::unique_ptr<const CommandCgroup> m_cgroup;
    QList<FolderStage> m_stages;
    ContainmentRequest::Landing m_landing;
    QList<std::pair<QString, QSet<QByteArray>>> m_openedInPlace;
    bool m_isLanded = false;
};

// The wall on Linux: bubblewrap (`bwrap`) in a user namespace of its own, which any user may make
// where the kernel allows it, so nothing runs with more rights than the user has.
//
// The whole file system is mounted read-only, the drives below /media, /mnt and /run/media that the
// request does not name are covered by an empty read-only tmpfs, then the request's staged folders
// are shown through their stages (each entry they held bound read-only in place), then its
// writable places are bound writable over it, then the secrets are covered (a file by an empty
// read-only file, a folder by an empty read-only tmpfs), so a secret inside the project is covered
// too. /dev is a fresh one (no terminals, input devices or disks), /proc is the namespace's own,
// /tmp is the task's folder (or a tmpfs bounded in size) and /dev/shm a private tmpfs. Without the desktop, the user's runtime
// folder (session bus, keyring and agent sockets, sound server) is an empty tmpfs and the
// variables that name the X server, the session bus and the key agents are removed. The wall
// starts in a kernel session key ring of its own, so the user's keys are not within its reach.
//
// Every command has a network namespace of its own. One whose plan reaches other computers gets
// a user-mode network stack (slirp4netns) in it, started before the command is, with the host's
// loopback closed and no port forwarded in; its name lookups go to the stack's resolver. Where
// the stack is missing such a command does not run contained, and asks.
//
// Limits: where Olto may make cgroups of its own (see CommandCgroup), each command runs in its own,
// which bound its processes and its memory as a whole, the administrator's too. In every case: at
// most so many processes inside (counted in the command's own user namespace, so the user's other
// processes do not count; the kernel does not count the administrator's at all), so much memory
// per process, so large a file, and few inotify instances and watches, lowered in
// the command's user namespace where it cannot raise them again. The task's /tmp is a tmpfs
// bounded in size, kept for the task in namespaces of the wall's own that every command of the
// task starts in; where they cannot be made, the task's folder is bound as it is. The request's
// private caches are layered in those namespaces (an overlay whose changes live in the task's
// /tmp) and seen in place of the real ones; where a layer cannot be made, the real cache stays
// read-only.
//
// bubblewrap is the program at a fixed path that only the administrator can change: one found
// along PATH, or one the user could replace, would let a contained command switch the wall off.
//
// No --die-with-parent: bubblewrap's first process leaves as soon as the command's shell has, and
// with that option the namespace would end with it, taking what the command left running in the
// background. The namespace's init instead stays in the shell tool's session, so stopping or
// quitting reaches it: SIGKILL to it ends everything in the namespace.
class BubblewrapContainment : public CommandContainment {
public:
    static constexpr const char *systemProgram = "/usr/bin/bwrap";
    // The user-mode network stack of the commands that reach the network, held to the same rule.
    static constexpr const char *systemNetworkProgram = "/usr/bin/slirp4netns";
    static constexpr const char *networkName = "slirp4netns";
    // Where the stack answers name lookups inside (forwarding them to the host's resolver).
    static constexpr const char *networkResolver = "10.0.2.3";

    // Looks at `program` and `networkProgram` (absolute paths) off the calling thread at once.
    explicit BubblewrapContainment(QString program = QString::fromLatin1(systemProgram),
                                   QString networkProgram = QString::fromLatin1(systemNetworkProgram));
    ~BubblewrapContainment() override;

    std::optional<QString> unavailableReason() override;
    std::optional<QString> networkUnavailableReason() override;
    ContainedLaunch launch(const ContainmentRequest &request) override;

    // Where a desktop command finds the X server's cookie for its display, named by XAUTHORITY:
    // bubblewrap's own /dev, which nothing outside shares and the command cannot write.
    static constexpr const char *displayAuthorityPath = "/dev/olto-xauthority";

    // The files the wall makes for one launch (the covers of hidden files, the resolver settings,
    // a desktop command's X cookie). None lies on a disk: each is a sealed memory file whose
    // descriptor bubblewrap copies in and closes, so no other process can read it or put another
    // file in its place meanwhile. Every descriptor is close-on-exec here; the launch's child
    // setup lets bubblewrap alone inherit them.
    class GeneratedFiles {
    public:
        GeneratedFiles() = default;
        GeneratedFiles(const GeneratedFiles &) = delete;
        GeneratedFiles &operator=(const GeneratedFiles &) = delete;
        ~GeneratedFiles() { release(); }

        // A descriptor bubblewrap reads `contents` from, once; -1 when none could be made, which
        // `isComplete` then says.
        int pass(const QByteArray &contents);
        bool isComplete() const { return m_isComplete; }
        const std::vector<int> &descriptors() const { return m_descriptors; }
        // Closes this side's descriptors (the launched process keeps its own).
        void release();

        // The command has the user-mode network: its resolver settings name the stack's.
        bool hasResolver = false;
        // A desktop command's X cookie (see displayAuthority); empty: none is passed.
        QByteArray displayAuthority;

    private:
        int m_empty = -1;
        std::vector<int> m_descriptors;
        bool m_isComplete = true;
    };

    // The arguments before the shell's own, looking at the disk only for whether and where a path
    // exists and which drives are mounted; the files the wall makes for it are passed through
    // `files`, which must outlive the launch's start. `setupFds`: where bubblewrap reports
    // its namespace's first process, where that process waits before it starts the command, and
    // the write end of that wait, which it holds meanwhile (so only a byte ends the wait); with
    // them, the namespace's first process is reported on the request's status descriptor by
    // whoever writes the go, not by bubblewrap.
    struct SetupFds {
        int info;
        int block;
        int sync;
    };
    // `layeredCaches`: each build cache the task's /tmp layers (its real folder, and where the
    // task's view of it is, as bubblewrap finds it), bound over the real one.
    // `folderViews`: how each of the request's opened folders is seen: through its stage (empty:
    // in place), with its held entries bound read-only where they are.
    struct FolderView {
        QString path;
        QString stage;
        QStringList heldEntries;
    };
    static QStringList arguments(const ContainmentRequest &request, GeneratedFiles &files, const QString &runtimeFolder,
                                 SetupFds setupFds = {-1, -1, -1},
                                 const QList<std::pair<QString, QString>> &layeredCaches = {},
                                 const QList<FolderView> &folderViews = {});

    // From an X authority file (`file`, in its binary form), the one entry a client of `display`
    // (":0", ":1.0", "unix:2") on `host` uses: the first for this host's local socket and the
    // display's number, or a wild one for it. Written as a file of that entry alone; empty when
    // there is none, or the display is not this computer's by a local socket.
    static QByteArray displayAuthority(const QByteArray &file, const QString &display, const QByteArray &host);

    // Why `program` is not a program (`name`) the wall can rely on: missing, or changeable by
    // someone other than the administrator (the file, or any folder above it). Otherwise
    // nothing, and `resolved` is the file itself, links resolved.
    static std::optional<QString> untrustedProgramReason(const QString &program, QString *resolved,
                                                         const QString &name = QStringLiteral("bubblewrap"));

    // Tests: launches from now on leave Landlock out, as a kernel without it would, so that the
    // walls that do not depend on it are seen to hold alone.
    static void setLandlockUsed(bool isUsed);

private:
    // The namespaces of the request's task /tmp, made when first needed; null where it has none
    // or they cannot be made (the folder is then bound as it is).
    std::shared_ptr<const TaskSpace> taskSpace(const ContainmentRequest &request);
    // One contained run of a program that does nothing, started exactly as a launch is.
    std::optional<QString> probe();
    void remember(const std::optional<QString> &reason);
    // Where stages are made: a folder of this wall's in the request's wall folder, made when
    // first needed and removed with the wall; empty where it cannot be made.
    QString stageRoot(const QString &wallFolder);

    const QString m_program;
    const QString m_networkProgram;
    QMutex m_mutex;
    QWaitCondition m_known;
    std::optional<std::optional<QString>> m_unavailableReason;
    std::optional<QString> m_networkUnavailableReason;
    std::thread m_probe;
    QMutex m_spacesMutex;
    std::vector<std::pair<QString, std::shared_ptr<const TaskSpace>>> m_taskSpaces;
    QMutex m_stagesMutex; // launches come from the agent's workers
    QString m_stagesFolder;
};

} // namespace olto
