#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace olto {

// The secrets the contained shell covers, found by a bounded walk: every store the check knows
// by path (keys, keyrings, password managers, browser, chat and mail stores, the tools' logins)
// and every file that holds credentials by its name or by what it holds (SecretStores), read
// through to its end (a gzip file unpacked, an SQLite database's pages too). A repository's
// settings, its submodules' and its worktrees' are looked at; its history is not.
//
// Nothing a command can write turns the walk off for a folder: no marker file is heeded. Not
// walked: trees that hold installed or generated files by their names (node_modules, a build
// tool's downloads, the interpreters' caches).
//
// A link is followed to what it leads to, in the home or out of it (not into the system's own
// trees, and each folder once): what is found there is covered both as the link names it and where
// it lies (`~/.ssh/id_ed25519` and `/mnt/data/dot-ssh/id_ed25519`), and the rules by place read
// the first (`~/.ssh -> /mnt/data/dot-ssh`).
//
// Bounded in entries and bytes read, which do not depend on how fast the machine is or how busy:
// the same home is walked the same way on a loaded machine as on an idle one. Time bounds it only
// as a last resort, against a file system that still answers but barely (a network mount whose
// server is failing): 200,000 entries and 64 MB take a few seconds on a local disk even under
// load, so a walk still going after `maxSeconds` is not going to finish for a command that waits
// for it. (A file system that stops answering altogether blocks the walk in the kernel, where no
// bound is looked at: the agent's own time limit on its look at the disk covers that.) Time is
// the Scheduler's clock.
//
// When a bound is reached the walk fails closed: every folder it has not finished is covered
// whole, as if all of it were secret, and a file it cannot read through within the bytes left is
// covered. Results for a file are remembered by its path, size and change time, so a walk
// repeated over the same files reads none of them again.
class ContainedSecrets {
public:
    struct Bounds {
        qsizetype maxEntries = 200000;
        qint64 maxBytesRead = 64 * 1024 * 1024;
        double maxSeconds = 30.0;
    };
    struct Found {
        QStringList paths;    // files and folders to cover
        bool isComplete = true; // false: a bound was reached, and unfinished folders are in `paths`
        qsizetype entriesLooked = 0;
    };

    // Walks `folders` (clean absolute paths) in order, each once; `home` is the user's home, by
    // which the known stores are found.
    static Found look(const QStringList &folders, const QString &home, const Bounds &bounds);
    static Found look(const QStringList &folders, const QString &home) { return look(folders, home, Bounds()); }

    // The text with every `scheme://user:password@`, `scheme://:password@` and `scheme://TOKEN@`
    // reduced to `scheme://`: a repository's settings shown without the logins in its remotes'
    // addresses. Everything else, bytes that are not UTF-8 too, is kept as it is.
    static QByteArray withoutUrlCredentials(const QByteArray &text);
};

} // namespace olto
