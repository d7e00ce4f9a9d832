#pragma once

#include <QString>
#include <QStringList>

namespace olto::riskcheck {

// The secrets the contained shell covers, found by a bounded walk: every store the check knows
// by path (keys, keyrings, password managers, browser, chat and mail stores, the tools' logins)
// and every file that holds credentials by its name or by what it holds (SecretStores), the
// file read further than the reader reads (its first MB, a gzip file unpacked).
//
// Not walked: trees that hold installed or generated files, not the user's (.git, node_modules,
// folders marked with a CACHEDIR.TAG, the package caches).
//
// Bounded in entries, bytes read and time. When a bound is reached the walk fails closed: every
// folder it has not finished is covered whole, as if all of it were secret. Results for a file
// are remembered by its path, size and change time, so a walk repeated over the same files reads
// none of them again.
class ContainedSecrets {
public:
    struct Bounds {
        qsizetype maxEntries = 200000;
        qint64 maxBytesRead = 64 * 1024 * 1024;
        qint64 maxMilliseconds = 2000;
        qsizetype maxBytesPerFile = 1024 * 1024;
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
};

} // namespace olto::riskcheck
