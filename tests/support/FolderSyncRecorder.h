#pragma once

#include "core/FolderSync.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace olto::test {

// Stands in for the system's folder sync for the life of the object and records each call: the
// folder's path as the kernel names it (links resolved), followed by ": " and what `look` says
// about that folder at that moment when a `look` is given. Every sync answers `error` (0 or an
// errno value).
class FolderSyncRecorder {
public:
    explicit FolderSyncRecorder(int error = 0, std::function<QString(const QString &folder)> look = {});

    QStringList syncs() const { return m_syncs; }
    void clear() { m_syncs.clear(); }

    // A `_data()` table of what a sync answers: column "syncError" (int), rows "synced" (0) and
    // "a disk error" (EIO).
    static void addSyncOutcomeRows();

    // The names in `folder` (hidden ones included, folders marked with a trailing "/"), sorted,
    // joined by ",": a `look` that shows which entries a sync made durable.
    static QString entries(const QString &folder);
    // Makes `path` (before any recorder exists, nothing synced) and returns it as the kernel names
    // it, links resolved, as the recorded syncs name it.
    static QString madeFolder(const QString &path);
    // The path of what an open descriptor refers to.
    static QString openedPath(int fd);

private:
    QStringList m_syncs;
    FolderSync::Override m_override;
};

} // namespace olto::test
