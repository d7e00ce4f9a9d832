#pragma once

#include <QJsonDocument>
#include <QString>

#include <functional>

namespace olto {

// One JSON file written whole and atomically (temp file + rename), created owner-only.
// A missing file loads as empty; a file that exists but does not decode is moved aside to
// "<name>.corrupt-<timestamp>" and logged, so a later save never silently destroys it.
// A file that exists but could not be read at load (out of file descriptors, no permission) is
// one the caller never saw: the next save moves it aside to "<name>.unread-<timestamp>" instead
// of replacing it. A file changed by another program after the load is replaced like any other.
// Temporaries of an interrupted save (".<name>.olto-save-XXXXXX", a name no user file has) are
// removed at load.
// A save is acknowledged only once it would survive a power cut: the new file's bytes are synced
// before the rename, and the folder that holds the new name after it. A folder that cannot be
// synced fails the save; one that cannot even be opened for it fails it before anything is written.
class JsonFileStore {
public:
    // Makes the folder's entries durable; 0 or an errno value. `::fsync` unless a test hands
    // another, which is called exactly where the real one is.
    using FolderSync = std::function<int(int folderDescriptor)>;

    explicit JsonFileStore(QString filePath, FolderSync folderSync = {});

    // The decoded document, or a null document when the file is missing, unreadable or undecodable.
    QJsonDocument load() const;
    // True when the whole document reached the disk; otherwise `failureReason`, when given, says
    // why (for the log: it names no content of the document).
    bool save(const QJsonDocument &document, QString *failureReason = nullptr) const;

    const QString &filePath() const { return m_filePath; }
    // Where the last load moved an undecodable file; empty when it moved none.
    const QString &setAsidePath() const { return m_setAsidePath; }

private:
    void removeStaleTemporaries() const;

    QString m_filePath;
    FolderSync m_folderSync;
    // The last load found the file but could not read it.
    mutable bool m_lastLoadFailed = false;
    // What is at the path is what the last load read or the last save wrote (or nothing): a save
    // may replace it without reading it first, which for a large file would cost as much as a load.
    mutable bool m_fileIsKnown = false;
    mutable QString m_setAsidePath;
};

} // namespace olto
