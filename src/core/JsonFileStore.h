#pragma once

#include <QJsonDocument>
#include <QString>

namespace olto {

// One JSON file written whole and atomically (temp file + rename), created owner-only.
// A missing file loads as empty; a file that exists but does not decode is moved aside to
// "<name>.corrupt-<timestamp>" and logged, so a later save never silently destroys it.
// A file that exists but could not be read at load (out of file descriptors, no permission) is
// one the caller never saw: the next save moves it aside to "<name>.unread-<timestamp>" instead
// of replacing it. A file changed by another program after the load is replaced like any other.
// Temporaries of an interrupted save (".<name>.olto-save-XXXXXX", a name no user file has) are
// removed at load.
// A save is acknowledged once the new file has taken the old one's place: its bytes are synced
// before the rename, and the folder that holds the new name after it (FolderSync). A folder that
// cannot even be opened for that fails the save before anything is written; a folder sync that
// fails after the rename leaves a save that is done but may not survive a power cut, and says so.
// Setting a file aside syncs its folder too.
class JsonFileStore {
public:
    explicit JsonFileStore(QString filePath);

    // The decoded document, or a null document when the file is missing, unreadable or undecodable.
    QJsonDocument load() const;
    // True when the whole document replaced the file; otherwise `failureReason`, when given, says
    // why (for the log: it names no content of the document). A save that is done but whose
    // folder could not be synced sets `durabilityWarning` (", but it may not survive a power cut"
    // and why); it is cleared otherwise.
    bool save(const QJsonDocument &document, QString *failureReason = nullptr,
              QString *durabilityWarning = nullptr) const;

    // Moves the file aside to "<name>.corrupt-<timestamp>" and logs it with `reason`; the name it
    // got, empty when it stays in place.
    QString setAside(const QString &reason) const;

    const QString &filePath() const { return m_filePath; }
    // Where the last load moved an undecodable file; empty when it moved none.
    const QString &setAsidePath() const { return m_setAsidePath; }

private:
    void removeStaleTemporaries() const;

    QString m_filePath;
    // The last load found the file but could not read it.
    mutable bool m_lastLoadFailed = false;
    // What is at the path is what the last load read or the last save wrote (or nothing): a save
    // may replace it without reading it first, which for a large file would cost as much as a load.
    mutable bool m_fileIsKnown = false;
    mutable QString m_setAsidePath;
};

} // namespace olto
