#pragma once

#include "core/JsonFileStore.h"

#include <QJsonDocument>
#include <QString>
#include <functional>

namespace olto {

class OltoDebugLog;

// The file behind one of the knowledge stores (memory, resume state, skills, saved agent tasks):
// a JSON file in the app's data folder, read once when the store is made and rewritten whole,
// atomically and owner-only, at every change. A file that parses as JSON but whose records do not
// decode is set aside exactly like one that does not parse, so the store's next write can never
// destroy what the user had.
class StoreFile {
public:
    // `fileName` inside AppPaths::dataDir(); the folder is created (owner-only) when missing.
    // Failed writes are logged to `debugLog` (null: the shared debug log).
    explicit StoreFile(const QString &fileName, OltoDebugLog *debugLog = nullptr);

    const QString &filePath() const { return m_file.filePath(); }

    // Reads the file and hands the document to `decode`, which takes all of it or nothing. When
    // `decode` refuses, the file is moved aside to "<name>.corrupt-<timestamp>" and a console line
    // says so. False when the file is missing, unreadable or does not decode.
    bool load(const std::function<bool(const QJsonDocument &)> &decode) const;

    // Replaces the previous file in one step; false when the document did not replace it (the
    // previous file then stays whole) or when an undecodable file could not be moved aside. A
    // failure writes one [error] line to the debug log with the file's name and the reason; so
    // does a write that is done but whose folder could not be synced ("<name> saved, but it may
    // not survive a power cut: …"), which still counts as saved.
    bool write(const QJsonDocument &document) const;
    // True from a failed write until the next one that succeeds: the file is behind the store.
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }

    // The name (without folder) the load gave an undecodable file it moved aside, so the user can
    // be told where their data went; empty when the load moved none.
    QString setAsideFileName() const;

    // Deletes the file and syncs its folder; false when it is still there afterwards.
    bool remove() const;

private:
    void setAside(const QString &reason) const;
    bool logFailure(const QString &reason) const;
    void logError(const QString &message) const;
    QString fileName() const;

    JsonFileStore m_file;
    OltoDebugLog *m_debugLog = nullptr;
    mutable bool m_hasUnsavedChanges = false;
    // Set when an undecodable file stayed in place: it is never overwritten.
    mutable bool m_holdsUndecodableFile = false;
    mutable QString m_setAsidePath;
};

} // namespace olto
