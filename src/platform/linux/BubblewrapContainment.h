#pragma once

#include "platform/CommandContainment.h"

#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <memory>

namespace olto {

// The wall on Linux: bubblewrap (`bwrap`) in a user namespace of its own, which any user may make
// where the kernel allows it, so nothing runs with more rights than the user has.
//
// The whole file system is mounted read-only, then the request's staged folders are shown through
// their stages (each entry they held bound read-only in place), then its writable places are bound
// writable over it, then the secrets are covered (a file by an empty read-only file, a folder by
// an empty read-only tmpfs), so a secret inside the project is covered too. /dev is a fresh one
// (no terminals, input devices or disks), /proc is the namespace's own, /tmp is the task's folder
// and /dev/shm a private tmpfs. Without the desktop, the user's runtime folder (session bus,
// keyring and agent sockets, sound server) is an empty tmpfs and the variables that name the X
// server, the session bus and the key agents are removed.
//
// No --die-with-parent: bubblewrap's first process leaves as soon as the command's shell has, and
// with that option the namespace would end with it, taking what the command left running in the
// background. The namespace's init instead stays in the shell tool's session, so stopping or
// quitting reaches it: SIGKILL to it ends everything in the namespace.
class BubblewrapContainment : public CommandContainment {
public:
    // `bwrapPath` empty: looked up in PATH.
    explicit BubblewrapContainment(QString bwrapPath = QString());

    std::optional<QString> unavailableReason() override;
    ContainedLaunch launch(const ContainmentRequest &request) override;

    // Where the start script is seen inside: bubblewrap's own /dev, which nothing outside shares
    // and the command cannot write.
    static constexpr const char *startScriptPath = "/dev/olto-start";

    // The arguments before the shell's own, without looking at the disk beyond whether a path
    // exists; `emptyFile` is what a hidden file is covered with, `startScriptFile` holds the
    // request's start script.
    static QStringList arguments(const ContainmentRequest &request, const QString &emptyFile,
                                 const QString &startScriptFile, const QString &runtimeFolder);

private:
    QString m_bwrapPath;
    QMutex m_mutex;
    std::optional<std::optional<QString>> m_unavailableReason;
    // The empty file secrets are covered with and the start scripts, by their text.
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    QHash<QString, QString> m_startScripts;
};

} // namespace olto
